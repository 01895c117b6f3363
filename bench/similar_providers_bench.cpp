// Similar providers over a catalogue of 2,000, against the floor of that work: reading each
// provider's price digits and lower-casing its geography, nothing more.
#include "bench_summary.h"
#include "catalog_bench_data.h"

#include "choosing/similar_providers.h"
#include "utils/price_digits.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Times either the real search or a bare pass over the same providers. Both run under the same
// loop and clock, so the difference between the two figures is what the search costs beyond
// reading prices and geography.
constexpr int kSimilarCatalogSize = 2000;

enum class SimilarWork { Find, ReadPriceAndGeo };

void BM_SimilarProviders(benchmark::State &state, SimilarWork work) {
    // Built once, on the first call, and shared by both kinds of work, so its cost never enters
    // the clock.
    static const CatalogProviderList providers = pelora_bench::catalogProviders(kSimilarCatalogSize);
    // Refers to the element at index 1000, inside the very list that is searched.
    const CatalogProvider &shown = providers.at(providers.size() / 2);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (work == SimilarWork::Find) {
            const CatalogProviderList similar = findSimilarProviders(shown, providers);
            benchmark::DoNotOptimize(similar.constData());
        } else {
            // Both reads feed this sum, which is then handed to DoNotOptimize so that the compiler
            // cannot drop the loop. A label without a price adds 0.
            qint64 sum = 0;
            for (const CatalogProvider &p : providers) {
                sum += priceDigitsValue(p.priceFromLabel).value_or(0);
                const QString geo = p.geo.toLower();
                sum += geo.size();
            }
            benchmark::DoNotOptimize(sum);
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Mean per pass in microseconds: 0.5 s over 1,000 iterations gives 500.
    const double us = seconds * 1e6 / double(std::max<benchmark::IterationCount>(1, state.iterations()));
    state.counters["us"] = us;
    benchSummary()[std::string("similar_us/") + (work == SimilarWork::Find ? "find" : "floor")] = us;
}

} // namespace

BENCHMARK_CAPTURE(BM_SimilarProviders, find, SimilarWork::Find)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_SimilarProviders, floor, SimilarWork::ReadPriceAndGeo)->Unit(benchmark::kMicrosecond);
