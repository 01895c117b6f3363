/*
 * Hands the registered notification service out through a slot and turns the four-argument show()
 * into the virtual one, leaving replaceKey empty.
 */
#include "local_notifications/local_notifications.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(LocalNotifications)

QCoro::Task<bool> LocalNotifications::show(int id, QString title, QString body, QString payload) {
    LocalNotification notification{id, std::move(title), std::move(body), std::move(payload), QString()};
    co_return co_await show(std::move(notification));
}

#include "moc_local_notifications.cpp"
