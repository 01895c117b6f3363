#pragma once

#include "messaging/messaging.h"

#include <QtCore/QStringList>

// Messaging for tests: a token (or a failure) to hand out, and messages injected as if the
// service had delivered them.
class FakeMessaging : public Messaging {
    Q_OBJECT
public:
    QCoro::Task<Permission> requestPermission() override;
    QCoro::Task<std::optional<PushMessage>> getInitialMessage() override;
    QCoro::Task<QString> getToken() override;
    void setBackgroundHandler(BackgroundHandler handler) override;

    // In front / opened from the notification list / a new token.
    void injectMessage(const PushMessage &message) { Q_EMIT messageReceived(message); }
    void injectOpened(const PushMessage &message) { Q_EMIT notificationOpened(message); }
    void injectTokenRefresh(const QString &newToken);
    // Runs the registered background handler (none registered: nothing happens).
    QCoro::Task<> deliverInBackground(PushMessage message);

    std::optional<QString> token;       // none: getToken fails like the desktop layer
    Permission permission = Permission::Authorized;
    QString failPermission;             // non-empty: requestPermission throws it
    std::optional<PushMessage> initialMessage;
    // Awaited at the start of every getToken (tests make the token slow on their clock).
    std::function<QCoro::Task<>()> beforeToken;
    QStringList calls;                  // "permission", "initial", "token", "background-handler"
    bool hasBackgroundHandler() const { return bool(mBackground); }

private:
    BackgroundHandler mBackground;
};
