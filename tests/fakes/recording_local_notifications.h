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
        bool operator==(const Shown &) const = default;
    };

    QCoro::Task<bool> initialize() override;
    QCoro::Task<bool> show(int id, QString title, QString body, QString payload) override;

    QList<Shown> shown;
    int initializeCount = 0;
    bool failShow = false;
};
