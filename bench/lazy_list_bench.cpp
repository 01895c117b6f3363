// The catalogue-like feed of 2,000 rows shown three ways: the kit's lazy list, every row as a
// widget in a scrolled column, and a QListView with a painting delegate. Each benchmark leaves
// its numbers in the summary printed after the run.
#include "bench_feed.h"
#include "bench_summary.h"

#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/lists/lazy_list.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace pelora_bench;

namespace {

// Each benchmark here follows the same path: apply the theme, make a feed model, build the
// variant's screen on it, show and paint it, measure, then dispose of the screen. Opening builds a
// fresh screen in each iteration, while the two scrolling benchmarks keep one screen for the whole
// run. The screen gets a bare pointer to the model, so the model is created first and the screen
// is disposed of while the model still exists.
constexpr int kFeedRows = 2000;
constexpr int kWheelStep = 60; // one wheel notch

void useAppTheme() {
    AppThemeApplier::apply(AppTheme::light());
}

// Gives 0 for a variant whose screen has no lazy list, so a zero in the row figures means "not
// counted" there, not that nothing was built.
int boundRows(const FeedScreen &screen) {
    return screen.list ? int(screen.list->boundRowWidgets().size()) : 0;
}

void BM_FeedOpen(benchmark::State &state, FeedVariant variant) {
    useAppTheme();
    auto model = makeFeedModel(kFeedRows);
    const std::string name = feedVariantName(variant);
    // Taken before a screen exists and subtracted below, so the figure holds only the widgets the
    // screen adds.
    const int widgetsBefore = qwidgetCount();
    int widgets = 0;
    int rows = 0;
    int visible = 0;
    double seconds = 0;
    for (auto _ : state) {
        // This clock covers building, showing and painting; counting and disposal come after it is
        // read, with the benchmark's own timer paused as well.
        const auto start = std::chrono::steady_clock::now();
        FeedScreen screen = buildFeedScreen(variant, model.get());
        showAndPaint(screen.window.get());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        widgets = qwidgetCount() - widgetsBefore;
        rows = boundRows(screen);
        // Both row indexes are inclusive, hence the added 1: first row 0 and last row 8 make 9
        // visible rows.
        if (screen.list)
            visible = screen.list->lastVisibleRow() - screen.list->firstVisibleRow() + 1;
        dispose(screen);
        state.ResumeTiming();
    }
    state.counters["qwidgets"] = widgets;
    state.counters["rows_built"] = rows;
    state.counters["rows_visible"] = visible;
    // Mean per opening: 0.06 s over 3 iterations gives 20 ms. The library may call this function
    // several times while settling the iteration count, and assigning instead of adding keeps the
    // last call's figure.
    benchSummary()["open_ms/" + name] = seconds * 1000 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    benchSummary()["qwidgets/" + name] = widgets;
    benchSummary()["rows_built/" + name] = rows;
    benchSummary()["rows_visible/" + name] = visible;
}

// Scrolls from the top to the end a screen at a time (each step laid out and painted).
void BM_FeedScrollScreens(benchmark::State &state, FeedVariant variant) {
    useAppTheme();
    auto model = makeFeedModel(kFeedRows);
    const std::string name = feedVariantName(variant);
    FeedScreen screen = buildFeedScreen(variant, model.get());
    showAndPaint(screen.window.get());
    QScrollBar *bar = screen.area->verticalScrollBar();
    int maxRows = 0;
    int maxWidgets = 0;
    int rowWidgets = 0;
    long long screens = 0;
    double seconds = 0;
    // Leaves the paints of the opening out of the count; those of the jumps back to the top stay
    // in.
    const int paintsBefore = viewportPaints(screen.area);
    for (auto _ : state) {
        // The jump and its repaint finish before the clock starts, so ms_per_screen leaves them
        // out, although the benchmark's own time includes them.
        bar->setValue(0);
        QApplication::processEvents();
        const auto start = std::chrono::steady_clock::now();
        // The call that finds no more to scroll ends the pass; its time is counted but it adds no
        // screen.
        while (scrollAndPaint(screen.area, bar->pageStep())) {
            ++screens;
            maxRows = std::max(maxRows, boundRows(screen));
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // No earlier count is subtracted here, unlike in BM_FeedOpen.
        maxWidgets = std::max(maxWidgets, qwidgetCount());
        if (screen.list)
            rowWidgets = std::max(rowWidgets, screen.list->rowWidgetCount());
    }
    // With 300 screens in 0.9 s this is 3 ms; it stays 0 if nothing could be scrolled.
    const double msPerScreen = screens ? seconds * 1000 / double(screens) : 0;
    state.counters["ms_per_screen"] = msPerScreen;
    state.counters["screens"] = double(screens) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["max_rows_bound"] = maxRows;
    state.counters["row_widgets"] = rowWidgets;
    state.counters["max_qwidgets"] = maxWidgets;
    state.counters["paints"] = viewportPaints(screen.area) - paintsBefore;
    benchSummary()["ms_per_screen/" + name] = msPerScreen;
    benchSummary()["max_rows_bound/" + name] = maxRows;
    benchSummary()["row_widgets/" + name] = rowWidgets;
    benchSummary()["max_qwidgets/" + name] = maxWidgets;
    dispose(screen);
}

// One wheel notch at a time, wrapping to the top at the end: the cost of a scroll frame.
void BM_FeedWheelStep(benchmark::State &state, FeedVariant variant) {
    useAppTheme();
    auto model = makeFeedModel(kFeedRows);
    FeedScreen screen = buildFeedScreen(variant, model.get());
    showAndPaint(screen.window.get());
    for (auto _ : state) {
        // The position carries over between iterations. The iteration that meets the end pays for
        // the jump to the top instead of a step.
        if (!scrollAndPaint(screen.area, kWheelStep)) {
            screen.area->verticalScrollBar()->setValue(0);
            QApplication::processEvents();
        }
    }
    dispose(screen);
}

} // namespace

BENCHMARK_CAPTURE(BM_FeedOpen, lazy, FeedVariant::Lazy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FeedOpen, listview, FeedVariant::ListView)->Unit(benchmark::kMillisecond);
// A fixed count replaces the library's own choice, as each eager iteration builds a widget for all
// 2,000 rows.
BENCHMARK_CAPTURE(BM_FeedOpen, eager, FeedVariant::Eager)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK_CAPTURE(BM_FeedScrollScreens, lazy, FeedVariant::Lazy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FeedScrollScreens, listview, FeedVariant::ListView)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_FeedScrollScreens, eager, FeedVariant::Eager)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_FeedWheelStep, lazy, FeedVariant::Lazy)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FeedWheelStep, listview, FeedVariant::ListView)->Unit(benchmark::kMicrosecond);
