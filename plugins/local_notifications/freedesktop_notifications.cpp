/*
 * Shows desktop notifications through the D-Bus notification service and reports a click on one as
 * activated() with its payload. show() learns the server's capabilities, sends Notify and files
 * the payload under the id the server answers with; the two D-Bus slots then look that id up on a
 * click and forget it on closing. A click can overtake Notify's answer, so unknown ids are parked
 * for show() to claim.
 */
#include "local_notifications/freedesktop_notifications.h"

#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtDBus/QDBusPendingReply>
#include <QtDBus/QDBusVariant>

#include <qcoro/qcorosignal.h>

#include <memory>

Q_LOGGING_CATEGORY(lcLocalNotifications, "notifications")

namespace {

const char *const kNotificationsService = "org.freedesktop.Notifications";
const char *const kNotificationsPath = "/org/freedesktop/Notifications";

// The service name is passed twice because the interface bears the same name.
QDBusMessage notificationsCall(const char *method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(kNotificationsService),
                                          QString::fromLatin1(kNotificationsPath),
                                          QString::fromLatin1(kNotificationsService), QString::fromLatin1(method));
}

// Waits for a pending call without blocking the event loop.
QCoro::Task<QDBusMessage> awaitNotificationsCall(QDBusPendingCall call) {
    // Owned by the coroutine frame, so the watcher is still alive when finished resumes the
    // coroutine and the reply is read.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

} // namespace

// Shared rather than owned by the object alone: each coroutine keeps its own pointer, because the
// object may be destroyed while a call is pending. After a co_await, use this state and not the
// object's members.
struct FreedesktopNotifications::State {
    QDBusConnection bus;
    QString appName;
    std::optional<QStringList> capabilities; // asked once, when first needed
    QHash<QString, uint> serverIdByKey;      // the server's id last shown under a replace key
    QHash<uint, QString> payloadByServerId;  // shown and not closed yet
    // Clicks the server reported before Notify's answer reached us (a fast server or a keyboard
    // shortcut): taken once the answer names the id. Another client's ids never become ours.
    QList<uint> earlyInvocations;
    bool missingLogged = false;              // "no notification service" is said once
    bool notifyFailing = false;

    // Only a successful answer is cached, even an empty list; after a failure the next caller asks
    // again. Calls that overlap before the first answer each send their own request.
    static QCoro::Task<std::optional<QStringList>> askCapabilities(std::shared_ptr<State> s) {
        // A copy: QCoro 0.8 moves from a non-const lvalue named in co_return, members included.
        if (s->capabilities)
            co_return std::optional<QStringList>(s->capabilities);
        if (!s->bus.isConnected())
            co_return std::nullopt;
        const QDBusMessage ask = notificationsCall("GetCapabilities");
        QDBusPendingCall pending = s->bus.asyncCall(ask, kCallTimeoutMs);
        const QDBusMessage reply = co_await awaitNotificationsCall(std::move(pending));
        // An error or a time-out arrives as another message type; the check for arguments protects
        // constFirst() below.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            if (!s->missingLogged)
                qCWarning(lcLocalNotifications).noquote() << "no notification service:" << reply.errorMessage();
            s->missingLogged = true;
            co_return std::nullopt;
        }
        s->capabilities = reply.arguments().constFirst().toStringList();
        co_return std::optional<QStringList>(s->capabilities);
    }
};

// The initialiser follows the order of State's fields, so a field added there needs its place here
// too.
FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName)
    : mState(std::make_shared<State>(State{std::move(bus), std::move(appName), std::nullopt, {}, {}, {}, false, false})) {
    if (!mState->bus.isConnected())
        return;
    const QString service = QString::fromLatin1(kNotificationsService);
    const QString path = QString::fromLatin1(kNotificationsPath);
    // SLOT() is matched by text at run time: changing a slot's name or parameters still compiles,
    // but the signal no longer arrives.
    mState->bus.connect(service, path, service, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
    mState->bus.connect(service, path, service, QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint)));
}

FreedesktopNotifications::~FreedesktopNotifications() {
    if (!mState->bus.isConnected())
        return;
    const QString service = QString::fromLatin1(kNotificationsService);
    const QString path = QString::fromLatin1(kNotificationsPath);
    // Takes the same arguments as the connect() call, which is how the subscription is found.
    mState->bus.disconnect(service, path, service, QStringLiteral("ActionInvoked"), this,
                           SLOT(onActionInvoked(uint, QString)));
    mState->bus.disconnect(service, path, service, QStringLiteral("NotificationClosed"), this,
                           SLOT(onNotificationClosed(uint, uint)));
}

void FreedesktopNotifications::onActionInvoked(uint serverId, const QString &actionKey) {
    // The signal goes to every client of the server: only our own notifications count.
    if (actionKey != QLatin1String(kDefaultAction))
        return;
    const auto it = mState->payloadByServerId.constFind(serverId);
    if (it == mState->payloadByServerId.constEnd()) {
        mState->earlyInvocations.append(serverId);
        // Clicks on other programs' notifications land here too, so only the newest 16 ids are
        // kept; a 17th pushes out the oldest.
        while (mState->earlyInvocations.size() > 16)
            mState->earlyInvocations.removeFirst();
        return;
    }
    // Copied first, as a receiver of activated() may change the hash and leave the iterator
    // dangling. The entry itself stays until the server reports the closing.
    const QString payload = *it;
    Q_EMIT activated(payload);
}

