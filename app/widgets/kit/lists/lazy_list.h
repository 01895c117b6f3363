#pragma once

#include "utils/lazy_list_model.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QMargins>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QAbstractScrollArea>

class QShortcut;

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QVariantAnimation;
class LazyListRefreshIndicator;

// How rows of one kind are shown. create makes a new, unbound row widget; bind shows row on it
// (called again whenever the widget is reused for another row, or its row changed); unbind, if
// set, is told when the widget leaves the screen (cancel loads, drop images).
//
// Rows move when rows are inserted or removed above them, so a widget should not keep the row
// number it was bound to: handlers ask LazyList::rowOf(widget) when they fire.
struct LazyRowKind {
    std::function<QWidget *()> create;
    std::function<void(QWidget *, int row)> bind;
    std::function<void(QWidget *)> unbind;
    // Height assumed before a row of this kind was measured; 0: the kind's average so far.
    int estimatedHeight = 0;
    // Rows of this kind, once built, stay built (and shown, out of view) when they scroll away:
    // a header whose field keeps the keyboard focus and its text while the list scrolls.
    bool keepAlive = false;
    // Every row of this kind is as tall as the others (one line of fixed parts): rows never
    // shown count with the height the last one measured, and no height is kept per key, so
    // 100,000 new rows of the kind cost the list no key or lookup each.
    bool uniformHeight = false;
};

