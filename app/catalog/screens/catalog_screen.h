#pragma once

#include "catalog/catalog_feed_items.h"
#include "catalog/catalog_list_model.h"
#include "catalog/favorites_store.h"
#include "navigation/shell_tab_aware.h"
#include "utils/lazy_list_model.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>

class CatalogAccordionAppBar;
class CatalogBannersController;
class CatalogController;
class KitStateView;
class LazyList;
class QStackedLayout;
class TextEditingController;

// One row of the catalogue feed as the lazy list sees it: which kind of row, its key, where its
// content is in the feed the screen built last, and a stamp that changes whenever what the row
// shows changes.
struct CatalogFeedRow {
    int kind = 0;
    QString key;
    int feedIndex = -1;
    size_t stamp = 0;
    bool operator==(const CatalogFeedRow &) const = default;
};

// The catalogue tab (tab 2): every provider of the live catalogue as a card, with the banners
// between them, under the collapsing CatalogAccordionAppBar (title and help, search, picker
// entry, connectivity pills). Favourites come first; the order is drawn again each time the tab
// becomes the selected one (CatalogListModel keeps it meanwhile). Cards and banners are built
// only as they scroll into view; a pull at the top refreshes the catalogue and the banners.
//
// It follows the CatalogController and CatalogBannersController published above it, the
// favourites in the local database and every signal of UserLocalDataHub.
class CatalogScreen : public QWidget, public ShellTabAware {
    Q_OBJECT
public:
    enum RowKind { ProviderRow = 0, CarouselRow = 1, StaticBannerRow = 2, EmptyRow = 3 };

    // Side insets of the feed, its gap under the header.
    static constexpr int kFeedSideInset = 16;
    static constexpr int kFeedTopInset = 8;
    // Below the last card: 12 + 62 + 12, clear of the floating subscriptions button.
    static constexpr int kFeedBottomInset = 12 + 62 + 12;
    // The empty block's share of the window's height.
    static constexpr double kEmptyBlockShare = 0.35;
    static constexpr const char *kEmptyCatalogText = "В каталоге пока нет провайдеров.";
    static constexpr const char *kNothingFoundText = "Ничего не найдено";

    // isActive: whether tab 2 is the shell's selected tab now.
    explicit CatalogScreen(bool isActive = false, QWidget *parent = nullptr);
    ~CatalogScreen() override;

    // From the shell on every change of tab; false → true draws a new order.
    void setTabSelected(bool selected) override;
    bool isActive() const { return mModel.isActive(); }

    CatalogListModel &listModel() { return mModel; }
    LazyList *list() const { return mList; }
    CatalogAccordionAppBar *appBar() const { return mAppBar; }
    KitStateView *loadingView() const { return mLoading; }
    TextEditingController *searchController() const { return mSearchController; }
    // The rows the list shows, in order.
    const LazyVectorModel<CatalogFeedRow> &rows() const { return mRows; }
    // Whether the loading indicator stands in place of the list.
    bool showsLoading() const;

    // Builds the rows from the controllers and the model now; the screen does it on every change
    // it hears of. Without a CatalogController above it, the model keeps the providers it was
    // given (benchmarks fill it directly).
    void rebuild();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool mSaidNothingFound = false; // the empty search result has been said since it came
    void findControllers();
    void placeAppBar();
    void bindRowKinds();
    void setRows(std::vector<CatalogFeedRow> rows);
    void onQueryChanged(const QString &text);
    void onFilterSelected(int index);
    void openProvider(const CatalogProvider &provider);
    void openPicker();
    void startFavoriteReload();
    QCoro::Task<> reloadFavorites();
    QCoro::Task<> toggleFavorite(QString providerId);
    QCoro::Task<> pullToRefresh();

    CatalogListModel mModel;
    FavoritesStore mFavorites;
    TextEditingController *mSearchController;
    QPointer<CatalogController> mCatalog;
    QPointer<CatalogBannersController> mBanners;
    QList<QMetaObject::Connection> mControllerConnections;
    CatalogProviderList mSeenProviders;  // the controller's list the model was last given
    CatalogProviderList mShownProviders; // the model's list the cards were last built from
    quint64 mProvidersRevision = 0;
    quint64 mBannersRevision = 0;

    // What the rows show: the feed as built at the last rebuild.
    QList<CatalogFeedItem> mFeed;
    LazyVectorModel<CatalogFeedRow> mRows;

    QStackedLayout *mStack;
    KitStateView *mLoading;
    LazyList *mList;
    QWidget *mListViewport = nullptr;
    CatalogAccordionAppBar *mAppBar;
};
