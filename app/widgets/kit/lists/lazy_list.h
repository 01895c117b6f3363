#pragma once

#include "widgets/kit/lists/lazy_list_focus.h"
#include "widgets/kit/lists/lazy_list_layout.h"
#include "widgets/kit/lists/lazy_list_refresh.h"
#include "widgets/kit/lists/lazy_list_rows.h"

#include <QtCore/QMargins>
#include <QtWidgets/QAbstractScrollArea>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QVariantAnimation;

// A scrolling column of real widgets that builds only what is on screen: the rows that meet the
// viewport plus cacheExtent pixels above and below. Rows that scroll away go back to a pool per
// kind and are bound to the next row of that kind. Each row is as tall as its widget says
// (heightForWidth, else sizeHint), measured when it is bound and kept per key as the estimate
// for later; rows that were never shown count with their kind's estimate. Section headers,
// banners, loaders are rows of their own kinds.
//
// The first row on screen stays where it is when rows are inserted or removed above it, rows
// above it change height, or the model is reset with that row still in it (a chat loading older
// messages does not jump). Theme changes reach the rows through the palette and style sheet;
// a row whose size hint changes (content, font, style) or a new width re-measures the rows.
//
// The list is a composition of four parts, each owning its state: LazyListRows (the model's rows,
// their kinds and heights), LazyListLayout (the row widgets, scrolling and layout passes),
// LazyListFocus (the keyboard) and LazyListRefresh (pull to refresh); the list hands its events
// to them.
//
//     auto *list = new LazyList;
//     list->setRowKind<ProviderCard>(kCard, [this](ProviderCard *card, int row) {
//         card->setProvider(mFeed.at(row).provider);
//     });
//     list->setRowKind<BannerSlide>(kBanner, [this](BannerSlide *b, int row) { b->setBanner(...); });
//     list->setRefreshHandler([this]() -> QCoro::Task<> { co_await mController->refresh(); });
//     list->setModel(&mFeed); // a LazyVectorModel<FeedItem>
//
// Object names: "lazyList" (screens may rename it), "lazyListViewport", "lazyListRefreshIndicator".
class LazyList : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ScrollHint = LazyScrollHint;
    using RefreshHandler = LazyListRefresh::Handler;

    explicit LazyList(QWidget *parent = nullptr);
    ~LazyList() override;

    // Not owned; the list follows it until it is replaced or destroyed.
    void setModel(LazyListModel *model) { mLayout->setModel(model); }
    LazyListModel *model() const { return mRows->model(); }

    void setRowKind(int kind, LazyRowKind rowKind) { mLayout->setRowKind(kind, std::move(rowKind)); }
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
    void setContentPadding(const QMargins &padding) { mLayout->setContentPadding(padding); }
    QMargins contentPadding() const { return mRows->padding(); }
    void setSpacing(int spacing) { mLayout->setSpacing(spacing); }
    int spacing() const { return mRows->spacing(); }
    // The viewport's top pixels that something drawn over the list hides (a bar pinned above the
    // rows): a row scrolled into view for the keyboard goes below them, and Tab from outside
    // starts after them.
    void setCoveredTop(int pixels) { mLayout->setCoveredTop(pixels); }
    int coveredTop() const { return mLayout->coveredTop(); }
    // Pixels above and below the viewport whose rows are built too.
    void setCacheExtent(int pixels) { mLayout->setCacheExtent(pixels); }
    int cacheExtent() const { return mLayout->cacheExtent(); }

    // The row widgets that show rows now, by row.
    QList<QWidget *> boundRowWidgets() const { return mLayout->boundRowWidgets(); }
    QWidget *rowWidget(int row) const { return mLayout->rowWidget(row); }
    // Row shown by widget or by a widget inside it; -1 when it shows none.
    int rowOf(const QWidget *widget) const { return mLayout->rowOf(widget); }
    // Every row widget alive, bound or waiting in the pools.
    int rowWidgetCount() const { return mLayout->rowWidgetCount(); }
    // Builds widgets of kind into its pool until count of them are alive: a screen that will show
    // a screenful of new rows at once (a long list arriving) builds them at idle beforehand, and
    // that frame only binds them.
    void prebuildRows(int kind, int count) { mLayout->prebuildRows(kind, count); }
    // Row heights kept by key (bounded by about twice the rows).
    int cachedHeightCount() const { return mRows->cachedHeightCount(); }
    // Where row lies in viewport coordinates (estimated when it was never shown).
    QRect rowRect(int row) const { return mLayout->rowRect(row); }
    // First and last row meeting the viewport, -1 without rows.
    int firstVisibleRow() const { return mLayout->firstVisibleRow(); }
    int lastVisibleRow() const { return mLayout->lastVisibleRow(); }
    int scrollOffset() const { return mLayout->scrollOffset(); }
    // Height of everything, padding included.
    int contentHeight() const { return mLayout->contentHeight(); }

    void scrollToRow(int row, ScrollHint hint = ScrollHint::EnsureVisible, bool animated = false) {
        mLayout->scrollToRow(row, hint, animated);
    }
    void scrollToEnd(bool animated = false) { mLayout->scrollToEnd(animated); }
    bool isAtEnd() const { return mLayout->isAtEnd(); }
    // While on: when rows are added at the end while the list shows its end, it shows the new end.
    void setFollowEnd(bool follow) { mLayout->setFollowEnd(follow); }
    // While on: a list that shows its end still shows it after a resize (its rows wrap anew and
    // grow), as a conversation keeps its newest message in view.
    void setKeepEndOnResize(bool keep) { mLayout->setKeepEndOnResize(keep); }
    // The animation of an animated scroll (220 ms, ease-out).
    QVariantAnimation *scrollAnimation() const { return mLayout->scrollAnimation(); }

    void setRefreshHandler(RefreshHandler handler) { mRefresh->setHandler(std::move(handler)); }
    // Pull to refresh without a handler: listen to refreshRequested and call setRefreshing(false).
    void setPullToRefreshEnabled(bool enabled) { mRefresh->setPullEnabled(enabled); }
    bool isPullToRefreshEnabled() const { return mRefresh->isPullEnabled(); }
    bool isRefreshing() const { return mRefresh->isRefreshing(); }
    void setRefreshing(bool refreshing) { mRefresh->setRefreshing(refreshing); }
    // Starts a refresh as a pull does; nothing while one runs.
    void refresh() { mRefresh->refresh(); }
    QWidget *refreshIndicator() const { return mRefresh->indicator(); }

    // Runs a pending layout now (layouts after model changes wait for the event loop).
    void layoutNow() { mLayout->layoutNow(); }

    static constexpr int kDefaultCacheExtent = LazyListLayout::kDefaultCacheExtent;
    static constexpr int kScrollAnimationMs = LazyListLayout::kScrollAnimationMs;
    static constexpr int kPullThreshold = LazyListRefresh::kPullThreshold;
    static constexpr int kPullIdleMs = LazyListRefresh::kPullIdleMs;
    static constexpr int kRefreshIndicatorTop = LazyListRefresh::kRefreshIndicatorTop;

signals:
    void refreshRequested();
    void refreshingChanged(bool refreshing);

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Destroyed in reverse: the focus and refresh parts read the layout, which reads the rows.
    std::unique_ptr<LazyListRows> mRows;
    std::unique_ptr<LazyListLayout> mLayout;
    std::unique_ptr<LazyListRefresh> mRefresh;
    std::unique_ptr<LazyListFocus> mFocus;
};
