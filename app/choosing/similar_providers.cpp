/*
 * Scores each candidate provider against the shown one and returns copies of the best few. A
 * candidate gathers 3 points for the tier, 4 for a near price and 2 for geography, so totals run
 * from 0 to 9 and a near price outweighs a shared tier. The scored entries hold indexes into the
 * candidate list, and providers are copied only once the order is settled.
 */
#include "choosing/similar_providers.h"

#include "catalog/provider_comparison_utils.h"
#include "utils/price_digits.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSimilarProvidersShown = 6;
constexpr double kSimilarPriceTolerance = 0.3;

// The text before the first comma, trimmed.
QStringView leadingGeoPiece(QStringView lowerGeo) {
    const qsizetype comma = lowerGeo.indexOf(u',');
    return (comma < 0 ? lowerGeo : lowerGeo.first(comma)).trimmed();
}

struct SimilarCandidate {
    qsizetype index;
    int score;
};

} // namespace

CatalogProviderList findSimilarProviders(const CatalogProvider &provider, const CatalogProviderList &candidates) {
    const std::optional<qint64> shownPrice = providerPriceFromRubles(provider);
    const QString shownGeo = provider.geo.toLower();
    // This view points into shownGeo, so that string must stay alive and unchanged for the whole
    // loop.
    const QStringView shownHead = leadingGeoPiece(shownGeo);

    std::vector<SimilarCandidate> kept;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const CatalogProvider &candidate = candidates.at(i);
        if (candidate.id == provider.id)
            continue;
        int score = candidate.catalogTier == provider.catalogTier ? 3 : 0;
        if (shownPrice) {
            if (const auto price = priceDigitsValue(candidate.priceFromLabel)) {
                // A shown price of 0 divides by 1, so only another 0 passes. A shown price of 500
                // accepts 350 to 650, both ends included.
                const double divisor = *shownPrice == 0 ? 1.0 : double(*shownPrice);
                if (std::abs(double(*price) - double(*shownPrice)) / divisor <= kSimilarPriceTolerance)
                    score += 4;
            }
        }
        // An empty piece would be "contained" in every text: it earns nothing.
        if (!shownGeo.isEmpty()) {
            const QString geo = candidate.geo.toLower();
            if (!shownHead.isEmpty() && geo.contains(shownHead)) {
                score += 2;
            } else {
                const QStringView head = leadingGeoPiece(geo);
                if (!head.isEmpty() && shownGeo.contains(head))
                    score += 2;
            }
        }
        // A candidate that matches on nothing is dropped, so the result can be shorter than the
        // limit, or empty.
        if (score > 0)
            kept.push_back({i, score});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SimilarCandidate &a, const SimilarCandidate &b) { return a.score > b.score; });
    CatalogProviderList result;
    const auto shown = std::min<std::size_t>(kept.size(), kSimilarProvidersShown);
    result.reserve(qsizetype(shown));
    for (std::size_t i = 0; i < shown; ++i)
        result.append(candidates.at(kept[i].index));
    return result;
}
