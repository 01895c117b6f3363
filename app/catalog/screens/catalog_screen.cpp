#include "catalog/screens/catalog_screen.h"
#include "widgets/kit/controls/screen_reader.h"
#include "catalog/widgets/favorite_toggle_failure.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/catalog_banners_controller.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_log.h"
#include "catalog/catalog_routes.h"
#include "catalog/widgets/catalog_accordion_app_bar.h"
#include "catalog/widgets/catalog_banner_carousel.h"
#include "catalog/widgets/provider_card.h"
#include "catalog/widgets/provider_card_row.h"
#include "catalog/catalog_link_routes.h"
#include "haptics/app_haptics.h"
#include "sync/user_local_data_hub.h"
#include "theme/app_palette.h"
#include "utils/detach.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lists/state_view.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QSet>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedLayout>

#include <algorithm>
#include <functional>

namespace {

// Heights assumed for rows never shown yet (a standard card with its gap, a banner).
constexpr int kCatalogCardEstimate = 236;
constexpr int kCatalogBannerEstimate = 144;

// The block shown in place of the feed when nothing is shown: 35 % of the window's height,
// centring the magnifier and the text, entering with PhysicsEmptyEnter each time it appears.
class CatalogEmptyBlock : public QWidget {
public:
    CatalogEmptyBlock() {
        setObjectName(QStringLiteral("catalogEmptyBlock"));
        mLayout = new QVBoxLayout(this);
        mLayout->setContentsMargins(0, 0, 0, 0);
        renew();
    }

    KitStateView *state() const { return mState; }
    // "Повторить" under a failure.
    std::function<void()> onRetry;

    void setText(const QString &text) {
        if (mLeftScreen) {
            mLeftScreen = false;
            renew();
        }
        mState->setQuiet(true);
        mState->setEmpty(KitStateView::Content{.text = text, .icon = AppIcon::Search});
    }
    // Nothing to show because the catalogue could not be loaded: the cause, not an empty list.
    void setFailure(const QString &cause) {
        if (mLeftScreen) {
            mLeftScreen = false;
            renew();
        }
        mState->setQuiet(false);
        mState->setError(KitStateView::Content{.title = QString::fromUtf8(CatalogController::kLoadFailedTitle),
                                               .text = CatalogController::failureLine(cause)});
    }
    // Gone from the screen: the next time it appears it enters again.
    void leftScreen() { mLeftScreen = true; }

    QSize sizeHint() const override {
        const QWidget *w = window();
        const int screenHeight = w && w != this ? w->height() : 0;
        return QSize(0, int(screenHeight * CatalogScreen::kEmptyBlockShare));
    }

private:
    void renew() {
        delete mEnter;
        mState = new KitStateView;
        mState->setObjectName(QStringLiteral("catalogEmptyState"));
        mState->setQuiet(true);
        QObject::connect(mState, &KitStateView::retryRequested, mState, [this] {
            if (onRetry)
                onRetry();
        });
        mEnter = new PhysicsEmptyEnter(mState);
        mLayout->addWidget(mEnter);
    }

    QVBoxLayout *mLayout;
    QPointer<KitStateView> mState;
    QPointer<PhysicsEmptyEnter> mEnter;
    bool mLeftScreen = false;
};

// What a card row shows, told apart: a provider mapped from an entry that came again unchanged
// keeps its card across a new list (a poll mostly brings the same catalogue); any other changes
// with each new list.
size_t catalogRowStamp(const CatalogProvider &provider, quint64 revision, bool favorite, const QStringList &highlights) {
    if (provider.sourceStamp != 0)
        return qHashMulti(1, provider.sourceStamp, favorite, highlights);
    return qHashMulti(0, revision, favorite, highlights);
}

} // namespace

