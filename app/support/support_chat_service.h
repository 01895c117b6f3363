#pragma once

#include "support/support_chat_message.h"
#include "support/support_ticket_summary.h"
#include "utils/errors.h"
#include "utils/json_reader.h"
#include "utils/polled_stream.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

// A support call refused with a sentence meant for the user (its text has no prefix).
class SupportChatException : public AppException {
public:
    using AppException::AppException;
};

// A send whose answer was lost and whose arrival could not be looked up: it may have reached the
// server, so it is not told as refused.
class SupportSendUnconfirmed : public AppException {
public:
    using AppException::AppException;
};

// One provider the user ordered from.
struct SupportOrderProvider {
    std::optional<QString> lastOrderAt; // ISO-8601 text of the latest order
    QString providerId;                 // never empty

    bool operator==(const SupportOrderProvider &) const = default;
};

using SupportOrderProviderList = QList<SupportOrderProvider>;

// What a new ticket may carry besides its provider and source.
struct SupportTicketRequest {
    std::optional<QString> tariffId;
    std::optional<QString> orderId;
    std::optional<QString> templateId;
    Json context = Json::object(); // sent only when it is a non-empty object
};

// The client of the backend's support endpoints under "/api/v1/me/support/", holding the active
// conversation (provider, ticket, last known ticket status) and the per-conversation message
// caches. Process-wide; the reset registry replaces the instance after every test.
//
// Conversations are tagged with a generation that setConversation bumps. A reply that arrives
// after the conversation was switched (a prime, a stream's fetch, a send) binds nothing to the
// new one, and a stream opened for the old conversation stops asking the backend.
class SupportChatService {
public:
    static SupportChatService &instance();

