// The catalogue tab's logic over 2,000 providers: mapping the backend's answer against parsing
// the same text alone, and the per-keystroke work of the list (kept order, search, pill,
// favourites, chips, feed). The first screenful of cards is in catalog_screen_bench.cpp.
#include "bench_summary.h"
#include "catalog_bench_data.h"

#include "catalog/catalog_helpers.h"
#include "catalog/catalog_list_model.h"
#include "catalog/catalog_api_reader.h"
#include "utils/json_reader.h"

#include <benchmark/benchmark.h>

#include <chrono>

using namespace pelora_bench;

namespace {

constexpr int kCatalogBenchProviders = 2000;

double msPerIteration(double seconds, const benchmark::State &state) {
    return seconds * 1000 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_CatalogParseOnly(benchmark::State &state) {
    const QByteArray body = catalogResponseBody(kCatalogBenchProviders);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        {
            Json doc = Json::parse(body.constBegin(), body.constEnd());
            benchmark::DoNotOptimize(doc);
        } // freed as a load frees its document
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["bytes"] = double(body.size());
    benchSummary()["catalog_ms/parse"] = msPerIteration(seconds, state);
}

// What a load does with the body: mapCatalogApiBody (parse, map every object entry, keep those
// with active tariffs), from the text as the HTTP client hands it over.
void BM_CatalogParseAndMap(benchmark::State &state) {
    const QString body = QString::fromUtf8(catalogResponseBody(kCatalogBenchProviders));
    double seconds = 0;
    qsizetype mapped = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        CatalogProviderList providers = mapCatalogApiBody(body);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        mapped = providers.size();
        benchmark::DoNotOptimize(providers);
    }
    state.counters["providers"] = double(mapped);
    benchSummary()["catalog_ms/map"] = msPerIteration(seconds, state);
}

// One keystroke after another in the search field (with the LTE pill and 25 favourites):
// everything the screen asks the model for before it rebuilds.
const QStringList &benchTyping() {
    static const QStringList typed = [] {
        QStringList out;
        const QString words[] = {QStringLiteral("провайдер 12"), QStringLiteral("vpn"), QStringLiteral("герм"),
                                 QStringLiteral("локаций")};
        for (const QString &word : words) {
            for (qsizetype n = 1; n <= word.size(); ++n)
                out << word.left(n);
            out << QString();
        }
        return out;
    }();
    return typed;
}

void prepareKeystrokeModel(CatalogListModel &model, const CatalogProviderList &providers) {
    model.setProviders(providers);
    QSet<QString> favourites;
    for (qsizetype i = 0; i < providers.size(); i += providers.size() / 25)
        favourites.insert(providers.at(i).id);
    model.setFavoriteIds(favourites);
    model.setFilterIndex(CatalogListModel::FilterLte);
    model.setActive(true);
}

qsizetype benchKeystroke(CatalogListModel &model, const QString &query) {
    model.setQuery(query);
    const qsizetype shown = model.shownProviders().size();
    benchmark::DoNotOptimize(model.highlights());
    benchmark::DoNotOptimize(model.feed());
    benchmark::DoNotOptimize(model.takeEmptyResultHaptic());
    return shown;
}

void BM_CatalogKeystroke(benchmark::State &state) {
    const CatalogProviderList providers = catalogProviders(kCatalogBenchProviders);
    CatalogListModel model;
    prepareKeystrokeModel(model, providers);
    // The first search over a new list lower-cases its texts once; measured separately below.
    benchKeystroke(model, QStringLiteral("x"));
    const QStringList &typed = benchTyping();
    qsizetype step = 0;
    double seconds = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        const QString &query = typed.at(step++ % typed.size());
        const auto start = std::chrono::steady_clock::now();
        shown += benchKeystroke(model, query);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["avg_shown"] = double(shown) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    benchSummary()["catalog_ms/keystroke"] = msPerIteration(seconds, state);
}

// The worst keystroke: every one changes the shown list (two queries in turn, each matching
// about half of the catalogue), so the chips and the feed are built again each time.
void BM_CatalogKeystrokeChangingList(benchmark::State &state) {
    const CatalogProviderList providers = catalogProviders(kCatalogBenchProviders);
    CatalogListModel model;
    prepareKeystrokeModel(model, providers);
    benchKeystroke(model, QStringLiteral("x"));
    const QString queries[] = {QStringLiteral("провайдер 1"), QStringLiteral("герм")};
    qsizetype step = 0;
    double seconds = 0;
    qsizetype shown = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        shown += benchKeystroke(model, queries[step++ % 2]);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["avg_shown"] = double(shown) / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    benchSummary()["catalog_ms/keystroke_changing"] = msPerIteration(seconds, state);
}

// The first keystroke after a new catalogue arrived (a poll), search texts not yet lower-cased.
void BM_CatalogFirstKeystroke(benchmark::State &state) {
    const CatalogProviderList providers = catalogProviders(kCatalogBenchProviders);
    CatalogListModel model;
    prepareKeystrokeModel(model, providers);
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        model.setQuery(QString());
        model.setProviders(providers);
        benchmark::DoNotOptimize(model.feed());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchKeystroke(model, QStringLiteral("п"));
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchSummary()["catalog_ms/first_keystroke"] = msPerIteration(seconds, state);
}

// A reshuffle on coming back to the tab: a new order drawn, then one rebuild.
void BM_CatalogReshuffle(benchmark::State &state) {
    const CatalogProviderList providers = catalogProviders(kCatalogBenchProviders);
    CatalogListModel model;
    prepareKeystrokeModel(model, providers);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        model.setActive(false);
        model.setActive(true);
        benchmark::DoNotOptimize(model.feed());
        benchmark::DoNotOptimize(model.highlights());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    benchSummary()["catalog_ms/reshuffle"] = msPerIteration(seconds, state);
}

} // namespace

BENCHMARK(BM_CatalogParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogParseAndMap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogKeystrokeChangingList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogFirstKeystroke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogReshuffle)->Unit(benchmark::kMicrosecond);
