#pragma once

#include "catalog/catalog_banners_payload.h"
#include "catalog/catalog_feed_items.h"
#include "catalog/catalog_helpers.h"
#include "catalog/catalog_models.h"

#include <QtCore/QHash>
#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <optional>
#include <vector>

// What the catalogue tab shows, apart from the widgets: the display order kept per activation of
// the tab, the search, the connectivity pill, favourites first, the highlight chips and the feed
// with its banners, and the rule of the empty-result haptic. The screen feeds it the
// controllers' state and rebuilds from shownProviders() / feed().
//
// Every getter recomputes only what an input invalidated: a keystroke re-runs the search, the
// pill, the favourites and the chips in single passes over the kept order, which itself is
// redrawn only by reshuffle().
class CatalogListModel {
public:
    // The connectivity pills, in the order of their labels.
    enum Filter { FilterAll = 0, FilterLte = 1, FilterWifi = 2 };
    static const QStringList &filterLabels(); // "Все", "⚡ LTE", "Wi-Fi"

    enum class EmptyState {
        None,         // providers are shown
        EmptyCatalog, // the catalogue itself has no providers
        NothingFound, // the search or the pill hides them all
    };

    // Makes the random source of one draw; the model calls it when it opens and at every
    // reshuffle. Without one, each draw gets a freshly (securely) seeded generator.
    using RandomFactory = std::function<CatalogRandomSource()>;

    // active: whether the tab is selected when the screen opens (that is no activation).
    explicit CatalogListModel(RandomFactory randomFactory = {}, bool active = false);
    CatalogListModel(const CatalogListModel &) = delete;
    CatalogListModel &operator=(const CatalogListModel &) = delete;

    // The controller's list, in its order. Ids that left the catalogue drop out of the kept
    // order's result; new ones are appended after it in this order until the next reshuffle.
    void setProviders(const CatalogProviderList &providers);
    const CatalogProviderList &providers() const { return mProviders; }

    void setFavoriteIds(const QSet<QString> &ids);
    const QSet<QString> &favoriteIds() const { return mFavoriteIds; }
    bool isFavorite(const QString &providerId) const { return mFavoriteIds.contains(providerId); }

    // The search text exactly as typed (neither trimmed nor lower-cased). A text that is blank
    // after trimming forgets the query the empty haptic last played for.
    void setQuery(const QString &query);
    const QString &query() const { return mQuery; }

    // False (and nothing changes) for the selected pill or an index outside 0..2.
    bool setFilterIndex(int index);
    int filterIndex() const { return mFilterIndex; }

    void setBanners(const CatalogBannersPayload &payload);
    const CatalogBannersPayload &banners() const { return mBanners; }

    // The shell's "tab 2 is selected"; a change from false to true reshuffles.
    void setActive(bool active);
    bool isActive() const { return mActive; }
    // A new random source, and the next list draws a new order.
    void reshuffle();
    // The kept order; nullopt until the next list draws one.
    const std::optional<QStringList> &displayOrder() const { return mDisplayOrder; }

    // The providers shown, in order: kept order, new ones after it, search, pill, favourites first.
    const CatalogProviderList &shownProviders();
    // Chips of the shown list (provider id → texts).
    const QHash<QString, QStringList> &highlights();
    QStringList highlightsFor(const QString &providerId);
    // The shown list with the banners between, as the feed shows it.
    const QList<CatalogFeedItem> &feed();
    EmptyState emptyState();

    // The empty-result rule, run after the frame that follows an edit of the search: true when
    // the haptic plays now (the trimmed query finds nothing in a non-empty catalogue and is not
    // the query it last played for, which it then becomes). Only the first call after an edit
    // counts, so a change of pill never plays it.
    bool takeEmptyResultHaptic();
    const std::optional<QString> &lastEmptyQuery() const { return mLastEmptyQuery; }

private:
    struct SearchText {
        QString name;
        QString geo;
        QString locations;
    };
    struct Connectivity {
        bool lte = false;
        bool wifi = false;
    };

    void newRandomSource();
    void ensureOrdered();
    bool matchesQuery(qsizetype index, const QString &needle);
    void invalidateOrdered();
    void invalidateShown();

    RandomFactory mRandomFactory;
    std::optional<QRandomGenerator> mGenerator;
    CatalogRandomSource mRandom;

    CatalogProviderList mProviders;
    QHash<QString, qsizetype> mIndexById;
    // Lower-cased search fields by provider index, filled on the first search over the list.
    std::vector<std::optional<SearchText>> mSearchText;
    // The pills' tests by provider index.
    std::vector<Connectivity> mConnectivity;
    QSet<QString> mFavoriteIds;
    QString mQuery;
    int mFilterIndex = FilterAll;
    CatalogBannersPayload mBanners;
    bool mActive = false;

    std::optional<QStringList> mDisplayOrder;
    std::optional<QString> mLastEmptyQuery;
    bool mEmptyCheckPending = false;

    // Caches, each valid while its flag is set.
    std::vector<qsizetype> mOrdered; // indices into mProviders in display order
    bool mOrderedValid = false;
    CatalogProviderList mShown;
    bool mShownValid = false;
    std::vector<qsizetype> mShownIndices; // mShown as indices into mShownOf
    CatalogProviderList mShownOf;
    QHash<QString, QStringList> mHighlights;
    bool mHighlightsValid = false;
    QList<CatalogFeedItem> mFeed;
    bool mFeedValid = false;
};

// The rows of the catalogue's collapsing header and how tall each is at a scroll offset. The
// header is topInset + 270 high when expanded and topInset + 116 when collapsed; the 154 px in
// between go first from the title row, then from the picker entry.
struct CatalogAccordionLayout {
    static constexpr int kTitleRowHeight = 76;
    static constexpr int kSearchRowHeight = 56;
    static constexpr int kPickerRowHeight = 78;
    static constexpr int kPillRowHeight = 60;
    static constexpr int kCollapsible = kTitleRowHeight + kPickerRowHeight;

    int topInset = 0;
    int title = kTitleRowHeight;
    int search = kSearchRowHeight;
    int picker = kPickerRowHeight;
    int pills = kPillRowHeight;

    int total() const { return topInset + title + search + picker + pills; }

    static int expandedHeight(int topInset) { return topInset + kCollapsible + kSearchRowHeight + kPillRowHeight; }
    static int collapsedHeight(int topInset) { return topInset + kSearchRowHeight + kPillRowHeight; }
    // The rows when the list has scrolled by scrollOffset pixels (negative counts as 0).
    static CatalogAccordionLayout at(int topInset, int scrollOffset);
};
