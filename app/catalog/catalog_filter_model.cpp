/*
 * Narrows a provider list to those that satisfy a set of filter choices, and holds those choices
 * for one screen. Each setter copies the current state, edits the copy and hands it to apply(),
 * the one place that stores a state and emits changed(). Reading goes the other way: view() passes
 * the stored state and a provider list to free functions that take all their input as arguments.
 * The chip functions turn the fixed choice values into visible and spoken text.
 */
#include "catalog/catalog_filter_model.h"

#include "catalog/catalog_helpers.h"
#include "utils/price_digits.h"
#include "utils/russian_plural.h"

#include <algorithm>

const QList<double> &catalogFilterRatingChoices() {
    static const QList<double> choices = {0, 3, 3.5, 4, 4.5};
    return choices;
}

const QList<qint64> &catalogFilterReviewChoices() {
    static const QList<qint64> choices = {0, 5, 10, 25, 50};
    return choices;
}

const QList<qint64> &catalogFilterPriceChoices() {
    static const QList<qint64> choices = {500, 1000, 1500, 2000, 3000, 5000};
    return choices;
}

QString catalogFilterRatingChipLabel(double value) {
    if (value <= 0)
        return QStringLiteral("Любой");
    // 'g' drops a zero fraction: 4 → "4", 3.5 → "3.5".
    return QString::number(value, 'g', 6) + u'+';
}

QString catalogFilterReviewChipLabel(qint64 value) {
    if (value <= 0)
        return QStringLiteral("Любое");
    return QString::number(value) + u'+';
}

QString catalogFilterPriceChipLabel(qint64 value) {
    return QStringLiteral("≤ ") + QString::number(value) + QStringLiteral(" ₽");
}

QString catalogFilterRatingChipName(double value) {
    if (value <= 0)
        return QStringLiteral("Любой рейтинг");
    // Read in Russian: a decimal comma.
    return QStringLiteral("Рейтинг от ") + QString::number(value, 'g', 6).replace(u'.', u',');
}

QString catalogFilterReviewChipName(qint64 value) {
    if (value <= 0)
        return QStringLiteral("Любое число отзывов");
    // "От" takes the genitive, so the few and many forms are the same word: "От 1 отзыва", but "От
    // 2 отзывов" and "От 5 отзывов".
    return QStringLiteral("От %1 %2").arg(value).arg(
        russianPlural(value, QStringLiteral("отзыва"), QStringLiteral("отзывов"), QStringLiteral("отзывов")));
}

QString catalogFilterPriceChipName(qint64 value) {
    return QStringLiteral("Цена до ") + QString::number(value) + QStringLiteral(" ₽");
}

qint64 catalogFilterPriceRub(QStringView label) { return priceDigitsValue(label).value_or(0); }

// Only the feature is trimmed, so tag must arrive without outer spaces, as
// catalogDistinctFeatureLabels() delivers it.
bool catalogFilterFeatureMatch(const CatalogProvider &provider, const QString &tag) {
    return std::any_of(provider.features.cbegin(), provider.features.cend(),
                       [&](const QString &feature) { return feature.trimmed() == tag; });
}

bool catalogFilterMatches(const CatalogFilterState &state, const CatalogProvider &provider) {
    // A name of blanks alone trims to empty and filters nothing.
    const QString query = state.name.trimmed().toLower();
    if (!query.isEmpty() && !provider.name.toLower().contains(query))
        return false;

    if (state.topOnly && provider.badge != ProviderBadge::top && provider.badge != ProviderBadge::pro)
        return false;

    // The chosen tiers are alternatives, while the separate checks of this function must all hold.
    // With both tiers chosen, matching either one is enough; an empty set skips the check.
    if (!state.tiers.empty()) {
        const bool lte = state.tiers.contains(ProviderCatalogTier::alwaysOnline) && providerMatchesLteFilter(provider);
        const bool wifi = state.tiers.contains(ProviderCatalogTier::standard) && providerMatchesWifiFilter(provider);
        if (!lte && !wifi)
            return false;
    }

    if (!providerMatchesCountryFilter(provider, state.selectedCountries))
        return false;

    if (state.minRating > 0 && provider.rating < state.minRating)
        return false;

    if (state.minReviews > 0 && provider.reviewCount < state.minReviews)
        return false;

    if (state.unlimitedOnly && !isUnlimitedDevices(provider.devicesLabel))
        return false;

    if (state.tag && !state.tag->isEmpty() && !catalogFilterFeatureMatch(provider, *state.tag))
        return false;

    // A limit of exactly 5000 still filters; a larger one counts as no limit. With a limit of
    // 2000, a price of 2000 passes and 2001 fails.
    if (state.priceLimitOn && state.maxPriceRub <= CatalogFilterState::kPriceLimitCeilingRub) {
        const qint64 price = catalogFilterPriceRub(provider.priceFromLabel);
        if (price != 0 && price > state.maxPriceRub)
            return false;
    }
    return true;
}

