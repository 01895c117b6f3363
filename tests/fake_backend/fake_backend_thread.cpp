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
            if (mBackend->listen())
                mBaseUrl = mBackend->baseUrl();
        },
        Qt::BlockingQueuedConnection);
}

FakeBackendThread::~FakeBackendThread() {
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
    QMetaObject::invokeMethod(mContext, [this, &fn] { fn(*mBackend); }, Qt::BlockingQueuedConnection);
}
