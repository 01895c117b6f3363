#pragma once

#include "local_notifications/local_notifications.h"

#include <QtCore/QList>

// Local notifications for tests: records what was shown; failShow makes every show fail.
class RecordingLocalNotifications : public LocalNotifications {
public:
    struct Shown {
        int id = 0;
        QString title;
        QString body;
        QString payload;
        QString replaceKey;
        bool operator==(const Shown &) const = default;
    };

    QCoro::Task<bool> initialize() override;
    using LocalNotifications::show;
    QCoro::Task<bool> show(LocalNotification notification) override;
    // What the user's click on a shown notification does.
    void invoke(const QString &payload) { Q_EMIT activated(payload); }

    QList<Shown> shown;
    int initializeCount = 0;
    bool failShow = false;
};
