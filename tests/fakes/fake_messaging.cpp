/*
 * Plays a push messaging service from preset fields, noting most calls by name in one shared list
 * so that their order can be checked. Tokens and permissions are answered from the fields or
 * refused with an exception, and background messages go to the handler registered beforehand.
 */
#include "fakes/fake_messaging.h"

QCoro::Task<Messaging::Permission> FakeMessaging::requestPermission() {
    calls << QStringLiteral("permission");
    if (!failPermission.isEmpty())
        throw MessagingException(failPermission.toStdString());
    co_return permission;
}

QCoro::Task<std::optional<PushMessage>> FakeMessaging::getInitialMessage() {
    calls << QStringLiteral("initial");
    // The message is handed out once: a second call finds the field emptied and gives none.
    co_return std::exchange(initialMessage, std::nullopt);
}

QCoro::Task<QString> FakeMessaging::getToken() {
    calls << QStringLiteral("token");
    if (beforeToken)
        co_await beforeToken();
    if (!token)
        throw MessagingException("no device token (test)");
    co_return QString(*token); // a copy: QCoro 0.8 moves from lvalues named in co_return
}

void FakeMessaging::setBackgroundHandler(BackgroundHandler handler) {
    calls << QStringLiteral("background-handler");
    mBackground = std::move(handler);
}

void FakeMessaging::injectTokenRefresh(const QString &newToken) {
    // Stored before the signal, so a slot that calls getToken() already gets the new token.
    token = newToken;
    Q_EMIT tokenRefreshed(newToken);
}

QCoro::Task<> FakeMessaging::deliverInBackground(PushMessage message) {
    if (mBackground)
        co_await mBackground(std::move(message));
}

#include "moc_fake_messaging.cpp"