CatalogScreen::CatalogScreen(bool isActive, QWidget *parent)
    : QWidget(parent), mModel({}, isActive), mSearchController(new TextEditingController(this)),
      mRows([](const CatalogFeedRow &r) { return r.kind; }, [](const CatalogFeedRow &r) { return r.key; }) {
    setObjectName(QStringLiteral("CatalogScreen"));
    repaintOnThemeChange(this);

    mLoading = new KitStateView;
    mLoading->setObjectName(QStringLiteral("catalogLoading"));
    mLoading->setLoading();

    mList = new LazyList;
    mList->setObjectName(QStringLiteral("catalogList"));
    // The screen paints the palette's background under the rows.
    mList->viewport()->setAutoFillBackground(false);
    bindRowKinds();
    mList->setModel(&mRows);
    mList->setRefreshHandler([this]() -> QCoro::Task<> { return pullToRefresh(); });
    mList->installEventFilter(this);
    // The bar spans the viewport, which the list lays out only after its own resize (and again
    // when its scroll bar comes or goes).
    mListViewport = mList->viewport();
    mListViewport->installEventFilter(this);

    CatalogAccordionAppBar::Inputs inputs;
    inputs.searchController = mSearchController;
    inputs.onQueryChanged = [this](const QString &text) { onQueryChanged(text); };
    inputs.filterIndex = mModel.filterIndex();
    inputs.onFilterSelected = [this](int index) { onFilterSelected(index); };
    inputs.onOpenPicker = [this] { openPicker(); };
    // A child of the list, over its viewport: it stays put while the rows scroll under it, and
    // the list's refresh indicator is raised above it.
    mAppBar = new CatalogAccordionAppBar(std::move(inputs), mList);
    connect(mList->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { placeAppBar(); });
    // Tab inside the bar finds it whole: a row the scroll folded away (the picker's) would be
    // passed unseen. The focused control of the bar is watched for its Tab.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (old && mAppBar->isAncestorOf(old))
            old->removeEventFilter(this);
        if (now && mAppBar->isAncestorOf(now))
            now->installEventFilter(this);
    });

    mStack = new QStackedLayout(this);
    mStack->setContentsMargins(0, 0, 0, 0);
    mStack->addWidget(mLoading);
    mStack->addWidget(mList);

    connect(&UserLocalDataHub::instance(), &ObservableBase::changed, this, &CatalogScreen::startFavoriteReload);
    findControllers();
    rebuild();
    startFavoriteReload();
}

CatalogScreen::~CatalogScreen() {
    // Before mRows goes: the list, a child, would otherwise outlive the rows it reads.
    delete mList;
}

void CatalogScreen::setTabSelected(bool selected) {
    if (selected == mModel.isActive())
        return;
    mModel.setActive(selected);
    rebuild();
}

bool CatalogScreen::showsLoading() const { return mStack->currentWidget() == mLoading; }

// The controllers are found through their scopes, which may be published for the window the
// screen joins only after it is built.
void CatalogScreen::findControllers() {
    CatalogController *catalog = CatalogScope::maybeOf(this);
    CatalogBannersController *banners = CatalogBannersScope::maybeOf(this);
    if (catalog == mCatalog && banners == mBanners)
        return;
    for (const QMetaObject::Connection &c : std::as_const(mControllerConnections))
        disconnect(c);
    mControllerConnections.clear();
    mCatalog = catalog;
    mBanners = banners;
    if (catalog)
        mControllerConnections << connect(catalog, &CatalogController::changed, this, &CatalogScreen::rebuild);
    if (banners)
        mControllerConnections << connect(banners, &CatalogBannersController::changed, this, &CatalogScreen::rebuild);
}

bool CatalogScreen::event(QEvent *event) {
    if (event->type() == QEvent::ParentChange) {
        findControllers();
        rebuild();
    }
    return QWidget::event(event);
}

