/*
 * Scores each provider against the wizard's answers and keeps the best three. scoreProviders()
 * adds or subtracts points check by check, collects a reason for what was earned, drops scores
 * below 1, then sorts and cuts. The with functions give changed copies of the answers, and
 * medianPriceHintRub() shares only the provider price with the scoring.
 */
#include "choosing/picker_scoring.h"

#include "catalog/catalog_helpers.h"
#include "catalog/provider_comparison_utils.h"

#include <algorithm>

PickerAnswers PickerAnswers::withScenario(PickerScenario value) const {
    PickerAnswers copy = *this;
    copy.scenario = value;
    return copy;
}

PickerAnswers PickerAnswers::withRegions(QSet<QString> value) const {
    PickerAnswers copy = *this;
    copy.regions = std::move(value);
    return copy;
}

PickerAnswers PickerAnswers::withLte(LteNeed value) const {
    PickerAnswers copy = *this;
    copy.lte = value;
    return copy;
}

PickerAnswers PickerAnswers::withDevices(int value) const {
    PickerAnswers copy = *this;
    copy.devices = value;
    return copy;
}

PickerAnswers PickerAnswers::withBudget(int value) const {
    PickerAnswers copy = *this;
    copy.budget = value;
    return copy;
}

namespace {

// From this count on the device requirement is met, even if more were asked for.
constexpr qint64 kManyDevices = 999;

bool providerOffersLte(const CatalogProvider &provider) {
    if (provider.catalogTier == ProviderCatalogTier::alwaysOnline)
        return true;
    return std::any_of(provider.tariffs.cbegin(), provider.tariffs.cend(),
                       [](const CatalogTariff &tariff) { return tariff.isLte; });
}

// One matching region is enough. The geo matches on a part, a country label only as a whole:
// "герм" is found in a geo of "Германия, Берлин" but does not equal the label "Германия".
bool providerMatchesPickedRegion(const CatalogProvider &provider, const QSet<QString> &regions) {
    const QString geo = provider.geo.toLower();
    QSet<QString> countries;
    for (const QString &label : provider.catalogCountryLabels)
        countries.insert(label.toLower());
    for (const QString &region : regions) {
        const QString wanted = region.toLower();
        if (geo.contains(wanted) || countries.contains(wanted))
            return true;
    }
    return false;
}

} // namespace

// Asked for LTE, 3 devices and a budget of 500, a provider with LTE, price 300, 5 devices and a
// 4.5 rating from 10 reviews gets 30 + 20 + 15 + 5 = 70. Without LTE and at 700 it gets -20 - 15 +
// 15 + 5 = -15 and is dropped.
QList<PickerRecommendation> scoreProviders(const CatalogProviderList &providers, const PickerAnswers &answers) {
    QList<PickerRecommendation> kept;
    for (const CatalogProvider &provider : providers) {
        int score = 0;
        QStringList reasons;
        if (answers.lte == LteNeed::yes) {
            if (providerOffersLte(provider)) {
                score += 30;
                reasons << QStringLiteral("Есть LTE");
            } else {
                score -= 20;
            }
        }
        // A provider without a known price neither gains nor loses points.
        if (const auto price = providerPriceFromRubles(provider)) {
            if (*price <= answers.budget) {
                score += 20;
                reasons << QStringLiteral("В бюджете");
            } else {
                score -= 15;
            }
        }
        const qint64 devices = comparableDeviceCount(provider.devicesLabel);
        if (devices >= answers.devices || devices >= kManyDevices) {
            score += 15;
            // With one device asked for, the points count but the reason is not shown.
            if (answers.devices > 1)
                reasons << QStringLiteral("Достаточно устройств");
        }
        if (!answers.regions.isEmpty() && providerMatchesPickedRegion(provider, answers.regions)) {
            score += 10;
            reasons << QStringLiteral("Подходит по региону");
        }
        if (provider.reviewCount >= 5 && provider.rating >= 4.0) {
            score += 5;
            reasons << QStringLiteral("Высокий рейтинг");
        }
        if (score < 1)
            continue;
        // Reasons are cut in the order of the checks, so the rating's reason is lost first when
        // three others were earned.
        kept.append({provider.id, score, reasons.mid(0, 3)});
    }
    std::stable_sort(kept.begin(), kept.end(),
                     [](const PickerRecommendation &a, const PickerRecommendation &b) { return a.score > b.score; });
    return kept.mid(0, 3);
}

// A price equal to the budget counts. Prices 100, 200, 300 and 400 give index 4 / 2 = 2, so 300.
std::optional<qint64> medianPriceHintRub(const CatalogProviderList &providers, qint64 budget) {
    QList<qint64> prices;
    for (const CatalogProvider &provider : providers) {
        const auto price = providerPriceFromRubles(provider);
        if (price && *price <= budget)
            prices.append(*price);
    }
    if (prices.isEmpty())
        return std::nullopt;
    std::sort(prices.begin(), prices.end());
    return prices.at(prices.size() / 2);
}
