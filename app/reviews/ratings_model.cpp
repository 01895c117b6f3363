/*
 * Filters and sorts the provider catalogue for the ratings screen and keeps the user's choices.
 * The free functions work purely on a RatingsChoices value and a provider list; RatingsModel holds
 * the current value and passes it to them. Each setter copies the choices, changes one field and
 * hands the copy to apply, the one place that stores choices and emits changed. The text of the
 * last fruitless search is kept beside the choices, so it takes no part in their comparison and
 * changing it emits nothing.
 */
#include "reviews/ratings_model.h"

#include "catalog/catalog_helpers.h"

#include <QtCore/QRegularExpression>

#include <algorithm>

namespace {

// An empty label counts as no choice, so the filter, the chips and the tally all have to ask here
// instead of testing the optional alone.
bool ratingsFeatureChosen(const RatingsChoices &choices) { return choices.feature && !choices.feature->isEmpty(); }

// The query must arrive trimmed and lower-cased, since only the provider's side is lower-cased
// here.
bool ratingsSearchMatches(const CatalogProvider &provider, const QString &query) {
    if (provider.name.toLower().contains(query) || provider.geo.toLower().contains(query) ||
        providerDetailLocationsLine(provider).toLower().contains(query) ||
        provider.devicesLabel.toLower().contains(query))
        return true;
    return std::any_of(provider.features.cbegin(), provider.features.cend(),
                       [&query](const QString &feature) { return feature.toLower().contains(query); });
}

} // namespace

const QList<RatingsSort> &ratingsSortValues() {
    static const QList<RatingsSort> values = {RatingsSort::catalogPromo, RatingsSort::ratingDesc, RatingsSort::priceAsc,
                                              RatingsSort::priceDesc,    RatingsSort::nameAsc,    RatingsSort::reviewsDesc};
    return values;
}

QString ratingsSortLabel(RatingsSort sort) {
    switch (sort) {
    case RatingsSort::catalogPromo:
        return QStringLiteral("🔥 Рекомендуемый");
    case RatingsSort::ratingDesc:
        return QStringLiteral("По рейтингу");
    case RatingsSort::priceAsc:
        return QStringLiteral("Дешевле");
    case RatingsSort::priceDesc:
        return QStringLiteral("Дороже");
    case RatingsSort::nameAsc:
        return QStringLiteral("По имени");
    case RatingsSort::reviewsDesc:
        return QStringLiteral("По отзывам");
    }
    return {};
}

double ratingsPriceNumeric(const CatalogProvider &provider) {
    // ASCII digits only; a space (plain, no-break, thin or narrow no-break) followed by exactly
    // three digits groups thousands.
    static const QRegularExpression thousands(QStringLiteral("(?<=[0-9])[ \\x{00A0}\\x{2009}\\x{202F}](?=[0-9]{3}(?![0-9]))"));
    static const QRegularExpression number(QStringLiteral("[0-9]+\\.?[0-9]*"));
    QString label = provider.priceFromLabel;
    // Commas become points before the number pattern runs, as it knows only the point: "1 990,50"
    // turns into "1 990.50", then "1990.50", and is read as 1990.5.
    label.replace(QLatin1Char(','), QLatin1Char('.'));
    label.remove(thousands);
    double best = 0;
    bool any = false;
    for (auto it = number.globalMatch(label); it.hasNext();) {
        bool ok = false;
        double value = it.next().captured().toDouble(&ok);
        if (!ok)
            value = 0;
        // The first number replaces the initial 0 and later ones can only raise it, so "199 / 499"
        // gives 499.
        best = any ? std::max(best, value) : value;
        any = true;
    }
    return best;
}

bool providerMatchesProtocol(const CatalogProvider &provider, const QString &label) {
    const QString lower = label.toLower();
    return std::any_of(provider.features.cbegin(), provider.features.cend(), [&](const QString &feature) {
        return feature == label || feature.toLower() == lower;
    });
}

CatalogProviderList ratingsResult(const RatingsChoices &choices, const CatalogProviderList &providers) {
    CatalogProviderList list;
    // Prepared once for the whole loop; a blank search leaves an empty query, which skips the text
    // match.
    const QString query = choices.search.trimmed().toLower();
    for (const CatalogProvider &p : providers) {
        if (!query.isEmpty() && !ratingsSearchMatches(p, query))
            continue;
        // A provider must pass every test to stay. Pill indexes other than 1 and 2 filter nothing,
        // here and for devices below.
        if (choices.connectivity == 1 && !providerMatchesLteFilter(p))
            continue;
        if (choices.connectivity == 2 && !providerMatchesWifiFilter(p))
            continue;
        if (ratingsFeatureChosen(choices) && !providerMatchesProtocol(p, *choices.feature))
            continue;
        if (choices.devices == 1 && !isUnlimitedDevices(p.devicesLabel))
            continue;
        if (choices.devices == 2 && isUnlimitedDevices(p.devicesLabel))
            continue;
        list << p;
    }

    // A stable sort keeps providers that tie, for example on rating, in the order the catalogue
    // gave them.
    const auto by = [&list](auto before) { std::stable_sort(list.begin(), list.end(), before); };
    switch (choices.sort) {
    case RatingsSort::catalogPromo:
        return sortProvidersForCatalog(list);
    case RatingsSort::ratingDesc:
        by([](const CatalogProvider &a, const CatalogProvider &b) { return a.rating > b.rating; });
        break;
    case RatingsSort::priceAsc:
        by([](const CatalogProvider &a, const CatalogProvider &b) { return ratingsPriceNumeric(a) < ratingsPriceNumeric(b); });
        break;
    case RatingsSort::priceDesc:
        by([](const CatalogProvider &a, const CatalogProvider &b) { return ratingsPriceNumeric(a) > ratingsPriceNumeric(b); });
        break;
    // QString's operator< compares UTF-16 code units without regard to locale or case, so "Z"
    // comes before "a".
    case RatingsSort::nameAsc:
        by([](const CatalogProvider &a, const CatalogProvider &b) { return a.name < b.name; });
        break;
    case RatingsSort::reviewsDesc:
        by([](const CatalogProvider &a, const CatalogProvider &b) { return a.reviewCount > b.reviewCount; });
        break;
    }
    return list;
}