bool CatalogScreen::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && mAppBar->isAncestorOf(static_cast<QWidget *>(watched))) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && mList->verticalScrollBar()->value() > 0)
            mList->verticalScrollBar()->setValue(0);
        return false;
    }
    // Compared with the viewport kept at construction: while the list is being destroyed its
    // viewport() may no longer be called.
    if ((event->type() == QEvent::Resize || event->type() == QEvent::Show) &&
        (watched == mList || watched == mListViewport)) {
        placeAppBar();
        // The empty block is a share of the window's height.
        for (QWidget *row : mList->boundRowWidgets()) {
            if (row->objectName() == QLatin1String("catalogEmptyBlock"))
                row->updateGeometry();
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CatalogScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.fillRect(rect(), AppPalette::of(this).background);
}

void CatalogScreen::placeAppBar() {
    mAppBar->setScrollOffset(mList->verticalScrollBar()->value());
    const QRect area = mList->viewport()->geometry();
    mAppBar->setGeometry(area.left(), area.top(), area.width(), mAppBar->rows().total());
    mAppBar->raise();
    // A card the keyboard reaches shows below the bar, not under it.
    mList->setCoveredTop(mAppBar->rows().total());
    if (QWidget *indicator = mList->refreshIndicator(); indicator && indicator->isVisible())
        indicator->raise();
}

void CatalogScreen::bindRowKinds() {
    LazyRowKind card;
    card.create = [] {
        return new ProviderCardRow(QStringLiteral("catalogFeedCardRow"), QStringLiteral("catalogProviderCard"), 0);
    };
    card.bind = [this](QWidget *w, int row) {
        const CatalogFeedRow &item = mRows.at(row);
        const auto *feed = std::get_if<CatalogFeedProvider>(&mFeed.at(item.feedIndex));
        if (!feed)
            return;
        const CatalogProvider &provider = feed->provider;
        const QStringList highlights = mModel.highlightsFor(provider.id);
        const QString id = provider.id;
        ProviderCard::Fields fields;
        fields.provider = provider;
        fields.onTap = [this, provider] { openProvider(provider); };
        fields.isFavorite = mModel.isFavorite(id);
        fields.onFavoriteToggle = [this, id] {
            runGuarded(this, QStringLiteral("CatalogScreen.toggleFavorite"), toggleFavorite(id), [] {},
                       [this](const std::exception &e) { showFavoriteToggleFailure(this, e); });
        };
        fields.showLteBadge = true;
        fields.highlights = highlights;
        static_cast<ProviderCardRow *>(w)->show(std::move(fields), catalogRowStamp(provider, mProvidersRevision, false, highlights));
    };
    card.estimatedHeight = kCatalogCardEstimate;
    mList->setRowKind(ProviderRow, std::move(card));

    LazyRowKind carousel;
    carousel.create = [] { return new CatalogBannerCarousel({}, CatalogBannerCarousel::kAutoAdvanceInterval); };
    carousel.bind = [this](QWidget *w, int row) {
        const CatalogFeedItem &item = mFeed.at(mRows.at(row).feedIndex);
        if (const auto *slot1 = std::get_if<CatalogFeedBannerSlot1>(&item))
            static_cast<CatalogBannerCarousel *>(w)->setSlides(slot1->slides);
        else if (const auto *slot2 = std::get_if<CatalogFeedBannerSlot2>(&item))
            static_cast<CatalogBannerCarousel *>(w)->setSlides(slot2->slides);
    };
    carousel.estimatedHeight = kCatalogBannerEstimate;
    mList->setRowKind(CarouselRow, std::move(carousel));

    LazyRowKind banner;
    banner.create = [] { return new CatalogBannerStatic; };
    banner.bind = [this](QWidget *w, int row) {
        if (const auto *slot3 = std::get_if<CatalogFeedBannerSlot3>(&mFeed.at(mRows.at(row).feedIndex)))
            static_cast<CatalogBannerStatic *>(w)->setSlide(slot3->slide);
    };
    banner.estimatedHeight = kCatalogBannerEstimate;
    mList->setRowKind(StaticBannerRow, std::move(banner));

    LazyRowKind empty;
    empty.create = [this] {
        auto *block = new CatalogEmptyBlock;
        block->onRetry = [this] { runGuarded(this, QStringLiteral("CatalogScreen.pullToRefresh"), pullToRefresh()); };
        return block;
    };
    empty.bind = [this](QWidget *w, int) {
        auto *block = static_cast<CatalogEmptyBlock *>(w);
        const bool catalogEmpty = mModel.emptyState() == CatalogListModel::EmptyState::EmptyCatalog;
        if (const QString cause = mCatalog ? mCatalog->emptyBecauseOf() : QString(); catalogEmpty && !cause.isEmpty())
            block->setFailure(cause);
        else
            block->setText(QString::fromUtf8(catalogEmpty ? kEmptyCatalogText : kNothingFoundText));
        // Said once each time it comes: the one typing the search does not see it appear.
        if (!catalogEmpty && !mSaidNothingFound) {
            mSaidNothingFound = true;
            ScreenReader::announce(this, QString::fromUtf8(kNothingFoundText));
        }
    };
    empty.unbind = [this](QWidget *w) {
        mSaidNothingFound = false;
        static_cast<CatalogEmptyBlock *>(w)->leftScreen();
    };
    mList->setRowKind(EmptyRow, std::move(empty));
}

// What a build of the screen does: the controllers' state into the model, then the rows.
void CatalogScreen::rebuild() {
    if (mCatalog) {
        const CatalogProviderList &providers = mCatalog->providers();
        if (!providers.isSharedWith(mSeenProviders) || providers.size() != mSeenProviders.size()) {
            mSeenProviders = providers;
            mModel.setProviders(providers);
        }
    }
    if (!mModel.providers().isSharedWith(mShownProviders)) {
        mShownProviders = mModel.providers();
        ++mProvidersRevision; // every card shows the providers' new data
    }
    const CatalogBannersPayload &payload = mBanners ? mBanners->payload() : CatalogBannersPayload::empty();
    if (!(payload == mModel.banners())) {
        mModel.setBanners(payload);
        ++mBannersRevision;
    }
    mAppBar->setFilterIndex(mModel.filterIndex());
    mAppBar->setFromOfflineCache(mCatalog && mCatalog->fromOfflineCache(),
                                 mCatalog ? mCatalog->offlineSavedAtMs() : std::nullopt,
                                 mCatalog ? mCatalog->lastFailureCause() : FailureCause::noNetwork);

    // The order is drawn at the first build even while the first load runs (from the empty list).
    mFeed = mModel.feed();
    const CatalogListModel::EmptyState empty = mModel.emptyState();
    const bool loading = mCatalog && mCatalog->isLoading();
    mStack->setCurrentWidget(loading ? static_cast<QWidget *>(mLoading) : mList);

    const int header = mAppBar->expandedHeight();
    std::vector<CatalogFeedRow> rows;
    if (empty != CatalogListModel::EmptyState::None) {
        mList->setContentPadding(QMargins(0, header, 0, 0));
        const QString failure = mCatalog ? mCatalog->emptyBecauseOf() : QString();
        rows.push_back({EmptyRow, QStringLiteral("empty"), -1, qHashMulti(0, int(empty), failure)});
    } else {
        mList->setContentPadding(QMargins(kFeedSideInset, header + kFeedTopInset, kFeedSideInset,
                                          kFeedBottomInset));
        rows.reserve(size_t(mFeed.size()));
        for (int i = 0; i < mFeed.size(); ++i) {
            const CatalogFeedItem &item = mFeed.at(i);
            if (const auto *p = std::get_if<CatalogFeedProvider>(&item)) {
                const QString &id = p->provider.id;
                rows.push_back({ProviderRow, QStringLiteral("p:") + id, i,
                                catalogRowStamp(p->provider, mProvidersRevision, mModel.isFavorite(id),
                                                mModel.highlightsFor(id))});
            } else if (std::holds_alternative<CatalogFeedBannerSlot1>(item)) {
                rows.push_back({CarouselRow, QStringLiteral("slot1"), i, size_t(mBannersRevision)});
            } else if (std::holds_alternative<CatalogFeedBannerSlot2>(item)) {
                rows.push_back({CarouselRow, QStringLiteral("slot2"), i, size_t(mBannersRevision)});
            } else {
                rows.push_back({StaticBannerRow, QStringLiteral("slot3"), i, size_t(mBannersRevision)});
            }
        }
    }
    // The list keeps its scroll offset across a rebuild, as a scroll view over a rebuilt feed
    // does: a search, a poll or new banners at the top never jump to another place in the feed.
    const int offset = mList->verticalScrollBar()->value();
    setRows(std::move(rows));
    mList->layoutNow();
    if (offset == 0)
        mList->scrollToRow(0, LazyList::ScrollHint::Top); // exactly the top, whatever was measured
    else if (mList->verticalScrollBar()->value() != offset)
        mList->verticalScrollBar()->setValue(offset);
    placeAppBar();
}

// Banner slots that come or go over the same cards go in or out one slot at a time. Given as
// one edit, everything from the first slot to the last would be replaced, the first card on
// screen with it: the list would lose its place and build again every card in view.
void CatalogScreen::setRows(std::vector<CatalogFeedRow> rows) {
    const std::vector<CatalogFeedRow> &old = mRows.items();
    const auto isBanner = [](const CatalogFeedRow &r) { return r.kind == CarouselRow || r.kind == StaticBannerRow; };
    QSet<QString> oldBanners;
    QSet<QString> newBanners;
    for (const CatalogFeedRow &r : old) {
        if (isBanner(r))
            oldBanners.insert(r.key);
    }
    for (const CatalogFeedRow &r : rows) {
        if (isBanner(r))
            newBanners.insert(r.key);
    }
    // The rows both lists share, in their order: the same in both, or the edit goes whole.
    const auto shared = [&](const std::vector<CatalogFeedRow> &list, const QSet<QString> &otherBanners) {
        std::vector<const QString *> keys;
        keys.reserve(list.size());
        for (const CatalogFeedRow &r : list) {
            if (!isBanner(r) || otherBanners.contains(r.key))
                keys.push_back(&r.key);
        }
        return keys;
    };
    const bool slotsOnly = oldBanners != newBanners && [&] {
        const std::vector<const QString *> before = shared(old, newBanners);
        const std::vector<const QString *> after = shared(rows, oldBanners);
        return std::equal(before.begin(), before.end(), after.begin(), after.end(),
                          [](const QString *a, const QString *b) { return *a == *b; });
    }();
    if (!slotsOnly) {
        mRows.setItems(std::move(rows));
        return;
    }
    std::vector<CatalogFeedRow> step = old;
    for (auto it = step.begin(); it != step.end();) {
        if (isBanner(*it) && !newBanners.contains(it->key)) {
            it = step.erase(it);
            mRows.setItems(step);
        } else {
            ++it;
        }
    }
    // The shared rows take their new content (their places in the new feed) before any slot
    // goes in, so that every row the list may bind reads the feed it belongs to.
    step.clear();
    for (const CatalogFeedRow &r : rows) {
        if (!isBanner(r) || oldBanners.contains(r.key))
            step.push_back(r);
    }
    mRows.setItems(step);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (isBanner(rows[i]) && !oldBanners.contains(rows[i].key)) {
            step.insert(step.begin() + qsizetype(i), rows[i]);
            mRows.setItems(step);
        }
    }
}

