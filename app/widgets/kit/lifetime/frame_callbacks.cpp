/*
 * Defers work by queuing calls on the event loop. afterCurrentFrame is the base:
 * CoalescedFrameCall puts a pending flag before it, and afterFirstFrame puts a wait for the
 * widget's Show event before it.
 */
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/lifetime/coalesced_frame_call.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace {

// Waits for the first Show of its parent widget, then hands over and goes away.
class FirstShowWatcher : public QObject {
public:
    FirstShowWatcher(QWidget *widget, std::function<void()> fn) : QObject(widget), mFn(std::move(fn)) {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched == parent() && mFn) {
            watched->removeEventFilter(this);
            // The exchange leaves mFn empty, so a further Show before the deferred deletion cannot
            // run the callback twice.
            afterCurrentFrame(watched, std::exchange(mFn, {}));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> mFn;
};

} // namespace

void afterCurrentFrame(QObject *context, std::function<void()> fn) {
    if (!context || !fn)
        return;
    // Qt ties the queued call to context and drops it if context is destroyed first.
    QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
}

void CoalescedFrameCall::request() {
    if (mPending)
        return;
    mPending = true;
    afterCurrentFrame(mContext, [this] {
        // Cleared before mFn runs, so a request made from inside mFn queues another run instead of
        // being swallowed.
        mPending = false;
        mFn();
    });
}

void afterFirstFrame(QWidget *widget, std::function<void()> fn) {
    if (!widget || !fn)
        return;
    if (widget->isVisible()) {
        afterCurrentFrame(widget, std::move(fn));
        return;
    }
    // As a child of widget, the watcher is destroyed with it and the callback then never runs.
    new FirstShowWatcher(widget, std::move(fn));
}

void EndOfFrameAwaiter::await_suspend(std::coroutine_handle<> h) const {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
}
