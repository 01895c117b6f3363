// The catalogue tab's first screenful: a shown, empty tab receives 2,000 providers and builds,
// lays out and paints the cards that meet the window (and the list's small margin).
#include "bench_summary.h"
#include "catalog_bench_data.h"

#include "catalog/screens/catalog_screen.h"
#include "catalog/widgets/provider_card.h"
#include "preferences/preferences_store.h"
#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/lists/lazy_list.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace pelora_bench;

namespace {

// The tab reads its favourites from the local database, which reads the preferences: both in
// folders of the run, not the user's own.
void useBenchDataFolders() {
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("XDG_DATA_HOME", (dir.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_CACHE_HOME", (dir.path() + QStringLiteral("/cache")).toUtf8());
        PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>());
        return true;
    }();
    (void)set;
}

void letEventsRun(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

void BM_CatalogFirstScreen(benchmark::State &state) {
    useBenchDataFolders();
    AppThemeApplier::apply(AppTheme::light());
    const CatalogProviderList providers = catalogProviders(2000);
    double seconds = 0;
    int cards = 0;
    int rows = 0;
    int visible = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto window = std::make_unique<QWidget>();
        window->resize(420, 900);
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *screen = new CatalogScreen(true);
        layout->addWidget(screen);
        window->show();
        letEventsRun(30); // the favourites have been read
        state.ResumeTiming();

        const auto start = std::chrono::steady_clock::now();
        screen->listModel().setProviders(providers);
        screen->rebuild();
        QApplication::processEvents(); // laid out and painted
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.PauseTiming();
        LazyList *list = screen->list();
        rows = int(list->boundRowWidgets().size());
        visible = list->lastVisibleRow() - list->firstVisibleRow() + 1;
        cards = int(screen->findChildren<ProviderCard *>().size());
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    state.counters["cards_built"] = cards;
    state.counters["rows_built"] = rows;
    state.counters["rows_visible"] = visible;
    benchSummary()["catalog_ms/first_screen"] =
        seconds * 1000 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    benchSummary()["catalog_count/cards_built"] = cards;
    benchSummary()["catalog_count/rows_visible"] = visible;
}

} // namespace

BENCHMARK(BM_CatalogFirstScreen)->Unit(benchmark::kMillisecond)->Iterations(10);