void CatalogScreen::onQueryChanged(const QString &text) {
    mModel.setQuery(text);
    rebuild();
    // The check sees the list of the frame that follows the edit.
    afterCurrentFrame(this, [this] {
        if (!isMounted(this) || !mModel.takeEmptyResultHaptic())
            return;
        detachTask(lcCatalog(), QStringLiteral("AppHaptics.catalogEmptyBreeze"), AppHaptics::catalogEmptyBreeze());
    });
}

void CatalogScreen::onFilterSelected(int index) {
    if (mModel.setFilterIndex(index))
        rebuild();
}

void CatalogScreen::openProvider(const CatalogProvider &provider) {
    RouteTable::open(this, CatalogLinkRoutes::kProviderDetail.name(), std::any(provider));
}

void CatalogScreen::openPicker() { RouteTable::open(this, CatalogRoutes::kPickerWizard.name()); }

void CatalogScreen::startFavoriteReload() {
    runGuarded(this, QStringLiteral("CatalogScreen.reloadFavorites"), reloadFavorites());
}

QCoro::Task<> CatalogScreen::reloadFavorites() {
    WidgetGuard guard(this);
    FavoritesStore store = mFavorites; // holds no state; the frame's copy outlives a closed screen
    const QSet<QString> ids = co_await store.getProviderIds();
    if (!guard)
        co_return;
    mModel.setFavoriteIds(ids);
    rebuild();
}

