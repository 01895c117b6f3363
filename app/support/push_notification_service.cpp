/*
 * Connects Firebase messaging with the desktop: it shows pushes as local notifications, turns
 * opened ones into routes for the app shell and registers the device token with the backend.
 * Initialisation runs as one shared task that attaches the listeners, routes the launch message
 * and then deals with the token; the purchase flow waits on that task and on the registered flag.
 * A notification shown in front carries its routing keys as a JSON payload, and invoking it
 * rebuilds a message from them. The service can be reset while coroutines are suspended, so they
 * fetch instance() again after waiting.
 */
#include "support/push_notification_service.h"

#include "firebase_core/firebase_core.h"
#include "local_notifications/local_notifications.h"
#include "net/api_client.h"
#include "orders/purchase_push_token.h"
#include "reset_registry.h"
#include "navigation/app_shell_service.h"
#include "identity/firebase_bootstrap.h"
#include "support/notification_prefs.h"
#include "support/support_log.h"
#include "utils/app_clock.h"
#include "utils/await_within.h"
#include "utils/detach.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <memory>

Q_LOGGING_CATEGORY(lcPush, "push")

namespace {

// Held by pointer so that the reset can destroy the service; the next instance() call then builds
// a fresh one, with no listeners attached and no token registered.
std::unique_ptr<PushNotificationService> &pushServiceSlot() {
    static std::unique_ptr<PushNotificationService> slot;
    PELORA_REGISTER_RESET("PushNotificationService", [] { slot.reset(); });
    return slot;
}

// The receiver of messaging's signals; its connections go with the service.
QObject &pushSignalsContext() {
    static std::unique_ptr<QObject> context;
    if (!context) {
        context = std::make_unique<QObject>();
        PELORA_REGISTER_RESET("PushNotificationService signals", [] { context.reset(); });
    }
    return *context;
}

// A notification id of its own for every delivery, so a later one never replaces an earlier one.
int pushNotificationIdFor(const PushMessage &message) {
    static quint32 deliveries = 0;
    ++deliveries;
    // The mask clears the top bit, so the id is not negative as an int. The running count makes
    // the hash input differ even when the same message is delivered twice.
    return int(qHashMulti(deliveries, message.messageId, message.data.value(QStringLiteral("type"))) & 0x7fffffff);
}

QString pushDataValue(const PushMessage &message, const char *key) { return message.data.value(QString::fromLatin1(key)); }

// Keeps a missing key apart from an empty value: a message with an empty "title" is shown with
// that empty title, one without the key gets the default.
std::optional<QString> pushDataOptional(const PushMessage &message, const char *key) {
    const auto it = message.data.constFind(QString::fromLatin1(key));
    return it == message.data.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Used for writing the payload and for reading it back, so a key that routing needs must be listed
// here to survive the way through a notification. Title and body are not carried along.
const char *const kRouteKeys[] = {"type", "providerId", "orderId", "ticketId", "suggestOpenSupport"};

// What an invoked notification routes: the message's routing keys, as JSON; empty for a message
// without a type, which is never routed.
QString pushRoutePayload(const PushMessage &message) {
    if (pushDataValue(message, "type").isEmpty())
        return QString();
    Json payload = Json::object();
    for (const char *key : kRouteKeys) {
        // Missing keys are left out instead of written as empty texts, so the route built after a
        // click has the same absent fields as the message itself.
        if (const auto value = pushDataOptional(message, key))
            payload[key] = json::fromQString(*value);
    }
    return json::dumpQ(payload);
}

// The reverse of pushRoutePayload. Text that is no JSON object gives none; within an object,
// unknown keys and values that are not texts are dropped. The result may lack a type, in which
// case routeFromMessage ignores it.
std::optional<PushMessage> pushMessageFromPayload(const QString &payload) {
    const std::optional<Json> decoded = json::tryParse(payload);
    if (!decoded || !decoded->is_object())
        return std::nullopt;
    PushMessage message;
    for (const char *key : kRouteKeys) {
        const Json *value = json::find(*decoded, key);
        if (value && value->is_string())
            message.data.insert(QString::fromLatin1(key), json::toQString(*value));
    }
    return message;
}

// The messages of one ticket, or of one order, share a notification.
QString pushReplaceKey(const PushMessage &message) {
    // The ticket goes first: with ticketId "7" and orderId "9" the key is "ticket:7". The prefixes
    // keep ticket 7 and order 7 apart. A message with neither gets an empty key.
    if (const QString ticket = pushDataValue(message, "ticketId"); !ticket.isEmpty())
        return QStringLiteral("ticket:") + ticket;
    if (const QString order = pushDataValue(message, "orderId"); !order.isEmpty())
        return QStringLiteral("order:") + order;
    return QString();
}

QCoro::Task<> pushShowLocal(PushMessage message, QString title, QString body, bool inFront) {
    LocalNotification notification;
    notification.id = pushNotificationIdFor(message);
    notification.title = std::move(title);
    notification.body = std::move(body);
    // Only a notification shown by the running App gets a route and a replace key; one from the
    // background handler is shown with title and body alone.
    if (inFront) {
        notification.payload = pushRoutePayload(message);
        notification.replaceKey = pushReplaceKey(message);
    }
    if (!co_await LocalNotifications::instance().show(std::move(notification)))
        qCDebug(lcPush) << "local notification not shown"; // the layer logs why, once
}

// The notifications service whose activations are followed; a new one (tests) is followed anew.
QPointer<LocalNotifications> &followedNotifications() {
    // A QPointer turns null when the service it follows is destroyed, so a new service is
    // recognised as not yet followed even if it lands at the same address.
    static QPointer<LocalNotifications> followed;
    return followed;
}

// The checkout's push-token step: the purchase waits up to kPurchaseWaitMs, and never fails for it.
class PushPurchaseTokenRegistrar : public PurchasePushTokenRegistrar {
public:
    QCoro::Task<> ensureTokenRegisteredForPurchaseFlow() override {
        // Failures are logged and end here, so the checkout's await returns normally.
        try {
            co_await PushNotificationService::instance().ensureTokenRegisteredForPurchaseFlow();
        } catch (...) {
            logCaughtFailure(lcPush(), QStringLiteral("push token for the purchase"));
        }
    }
};

} // namespace

// The two registrations are independent: when the background handler cannot be set, the checkout
// still gets its token step.
void registerPushServices() {
    try {
        Messaging::instance().setBackgroundHandler(firebaseMessagingBackgroundHandler);
    } catch (...) {
        logCaughtFailure(lcPush(), QStringLiteral("registering the background push handler"));
    }
    PurchasePushTokenRegistrar::setInstance(std::make_shared<PushPurchaseTokenRegistrar>());
}

PushNotificationService &PushNotificationService::instance() {
    auto &slot = pushServiceSlot();
    if (!slot)
        slot.reset(new PushNotificationService());
    return *slot;
}

// Cut by hand because the connections' receiver is the separate context object, not the service:
// they would otherwise outlive it, and a new service's listeners would handle each message a
// second time.
PushNotificationService::~PushNotificationService() {
    QObject::disconnect(mForegroundConnection);
    QObject::disconnect(mOpenedConnection);
    if (mTokenRefreshSubscription)
        QObject::disconnect(*mTokenRefreshSubscription);
}

QCoro::Task<> PushNotificationService::initAfterFirebase() {
    // The first caller starts the work; callers that come during it or afterwards await the same
    // task, so permission, listeners and token are gone through once per service.
    if (!mInit.valid())
        mInit = SharedTask<>::start(performInit());
    // Waiting on a local copy keeps the coroutine off the member, which disappears if the service
    // is reset meanwhile.
    const SharedTask<> init = mInit;
    co_await init;
}

QCoro::Task<> PushNotificationService::ensureTokenRegisteredForPurchaseFlow() {
    co_await initAfterFirebase();
    // The clock starts after initialisation has finished, so kPurchaseWaitMs limits only the
    // polling. Running out of time is no error: the task simply finishes, with the token
    // unregistered.
    const qint64 start = AppClock::nowMs();
    // instance() is asked anew each round, since the delay may outlast this service and the flag
    // is set on whichever one is current.
    while (!instance().mTokenRegistered && AppClock::nowMs() - start < kPurchaseWaitMs)
        co_await AppClock::delay(kPurchasePollMs);
}

// The order matters: listeners are attached and the launch message is routed before the token is
// requested, so a slow token holds up neither incoming pushes nor the page the user opened.
QCoro::Task<> PushNotificationService::performInit() {
    if (!co_await LocalNotifications::instance().initialize())
        qCWarning(lcPush) << "no desktop notification service: push messages in front are not shown";
    co_await Messaging::instance().requestPermission();

    PushNotificationService &self = instance();
    // Guards against connecting twice, which would show and route each message twice.
    if (!self.mListenersAttached) {
        Messaging &messaging = Messaging::instance();
        // The lambdas capture nothing and are bound to this context, so resetting it ends them
        // without a dangling service pointer.
        QObject &context = pushSignalsContext();
        self.mForegroundConnection =
            QObject::connect(&messaging, &Messaging::messageReceived, &context, [](const PushMessage &message) {
                detachTask(lcPush(), QStringLiteral("push message in front"), onForegroundMessage(message));
            });
        self.mOpenedConnection =
            QObject::connect(&messaging, &Messaging::notificationOpened, &context, [](const PushMessage &message) {
                detachTask(lcPush(), QStringLiteral("opened push notification"), routeFromMessage(message));
            });
        self.mListenersAttached = true;
    }

    const std::optional<PushMessage> launch = co_await Messaging::instance().getInitialMessage();
    if (launch)
        co_await routeFromMessage(*launch);

    std::optional<QString> token;
    const QString tokenLabel = QStringLiteral("device token");
    try {
        // The wait is bounded: an empty result means the time ran out, an exception that the
        // request failed. Either way the token stays empty, and the registration below returns
        // without a request.
        token = co_await awaitWithin(Messaging::instance().getToken(), kTokenWaitMs, lcPush(), tokenLabel);
        if (!token)
            qCInfo(lcPush) << "no device token within" << kTokenWaitMs << "ms";
    } catch (...) {
        logCaughtFailure(lcPush(), QStringLiteral("device token"));
    }
    co_await registerTokenWithServer(token);

    PushNotificationService &after = instance();
    if (!after.mTokenRefreshSubscription) {
        after.mTokenRefreshSubscription = QObject::connect(
            &Messaging::instance(), &Messaging::tokenRefreshed, &pushSignalsContext(), [](const QString &refreshed) {
                detachTask(lcPush(), QStringLiteral("refreshed device token"), registerTokenWithServer(refreshed));
            });
    }
}

// Sends nothing for a missing or empty token, nor without an Authorization header, as the endpoint
// files the token under the signed-in user. In those cases the registered flag stays as it is.
QCoro::Task<> PushNotificationService::registerTokenWithServer(std::optional<QString> token) {
    if (!token || token->isEmpty())
        co_return;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(QStringLiteral("Authorization")))
        co_return;
    // "android" for every installation: the backend's contract knows no other platform value.
    const Json body = {{"token", json::fromQString(*token)}, {"platform", "android"}};
    const QString path = QStringLiteral("/api/v1/me/fcm-token");
    try {
        ApiClient client;
        const ApiResponse response = co_await client.postJson(path, body, headers);
        client.close();
        // Only a 2xx answer sets the flag that ends the purchase flow's polling: 204 does, 302 or
        // 401 is logged as refused. It is set on the current instance, because the service may
        // have been replaced during the request.
        if (response.statusCode >= 200 && response.statusCode <= 299)
            instance().mTokenRegistered = true;
        else
            qCWarning(lcPush) << "device token refused:" << response.statusCode;
    } catch (...) {
        logCaughtFailure(lcPush(), QStringLiteral("device token registration"));
    }
}

