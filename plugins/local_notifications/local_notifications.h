#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>

// One notification the App shows itself.
struct LocalNotification {
    int id = 0;         // names it for the App only
    QString title;      // plain text
    QString body;       // plain text
    // Non-empty: the notification can be invoked (its "default" action), and activated() hands
    // this text back.
    QString payload;
    // Non-empty: a later notification with the same key replaces this one instead of adding
    // another (the messages of one ticket); empty: never replaced.
    QString replaceKey;
};

// Notifications the App shows itself (a push message, or what stands in for one on Linux).
// Showing never throws: a notification that could not be shown is logged and answered false.
class LocalNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Prepares the service; false when the desktop has no notification service to talk to.
    virtual QCoro::Task<bool> initialize() = 0;
    virtual QCoro::Task<bool> show(LocalNotification notification) = 0;
    // A notification that is never replaced.
    QCoro::Task<bool> show(int id, QString title, QString body, QString payload);

    // The registered implementation (the host registers the desktop one, tests a fake); throws
    // MissingServiceError when none is.
    static LocalNotifications &instance();
    static void setInstance(std::shared_ptr<LocalNotifications> notifications);

Q_SIGNALS:
    // The user invoked a notification that carried a payload.
    void activated(const QString &payload);
};