QCoro::Task<> CatalogScreen::toggleFavorite(QString providerId) {
    WidgetGuard guard(this);
    const bool wasFavorite = mModel.isFavorite(providerId);
    FavoritesStore store = mFavorites;
    co_await store.toggleProvider(providerId);
    guard.check();
    co_await reloadFavorites();
    guard.check();
    co_await AppHaptics::heartbeatFavorite(!wasFavorite);
}

// The catalogue and the banners refresh together; the indicator stays until both are done and
// the favourites have been read again.
QCoro::Task<> CatalogScreen::pullToRefresh() {
    WidgetGuard guard(this);
    QPointer<CatalogController> catalog = mCatalog;
    QPointer<CatalogBannersController> banners = mBanners;
    // QCoro tasks start at once: both fetches run while the first is awaited.
    std::optional<QCoro::Task<>> catalogRefresh;
    std::optional<QCoro::Task<>> bannersRefresh;
    if (catalog)
        catalogRefresh.emplace(catalog->refreshCatalog());
    if (banners)
        bannersRefresh.emplace(banners->refresh());
    // One failing does not cut the other's wait short.
    for (auto *running : {&catalogRefresh, &bannersRefresh}) {
        if (!*running)
            continue;
        try {
            co_await std::move(**running);
        } catch (...) {
            logCaughtFailure(lcCatalog(), running == &catalogRefresh ? QStringLiteral("CatalogController.refreshCatalog")
                                                                           : QStringLiteral("CatalogBannersController.refresh"));
        }
    }
    guard.check();
    co_await reloadFavorites();
}

#include "moc_catalog_screen.cpp"
