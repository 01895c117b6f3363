#include "fakes/recording_local_notifications.h"

QCoro::Task<bool> RecordingLocalNotifications::initialize() {
    ++initializeCount;
    co_return true;
}

QCoro::Task<bool> RecordingLocalNotifications::show(int id, QString title, QString body, QString payload) {
    if (failShow)
        co_return false;
    shown << Shown{id, std::move(title), std::move(body), std::move(payload)};
    co_return true;
}
