/*
 * Turns the provider list, favourites, query, pill and banners into the list and feed that the
 * catalogue tab shows. Setters store their input and clear validity flags; the getters rebuild on
 * demand, from the kept order to the shown list and from there to the chips and the feed. The
 * per-provider tables and mOrdered hold positions in mProviders, so they must be refreshed
 * whenever that list is replaced. The kept order holds ids instead, which is how it outlives a
 * refresh.
 */
#include "catalog/catalog_list_model.h"

#include <algorithm>
#include <utility>

const QStringList &CatalogListModel::filterLabels() {
    static const QStringList labels = {QStringLiteral("Все"), QStringLiteral("⚡ LTE"), QStringLiteral("Wi-Fi")};
    return labels;
}

CatalogListModel::CatalogListModel(RandomFactory randomFactory, bool active)
    : mRandomFactory(std::move(randomFactory)), mActive(active) {
    // Without this the first draw would find an empty mRandom and bypass the factory.
    newRandomSource();
}

void CatalogListModel::newRandomSource() {
    if (mRandomFactory) {
        mRandom = mRandomFactory();
        return;
    }
    // The source draws from the generator it is given, so the generator lives in a member that
    // outlasts it; copying the model is disabled, which keeps that reference valid.
    mGenerator.emplace(QRandomGenerator::securelySeeded());
    mRandom = catalogRandomSource(*mGenerator);
}

void CatalogListModel::setProviders(const CatalogProviderList &providers) {
    mProviders = providers;
    mIndexById.clear();
    mIndexById.reserve(providers.size());
    // QHash::insert overwrites, so walking backwards leaves the lowest index: ids a, b, a store
    // a→2, b→1, then a→0.
    for (qsizetype i = providers.size() - 1; i >= 0; --i) // a repeated id names its first provider
        mIndexById.insert(providers.at(i).id, i);
    mSearchText.assign(size_t(providers.size()), std::nullopt);
    mConnectivity.clear();
    mConnectivity.reserve(size_t(providers.size()));
    for (const CatalogProvider &p : providers)
        mConnectivity.push_back({providerMatchesLteFilter(p), providerMatchesWifiFilter(p)});
    // mDisplayOrder is left alone, so a refreshed catalogue keeps the order already on screen.
    invalidateOrdered();
}

void CatalogListModel::setFavoriteIds(const QSet<QString> &ids) {
    if (ids == mFavoriteIds)
        return;
    mFavoriteIds = ids;
    invalidateShown();
}

void CatalogListModel::setQuery(const QString &query) {
    // Armed before the equality check, so even setting the same text again allows one more haptic
    // check.
    mEmptyCheckPending = true;
    if (query.trimmed().isEmpty())
        mLastEmptyQuery.reset();
    if (query == mQuery)
        return;
    mQuery = query;
    invalidateShown();
}

bool CatalogListModel::setFilterIndex(int index) {
    if (index < FilterAll || index > FilterWifi || index == mFilterIndex)
        return false;
    mFilterIndex = index;
    invalidateShown();
    return true;
}

void CatalogListModel::setBanners(const CatalogBannersPayload &payload) {
    if (payload == mBanners)
        return;
    mBanners = payload;
    // Banners reach only the feed; the shown list and its chips stay valid.
    mFeedValid = false;
}

void CatalogListModel::setActive(bool active) {
    // Must be read before mActive is overwritten; a repeated true is then no activation.
    const bool activated = active && !mActive;
    mActive = active;
    if (activated)
        reshuffle();
}

void CatalogListModel::reshuffle() {
    newRandomSource();
    // Without this, ensureOrdered() would reapply the old ids and the new source would go unused.
    mDisplayOrder.reset();
    invalidateOrdered();
}

void CatalogListModel::invalidateOrdered() {
    mOrderedValid = false;
    invalidateShown();
}

// The chips and the feed follow the shown list, which notices itself whether it changed.
void CatalogListModel::invalidateShown() { mShownValid = false; }

// The kept order applied to the current list: the kept ids that are still in the catalogue, then
// the providers it does not name, in the controller's order. The kept order itself is not
// extended, so those stay at the end until the next reshuffle.
void CatalogListModel::ensureOrdered() {
    if (mOrderedValid)
        return;
    if (!mDisplayOrder) {
        const CatalogProviderList drawn = sortProvidersForCatalogRandomDisplay(mProviders, mRandom);
        QStringList ids;
        ids.reserve(drawn.size());
        for (const CatalogProvider &p : drawn)
            ids << p.id;
        mDisplayOrder = std::move(ids);
    }
    // With a, b, c kept and a catalogue of c, d, a, the first loop takes a (2), skips the missing
    // b and takes c (0); the second appends d (1), giving 2, 0, 1. The taken marks also stop an id
    // that was drawn twice from being listed twice.
    mOrdered.clear();
    mOrdered.reserve(size_t(mProviders.size()));
    std::vector<char> taken(size_t(mProviders.size()), 0);
    QSet<QString> kept;
    kept.reserve(mDisplayOrder->size());
    for (const QString &id : std::as_const(*mDisplayOrder)) {
        kept.insert(id);
        const auto it = mIndexById.constFind(id);
        if (it == mIndexById.cend() || taken[size_t(*it)])
            continue;
        taken[size_t(*it)] = 1;
        mOrdered.push_back(*it);
    }
    for (qsizetype i = 0; i < mProviders.size(); ++i) {
        const QString &id = mProviders.at(i).id;
        // Only the first provider of a repeated id is shown: the feed keys its rows by id.
        if (!taken[size_t(i)] && !kept.contains(id) && mIndexById.value(id) == i) {
            taken[size_t(i)] = 1;
            mOrdered.push_back(i);
        }
    }
    mOrderedValid = true;
}

