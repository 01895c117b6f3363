#pragma once

#include "local_notifications/local_notifications.h"

#include <QtCore/QStringList>
#include <QtDBus/QDBusConnection>

#include <memory>
#include <optional>

// The freedesktop notification service (org.freedesktop.Notifications on the session bus). Each
// notification names the application's icon and desktop entry. One with a replace key replaces
// the server's notification last shown under that key (replaces_id); one with a payload offers
// the "default" action, and the server's ActionInvoked for it emits activated(payload). The body
// is escaped when the server renders markup in bodies ("body-markup" among its capabilities),
// so a "<" or "&" in a message shows as written; the summary is plain text for every server.
class FreedesktopNotifications : public LocalNotifications {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 5000;
    static constexpr const char *kDefaultAction = "default";
    static constexpr const char *kDefaultActionLabel = "Открыть";
    static constexpr const char *kAppIcon = "thepelora";
    static constexpr const char *kDesktopEntry = "thepelora";

    explicit FreedesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                      QString appName = QStringLiteral("The Pelora"));
    ~FreedesktopNotifications() override;

    QCoro::Task<bool> initialize() override;
    using LocalNotifications::show;
    QCoro::Task<bool> show(LocalNotification notification) override;

    // &, < and > as entities: what the freedesktop body markup needs of plain text.
    static QString escapeBodyMarkup(const QString &text);

    struct State;

private Q_SLOTS:
    void onActionInvoked(uint serverId, const QString &actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    std::shared_ptr<State> mState; // shared with calls in flight, which may outlive this object
};
