#pragma once

#include "messaging/messaging.h"
#include "utils/shared_task.h"

#include <QtCore/QMetaObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Push messages: the one set-up of messaging, foreground messages shown as local notifications,
// opened notifications turned into a PushRouteIntent for the main shell, and the device token
// registered with the backend. Linux has no push transport (the token request fails at once), so
// in the product only the set-up runs; tests inject tokens and messages through the fake.
class PushNotificationService {
public:
    static constexpr const char *kDefaultTitle = "The Pelora";
    static constexpr qint64 kTokenWaitMs = 45'000;        // the set-up's wait for the device token
    static constexpr qint64 kPurchaseWaitMs = 3'000;      // a purchase's wait for the registration
    static constexpr qint64 kPurchasePollMs = 120;

    static PushNotificationService &instance();

    // Runs the set-up once and shares it with every caller, also later ones; a failed set-up
    // (permission, launch message) stays failed and reaches every caller.
    QCoro::Task<> initAfterFirebase();
    // Waits for the set-up, then up to kPurchaseWaitMs (in steps of kPurchasePollMs) for the token
    // to be registered. A failed set-up reaches the caller.
    QCoro::Task<> ensureTokenRegisteredForPurchaseFlow();

    bool tokenRegistered() const { return mTokenRegistered; }

    // A message shown as it would be in front: the type's switch decides, then the local
    // notification. A typed message's notification can be invoked, which routes it as an opened
    // one; the messages of one ticket (or one order) replace one notification. What stands in
    // for push on Linux feeds its messages here.
    static QCoro::Task<> showInFront(PushMessage message);

    ~PushNotificationService();

private:
    PushNotificationService() = default;

    static QCoro::Task<> performInit();
    static QCoro::Task<> onForegroundMessage(PushMessage message);
    // Routes an invoked notification's payload as an opened message.
    static void followNotificationActivations();
    static QCoro::Task<> routeFromMessage(PushMessage message);
    static QCoro::Task<> registerTokenWithServer(std::optional<QString> token);

    SharedTask<> mInit;
    bool mListenersAttached = false;
    bool mTokenRegistered = false;
    std::optional<QMetaObject::Connection> mTokenRefreshSubscription;
    QMetaObject::Connection mForegroundConnection;
    QMetaObject::Connection mOpenedConnection;
};

// What start-up registers before anything else: firebaseMessagingBackgroundHandler with messaging,
// and the checkout's push-token step (PurchasePushTokenRegistrar) as
// ensureTokenRegisteredForPurchaseFlow, whose failures it logs. A failure is logged, never thrown.
void registerPushServices();

// Registered with messaging before anything else at start: a data-only message with a non-empty
// "body" that arrives in the background is shown as a local notification (title "title", else
// kDefaultTitle); a message with a notification part is left to the system. The switches are not
// consulted. Never throws.
QCoro::Task<> firebaseMessagingBackgroundHandler(PushMessage message);