// A scrolling column of real widgets that builds only what is on screen: the rows that meet the
// viewport plus cacheExtent pixels above and below. Rows that scroll away go back to a pool per
// kind and are bound to the next row of that kind. Each row is as tall as its widget says
// (heightForWidth, else sizeHint), measured when it is bound and kept per key as the estimate
// for later; rows that were never shown count with their kind's estimate. Section headers,
// banners, loaders are rows of their own kinds.
//
// A layout after a model change (it runs on the event loop) binds the rows on screen at once,
// and the rows of the cache extent only within a few milliseconds; what is left waits for a
// later turn, after the frame. Queries (boundRowWidgets, rowWidget, layoutNow) bind them all.
//
// The first row on screen stays where it is when rows are inserted or removed above it, rows
// above it change height, or the model is reset with that row still in it (a chat loading older
// messages does not jump). Theme changes reach the rows through the palette and style sheet;
// a row whose size hint changes (content, font, style) or a new width re-measures the rows.
//
// Pull to refresh: a wheel or touchpad pull past the top edge that starts at the top (or F5 /
// Ctrl+R anywhere in the window while the list is shown) shows the indicator, emits refreshRequested and runs the refresh handler; the
// indicator stays until the handler finishes (or, without a handler, until
// setRefreshing(false)).
//
//     auto *list = new LazyList;
//     list->setRowKind<ProviderCard>(kCard, [this](ProviderCard *card, int row) {
//         card->setProvider(mFeed.at(row).provider);
//     });
//     list->setRowKind<BannerSlide>(kBanner, [this](BannerSlide *b, int row) { b->setBanner(...); });
//     list->setRefreshHandler([this]() -> QCoro::Task<> { co_await mController->refresh(); });
//     list->setModel(&mFeed); // a LazyVectorModel<FeedItem>
//
// The keyboard: Tab and Shift+Tab go through the controls of the rows in row order, the Up and
// Down arrows from a row to the one above or below; the row moved to is built and scrolled into
// view. Tab into the list lands on the first row on screen (Shift+Tab: the last).
//
// Object names: "lazyList" (screens may rename it), "lazyListViewport", "lazyListRefreshIndicator".
class LazyList : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class ScrollHint { EnsureVisible, Top, Center, Bottom };
    using RefreshHandler = std::function<QCoro::Task<>()>;

    explicit LazyList(QWidget *parent = nullptr);
    ~LazyList() override;

    // Not owned; the list follows it until it is replaced or destroyed.
    void setModel(LazyListModel *model);
    LazyListModel *model() const { return mModel; }

    void setRowKind(int kind, LazyRowKind rowKind);
    // Rows of kind are W widgets made with new W.
    template <typename W>
    void setRowKind(int kind, std::function<void(W *, int)> bind, int estimatedHeight = 0) {
        LazyRowKind k;
        k.create = [] { return new W; };
        k.bind = [bind = std::move(bind)](QWidget *w, int row) { bind(static_cast<W *>(w), row); };
        k.estimatedHeight = estimatedHeight;
        setRowKind(kind, std::move(k));
    }

    // Space around all rows (left/right inset every row) and between rows.
    void setContentPadding(const QMargins &padding);
    QMargins contentPadding() const { return mPadding; }
    void setSpacing(int spacing);
    int spacing() const { return mSpacing; }
    // The viewport's top pixels that something drawn over the list hides (a bar pinned above the
    // rows): a row scrolled into view for the keyboard goes below them, and Tab from outside
    // starts after them.
    void setCoveredTop(int pixels) { mCoveredTop = std::max(0, pixels); }
    int coveredTop() const { return mCoveredTop; }
    // Pixels above and below the viewport whose rows are built too.
    void setCacheExtent(int pixels);
    int cacheExtent() const { return mCacheExtent; }

    // The row widgets that show rows now, by row.
    QList<QWidget *> boundRowWidgets() const;
    QWidget *rowWidget(int row) const;
    // Row shown by widget or by a widget inside it; -1 when it shows none.
    int rowOf(const QWidget *widget) const;
    // Every row widget alive, bound or waiting in the pools.
    int rowWidgetCount() const;
    // Builds widgets of kind into its pool until count of them are alive: a screen that will show
    // a screenful of new rows at once (a long list arriving) builds them at idle beforehand, and
    // that frame only binds them.
    void prebuildRows(int kind, int count);
    // Row heights kept by key (bounded by about twice the rows).
    int cachedHeightCount() const { return int(mHeightByKey.size()); }
    // Where row lies in viewport coordinates (estimated when it was never shown).
    QRect rowRect(int row) const;
    // First and last row meeting the viewport, -1 without rows.
    int firstVisibleRow() const;
    int lastVisibleRow() const;
    int scrollOffset() const { return mScrollY; }
    // Height of everything, padding included.
    int contentHeight() const;

    void scrollToRow(int row, ScrollHint hint = ScrollHint::EnsureVisible, bool animated = false);
    void scrollToEnd(bool animated = false);
    bool isAtEnd() const;
    // While on: when rows are added at the end while the list shows its end, it shows the new end.
    void setFollowEnd(bool follow) { mFollowEnd = follow; }
    // While on: a list that shows its end still shows it after a resize (its rows wrap anew and
    // grow), as a conversation keeps its newest message in view.
    void setKeepEndOnResize(bool keep) { mKeepEndOnResize = keep; }
    // The animation of an animated scroll (220 ms, ease-out).
    QVariantAnimation *scrollAnimation() const { return mScrollAnimation; }

    void setRefreshHandler(RefreshHandler handler);
    // Pull to refresh without a handler: listen to refreshRequested and call setRefreshing(false).
    void setPullToRefreshEnabled(bool enabled);
    bool isPullToRefreshEnabled() const { return mPullEnabled; }
    bool isRefreshing() const { return mRefreshing; }
    void setRefreshing(bool refreshing);
    // Starts a refresh as a pull does; nothing while one runs.
    void refresh();
    QWidget *refreshIndicator() const;

    // Runs a pending layout now (layouts after model changes wait for the event loop).
    void layoutNow();

    static constexpr int kDefaultCacheExtent = 250;
    static constexpr int kScrollAnimationMs = 220;
    // Wheel travel past the top edge that starts a refresh (three notches).
    static constexpr int kPullThreshold = 360;
    // A pull ends when the wheel rests this long; wheel events closer than this to a scroll
    // belong to that scroll and never start a pull.
    static constexpr int kPullIdleMs = 400;
    // The indicator's top edge below the list's top while refreshing.
    static constexpr int kRefreshIndicatorTop = 40;

