#include "local_notifications/freedesktop_notifications.h"

#include <QtCore/QLoggingCategory>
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

QDBusMessage notificationsCall(const char *method) {
    return QDBusMessage::createMethodCall(QString::fromLatin1(kNotificationsService),
                                          QString::fromLatin1(kNotificationsPath),
                                          QString::fromLatin1(kNotificationsService), QString::fromLatin1(method));
}

// Waits for a pending call without blocking the event loop.
QCoro::Task<QDBusMessage> awaitNotificationsCall(QDBusPendingCall call) {
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(call);
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    co_return watcher->reply();
}

} // namespace

struct FreedesktopNotifications::State {
    QDBusConnection bus;
    QString appName;
    std::optional<QStringList> capabilities; // asked once, when first needed

    static QCoro::Task<std::optional<QStringList>> askCapabilities(std::shared_ptr<State> s) {
        // A copy: QCoro 0.8 moves from a non-const lvalue named in co_return, members included.
        if (s->capabilities)
            co_return std::optional<QStringList>(s->capabilities);
        if (!s->bus.isConnected())
            co_return std::nullopt;
        // Named: GCC 12 destroys a temporary inside a co_await expression twice.
        const QDBusMessage ask = notificationsCall("GetCapabilities");
        QDBusPendingCall pending = s->bus.asyncCall(ask, kCallTimeoutMs);
        const QDBusMessage reply = co_await awaitNotificationsCall(std::move(pending));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            qCWarning(lcLocalNotifications).noquote() << "no notification service:" << reply.errorMessage();
            co_return std::nullopt;
        }
        s->capabilities = reply.arguments().constFirst().toStringList();
        co_return std::optional<QStringList>(s->capabilities);
    }
};

FreedesktopNotifications::FreedesktopNotifications(QDBusConnection bus, QString appName)
    : mState(std::make_shared<State>(State{std::move(bus), std::move(appName), std::nullopt})) {}

QString FreedesktopNotifications::escapeBodyMarkup(const QString &text) {
    QString out;
    out.reserve(text.size());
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
    co_return (co_await State::askCapabilities(s)).has_value();
}

QCoro::Task<bool> FreedesktopNotifications::show(int id, QString title, QString body, QString payload) {
    Q_UNUSED(payload); // nothing here routes a click on the notification
    const std::shared_ptr<State> s = mState;
    if (!s->bus.isConnected()) {
        qCWarning(lcLocalNotifications) << "no session bus: notification" << id << "not shown";
        co_return false;
    }
    // A server that did not say whether it renders markup gets plain text escaped: most do.
    const std::optional<QStringList> caps = co_await State::askCapabilities(s);
    const bool markup = !caps || caps->contains(QStringLiteral("body-markup"));

    QDBusMessage call = notificationsCall("Notify");
    call << s->appName << uint(0) << QString() << title << (markup ? escapeBodyMarkup(body) : body) << QStringList()
         << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("thepelora")}} << int(-1);
    QDBusPendingCall pending = s->bus.asyncCall(call, kCallTimeoutMs);
    const QDBusMessage reply = co_await awaitNotificationsCall(std::move(pending));
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qCWarning(lcLocalNotifications).noquote()
            << QStringLiteral("notification %1 not shown: %2").arg(id).arg(reply.errorMessage());
        co_return false;
    }
    co_return true;
}
