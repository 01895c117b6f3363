/*
 * Sends one composer message to its provider's ticket, or to the report thread when it names none,
 * and turns a std::exception into a result the caller can show. The message sits in the in-flight
 * list while the request waits, then disappears or moves to the failed list under the same id.
 * That id, returned in Sent, is what takeBack needs to fetch it once.
 */
#include "support/support_chat_sending.h"

#include "net/user_failure_text.h"
#include "support/reports_service.h"
#include "support/support_chat_service.h"
#include "support/support_log.h"
#include "utils/errors.h"

#include <QtCore/QPointer>

#include <algorithm>

QCoro::Task<SupportChatSending::Sent> SupportChatSending::send(QString uid, Outgoing message) {
    // Counting starts at 1, so the 0 a default Sent holds belongs to no message.
    const quint64 id = ++mNextId;
    mInFlight.append({id, message});
    // This object may be destroyed while the send waits; members are touched again only after this
    // pointer was checked.
    QPointer<SupportChatSending> self(this);
    std::optional<QString> failure;
    bool unconfirmed = false;
    try {
        if (message.providerId)
            co_await SupportChatService::instance().sendUserMessage(uid, message.photo, *message.providerId,
                                                                    message.text);
        else
            co_await ReportsService::instance().sendMessage(uid, message.photo, message.text);
    } catch (const SupportSendUnconfirmed &e) {
        qCWarning(lcSupport).noquote() << "support send unconfirmed:" << describeException(e);
        failure = e.message();
        unconfirmed = true;
    } catch (const std::exception &e) {
        qCWarning(lcSupport).noquote() << "support send failed:" << describeException(e);
        failure = userFailureText(e, QStringLiteral("Попробуйте ещё раз."));
    }
    if (!self)
        co_return Sent{id, failure, unconfirmed};
    // Matched by id, not position: sends that overlap can finish in another order.
    mInFlight.removeIf([id](const Held &held) { return held.id == id; });
    if (failure && !mDisposed)
        mFailed.append({id, std::move(message)});
    co_return Sent{id, failure, unconfirmed};
}

QList<SupportChatSending::Outgoing> SupportChatSending::sending() const {
    QList<Outgoing> messages;
    for (const Held &held : mInFlight)
        messages << held.message;
    return messages;
}

QList<SupportChatSending::Outgoing> SupportChatSending::failed() const {
    QList<Outgoing> messages;
    for (const Held &held : mFailed)
        messages << held.message;
    return messages;
}

std::optional<SupportChatSending::Outgoing> SupportChatSending::takeBack(quint64 id, quint64 conversation,
                                                                         bool composerBlank) {
    const auto it = std::find_if(mFailed.begin(), mFailed.end(), [id](const Held &held) { return held.id == id; });
    if (it == mFailed.end())
        return std::nullopt;
    // The message leaves the list before the checks, so a mismatch drops it for good.
    Outgoing message = std::move(it->message);
    mFailed.erase(it);
    if (message.conversation != conversation || !composerBlank)
        return std::nullopt;
    return message;
}

void SupportChatSending::dispose() {
    mDisposed = true;
    mFailed.clear();
}

#include "moc_support_chat_sending.cpp"