    // Texts of the failures the screens show.
    static constexpr const char *kNoProvider = "Не выбран провайдер для обращения.";
    static constexpr const char *kNoSession = "Нет сессии Firebase (Bearer).";
    static constexpr const char *kSendUnconfirmed =
        "Ответ сервера не пришёл: сообщение могло дойти. Если оно не появится в переписке, отправьте его ещё раз.";
    // How far the server's clock may lag ours when a lost answer is looked up.
    static constexpr std::chrono::milliseconds kSentLookupSkew{10 * 60'000};

    // The active conversation.
    const std::optional<QString> &ticketId() const { return mTicketId; }
    const std::optional<QString> &providerId() const { return mProviderId; }
    // The last status the server reported (trimmed, letter case as sent), or "closed" after a close.
    const std::optional<QString> &ticketStatus() const { return mTicketStatus; }
    // Bumped by every setConversation.
    quint64 conversationGeneration() const { return mGeneration; }

    // uid + "_" + providerId + "_" + ticketId, missing parts empty; computed afresh each time.
    QString sessionKey() const;

    // Sends a message with an optional picture (uploaded through the backend, else to Cloud
    // Storage under "support_chats/<uid>/<ms>.<png|jpg>"). Nothing is sent for an empty text
    // without a picture. Throws SupportChatException: kNoProvider; photoNotUploadedText when a
    // picture was given and no upload succeeded (with or without text: a chosen picture is never
    // dropped silently); kNoSession; the index text or "Сервер отклонил сообщение (код N)[: …]."
    // for a refusal. ApiNetworkException passes through. Any 2xx means the server took the
    // message: a "ticketId" in a readable reply is bound (same conversation only), then the
    // conversation's cache is dropped and its streams poked. An answer lost after the request may
    // have reached the server (a time-out, a dropped connection) or a 2xx that is not the
    // backend's is looked up in the conversation before it counts as a failure: found, the send
    // went; the lookup failing too, SupportSendUnconfirmed.
    QCoro::Task<> sendUserMessage(QString uid, std::optional<QByteArray> imageBytes, QString providerId, QString text);

    // The user's tickets in the server's order; rows without a ticket id are dropped. Empty
    // without a session or for a status outside 2xx; network failures and a body that is not a
    // JSON object (or null) throw.
    QCoro::Task<SupportTicketSummaryList> listSupportTickets();

    // Creates a ticket: {"providerId", "source"?, "tariffId"?, "orderId"?, "templateId"? (each
    // trimmed, only when not empty), "context"? (only when a non-empty object)}. The new id, or
    // none (empty provider, no session, a refusal, a reply without an id). A network failure or a
    // 2xx body that is not a JSON object throws. The active conversation is left alone.
    QCoro::Task<std::optional<QString>> createSupportTicket(QString providerId, std::optional<QString> source = std::nullopt,
                                                            SupportTicketRequest request = {});

    // Closes a ticket; an empty id does nothing. Throws SupportChatException (kNoSession, the
    // body's error message or "Не удалось закрыть тикет (N)."). On success the active status
    // becomes "closed" only when the closed ticket is still the active one.
    QCoro::Task<> closeSupportTicket(QString ticketId);

    // Hands a ticket over to the platform team: true exactly for a 2xx reply; false for an empty
    // id or without a session. Network failures throw.
    QCoro::Task<bool> escalateTicket(QString ticketId);

    // Marks a ticket's messages as read; the status is ignored. Network failures throw.
    QCoro::Task<> markTicketRead(QString ticketId);

    // Chooses the active conversation (blank parts become none) and forgets its status; when the
    // session key changes, the caches of both keys are dropped.
    void setConversation(std::optional<QString> providerId, std::optional<QString> ticketId);

    // Binds the provider and asks the backend for the conversation's ticket id and status.
    // Without a session nothing is asked. Statuses outside 2xx are ignored; network failures and
    // bodies that are not objects throw. A reply arriving after setConversation binds nothing.
    QCoro::Task<> primeTicket(QString providerId);

    // Asks for a provider's ticket status ("meta": "1") for the ticket listener only; the active
    // conversation is left alone. Network failures throw.
    QCoro::Task<> prefetchHubTicketStatus(QString providerId);

    // The providers the user ordered from: the backend's list, else the user's order documents in
    // Cloud Firestore (paid, provisioning or active, newest first, one entry per provider); empty
    // without a signed-in user. Never throws.
    QCoro::Task<SupportOrderProviderList> loadOrderProviders();

    // The messages of a provider's conversation, oldest first: fetched when the listener
    // subscribes (from the event loop), then every AppConfig::supportPollInterval and at once on
    // a poke of the key it started with. A blank provider delivers one empty list and nothing
    // more. Binds the provider as the active one. Failures deliver the cached list (or an empty
    // one); the stream never ends on its own. Once the conversation was switched, the stream
    // delivers what it last delivered without asking the backend.
    std::unique_ptr<SupportMessagesSubscription> messagesStream(const QString &providerId);

    // Drops the key's cached messages and pokes the streams that started with the key.
    void resetAndPoke(const QString &sessionKey);

    // The cached messages of a key; none when nothing is stored.
    std::optional<SupportChatMessageList> cachedMessages(const QString &sessionKey) const;

    // The reply of the messages endpoint applied to the active conversation when bind is true
    // and generation is still the active one: a non-empty text "ticketId" (as sent) becomes the
    // ticket, a non-empty trimmed "ticketStatus" the status. A non-empty status also reaches the
    // ticket listener, bound or not. A "ticketId" of another JSON type throws JsonFormatException.
    void ingestMessagesEnvelope(const QString &providerId, const Json &envelope, bool bind, quint64 generation);

    SupportChatService(const SupportChatService &) = delete;
    SupportChatService &operator=(const SupportChatService &) = delete;
    ~SupportChatService();

private:
    SupportChatService();
    friend struct SupportChatServiceAccess;

    // Whether the conversation now holds a message of the user with this text and picture that is
    // not among knownBefore and not older than the send (less the clock margin). Throws when the
    // conversation cannot be read.
    static QCoro::Task<bool> sentMessageArrived(QString providerId, std::optional<QString> ticketId, QString text,
                                                std::optional<QString> imageUrl, SupportChatMessageList knownBefore,
                                                qint64 sentAtMs);
    // One fetch and merge for a stream; what to deliver.
    static QCoro::Task<SupportChatMessageList> fetchAndMerge(QString providerId, quint64 generation,
                                                             std::shared_ptr<SupportChatMessageList> lastDelivered);

    std::optional<QString> mTicketId;
    std::optional<QString> mProviderId;
    std::optional<QString> mTicketStatus;
    quint64 mGeneration = 0;
    // Session key to the message list last stored for it; never cleared as a whole.
    QHash<QString, SupportChatMessageList> mMergedByKey;
    // Session key to the poke signal its streams listen to; entries are never removed.
    PokeSignals mPokeByKey;
};
