// Switching between the light and the dark theme on a screen holding the 2,000-row feed: what
// AppThemeApplier does, and the QPalette alone for comparison. Whether the card colours really
// follow is checked on a drawn card.
#include "bench_feed.h"
#include "bench_summary.h"

#include "theme/app_theme.h"
#include "widgets/kit/app_theme_applier.h"
#include "widgets/kit/lazy_list.h"

#include <QtGui/QImage>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace pelora_bench;

namespace {

enum class ThemeSwitchWay { Applier, PaletteOnly };

const char *switchWayName(ThemeSwitchWay way) {
    switch (way) {
    case ThemeSwitchWay::Applier:
        return "applier";
    case ThemeSwitchWay::PaletteOnly:
        return "palette_only";
    }
    return "?";
}

void BM_ThemeSwitch(benchmark::State &state, ThemeSwitchWay way, FeedVariant variant) {
    const AppThemeData light = AppTheme::light();
    const AppThemeData dark = AppTheme::dark();
    switch (way) {
    case ThemeSwitchWay::Applier:
        AppThemeApplier::apply(light);
        break;
    case ThemeSwitchWay::PaletteOnly:
        qApp->setStyleSheet(QString());
        QApplication::setPalette(light.qpalette);
        break;
    }
    auto model = makeFeedModel(2000);
    FeedScreen screen = buildFeedScreen(variant, model.get());
    showAndPaint(screen.window.get());

    bool isDark = false;
    double seconds = 0;
    for (auto _ : state) {
        isDark = !isDark;
        const AppThemeData &theme = isDark ? dark : light;
        const auto start = std::chrono::steady_clock::now();
        if (way == ThemeSwitchWay::Applier)
            AppThemeApplier::apply(theme);
        else
            QApplication::setPalette(theme.qpalette);
        QApplication::processEvents();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const AppThemeData &now = isDark ? dark : light;
    QWidget *card = screen.list ? screen.list->rowWidget(0) : screen.firstCard;
    double follows = -1;
    if (card)
        follows = card->grab().toImage().pixelColor(4, card->height() / 2) == now.palette.surface ? 1 : 0;

    const std::string key = std::string(switchWayName(way)) + "/" + feedVariantName(variant);
    const double ms = seconds * 1000 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["switch_ms"] = ms;
    state.counters["qwidgets"] = qwidgetCount();
    state.counters["card_colour_follows"] = follows;
    benchSummary()["theme_ms/" + key] = ms;
    benchSummary()["theme_qwidgets/" + key] = qwidgetCount();
    benchSummary()["theme_follows/" + key] = follows;
    dispose(screen);
    AppThemeApplier::apply(light);
}

} // namespace

BENCHMARK_CAPTURE(BM_ThemeSwitch, applier/lazy, ThemeSwitchWay::Applier, FeedVariant::Lazy)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThemeSwitch, palette_only/lazy, ThemeSwitchWay::PaletteOnly, FeedVariant::Lazy)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ThemeSwitch, applier/eager, ThemeSwitchWay::Applier, FeedVariant::Eager)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