QList<RatingsActiveChip> ratingsActiveChips(const RatingsChoices &choices) {
    using Kind = RatingsActiveChip::Kind;
    QList<RatingsActiveChip> chips;
    if (choices.connectivity == 1)
        chips << RatingsActiveChip{Kind::connectivity, QStringLiteral("LTE")};
    else if (choices.connectivity == 2)
        chips << RatingsActiveChip{Kind::connectivity, QStringLiteral("Wi-Fi")};
    if (choices.devices == 1)
        chips << RatingsActiveChip{Kind::devices, QStringLiteral("Безлимит")};
    else if (choices.devices == 2)
        chips << RatingsActiveChip{Kind::devices, QStringLiteral("С лимитом")};
    if (ratingsFeatureChosen(choices))
        chips << RatingsActiveChip{Kind::feature, *choices.feature};
    if (choices.sort != RatingsSort::catalogPromo)
        chips << RatingsActiveChip{Kind::sort, ratingsSortLabel(choices.sort)};
    return chips;
}

// Tests the same five conditions as ratingsResetTally, so it is true exactly when that tally is
// above 0. A new choice has to be added to both.
bool ratingsHasActiveFilters(const RatingsChoices &choices) {
    return choices.connectivity != 0 || choices.devices != 0 || ratingsFeatureChosen(choices) ||
           !choices.search.trimmed().isEmpty() || choices.sort != RatingsSort::catalogPromo;
}

// Each condition adds 0 or 1, giving 0 to 5: LTE with a non-blank search and everything else at
// its default gives 2.
int ratingsResetTally(const RatingsChoices &choices) {
    return int(choices.connectivity != 0) + int(choices.devices != 0) + int(ratingsFeatureChosen(choices)) +
           int(choices.sort != RatingsSort::catalogPromo) + int(!choices.search.trimmed().isEmpty());
}

RatingsModel::RatingsModel(QObject *parent) : QObject(parent) {}

// An unchanged value returns early, so repeating a choice emits nothing. The new choices are
// stored before the signal, so directly connected slots already read them.
void RatingsModel::apply(RatingsChoices next) {
    if (next == mChoices)
        return;
    mChoices = std::move(next);
    Q_EMIT changed();
}

void RatingsModel::setSearchText(const QString &text) {
    // Once the field has been blanked, the same fruitless text may trigger the haptic again. The
    // text itself is stored untrimmed, so going from "a" to "a " still emits changed.
    if (text.trimmed().isEmpty())
        mFruitlessSearch.reset();
    RatingsChoices next = mChoices;
    next.search = text;
    apply(std::move(next));
}

bool RatingsModel::takeFruitlessSearchHaptic(const CatalogProviderList &providers) {
    const QString trimmed = mChoices.search.trimmed();
    // The result comes from all current filters, not the search alone, so a pill or feature that
    // empties the list counts too. The comparison uses trimmed text: adding a space to a
    // remembered search does not fire again, while a change of letter case does.
    if (trimmed.isEmpty() || providers.isEmpty() || !result(providers).isEmpty() || mFruitlessSearch == trimmed)
        return false;
    mFruitlessSearch = trimmed;
    return true;
}

void RatingsModel::setConnectivity(int index) {
    RatingsChoices next = mChoices;
    next.connectivity = index;
    apply(std::move(next));
}

void RatingsModel::setDevices(int index) {
    RatingsChoices next = mChoices;
    next.devices = index;
    apply(std::move(next));
}

bool RatingsModel::tapFeature(const QString &label) {
    RatingsChoices next = mChoices;
    // An empty optional differs from any label, so the first tap chooses. Choosing another label
    // replaces the old one, as there is room for a single feature.
    const bool chosen = mChoices.feature != label;
    next.feature = chosen ? std::optional<QString>(label) : std::nullopt;
    apply(std::move(next));
    return chosen;
}

void RatingsModel::setSort(RatingsSort sort) {
    RatingsChoices next = mChoices;
    next.sort = sort;
    apply(std::move(next));
}

// The chip's kind alone decides which field goes back to its default; the search has no chip and
// stays.
void RatingsModel::removeActiveChip(const RatingsActiveChip &chip) {
    RatingsChoices next = mChoices;
    switch (chip.kind) {
    case RatingsActiveChip::Kind::connectivity:
        next.connectivity = 0;
        break;
    case RatingsActiveChip::Kind::devices:
        next.devices = 0;
        break;
    case RatingsActiveChip::Kind::feature:
        next.feature.reset();
        break;
    case RatingsActiveChip::Kind::sort:
        next.sort = RatingsSort::catalogPromo;
        break;
    }
    apply(std::move(next));
}

int RatingsModel::reset() {
    // Counted before apply, because afterwards the choices are at their defaults and the tally
    // would be 0.
    const int tally = resetTally();
    mFruitlessSearch.reset();
    apply(RatingsChoices());
    return tally;
}

#include "moc_ratings_model.cpp"