// Runs before each message shown in front, so a replaced notifications service is picked up by the
// next one. For a service already followed it returns early; a second connection would route one
// click twice.
void PushNotificationService::followNotificationActivations() {
    LocalNotifications &notifications = LocalNotifications::instance();
    QPointer<LocalNotifications> &followed = followedNotifications();
    if (followed == &notifications)
        return;
    followed = &notifications;
    QObject::connect(&notifications, &LocalNotifications::activated, &notifications, [](const QString &payload) {
        const std::optional<PushMessage> message = pushMessageFromPayload(payload);
        if (!message) {
            qCWarning(lcPush) << "invoked notification without a route";
            return;
        }
        detachTask(lcPush(), QStringLiteral("invoked notification"), routeFromMessage(*message));
    });
}

QCoro::Task<> PushNotificationService::showInFront(PushMessage message) { co_await onForegroundMessage(std::move(message)); }

QCoro::Task<> PushNotificationService::onForegroundMessage(PushMessage message) {
    // Connected before anything is shown, so that a click on this very notification is heard.
    followNotificationActivations();
    const QString type = pushDataValue(message, "type");
    // A message without a type belongs to no switch and is shown, but its payload is empty, so
    // invoking it leads nowhere.
    if (!type.isEmpty() && !co_await NotificationPrefs::instance().shouldShowType(type))
        co_return;
    const auto &part = message.notification;
    // The title comes from the notification part, then from the data, then from the default. An
    // empty title that is present counts as given and stops the search.
    const QString title = part && part->title ? *part->title
                                              : pushDataOptional(message, "title").value_or(QString::fromUtf8(kDefaultTitle));
    const QString body = part && part->body ? *part->body : pushDataValue(message, "body");
    // A data message without a body is dropped, whereas one with a notification part is shown even
    // when only its title is filled.
    if (body.isEmpty() && !part)
        co_return;
    co_await pushShowLocal(message, title, body, true);
}

