#pragma once

#include "local_notifications/local_notifications.h"

#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>

// The freedesktop notification service (org.freedesktop.Notifications on the session bus):
// Notify with replaces_id 0, so every notification is a new one. The body is escaped when the
// server renders markup in bodies ("body-markup" among its capabilities), so a "<" or "&" in a
// message shows as written; the summary is plain text for every server.
class FreedesktopNotifications : public LocalNotifications {
public:
    static constexpr int kCallTimeoutMs = 5000;

    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                      QString appName = QStringLiteral("The Pelora"));

    QCoro::Task<bool> initialize() override;
    QCoro::Task<bool> show(int id, QString title, QString body, QString payload) override;

    // &, < and > as entities: what the freedesktop body markup needs of plain text.
    static QString escapeBodyMarkup(const QString &text);

    struct State;

private:
    std::shared_ptr<State> mState; // shared with calls in flight, which may outlive this object
};