CatalogFilterView catalogFilterView(const CatalogFilterState &state, const CatalogProviderList &providers) {
    CatalogProviderList passing;
    for (const CatalogProvider &p : providers) {
        if (catalogFilterMatches(state, p))
            passing.append(p);
    }
    // Tags and countries come from the whole list, not from passing, so choosing a filter does not
    // take the other choices off the screen.
    return {sortProvidersForCatalog(passing), catalogDistinctFeatureLabels(providers),
            catalogDistinctCountryLabels(providers)};
}

CatalogFilterModel::CatalogFilterModel(QObject *parent) : QObject(parent) {}

// The new state is stored before the signal, so a directly connected slot already reads it through
// state(). Fields are compared as stored: a trailing space added to the name counts as a change
// and emits, although the matches stay the same.
void CatalogFilterModel::apply(CatalogFilterState next) {
    if (next == mState)
        return;
    mState = std::move(next);
    Q_EMIT changed();
}

void CatalogFilterModel::setName(const QString &text) {
    CatalogFilterState next = mState;
    next.name = text;
    apply(std::move(next));
}

void CatalogFilterModel::toggleTier(ProviderCatalogTier tier) {
    CatalogFilterState next = mState;
    if (!next.tiers.erase(tier))
        next.tiers.insert(tier);
    apply(std::move(next));
}

void CatalogFilterModel::setTopOnly(bool on) { applyField(&CatalogFilterState::topOnly, on); }

void CatalogFilterModel::setUnlimitedOnly(bool on) { applyField(&CatalogFilterState::unlimitedOnly, on); }

void CatalogFilterModel::setMinRating(double value) { applyField(&CatalogFilterState::minRating, value); }

void CatalogFilterModel::setMinReviews(qint64 value) { applyField(&CatalogFilterState::minReviews, value); }

void CatalogFilterModel::setMaxPriceRub(qint64 value) { applyField(&CatalogFilterState::maxPriceRub, value); }

void CatalogFilterModel::clearTag() {
    CatalogFilterState next = mState;
    next.tag.reset();
    apply(std::move(next));
}

void CatalogFilterModel::tapTag(const QString &tag) {
    CatalogFilterState next = mState;
    // An optional without a value equals no string, so with no tag chosen the tap takes the else
    // branch.
    if (next.tag == tag)
        next.tag.reset();
    else
        next.tag = tag;
    apply(std::move(next));
}

void CatalogFilterModel::setPriceLimitOn(bool on) {
    CatalogFilterState next = mState;
    next.priceLimitOn = on;
    // A stored 2500 is not among the chip values and becomes 2000, while a stored 3000 survives
    // switching on. setMaxPriceRub() makes no such check, so the correction happens only here.
    if (!on || !catalogFilterPriceChoices().contains(next.maxPriceRub))
        next.maxPriceRub = CatalogFilterState::kDefaultMaxPriceRub;
    apply(std::move(next));
}

void CatalogFilterModel::setSelectedCountries(const QSet<QString> &countries) {
    CatalogFilterState next = mState;
    next.selectedCountries = countries;
    apply(std::move(next));
}

void CatalogFilterModel::reset() { apply(CatalogFilterState{}); }

#include "moc_catalog_filter_model.cpp"
