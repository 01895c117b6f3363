/*
 * Turns wheel travel at the list's top edge, or a shortcut, into one refresh at a time and moves
 * the indicator to match. wheel() adds up the pull and hands over to refresh() at the threshold;
 * shortcuts call refresh() directly. From there setRefreshing() clears the pull state, and the
 * coroutine that awaits the handler switches refreshing off again. mRefreshing is the gate: while
 * it is set, new pulls, further refreshes and pull progress are ignored.
 */
#include "widgets/kit/lists/lazy_list_refresh.h"

#include "utils/detach.h"
#include "widgets/kit/kit_log.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/lists/lazy_list_refresh_indicator.h"
#include "widgets/kit/lists/refresh_shortcuts.h"

#include <QtGui/QShortcut>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QAbstractScrollArea>

LazyListRefresh::LazyListRefresh(QAbstractScrollArea &area) : mArea(area) {
    mPullIdle.setSingleShot(true);
    mPullIdle.setInterval(kPullIdleMs);
    connect(&mPullIdle, &QTimer::timeout, this, [this] {
        mPulling = false;
        mPull = 0;
        setPullProgress(0);
    });
    // The area is the parent and so deletes the indicator; the pointer here does not own it.
    mIndicator = new LazyListRefreshIndicator(&area);
}

bool LazyListRefresh::wheel(QWheelEvent *event, bool atTop) {
    const int dy = event->angleDelta().y();
    if (mPullEnabled && !mRefreshing && dy > 0 && atTop) {
        // A pull starts only at the top edge: not with the last notches of a scroll up to it.
        if (!mPulling && mLastScrollWheel.isValid() && mLastScrollWheel.elapsed() < kPullIdleMs) {
            // Swallowed notches restart the clock too, so a steady spin never turns into a pull:
            // the wheel must first rest for kPullIdleMs.
            mLastScrollWheel.restart();
            event->accept();
            return true;
        }
        mPulling = true;
        mPull += dy;
        // start() on a running timer begins its interval again, so the pull lapses only after the
        // last notch, not after the first.
        mPullIdle.start();
        // With wheel steps of 120, the first shows a progress of 1/3, the second 2/3, and the
        // third reaches 360 and refreshes.
        if (mPull >= kPullThreshold)
            refresh();
        else
            setPullProgress(qreal(mPull) / kPullThreshold);
        event->accept();
        return true;
    }
    // Turning back drops the whole pull, but the event still returns false, so the list scrolls
    // with it.
    if (mPulling && dy < 0) {
        mPulling = false;
        mPull = 0;
        mPullIdle.stop();
        setPullProgress(0);
    }
    mLastScrollWheel.restart();
    return false;
}

void LazyListRefresh::setHandler(Handler handler) {
    mHandler = std::move(handler);
    if (mHandler)
        setPullEnabled(true);
}

void LazyListRefresh::setPullEnabled(bool enabled) {
    mPullEnabled = enabled;
    // The page's keys, not the list's: they work whatever has the focus while the list is shown.
    if (enabled && mShortcuts.isEmpty())
        mShortcuts = installRefreshShortcuts(&mArea, [this] { refresh(); });
    // The shortcuts are created once, on the first enabling, and only switched on or off after
    // that.
    for (QShortcut *shortcut : std::as_const(mShortcuts))
        shortcut->setEnabled(enabled);
    if (!enabled && mPulling) {
        mPulling = false;
        mPull = 0;
        setPullProgress(0);
    }
}

QWidget *LazyListRefresh::indicator() const {
    return mIndicator;
}

void LazyListRefresh::setRefreshing(bool refreshing) {
    // Repeated calls with the same value stop here, so refreshingChanged is emitted only for real
    // changes.
    if (refreshing == mRefreshing)
        return;
    mRefreshing = refreshing;
    mPulling = false;
    mPull = 0;
    mPullIdle.stop();
    mIndicator->setProgress(refreshing ? 1 : 0);
    mIndicator->setSpinning(refreshing);
    // Visibility has to be set before placeIndicator(), which does nothing for a hidden indicator.
    mIndicator->setVisible(refreshing);
    placeIndicator();
    emit refreshingChanged(refreshing);
}

void LazyListRefresh::refresh() {
    if (mRefreshing)
        return;
    // The flag goes up before the signal and the handler, so a slot that calls refresh() again
    // returns at the check above.
    setRefreshing(true);
    emit refreshRequested();
    if (mHandler)
        runGuarded(&mArea, QStringLiteral("LazyList refresh"), runRefresh(mHandler));
}

QCoro::Task<> LazyListRefresh::runRefresh(Handler handler) {
    // handler lives in this frame: a lambda coroutine's captures must outlive its task.
    WidgetGuard guard(&mArea);
    // Both catches fall through to the code below, so a handler that throws also ends the
    // refreshing state.
    try {
        co_await handler();
    } catch (const WidgetGone &) {
        // The screen behind the handler has gone; nothing failed.
    } catch (...) {
        logCaughtFailure(lcKit(), QStringLiteral("LazyList refresh"));
    }
    // The await can outlast the area, so the guard is tested before setRefreshing() touches the
    // indicator, a child of that area.
    if (!guard)
        co_return;
    setRefreshing(false);
}

void LazyListRefresh::setPullProgress(qreal progress) {
    if (mRefreshing)
        return;
    mIndicator->setProgress(progress);
    mIndicator->setVisible(progress > 0);
    placeIndicator();
}

void LazyListRefresh::placeIndicator() {
    if (!mIndicator->isVisible())
        return;
    const QRect area = mArea.viewport()->geometry();
    const qreal travel = mRefreshing ? 1.0 : mIndicator->progress();
    // Travel 0 puts the top at -40, just above the viewport; 0.5 gives 0 and 1 gives 40, the
    // resting place while refreshing.
    const int y = int(-LazyListRefreshIndicator::kSize + travel * (kRefreshIndicatorTop + LazyListRefreshIndicator::kSize));
    mIndicator->move(area.left() + (area.width() - LazyListRefreshIndicator::kSize) / 2, area.top() + y);
    mIndicator->raise();
}

#include "moc_lazy_list_refresh.cpp"