signals:
    void refreshRequested();
    void refreshingChanged(bool refreshing);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    struct BoundRow {
        QWidget *widget = nullptr;
        int kind = 0;
    };
    struct Anchor {
        int row = -1;
        int delta = 0; // scroll offset minus the row's top
        QString key;
    };
    struct PendingScroll {
        int row = -1; // -1: the end
        ScrollHint hint = ScrollHint::Top;
    };

    int rowCount() const;
    // Gives the focus to a control of the first row from row on (step 1) or the last (step -1)
    // that has one, building and showing it; false when no row has one.
    bool focusRowFrom(int row, int step, bool last);
    void focusEntered(QWidget *old, QWidget *now);
    // Scrolls the least that shows widget, a control inside a row, whole below the covered top.
    void keepInView(QWidget *widget);
    int rowWidth() const;
    int viewportHeight() const;
    int maxScroll() const;
    int rowTop(int row) const;
    int rowBottom(int row) const { return rowTop(row) + mHeights[size_t(row)]; }
    int estimateFor(int kind) const;
    bool isUniform(int kind) const;
    void ensureOffsets();
    void invalidateOffsets() { mOffsetsDirty = true; }
    // Rows meeting content rows [top, bottom).
    std::pair<int, int> rowsBetween(int top, int bottom) const;
    int targetScroll() const;
    void updateAnchor();

    // Full: every row meeting the viewport and the cache extent is bound now. Sliced (a layout
    // the event loop runs after a model change): the cache extent's rows only within a budget.
    enum class LayoutBudget { Full, Sliced };
    void scheduleLayout();
    void scheduleRestOfLayout();
    void layoutRows(LayoutBudget budget = LayoutBudget::Full);
    void ensureLaidOut() const;
    QWidget *bindRow(int row);
    QWidget *takeWidget(int kind);
    QWidget *createWidget(int kind);
    void recycle(BoundRow row);
    void recycleOutside(int first, int last);
    int measure(QWidget *widget) const { return measureAt(widget, mLastWidth); }
    int measureAt(QWidget *widget, int width) const;
    void holdScrollBar();
    bool remeasureBound();
    void placeRows();
    // The list moved or changed its size: rows are laid out again and drawn anew at their places.
    void relayoutAfterMove();
    void stopScrollAnimation();
    void clearBound();
    std::vector<BoundRow> takeBound();
    void recycleAll(const std::vector<BoundRow> &rows);
    void newHeights(int first, int count);
    // Keeps a measured height: per key, or as the kind's height for a uniform kind.
    void keepHeight(int row, int kind, int height);

    void onReset();
    void onInserted(int first, int count);
    void onRemoved(int first, int count);
    void pruneHeightCache();
    void onChanged(int first, int count);

    void setPullProgress(qreal progress);
    void placeIndicator();
    QCoro::Task<> runRefresh(RefreshHandler handler);

    QPointer<LazyListModel> mModel;
    QList<QMetaObject::Connection> mModelConnections;
    QHash<int, LazyRowKind> mKinds;
    QHash<int, QList<QWidget *>> mPools;
    std::map<int, BoundRow> mBound;

    // Per row: its kind, height in pixels, whether it was measured (else an estimate), and
    // whether that measure is still good for the current width and style.
    std::vector<int> mRowKinds;
    std::vector<int> mHeights;
    std::vector<char> mKnown;
    std::vector<quint32> mMeasuredIn;
    quint32 mGeneration = 1;
    QHash<QString, int> mHeightByKey;
    QHash<int, std::pair<qint64, int>> mKindStats; // sum and count of measured heights
    QHash<int, int> mUniformHeights;               // last height measured, uniform kinds only
    QHash<int, quint32> mUniformMeasuredIn;        // the generation of that height
    std::vector<int> mOffsets{0}; // row tops below the top padding, then the end of the last row
    bool mOffsetsDirty = true;

    QMargins mPadding;
    int mCoveredTop = 0;
    int mSpacing = 0;
    int mCacheExtent = kDefaultCacheExtent;
    int mScrollY = 0;
    int mLastWidth = -1;
    Anchor mAnchor;
    std::optional<PendingScroll> mPendingScroll;
    bool mFollowEnd = false;
    bool mKeepEndOnResize = false;
    bool mShowsEnd = false; // at the last layout
    bool mRedirectingFocus = false;
    bool mBarHeld = false; // the list turned its scroll bar on (see holdScrollBar)
    bool mLayoutPending = false;
    bool mRestPending = false; // a sliced layout left rows of the cache extent for later
    QTimer mRestTimer;
    bool mInLayout = false;
    bool mRecycling = false;
    QVariantAnimation *mScrollAnimation = nullptr;
    std::optional<PendingScroll> mAnimatedTarget;

    RefreshHandler mRefreshHandler;
    bool mPullEnabled = false;
    QList<QShortcut *> mRefreshShortcuts;
    bool mRefreshing = false;
    bool mPulling = false;
    int mPull = 0;
    QElapsedTimer mLastScrollWheel;
    QTimer mPullIdle;
    LazyListRefreshIndicator *mIndicator = nullptr;
};