void FreedesktopNotifications::onNotificationClosed(uint serverId, uint reason) {
    Q_UNUSED(reason);
    mState->payloadByServerId.remove(serverId);
    // Keys are searched by value, since the signal carries only the id. Once its key is gone, the
    // next show() under it asks for a new notification. Parked early clicks are left alone, so a
    // click followed by a quick closing still counts.
    for (auto it = mState->serverIdByKey.begin(); it != mState->serverIdByKey.end();) {
        if (it.value() == serverId)
            it = mState->serverIdByKey.erase(it);
        else
            ++it;
    }
}

QString FreedesktopNotifications::escapeBodyMarkup(const QString &text) {
    QString out;
    out.reserve(text.size());
    // A single pass over the source, so the ampersand of an inserted entity is not escaped again:
    // the 5 characters of "a & b" become 9.
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            out += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            out += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

QCoro::Task<bool> FreedesktopNotifications::initialize() {
    const std::shared_ptr<State> s = mState;
    if (!s->bus.isConnected()) {
        qCWarning(lcLocalNotifications) << "no session bus: notifications cannot be shown";
        co_return false;
    }
    // True means that the service answered, not that it listed any capability.
    co_return (co_await State::askCapabilities(s)).has_value();
}

QCoro::Task<bool> FreedesktopNotifications::show(LocalNotification notification) {
    const std::shared_ptr<State> s = mState;
    // Guards the emit at the end: the object may be gone by the time the answer arrives.
    const QPointer<FreedesktopNotifications> self(this);
    const int id = notification.id;
    if (!s->bus.isConnected()) {
        qCWarning(lcLocalNotifications) << "no session bus: notification" << id << "not shown";
        co_return false;
    }
    // A server that did not say whether it renders markup gets plain text escaped: most do.
    const std::optional<QStringList> caps = co_await State::askCapabilities(s);
    const bool markup = !caps || caps->contains(QStringLiteral("body-markup"));

    const QString &key = notification.replaceKey;
    // Zero asks for a new notification. If the key "chat" was last shown as id 7, 7 is sent and
    // the server updates that one in place. Read after the co_await above, so an id stored
    // meanwhile is used.
    const uint replaces = key.isEmpty() ? 0u : s->serverIdByKey.value(key, 0u);
    // Actions are pairs of key and label. Without a payload none is offered, as a click would have
    // nothing to report.
    QStringList actions;
    if (!notification.payload.isEmpty())
        actions << QString::fromLatin1(kDefaultAction) << QString::fromUtf8(kDefaultActionLabel);
    const QString body = markup ? escapeBodyMarkup(notification.body) : notification.body;
    QDBusMessage call = notificationsCall("Notify");
    // D-Bus types follow the C++ types, so both order and types must match Notify's signature: the
    // replaced id unsigned, the time-out signed. The -1 leaves the expiry to the server.
    call << s->appName << replaces << QString::fromLatin1(kAppIcon) << notification.title << body << actions
         << QVariantMap{{QStringLiteral("desktop-entry"), QString::fromLatin1(kDesktopEntry)}} << int(-1);
    QDBusPendingCall pending = s->bus.asyncCall(call, kCallTimeoutMs);
    const QDBusMessage reply = co_await awaitNotificationsCall(std::move(pending));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        // Once per failing streak: a desktop without the service would fill the log.
        if (!s->notifyFailing)
            qCWarning(lcLocalNotifications).noquote()
                << QStringLiteral("notification %1 not shown: %2").arg(id).arg(reply.errorMessage());
        s->notifyFailing = true;
        co_return false;
    }
    s->notifyFailing = false;
    // An answer without an id gives 0, which skips the bookkeeping but still counts as shown.
    const uint serverId = reply.arguments().isEmpty() ? 0u : reply.arguments().constFirst().toUInt();
    if (serverId != 0) {
        // The server may answer with a fresh id: asked to replace 7 and answering 9, it makes the
        // payload of 7 obsolete, and the key moves to 9.
        if (replaces != 0 && replaces != serverId)
            s->payloadByServerId.remove(replaces);
        if (!key.isEmpty())
            s->serverIdByKey.insert(key, serverId);
        // A replacement may reuse the id with no payload; the old one must go, or a click would
        // report it.
        if (notification.payload.isEmpty())
            s->payloadByServerId.remove(serverId);
        else
            s->payloadByServerId.insert(serverId, notification.payload);
        // removeAll() comes first, so the parked id is cleared even when nothing is emitted, and
        // several early clicks on one id are reported once.
        if (s->earlyInvocations.removeAll(serverId) > 0 && self && !notification.payload.isEmpty())
            Q_EMIT self->activated(notification.payload);
    }
    co_return true;
}

#include "moc_freedesktop_notifications.cpp"
