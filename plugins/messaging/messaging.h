#pragma once

#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

// A push message as the messaging service hands it over.
struct PushMessage {
    struct Notification {
        std::optional<QString> title;
        std::optional<QString> body;
        bool operator==(const Notification &) const = default;
    };

    QString messageId;
    std::optional<Notification> notification; // none for a data-only message
    QMap<QString, QString> data;

    bool operator==(const PushMessage &) const = default;
};

// The messaging service could not do what was asked (no token on this platform, a refusal).
class MessagingException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Firebase Cloud Messaging as the App uses it: the permission, the device token, the messages
// that arrive while the App is in front, the ones the user opened, and a handler for those that
// arrive in the background.
class Messaging : public QObject {
    Q_OBJECT
public:
    enum class Permission { Authorized, Denied, NotDetermined, Provisional };
    using BackgroundHandler = std::function<QCoro::Task<>(PushMessage)>;

    using QObject::QObject;

    virtual QCoro::Task<Permission> requestPermission() = 0;
    // The message whose notification started the App, or none.
    virtual QCoro::Task<std::optional<PushMessage>> getInitialMessage() = 0;
    // This installation's device token; throws MessagingException when there is none to give.
    virtual QCoro::Task<QString> getToken() = 0;
    // Registered before anything else at start; called for messages that arrive in the background.
    virtual void setBackgroundHandler(BackgroundHandler handler) = 0;

    // The registered implementation (the host registers the Linux one, tests a fake); throws
    // MissingServiceError when none is.
    static Messaging &instance();
    static void setInstance(std::shared_ptr<Messaging> messaging);

Q_SIGNALS:
    void messageReceived(const PushMessage &message);     // in front
    void notificationOpened(const PushMessage &message);  // the user opened its notification
    void tokenRefreshed(const QString &token);
};