// The needle must already be lower-cased. The locations text is the displayed line, so its
// connecting words can match too.
bool CatalogListModel::matchesQuery(qsizetype index, const QString &needle) {
    std::optional<SearchText> &text = mSearchText[size_t(index)];
    if (!text) {
        const CatalogProvider &p = mProviders.at(index);
        text = SearchText{p.name.toLower(), p.geo.toLower(), providerDetailLocationsLine(p).toLower()};
    }
    return text->name.contains(needle) || text->geo.contains(needle) || text->locations.contains(needle);
}

const CatalogProviderList &CatalogListModel::shownProviders() {
    if (mShownValid)
        return mShown;
    ensureOrdered();
    // Lower-cased, not trimmed: "vpn " does not match a name that ends in "vpn".
    const QString needle = mQuery.toLower();
    std::vector<qsizetype> favourites;
    std::vector<qsizetype> shown;
    shown.reserve(mOrdered.size());
    for (const qsizetype index : mOrdered) {
        if (!needle.isEmpty() && !matchesQuery(index, needle))
            continue;
        if (mFilterIndex == FilterLte && !mConnectivity[size_t(index)].lte)
            continue;
        if (mFilterIndex == FilterWifi && !mConnectivity[size_t(index)].wifi)
            continue;
        (!mFavoriteIds.isEmpty() && mFavoriteIds.contains(mProviders.at(index).id) ? favourites : shown).push_back(index);
    }
    // Both groups keep the display order, and favourites passed the same search and pill tests:
    // with 2, 0, 1 ordered and 1 a favourite, the result is 1, 2, 0.
    shown.insert(shown.begin(), favourites.begin(), favourites.end());
    mShownValid = true;
    // Most keystrokes leave the list as it was: the chips and the feed built from it stay.
    if (shown == mShownIndices && mShownOf.isSharedWith(mProviders))
        return mShown;
    mShownIndices = std::move(shown);
    // Equal indices into a new list may name other providers, hence the sharing test above.
    // Keeping this copy holds the old data alive, so a new list cannot reuse its address and look
    // unchanged.
    mShownOf = mProviders;
    mShown.clear();
    mShown.reserve(qsizetype(mShownIndices.size()));
    for (const qsizetype index : mShownIndices)
        mShown << mProviders.at(index);
    mHighlightsValid = false;
    mFeedValid = false;
    return mShown;
}

const QHash<QString, QStringList> &CatalogListModel::highlights() {
    // Has to run before the flag is tested, because it clears mHighlightsValid when the shown list
    // changes; feed() relies on the same order.
    shownProviders();
    if (!mHighlightsValid) {
        mHighlights = catalogHighlightBadgesForList(mShown);
        mHighlightsValid = true;
    }
    return mHighlights;
}

QStringList CatalogListModel::highlightsFor(const QString &providerId) {
    return highlights().value(providerId);
}

const QList<CatalogFeedItem> &CatalogListModel::feed() {
    shownProviders();
    if (!mFeedValid) {
        mFeed = buildCatalogFeedItems(mBanners, mShown, true);
        mFeedValid = true;
    }
    return mFeed;
}

CatalogListModel::EmptyState CatalogListModel::emptyState() {
    if (!shownProviders().isEmpty())
        return EmptyState::None;
    return mProviders.isEmpty() ? EmptyState::EmptyCatalog : EmptyState::NothingFound;
}

bool CatalogListModel::takeEmptyResultHaptic() {
    if (!std::exchange(mEmptyCheckPending, false))
        return false;
    const QString trimmed = mQuery.trimmed();
    if (trimmed.isEmpty() || mProviders.isEmpty() || !shownProviders().isEmpty())
        return false;
    if (mLastEmptyQuery == trimmed)
        return false;
    // Only the latest fruitless query is remembered: "abc" plays, "abcd" plays, "abcd " does not,
    // and going back to "abc" plays again. A query with results in between does not clear it.
    mLastEmptyQuery = trimmed;
    return true;
}

CatalogAccordionLayout CatalogAccordionLayout::at(int topInset, int scrollOffset) {
    // extra is the collapsible height still visible. At offset 50 it is 104, so the title keeps 26
    // and the picker its full 78; at 100 it is 54, so the title is 0 and the picker 54; from 154
    // on both are 0.
    const int extra = std::clamp(kCollapsible - std::max(0, scrollOffset), 0, kCollapsible);
    CatalogAccordionLayout layout;
    layout.topInset = topInset;
    layout.title = std::max(0, extra - kPickerRowHeight);
    layout.picker = std::min(extra, kPickerRowHeight);
    return layout;
}
