#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

// Notifications the App shows itself (a push message that arrived while it was in front).
// Showing never throws: a notification that could not be shown is logged and answered false.
class LocalNotifications {
public:
    virtual ~LocalNotifications() = default;

    // Prepares the service; false when the desktop has no notification service to talk to.
    virtual QCoro::Task<bool> initialize() = 0;
    // Shows a notification; id names it for the App only, a later one never replaces it.
    virtual QCoro::Task<bool> show(int id, QString title, QString body, QString payload) = 0;

    // The registered implementation (the host registers the desktop one, tests a fake); throws
    // MissingServiceError when none is.
    static LocalNotifications &instance();
    static void setInstance(std::shared_ptr<LocalNotifications> notifications);
};
