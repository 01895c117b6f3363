/*
 * Folds repeated success reports into one queued answered() signal, with a pending flag shared by
 * the reporter and the queued call.
 */
#include "net/backend_reachability.h"

BackendReachability &BackendReachability::instance() {
    static BackendReachability *reachability = new BackendReachability; // never destroyed
    return *reachability;
}

void BackendReachability::noteAnswered() {
    if (mPosted)
        return;
    mPosted = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before emitting, so a report made from within a slot queues a new signal.
            mPosted = false;
            Q_EMIT answered();
        },
        Qt::QueuedConnection);
}

#include "moc_backend_reachability.cpp"
