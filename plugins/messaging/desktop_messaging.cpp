/*
 * Answers messaging requests at once, without waiting on anything.
 */
#include "messaging/desktop_messaging.h"

QCoro::Task<Messaging::Permission> DesktopMessaging::requestPermission() { co_return Permission::Authorized; }

QCoro::Task<std::optional<PushMessage>> DesktopMessaging::getInitialMessage() { co_return std::nullopt; }

QCoro::Task<QString> DesktopMessaging::getToken() {
    throw MessagingException(kNoTransport);
    // Never reached, but it makes the body a coroutine, so the exception surfaces at co_await.
    co_return QString();
}

void DesktopMessaging::setBackgroundHandler(BackgroundHandler handler) { mBackgroundHandler = std::move(handler); }

#include "moc_desktop_messaging.cpp"
