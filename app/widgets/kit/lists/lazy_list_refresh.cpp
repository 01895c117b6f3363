#include "widgets/kit/lists/lazy_list.h"

#include "utils/detach.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/lists/lazy_list_refresh_indicator.h"
#include "widgets/kit/lists/refresh_shortcuts.h"

#include <QtGui/QShortcut>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

void LazyList::wheelEvent(QWheelEvent *event) {
    stopScrollAnimation();
    const int dy = event->angleDelta().y();
    if (mPullEnabled && !mRefreshing && dy > 0 && verticalScrollBar()->value() <= 0) {
        // A pull starts only at the top edge: not with the last notches of a scroll up to it.
        if (!mPulling && mLastScrollWheel.isValid() && mLastScrollWheel.elapsed() < kPullIdleMs) {
            mLastScrollWheel.restart();
            event->accept();
            return;
        }
        mPulling = true;
        mPull += dy;
        mPullIdle.start();
        if (mPull >= kPullThreshold)
            refresh();
        else
            setPullProgress(qreal(mPull) / kPullThreshold);
        event->accept();
        return;
    }
    if (mPulling && dy < 0) {
        mPulling = false;
        mPull = 0;
        mPullIdle.stop();
        setPullProgress(0);
    }
    mLastScrollWheel.restart();
    QAbstractScrollArea::wheelEvent(event);
}

void LazyList::setRefreshHandler(RefreshHandler handler) {
    mRefreshHandler = std::move(handler);
    if (mRefreshHandler)
        setPullToRefreshEnabled(true);
}

void LazyList::setPullToRefreshEnabled(bool enabled) {
    mPullEnabled = enabled;
    // The page's keys, not the list's: they work whatever has the focus while the list is shown.
    if (enabled && mRefreshShortcuts.isEmpty())
        mRefreshShortcuts = installRefreshShortcuts(this, [this] { refresh(); });
    for (QShortcut *shortcut : std::as_const(mRefreshShortcuts))
        shortcut->setEnabled(enabled);
    if (!enabled && mPulling) {
        mPulling = false;
        mPull = 0;
        setPullProgress(0);
    }
}

QWidget *LazyList::refreshIndicator() const {
    return mIndicator;
}

void LazyList::setRefreshing(bool refreshing) {
    if (refreshing == mRefreshing)
        return;
    mRefreshing = refreshing;
    mPulling = false;
    mPull = 0;
    mPullIdle.stop();
    mIndicator->setProgress(refreshing ? 1 : 0);
    mIndicator->setSpinning(refreshing);
    mIndicator->setVisible(refreshing);
    placeIndicator();
    emit refreshingChanged(refreshing);
}

void LazyList::refresh() {
    if (mRefreshing)
        return;
    setRefreshing(true);
    emit refreshRequested();
    if (mRefreshHandler)
        runGuarded(this, QStringLiteral("LazyList refresh"), runRefresh(mRefreshHandler));
}

QCoro::Task<> LazyList::runRefresh(RefreshHandler handler) {
    // handler lives in this frame: a lambda coroutine's captures must outlive its task.
    WidgetGuard guard(this);
    try {
        co_await handler();
    } catch (const WidgetGone &) {
        // The screen behind the handler has gone; nothing failed.
    } catch (...) {
        logCaughtFailure(lcKit(), QStringLiteral("LazyList refresh"));
    }
    if (!guard)
        co_return;
    setRefreshing(false);
}

void LazyList::setPullProgress(qreal progress) {
    if (mRefreshing)
        return;
    mIndicator->setProgress(progress);
    mIndicator->setVisible(progress > 0);
    placeIndicator();
}

void LazyList::placeIndicator() {
    if (!mIndicator->isVisible())
        return;
    const QRect area = viewport()->geometry();
    const qreal travel = mRefreshing ? 1.0 : mIndicator->progress();
    const int y = int(-LazyListRefreshIndicator::kSize + travel * (kRefreshIndicatorTop + LazyListRefreshIndicator::kSize));
    mIndicator->move(area.left() + (area.width() - LazyListRefreshIndicator::kSize) / 2, area.top() + y);
    mIndicator->raise();
}
