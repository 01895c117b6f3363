/*
 * Starts a thread and moves a context object to it, through which the backend is created, called
 * and deleted while the caller waits. Streamed totals travel back by a mutex and a condition
 * variable instead, so a waiting thread needs no event loop.
 */
#include "fake_backend_thread.h"

FakeBackendThread::FakeBackendThread() {
    mThread.setObjectName(QStringLiteral("fake backend"));
    mThread.start();
    mContext = new QObject;
    mContext->moveToThread(&mThread);
    QMetaObject::invokeMethod(
        mContext,
        [this] {
            mBackend = new FakeBackend;
            mBackend->setStreamObserver([this](qint64 total) {
                {
                    const std::lock_guard lock(mStreamMutex);
                    mStreamedTotal = total;
                }
                mStreamed.notify_all();
            });
            if (mBackend->listen())
                mBaseUrl = mBackend->baseUrl();
        },
        Qt::BlockingQueuedConnection);
}

FakeBackendThread::~FakeBackendThread() {
    // Must come before quit(): once the event loop has ended, this blocking call would never
    // return.
    QMetaObject::invokeMethod(
        mContext,
        [this] {
            delete mBackend;
            delete mContext;
        },
        Qt::BlockingQueuedConnection);
    mThread.quit();
    mThread.wait();
}

void FakeBackendThread::call(const std::function<void(FakeBackend &)> &fn) {
    // Calling this from the backend's own thread would deadlock, as that thread would wait for
    // itself.
    QMetaObject::invokeMethod(mContext, [this, &fn] { fn(*mBackend); }, Qt::BlockingQueuedConnection);
}

qint64 FakeBackendThread::waitForStreamedBeyond(qint64 after, QDeadlineTimer deadline) {
    std::unique_lock lock(mStreamMutex);
    // The predicate handles spurious wakeups and a total that is already past `after`.
    mStreamed.wait_until(lock, deadline.deadline<std::chrono::steady_clock>(), [&] { return mStreamedTotal > after; });
    return mStreamedTotal;
}
