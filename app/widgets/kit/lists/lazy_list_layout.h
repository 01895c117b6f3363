#pragma once

#include "widgets/kit/lists/lazy_list_rows.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtCore/QTimer>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

class QAbstractScrollArea;
class QVariantAnimation;

enum class LazyScrollHint { EnsureVisible, Top, Center, Bottom };

// The row widgets of a LazyList and where the list is scrolled: which rows are bound to which
// widgets (the rest wait in a pool per kind), the scroll offset and the row it is anchored to,
// scrolls asked for and animated, and the passes that bind, measure and place the rows meeting
// the viewport plus cacheExtent pixels above and below. It follows the model (through rows) and
// tells rows what it measured; area is the list it lays out.
//
// A layout after a model change (it runs on the event loop) binds the rows on screen at once,
// and the rows of the cache extent only within a few milliseconds; what is left waits for a
// later turn, after the frame. Queries (boundRowWidgets, rowWidget, layoutNow) bind them all.
class LazyListLayout : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultCacheExtent = 250;
    static constexpr int kScrollAnimationMs = 220;

    LazyListLayout(QAbstractScrollArea &area, LazyListRows &rows);
    ~LazyListLayout() override;

    // Follows model (not owned) from its first row on.
    void setModel(LazyListModel *model);
    void setRowKind(int kind, LazyRowKind rowKind);
    void setContentPadding(const QMargins &padding);
    void setSpacing(int spacing);
    void setCoveredTop(int pixels) { mCoveredTop = std::max(0, pixels); }
    int coveredTop() const { return mCoveredTop; }
    void setCacheExtent(int pixels);
    int cacheExtent() const { return mCacheExtent; }

    // Rows the model has now.
    int rowCount() const { return mRows.modelCount(); }
    QList<QWidget *> boundRowWidgets() const;
    QWidget *rowWidget(int row) const;
    int rowOf(const QWidget *widget) const;
    int rowWidgetCount() const;
    void prebuildRows(int kind, int count);
    QRect rowRect(int row) const;
    int firstVisibleRow() const;
    int lastVisibleRow() const;
    int scrollOffset() const { return mScrollY; }
    int contentHeight() const;
    int viewportHeight() const;
    int maxScroll() const;

    void scrollToRow(int row, LazyScrollHint hint, bool animated);
    void scrollToEnd(bool animated);
    bool isAtEnd() const;
    // Scrolls by delta pixels now (within the content), stopping an animated scroll.
    void scrollBy(int delta);
    void stopScrollAnimation();
    void setFollowEnd(bool follow) { mFollowEnd = follow; }
    void setKeepEndOnResize(bool keep) { mKeepEndOnResize = keep; }
    QVariantAnimation *scrollAnimation() const { return mScrollAnimation; }

    // Runs a pending layout now.
    void layoutNow();
    // Asks for a layout on the event loop.
    void scheduleLayout();
    // A layout pass is running (rows are being bound and hidden).
    bool inLayout() const { return mInLayout; }

    // What the list hears: its scroll bar moved, it was resized or moved, its viewport had an event.
    void scrolledTo(int value);
    void resized();
    void moved();
    void viewportEvent(QEvent *event);

Q_SIGNALS:
    // A layout pass placed the rows (things drawn over the list follow).
    void laidOut();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct BoundRow {
        QWidget *widget = nullptr;
        int kind = 0;
        QString key; // the row's key when it was last bound
    };
    struct Anchor {
        int row = -1;
        int delta = 0; // scroll offset minus the row's top
        QString key;
    };
    struct PendingScroll {
        int row = -1; // -1: the end
        LazyScrollHint hint = LazyScrollHint::Top;
    };

    int rowWidth() const;
    int targetScroll() const;
    void updateAnchor();

    // Full: every row meeting the viewport and the cache extent is bound now. Sliced (a layout
    // the event loop runs after a model change): the cache extent's rows only within a budget.
    enum class LayoutBudget { Full, Sliced };
    void scheduleRestOfLayout();
    void layoutRows(LayoutBudget budget = LayoutBudget::Full);
    void ensureLaidOut() const;
    QWidget *bindRow(int row);
    QWidget *takeWidget(int kind);
    QWidget *createWidget(int kind);
    void recycle(BoundRow row);
    void recycleOutside(int first, int last);
    int measure(QWidget *widget) const { return measureAt(widget, mLastWidth); }
    static int measureAt(QWidget *widget, int width);
    void holdScrollBar();
    bool remeasureBound();
    void placeRows();
    // The list moved or changed its size: rows are laid out again and drawn anew at their places.
    void relayoutAfterMove();
    void clearBound();
    std::vector<BoundRow> takeBound();
    // The bound row holding the keyboard focus, taken out of the bound rows; none when no row holds it.
    std::optional<BoundRow> takeFocusedRow();
    void recycleAll(const std::vector<BoundRow> &rows);

    void onReset();
    void onInserted(int first, int count);
    void onRemoved(int first, int count);
    void onChanged(int first, int count);

    QAbstractScrollArea &mArea;
    LazyListRows &mRows;
    QList<QMetaObject::Connection> mModelConnections;
    QHash<int, QList<QWidget *>> mPools;
    std::map<int, BoundRow> mBound;
    int mCoveredTop = 0;
    int mCacheExtent = kDefaultCacheExtent;
    int mScrollY = 0;
    int mLastWidth = -1;
    Anchor mAnchor;
    std::optional<PendingScroll> mPendingScroll;
    bool mFollowEnd = false;
    bool mKeepEndOnResize = false;
    bool mShowsEnd = false; // at the last layout
    bool mBarHeld = false;  // the list turned its scroll bar on (see holdScrollBar)
    bool mLayoutPending = false;
    bool mRestPending = false; // a sliced layout left rows of the cache extent for later
    QTimer mRestTimer;
    bool mInLayout = false;
    bool mRecycling = false;
    QVariantAnimation *mScrollAnimation = nullptr;
    std::optional<PendingScroll> mAnimatedTarget;
};
