/*
 * Both calls complete without suspending; a refused show returns false and leaves no entry in the
 * shown list.
 */
#include "fakes/recording_local_notifications.h"

QCoro::Task<bool> RecordingLocalNotifications::initialize() {
    ++initializeCount;
    co_return true;
}

QCoro::Task<bool> RecordingLocalNotifications::show(LocalNotification n) {
    if (failShow)
        co_return false;
    shown << Shown{n.id, std::move(n.title), std::move(n.body), std::move(n.payload), std::move(n.replaceKey)};
    co_return true;
}