QCoro::Task<> PushNotificationService::routeFromMessage(PushMessage message) {
    const QString type = pushDataValue(message, "type");
    if (type.isEmpty())
        co_return;
    // The switch is read again at this point, so turning it off after a notification was shown
    // also stops its click from navigating.
    if (!co_await NotificationPrefs::instance().shouldShowType(type))
        co_return;
    const QString suggest = pushDataValue(message, "suggestOpenSupport");
    PushRouteIntent intent;
    intent.type = type;
    intent.providerId = pushDataOptional(message, "providerId");
    intent.orderId = pushDataOptional(message, "orderId");
    intent.ticketId = pushDataOptional(message, "ticketId");
    // Compared exactly: "true" and "1" count as yes; "True", "yes" or a missing key as no.
    intent.suggestOpenSupport = suggest == QLatin1String("true") || suggest == QLatin1String("1");
    AppShellService::instance().applyPushRoute(std::move(intent));
}

// Has two separate try blocks, so that a failed Firebase start does not keep the message from
// being shown, and no failure of either part leaves the handler.
QCoro::Task<> firebaseMessagingBackgroundHandler(PushMessage message) {
    try {
        // Initialises only when no Firebase app exists yet, since the handler may run in a process
        // that has already started one.
        if (!FirebaseCore::hasApp()) {
            FirebaseOptions options = FirebaseBootstrap::firebaseOptions();
            co_await FirebaseCore::initializeApp(std::move(options));
        }
    } catch (...) {
        // Showing needs nothing of Firebase: go on.
        logCaughtFailure(lcPush(), QStringLiteral("Firebase in the background push handler"));
    }
    try {
        // The system shows a message with a notification part itself.
        if (message.notification)
            co_return;
        const QString body = pushDataValue(message, "body");
        if (body.isEmpty())
            co_return;
        // Done here because this path does not go through performInit. The result is not checked:
        // if there is no service, pushShowLocal notes that nothing was shown.
        co_await LocalNotifications::instance().initialize();
        const QString title =
            pushDataOptional(message, "title").value_or(QString::fromUtf8(PushNotificationService::kDefaultTitle));
        co_await pushShowLocal(message, title, body, false);
    } catch (...) {
        logCaughtFailure(lcPush(), QStringLiteral("background push message"));
    }
}
