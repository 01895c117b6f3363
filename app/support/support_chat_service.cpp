/*
 * Talks to the backend's support endpoints and keeps the merged messages, ticket id and ticket
 * status of the conversation the user has open. Messages come through a polled stream:
 * messagesStream starts it, fetchAndMerge asks for what is newer than the cache, another thread
 * parses and merges, and the result goes to the cache and then to the listener. A send does not
 * add to the cached list; it drops that list and pokes the poll of its key. setConversation raises
 * a generation counter, by which late replies of an earlier conversation are told apart. After a
 * wait, coroutines look the service up again instead of using this.
 */
#include "support/support_chat_service.h"

#include "config/app_config.h"
#include "firestore/firestore.h"
#include "identity/identity_auth.h"
#include "net/api_client.h"
#include "net/chat_image_upload.h"
#include "net/failure_cause.h"
#include "support/support_user_tickets_listener.h"
#include "reset_registry.h"
#include "identity/firebase_bootstrap.h"
#include "support/support_log.h"
#include "support/support_message_notifier.h"
#include "utils/detach.h"
#include "utils/off_thread.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <algorithm>
#include <map>

Q_LOGGING_CATEGORY(lcSupport, "support")

namespace {

const QString kSupportAuthorization = QStringLiteral("Authorization");
const QString kSupportMessagesPath = QStringLiteral("/api/v1/me/support/messages");
const QString kSupportUploadPath = QStringLiteral("/api/v1/me/support/upload-image");
const QString kSupportTicketsPath = QStringLiteral("/api/v1/me/support/tickets");
const QString kSupportOrderProvidersPath = QStringLiteral("/api/v1/me/support/order-providers");
// Counts documents of every order status, because the paid ones are picked out only after the
// query has answered.
constexpr int kSupportOrderDocumentsLimit = 80;

// The registered reset empties the slot and the next instance() call builds a fresh service. A
// reference taken before a reset dangles after it, so none may be kept across a wait.
std::unique_ptr<SupportChatService> &supportChatServiceSlot() {
    static std::unique_ptr<SupportChatService> slot;
    PELORA_REGISTER_RESET("SupportChatService", [] { slot.reset(); });
    return slot;
}

bool supportIs2xx(int status) { return status >= 200 && status <= 299; }

// A missing header is how the callers learn that there is no session. Some of them throw then,
// others return an empty result, so each states its own answer to it.
bool supportHasBearer(const TextMap &headers) { return headers.contains(kSupportAuthorization); }

// "/api/v1/me/support/tickets/<id>/<action>", the id as one percent-encoded segment.
QString supportTicketActionPath(const QString &ticketId, const char *action) {
    // Encoding keeps an id with a slash inside its segment: "a/b" with "close" gives
    // "/api/v1/me/support/tickets/a%2Fb/close".
    return kSupportTicketsPath + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(ticketId)) +
           QLatin1Char('/') + QLatin1String(action);
}

// Missing parts become empty text but keep their underscore: user "u1" with provider "p1" and no
// ticket gives "u1_p1_". Once ticket "t1" is bound the key is "u1_p1_t1", so binding a ticket also
// moves the conversation to another cache entry.
QString supportKeyOf(const std::optional<QString> &uid, const std::optional<QString> &providerId,
                     const std::optional<QString> &ticketId) {
    return uid.value_or(QString()) + QLatin1Char('_') + providerId.value_or(QString()) + QLatin1Char('_') +
           ticketId.value_or(QString());
}

std::optional<QString> supportNonBlank(const std::optional<QString> &text) {
    if (!text)
        return std::nullopt;
    const QString trimmed = text->trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// "error"."message" of a body, trimmed; empty for anything else (a body that is not JSON too).
QString supportApiErrorMessage(const QString &body) {
    // Each step passes on a null pointer when its level is absent or of another type, so a body of
    // any shape ends in empty text and not in an exception.
    const std::optional<Json> decoded = json::tryParse(body);
    const Json *error = decoded ? json::find(*decoded, "error") : nullptr;
    const Json *message = error && error->is_object() ? json::find(*error, "message") : nullptr;
    return message && message->is_string() ? json::toQString(*message).trimmed() : QString();
}

// A non-empty text value of key, as sent; none otherwise.
std::optional<QString> supportTextValue(const Json &object, const char *key) {
    // Only truly empty text counts as none here. A value of spaces passes untrimmed, so a caller
    // that needs a usable id adds supportNonBlank, as createSupportTicket does.
    const Json *value = json::find(object, key);
    if (!value || !value->is_string())
        return std::nullopt;
    QString text = json::toQString(*value);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(std::move(text));
}

// Takes "id" out of a message object (text; missing or null: empty; another type throws) and
// builds the message from the rest.
SupportChatMessage supportMessageOf(Json object) {
    const QString id = json::string(object, "id");
    object.erase("id");
    return SupportChatMessage::fromJsonMap(object, id);
}

// What the parsing thread makes of a messages answer: the two keys of its envelope the
// conversation binds, and its messages merged into the cached ones, or what mapping them threw
// (raised only after the envelope was taken in, as when both ran on the UI thread).
struct SupportMessagesAnswer {
    Json envelope = Json::object();
    SupportChatMessageList merged;
    std::exception_ptr mappingError;
};

// The cached messages, then the fresh ones with an id not among them, oldest first.
SupportChatMessageList mergeSupportMessages(const SupportChatMessageList &cached, const SupportChatMessageList &fresh) {
    SupportChatMessageList merged;
    if (cached.isEmpty()) {
        merged = fresh;
    } else {
        // The cached copy of an id wins. Cached a, b and fresh b, c give a, b, c with the old b,
        // so a message changed on the server shows its new form only after the cache entry was
        // dropped.
        merged = cached;
        QSet<QString> known;
        for (const SupportChatMessage &m : cached)
            known.insert(m.id);
        // New messages are not compared with each other: two of one id both stay.
        for (const SupportChatMessage &m : fresh) {
            if (!known.contains(m.id))
                merged << m;
        }
    }
    sortSupportMessagesOldestFirst(merged);
    return merged;
}

// Parsing thread. Throws when the body is no JSON object.
SupportMessagesAnswer readSupportMessagesAnswer(const QString &body, const SupportChatMessageList &cached) {
    const std::optional<Json> decoded = json::tryParse(body);
    if (!decoded || !decoded->is_object())
        throw UnreadableAnswerError(QStringLiteral("support messages answer is no JSON object"));
    SupportMessagesAnswer answer;
    // Only these two values travel back to the service, not the whole decoded body. A key absent
    // from the body stays absent in the envelope, and ingestMessagesEnvelope then leaves the
    // matching field as it was.
    for (const char *key : {"ticketId", "ticketStatus"}) {
        if (const Json *value = json::find(*decoded, key))
            answer.envelope[key] = *value;
    }
    // Failures of single messages are caught here and carried along, so that they cannot cost the
    // caller the ticket id and status already read above.
    try {
        SupportChatMessageList fresh;
        if (const Json *list = json::array(*decoded, "messages")) {
            for (const Json &element : *list) {
                if (element.is_object())
                    fresh << supportMessageOf(element);
            }
        }
        answer.merged = mergeSupportMessages(cached, fresh);
    } catch (...) {
        answer.mappingError = std::current_exception();
    }
    return answer;
}

// The newest createdAt among the messages, in UTC, as the "after" of an incremental poll.
QString supportAfterOf(const SupportChatMessageList &messages) {
    // The list must not be empty: max_element would return end() and the dereference below would
    // be undefined. fetchAndMerge therefore calls this only with cached messages at hand.
    const auto newest = std::max_element(messages.begin(), messages.end(),
                                         [](const SupportChatMessage &a, const SupportChatMessage &b) {
                                             return IsoInstant::earlier(a.createdAt, b.createdAt);
                                         });
    return newest->createdAt.toUtcIsoString();
}

// Milliseconds of a document's "updatedAt", else "createdAt", else 0.
qint64 supportOrderDocumentMillis(const FirestoreDocument &doc) {
    // A field of another type counts as missing. A document with neither time gets 0 and so sorts
    // behind the dated ones in the newest-first order.
    const FirestoreValue updated = doc.field(QStringLiteral("updatedAt"));
    if (updated.isTimestamp())
        return updated.toTimestamp().toMillis();
    const FirestoreValue created = doc.field(QStringLiteral("createdAt"));
    if (created.isTimestamp())
        return created.toTimestamp().toMillis();
    return 0;
}

QCoro::Task<QList<FirestoreDocument>> supportRunOrderQuery(FirestoreQuery query) {
    // The token is asked for on each run, so a second attempt does not reuse the first one's. The
    // query comes by value, which lets the caller change its own copy and run it again.
    const std::optional<QString> token = co_await IdentityAuth::getIdToken();
    const QString idToken = token.value_or(QString());
    co_return co_await Firestore::instance().runQuery(std::move(query), idToken);
}

// The providers of the user's paid order documents in "users/<uid>/proposal_requests", newest
// first, one entry per provider; empty on any failure.
QCoro::Task<SupportOrderProviderList> supportProvidersFromOrderDocuments(QString uid) {
    FirestoreQuery query;
    query.parentPath = QStringLiteral("users/") + uid;
    query.collectionId = QStringLiteral("proposal_requests");
    // Firestore leaves documents without the ordering field out of an ordered result. The
    // unordered second attempt can return them, which is one reason the time falls back to
    // "createdAt".
    query.orderBy.push_back({QStringLiteral("updatedAt"), true});
    query.limit = kSupportOrderDocumentsLimit;
    QList<FirestoreDocument> documents;
    // C++ allows no co_await inside a catch handler, so the handler only sets this flag and the
    // second query runs after it.
    bool unordered = false;
    try {
        documents = co_await supportRunOrderQuery(query);
    } catch (const FirestoreException &e) {
        if (e.code() != QLatin1String("failed-precondition")) {
            qCWarning(lcSupport).noquote() << "order documents unavailable:" << e.what();
            co_return SupportOrderProviderList();
        }
        // No index for the ordering: the same query unordered.
        unordered = true;
    } catch (...) {
        logCaughtFailure(lcSupport(), QStringLiteral("order documents"));
        co_return SupportOrderProviderList();
    }
    if (unordered) {
        query.orderBy.clear();
        try {
            documents = co_await supportRunOrderQuery(query);
        } catch (...) {
            logCaughtFailure(lcSupport(), QStringLiteral("order documents without ordering"));
            co_return SupportOrderProviderList();
        }
    }

    // Sorted here as well because the unordered query gives no order by time. The sort is stable,
    // so documents of equal time keep the order they arrived in.
    std::stable_sort(documents.begin(), documents.end(), [](const FirestoreDocument &a, const FirestoreDocument &b) {
        return supportOrderDocumentMillis(a) > supportOrderDocumentMillis(b);
    });
    static const QSet<QString> paidStatuses = {QStringLiteral("paid"), QStringLiteral("provisioning"),
                                               QStringLiteral("active")};
    QStringList order; // providers by first appearance
    std::map<QString, std::pair<qint64, SupportOrderProvider>> best;
    // With the newest document first, a provider's first paid document fixes both its place and
    // its entry. Paid orders p1 at 300, p2 at 200 and p1 at 100 give p1, p2, and p1 carries the
    // time 300.
    for (const FirestoreDocument &doc : documents) {
        if (!paidStatuses.contains(doc.field(QStringLiteral("orderStatus")).toString()))
            continue;
        const QString providerId = doc.field(QStringLiteral("providerId")).toString().trimmed();
        if (providerId.isEmpty())
            continue;
        const qint64 millis = supportOrderDocumentMillis(doc);
        const FirestoreValue updated = doc.field(QStringLiteral("updatedAt"));
        SupportOrderProvider entry;
        entry.providerId = providerId;
        // Filled from "updatedAt" alone. An order dated only by "createdAt" is still listed and
        // sorted by that time, but its lastOrderAt stays unset.
        if (updated.isTimestamp())
            entry.lastOrderAt = QDateTime::fromMSecsSinceEpoch(updated.toTimestamp().toMillis(), Qt::UTC).toString(Qt::ISODateWithMs);
        const auto found = best.find(providerId);
        if (found == best.end()) {
            order << providerId;
            best.emplace(providerId, std::pair(millis, entry));
        } else if (millis > found->second.first) {
            found->second = std::pair(millis, entry);
        }
    }
    SupportOrderProviderList providers;
    for (const QString &id : order)
        providers << best.at(id).second;
    co_return providers;
}

} // namespace

// Reaches the service's private state from the file's coroutines, which must not hold `this`
// across a wait (the reset registry may replace the instance meanwhile).
struct SupportChatServiceAccess {
    static SupportChatService &self() { return SupportChatService::instance(); }
    static QHash<QString, SupportChatMessageList> &merged() { return self().mMergedByKey; }
    static std::optional<QString> &ticketId() { return self().mTicketId; }
    static quint64 generation() { return self().mGeneration; }
    // Returns a copy, and a missing key gives an empty list without adding an entry. The copy may
    // be held across a wait, unlike the references merged() and ticketId() hand out.
    static SupportChatMessageList cachedOrEmpty(const QString &key) { return merged().value(key); }
};

SupportChatService &SupportChatService::instance() {
    auto &slot = supportChatServiceSlot();
    if (!slot)
        slot.reset(new SupportChatService());
    return *slot;
}

SupportChatService::SupportChatService() = default;
SupportChatService::~SupportChatService() = default;

QString SupportChatService::sessionKey() const { return supportKeyOf(FirebaseBootstrap::activeUid(), mProviderId, mTicketId); }

// None means that nothing is cached under the key. An empty list is different: a fetch succeeded
// and the conversation had no messages.
std::optional<SupportChatMessageList> SupportChatService::cachedMessages(const QString &sessionKey) const {
    const auto it = mMergedByKey.constFind(sessionKey);
    if (it == mMergedByKey.constEnd())
        return std::nullopt;
    return *it;
}

// The entry is removed before the poke so that the poll it wakes finds no cache, sends no "after"
// and loads the conversation from its start.
void SupportChatService::resetAndPoke(const QString &sessionKey) {
    mMergedByKey.remove(sessionKey);
    mPokeByKey.pokeIfPresent(sessionKey);
}

void SupportChatService::setConversation(std::optional<QString> providerId, std::optional<QString> ticketId) {
    // The old key has to be taken before the members change, since sessionKey() is computed from
    // them on each call.
    const QString before = sessionKey();
    mProviderId = supportNonBlank(providerId);
    mTicketId = supportNonBlank(ticketId);
    // The old status belongs to the old ticket. It stays unknown until an envelope of the new
    // conversation brings one.
    mTicketStatus.reset();
    // Every reply still under way for the previous conversation binds nothing from now on.
    ++mGeneration;
    const QString after = sessionKey();
    // Choosing the same conversation again keeps its cached messages, yet the generation has still
    // gone up, so streams started earlier fetch nothing more. On a real change the target's entry
    // goes too, and its first fetch is a full one.
    if (after != before) {
        mMergedByKey.remove(before);
        mMergedByKey.remove(after);
    }
}

// Takes the ticket id and status out of a messages answer. The service's own fields change only
// when the caller asks to bind and the generation is still the one the request began with. The
// status reaches the tickets listener in either case, because it is reported under the provider
// the request named and not under the open conversation.
void SupportChatService::ingestMessagesEnvelope(const QString &providerId, const Json &envelope, bool bind,
                                                quint64 generation) {
    const bool binding = bind && generation == mGeneration;
    const Json *ticket = json::find(envelope, "ticketId");
    // Missing and null both mean that no ticket is named. Any other type throws before a field was
    // changed, so a malformed answer is not half applied.
    if (ticket && !ticket->is_null() && !ticket->is_string())
        throw JsonFormatException(QStringLiteral("\"ticketId\" of the messages answer is not text"));
    // Binding changes what sessionKey() returns, so a key computed before this call may no longer
    // be the conversation's current one.
    if (binding && ticket && ticket->is_string() && !json::toQString(*ticket).isEmpty())
        mTicketId = json::toQString(*ticket);
    const Json *statusValue = json::find(envelope, "ticketStatus");
    const QString status = statusValue && statusValue->is_string() ? json::toQString(*statusValue).trimmed() : QString();
    if (binding && !status.isEmpty())
        mTicketStatus = status;
    if (!status.isEmpty())
        SupportUserTicketsListener::instance().applyApiTicketStatus(providerId, status);
}

// Decides whether a message whose answer was lost reached the server, by fetching the conversation
// and looking for it. Returns false only after a readable answer without a match. A missing
// session, a refusal or an unreadable body throws, which sendUserMessage turns into "unconfirmed"
// and not into "not sent".
QCoro::Task<bool> SupportChatService::sentMessageArrived(QString providerId, std::optional<QString> ticketId, QString text,
                                                       std::optional<QString> imageUrl, SupportChatMessageList knownBefore,
                                                       qint64 sentAtMs) {
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        throw SupportChatException(QString::fromUtf8(kNoSession));
    TextMap query{{QStringLiteral("providerId"), providerId}};
    if (ticketId && !ticketId->isEmpty())
        query.set(QStringLiteral("ticketId"), *ticketId);
    ApiClient client;
    const ApiResponse response = co_await client.get(kSupportMessagesPath, headers, std::optional<TextMap>(query));
    client.close();
    if (!supportIs2xx(response.statusCode))
        throw ServerStatusError(response.statusCode, QStringLiteral("support messages: HTTP ") + QString::number(response.statusCode));
    // No cached messages are passed in, so the merged list is just what the server returned,
    // sorted.
    const SupportMessagesAnswer answer = readSupportMessagesAnswer(response.body, {});
    QSet<QString> known;
    for (const SupportChatMessage &m : knownBefore)
        known.insert(m.id);
    // Server and client clocks differ: a generous margin, as the ids already rule out older ones
    // of a conversation that was shown.
    const qint64 earliestMicros = (sentAtMs - kSentLookupSkew.count()) * 1000;
    for (const SupportChatMessage &m : answer.merged) {
        // Every condition must hold. The text is compared with the trimmed form that was posted,
        // and the picture address must match too, so a text-only send does not match a stored
        // message with the same words and a picture. On the time: a sentAtMs of 1,000,000 and a
        // margin of 60,000 give an earliest time of 940,000,000 microseconds.
        if (m.fromUser && m.text == text && m.imageUrl == imageUrl && !known.contains(m.id)
            && m.createdAt.microsSinceEpoch() >= earliestMicros)
            co_return true;
    }
    co_return false;
}

// Uploads the picture if there is one, posts the message, and returns normally only when the
// message is known to have arrived or there was nothing to send. A clear refusal throws at once.
// When the answer is lost or unreadable, sentMessageArrived settles it, and if that lookup fails
// too, SupportSendUnconfirmed goes out, which SupportChatSending::send reports as unconfirmed.
QCoro::Task<> SupportChatService::sendUserMessage(QString uid, std::optional<QByteArray> imageBytes, QString providerId,
                                                  QString text) {
    using Access = SupportChatServiceAccess;
    const QString provider = providerId.trimmed();
    if (provider.isEmpty())
        throw SupportChatException(QString::fromUtf8(kNoProvider));
    // The conversation the message belongs to, as it stands now.
    const quint64 generation = mGeneration;
    // Copies, because setConversation can change both members while the upload or the headers are
    // awaited. They still name the conversation whose cache has to be dropped at the end.
    const std::optional<QString> startProvider = mProviderId;
    const std::optional<QString> startTicket = mTicketId;

    // Empty picture bytes count as no picture. With a blank text as well, the call ends below
    // without a request.
    const bool withImage = imageBytes && !imageBytes->isEmpty();
    std::optional<QString> imageUrl;
    ChatImageUpload upload;
    if (withImage) {
        // The upload comes first because the posted body carries the picture's address and not its
        // bytes.
        upload = co_await uploadChatImage(
            lcSupport(), {kSupportUploadPath, QStringLiteral("support_chats"), uid, QStringLiteral("support picture upload")},
            *imageBytes);
        imageUrl = upload.url;
    }
    const QString trimmed = text.trimmed();
    // A picture the user chose never goes missing silently, not even beside a text.
    if (withImage && !imageUrl)
        throw SupportChatException(photoNotUploadedText(upload.failure));
    if (trimmed.isEmpty() && !withImage)
        co_return;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        throw SupportChatException(QString::fromUtf8(kNoSession));

    // If the conversation is still the same, the ticket is read again: a poll may have bound one
    // during the upload, and the message should go to it. After a switch the current ticket
    // belongs to another conversation, so the one from the start is used.
    const bool sameConversation = Access::generation() == generation;
    const std::optional<QString> ticket = sameConversation ? Access::ticketId() : startTicket;
    Json body = {{"providerId", json::fromQString(provider)}, {"text", json::fromQString(trimmed)}};
    if (ticket && !ticket->isEmpty())
        body["ticketId"] = json::fromQString(*ticket);
    if (imageUrl)
        body["imageUrl"] = json::fromQString(*imageUrl);
    // What the conversation held before: a message found later that is not among these, of this
    // text, is the one this send made.
    const SupportChatMessageList knownBefore = Access::cachedOrEmpty(sameConversation ? Access::self().sessionKey() : QString());
    // Taken after the upload, so a slow upload does not widen the window of the lookup. After a
    // switch of conversation knownBefore is empty, as no real key is empty text, and this time is
    // then the only guard against matching an older message.
    const qint64 sentAtMs = QDateTime::currentMSecsSinceEpoch();
    ApiClient client;
    std::optional<ApiResponse> answered;
    std::exception_ptr lost;
    try {
        answered = co_await client.postJson(kSupportMessagesPath, body, headers);
    } catch (const ApiNetworkException &e) {
        client.close();
        // Refused or never connected: the message did not leave. A time-out or a dropped
        // connection may have come after the server stored it.
        const FailureCause cause = failureCauseOf(e);
        // Only these two causes leave the outcome open and lead to the lookup. Any other network
        // failure goes straight to the caller.
        if (cause != FailureCause::timedOut && cause != FailureCause::serverUnreachable)
            throw;
        // Kept for later because the lookup has to wait and a handler cannot. If the message turns
        // out not to have arrived, this first failure is what the caller gets.
        lost = std::current_exception();
    }
    client.close();

    // A status outside 200 to 299 is an answer in itself, so the conversation is not searched for
    // the message.
    if (answered && !supportIs2xx(answered->statusCode)) {
        const ApiResponse &response = *answered;
        const QString message = supportApiErrorMessage(response.body);
        qCWarning(lcSupport) << "support message refused:" << response.statusCode;
        // Firestore words a query that lacks its composite index with both phrases. Requiring the
        // two together leaves other failed preconditions to the general refusal below.
        if (message.contains(QLatin1String("FAILED_PRECONDITION")) && message.contains(QLatin1String("requires an index")))
            throw SupportChatException(QStringLiteral(
                "В проекте Firebase не создан составной индекс для коллекции support_chats (поля user_ref, provider_ref, "
                "created_at). В репозитории он уже есть в firestore.indexes.json — выполните firebase deploy --only "
                "firestore:indexes либо создайте индекс по ссылке из логов сервера."));
        // The server's own words stay in the log; the user reads what kind of refusal it was.
        throw ServerStatusError(response.statusCode, QStringLiteral("support message refused: HTTP ")
                                                         + QString::number(response.statusCode) + QStringLiteral(": ")
                                                         + message);
    }

    // The backend's answer names the ticket or the stored message; anything else (a network's
    // login page, a proxy's own JSON) or no answer at all says nothing of whether it arrived.
    std::optional<QString> replyTicket;
    bool confirmed = false;
    if (answered) {
        try {
            const Json reply = backendObjectAnswer(*answered, QStringLiteral("support message"));
            replyTicket = supportTextValue(reply, "ticketId");
            const Json *stored = json::find(reply, "message");
            // A reply with "ticketId": "t1" confirms, and so does one whose "message" is an
            // object. {"ok": true} or a "message" that is plain text does not, and is recorded as
            // an unreadable answer.
            confirmed = replyTicket || (stored && stored->is_object());
            if (!confirmed)
                lost = std::make_exception_ptr(UnreadableAnswerError(QStringLiteral("support message answer is not the backend's")));
        } catch (...) {
            // From here on, an unconfirmed send has its reason in lost: the network failure, the
            // unreadable reply or what reading it threw. The rethrows below depend on that, since
            // rethrowing a null exception_ptr is undefined.
            lost = std::current_exception();
        }
    }
    // A network's login page answered in the backend's place: nothing went past it.
    if (!confirmed && failureCauseOf(lost) == FailureCause::captivePortal)
        std::rethrow_exception(lost);
    if (!confirmed) {
        bool arrived = false;
        try {
            arrived = co_await sentMessageArrived(provider, ticket, trimmed, imageUrl, knownBefore, sentAtMs);
        } catch (...) {
            logCaughtFailure(lcSupport(), QStringLiteral("support message lookup"));
            throw SupportSendUnconfirmed(QString::fromUtf8(kSendUnconfirmed));
        }
        // The conversation was read and the message is not in it, so the original failure is
        // reported and a resend makes no duplicate of a message found there.
        if (!arrived)
            std::rethrow_exception(lost);
        qCInfo(lcSupport) << "support message: the answer was lost, the message arrived";
    }
    SupportChatService &self = Access::self();
    QString key;
    if (self.mGeneration == generation) {
        // The ticket is bound before the key is built. For a first message, the key then is
        // "u1_p1_t1" and no longer "u1_p1_".
        if (replyTicket)
            self.mTicketId = replyTicket;
        key = self.sessionKey();
    } else {
        // The user has moved on, so the current ticket and provider stay untouched. The key is put
        // together from the values saved at the start, with the reply's ticket taking precedence.
        key = supportKeyOf(FirebaseBootstrap::activeUid(), startProvider, replyTicket ? replyTicket : startTicket);
    }
    self.resetAndPoke(key);
}

QCoro::Task<SupportTicketSummaryList> SupportChatService::listSupportTickets() {
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        co_return SupportTicketSummaryList();
    ApiClient client;
    const std::optional<TextMap> noQuery;
    const ApiResponse response = co_await client.get(kSupportTicketsPath, headers, noQuery);
    client.close();
    if (!supportIs2xx(response.statusCode)) {
        // Told as a failure: an empty list would read as "no requests yet".
        qCWarning(lcSupport) << "support tickets refused:" << response.statusCode;
        throw ServerStatusError(response.statusCode, QStringLiteral("support tickets: HTTP ") + QString::number(response.statusCode));
    }
    const std::optional<Json> decoded = json::tryParse(response.body);
    // A JSON null and an object without "tickets" both mean an empty list. Anything else, such as
    // an HTML page, is told as a failure for the same reason as a refusal above.
    if (!decoded || !(decoded->is_object() || decoded->is_null()))
        throw UnreadableAnswerError(QStringLiteral("support tickets answer is no JSON object"));
    SupportTicketSummaryList tickets;
    if (const Json *list = decoded->is_object() ? json::array(*decoded, "tickets") : nullptr) {
        for (const Json &element : *list) {
            // A row that is no object or has no ticket id is skipped on its own, and the rest of
            // the list still counts.
            if (!element.is_object())
                continue;
            SupportTicketSummary row = SupportTicketSummary::fromJson(element);
            if (!row.ticketId.isEmpty())
                tickets << std::move(row);
        }
    }
    co_return tickets;
}

// Gives the new ticket's id. A blank provider, a missing session, a refusal and a reply without a
// usable id all come back as none, while a network failure from the request leaves as an
// exception. Callers have to handle both.
QCoro::Task<std::optional<QString>> SupportChatService::createSupportTicket(QString providerId,
                                                                            std::optional<QString> source,
                                                                            SupportTicketRequest request) {
    const QString provider = providerId.trimmed();
    if (provider.isEmpty())
        co_return std::nullopt;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        co_return std::nullopt;
    Json body = {{"providerId", json::fromQString(provider)}};
    // Values that are missing or blank are left out of the body altogether, and the others are
    // sent trimmed.
    const auto put = [&body](const char *key, const std::optional<QString> &value) {
        if (const auto text = supportNonBlank(value))
            body[key] = json::fromQString(*text);
    };
    put("source", source);
    put("tariffId", request.tariffId);
    put("orderId", request.orderId);
    put("templateId", request.templateId);
    if (request.context.is_object() && !request.context.empty())
        body["context"] = request.context;
    ApiClient client;
    const ApiResponse response = co_await client.postJson(kSupportTicketsPath, body, headers);
    client.close();
    if (!supportIs2xx(response.statusCode)) {
        qCWarning(lcSupport) << "support ticket creation refused:" << response.statusCode;
        co_return std::nullopt;
    }
    co_return supportNonBlank(supportTextValue(backendObjectAnswer(response, QStringLiteral("support ticket")), "ticketId"));
}

// A blank id is quietly nothing to do, while a missing session or a refusal throws, so the caller
// can tell the user that the ticket is still open.
QCoro::Task<> SupportChatService::closeSupportTicket(QString ticketId) {
    const QString id = ticketId.trimmed();
    if (id.isEmpty())
        co_return;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        throw SupportChatException(QString::fromUtf8(kNoSession));
    const QString path = supportTicketActionPath(id, "close");
    const Json emptyBody = Json::object();
    ApiClient client;
    const ApiResponse response = co_await client.postJson(path, emptyBody, headers);
    client.close();
    if (!supportIs2xx(response.statusCode)) {
        qCWarning(lcSupport) << "support ticket close refused:" << response.statusCode;
        throw ServerStatusError(response.statusCode, QStringLiteral("support ticket close refused: HTTP ")
                                                         + QString::number(response.statusCode) + QStringLiteral(": ")
                                                         + supportApiErrorMessage(response.body));
    }
    // Only the closed ticket's own conversation learns it: another may be active by now.
    SupportChatService &self = SupportChatServiceAccess::self();
    // The stored id is trimmed for the comparison because ingestMessagesEnvelope keeps it exactly
    // as the server sent it, whereas id was trimmed above.
    if (self.mTicketId && self.mTicketId->trimmed() == id)
        self.mTicketStatus = QStringLiteral("closed");
}

// False covers a blank id, a missing session and a refusal alike; the last of them is also logged.
// A network failure is not turned into false but thrown by the request.
QCoro::Task<bool> SupportChatService::escalateTicket(QString ticketId) {
    const QString id = ticketId.trimmed();
    if (id.isEmpty())
        co_return false;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        co_return false;
    const QString path = supportTicketActionPath(id, "escalate");
    const Json emptyBody = Json::object();
    ApiClient client;
    const ApiResponse response = co_await client.postJson(path, emptyBody, headers);
    client.close();
    if (!supportIs2xx(response.statusCode))
        qCWarning(lcSupport) << "support ticket escalation refused:" << response.statusCode;
    co_return supportIs2xx(response.statusCode);
}

QCoro::Task<> SupportChatService::markTicketRead(QString ticketId) {
    const QString id = ticketId.trimmed();
    if (id.isEmpty())
        co_return;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        co_return;
    const QString path = supportTicketActionPath(id, "mark-read");
    const Json emptyBody = Json::object();
    ApiClient client;
    const ApiResponse response = co_await client.postJson(path, emptyBody, headers);
    client.close();
    if (!supportIs2xx(response.statusCode)) {
        qCWarning(lcSupport) << "support mark-read refused:" << response.statusCode;
        co_return;
    }
    // Told only after the server accepted, so a refused request does not make the notifier treat
    // the ticket as read.
    SupportMessageNotifier::instance().noteTicketRead(id);
}

QCoro::Task<> SupportChatService::primeTicket(QString providerId) {
    const QString provider = providerId.trimmed();
    // Set directly, without raising the generation, so requests under way for this conversation
    // stay valid although sessionKey() now uses this provider. Members are used only up to the
    // first wait; after it the service is found through the access struct.
    mProviderId = provider;
    if (provider.isEmpty())
        co_return;
    const quint64 generation = mGeneration;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        co_return;
    std::optional<TextMap> query = TextMap{{QStringLiteral("providerId"), provider}};
    // After a switch the ticket at hand is another conversation's and is left out. The request
    // still goes out for the provider, and its answer then binds nothing but can update the
    // tickets listener.
    if (SupportChatServiceAccess::generation() == generation) {
        const std::optional<QString> &ticket = SupportChatServiceAccess::ticketId();
        if (ticket && !ticket->isEmpty())
            query->set(QStringLiteral("ticketId"), *ticket);
    }
    ApiClient client;
    const ApiResponse response = co_await client.get(kSupportMessagesPath, headers, query);
    client.close();
    if (!supportIs2xx(response.statusCode)) {
        qCWarning(lcSupport) << "support prime refused:" << response.statusCode;
        co_return;
    }
    const std::optional<Json> decoded = json::tryParse(response.body);
    if (!decoded || !decoded->is_object())
        throw FormatException(QStringLiteral("support messages answer is no JSON object"));
    SupportChatServiceAccess::self().ingestMessagesEnvelope(provider, *decoded, true, generation);
}

QCoro::Task<> SupportChatService::prefetchHubTicketStatus(QString providerId) {
    const QString provider = providerId.trimmed();
    if (provider.isEmpty())
        co_return;
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!supportHasBearer(headers))
        co_return;
    const std::optional<TextMap> query =
        TextMap{{QStringLiteral("providerId"), provider}, {QStringLiteral("meta"), QStringLiteral("1")}};
    ApiClient client;
    const ApiResponse response = co_await client.get(kSupportMessagesPath, headers, query);
    client.close();
    if (!supportIs2xx(response.statusCode))
        co_return;
    const std::optional<Json> decoded = json::tryParse(response.body);
    // Does not bind, so the 0 for the generation is never compared: this may run for any provider
    // without disturbing the open conversation. What remains is the status passed to the tickets
    // listener. A body that is no JSON object is ignored.
    if (decoded && decoded->is_object())
        SupportChatServiceAccess::self().ingestMessagesEnvelope(provider, *decoded, false, 0);
}

QCoro::Task<SupportOrderProviderList> SupportChatService::loadOrderProviders() {
    if (!FirebaseBootstrap::authenticated())
        co_return SupportOrderProviderList();
    // Read before the waits, so that the fallback query asks for the user who was signed in when
    // the call began.
    const QString uid = FirebaseBootstrap::activeUid().value_or(QString());
    SupportOrderProviderList fromBackend;
    // The backend is asked first. A refusal, an exception, a missing header and an empty list all
    // lead on to the order documents, so nothing in this block may end the call with an error.
    try {
        const TextMap headers = co_await firebaseBearerHeaders();
        if (supportHasBearer(headers)) {
            ApiClient client;
            const std::optional<TextMap> noQuery; // named: see the ticket list
            const ApiResponse response = co_await client.get(kSupportOrderProvidersPath, headers, noQuery);
            client.close();
            if (supportIs2xx(response.statusCode)) {
                const std::optional<Json> decoded = json::tryParse(response.body);
                if (!decoded || !(decoded->is_object() || decoded->is_null()))
                    throw FormatException(QStringLiteral("order providers answer is no JSON object"));
                if (const Json *list = decoded->is_object() ? json::array(*decoded, "providers") : nullptr) {
                    for (const Json &element : *list) {
                        const std::optional<QString> id = element.is_object() ? supportTextValue(element, "providerId")
                                                                              : std::nullopt;
                        if (!id)
                            continue;
                        SupportOrderProvider provider;
                        provider.providerId = *id;
                        provider.lastOrderAt = supportTextValue(element, "lastOrderAt");
                        fromBackend << provider;
                    }
                }
            } else {
                qCWarning(lcSupport) << "order providers refused:" << response.statusCode;
            }
        }
    } catch (...) {
        logCaughtFailure(lcSupport(), QStringLiteral("order providers"));
        // A list cut short by an exception is discarded, or its few entries would pass as the full
        // answer and keep the fallback from running.
        fromBackend.clear();
    }
    if (!fromBackend.isEmpty())
        co_return fromBackend;
    if (uid.isEmpty())
        co_return SupportOrderProviderList();
    co_return co_await supportProvidersFromOrderDocuments(uid);
}

// One round of the poll. It has no this to rely on and gets the generation of its stream as an
// argument. When that is outdated it returns the last delivered list unchanged, so a stream left
// behind neither shows the new conversation's messages nor reports a failure.
QCoro::Task<SupportChatMessageList> SupportChatService::fetchAndMerge(QString providerId, quint64 generation,
                                                                     std::shared_ptr<SupportChatMessageList> lastDelivered) {
    using Access = SupportChatServiceAccess;
    // A stream of a conversation that was switched away from asks nothing more.
    if (Access::generation() != generation)
        co_return SupportChatMessageList(*lastDelivered);
    // Taken once and used for the whole round. If this answer binds a first ticket, the result is
    // still stored under the old key, and the next round finds nothing under the new one and loads
    // the conversation in full.
    const QString key = Access::self().sessionKey();
    const TextMap headers = co_await firebaseBearerHeaders();
    if (Access::generation() != generation)
        co_return SupportChatMessageList(*lastDelivered);
    if (!supportHasBearer(headers))
        co_return Access::cachedOrEmpty(key);

    const SupportChatMessageList cached = Access::cachedOrEmpty(key);
    std::optional<TextMap> query = TextMap{{QStringLiteral("providerId"), providerId}};
    if (const std::optional<QString> &ticket = Access::ticketId(); ticket && !ticket->isEmpty())
        query->set(QStringLiteral("ticketId"), *ticket);
    // With messages at hand only newer ones are asked for; without them the missing "after"
    // requests the whole conversation.
    if (!cached.isEmpty())
        query->set(QStringLiteral("after"), supportAfterOf(cached));

    SupportMessagesAnswer answer;
    try {
        ApiClient client;
        const ApiResponse response = co_await client.get(kSupportMessagesPath, headers, query);
        client.close();
        // Checked again after the request, before the costly parsing and before a refusal is
        // logged or thrown for a conversation no longer open.
        if (Access::generation() != generation)
            co_return SupportChatMessageList(*lastDelivered);
        if (!supportIs2xx(response.statusCode)) {
            qCWarning(lcSupport) << "support messages refused:" << response.statusCode;
            throw ServerStatusError(response.statusCode,
                                    QStringLiteral("support messages: HTTP ") + QString::number(response.statusCode));
        }
        // A conversation of 10,000 messages takes longer than a frame to read and sort.
        answer = co_await offThread(
            [body = response.body, cached] { return readSupportMessagesAnswer(body, cached); });
        // The service is found again: nothing of it was held across the wait.
        Access::self().ingestMessagesEnvelope(providerId, answer.envelope, true, generation);
        // Raised only now, so the ticket and status are kept even when a message could not be
        // mapped.
        if (answer.mappingError)
            std::rethrow_exception(answer.mappingError);
    } catch (...) {
        logCaughtFailure(lcSupport(), QStringLiteral("support messages fetch"));
        // What was shown stays; with nothing at hand the failure is told, never an empty
        // conversation.
        SupportChatMessageList cachedNow = Access::cachedOrEmpty(key);
        if (!cachedNow.isEmpty())
            co_return cachedNow;
        // The cache can be empty although messages are on screen, for instance after a send
        // dropped it. The stream's own last list then stands in, and only a stream that has shown
        // nothing yet rethrows.
        if (!lastDelivered->isEmpty())
            co_return SupportChatMessageList(*lastDelivered);
        throw;
    }

    Access::merged().insert(key, answer.merged);
    co_return answer.merged;
}

// Starts polling one provider's conversation and hands the caller the subscription that ends it
// when cancelled. The provider is stored without raising the generation, so it has to be chosen
// through setConversation first if older streams are meant to stop.
std::unique_ptr<SupportMessagesSubscription> SupportChatService::messagesStream(const QString &providerId) {
    const QString provider = providerId.trimmed();
    if (provider.isEmpty()) {
        auto subscription = std::make_unique<SupportMessagesSubscription>(QString());
        SupportMessagesSubscription *listener = subscription.get();
        // Queued, so the empty list arrives only after this function has returned and the caller
        // could connect. The listener is also the context object: if it is destroyed earlier, Qt
        // discards the call and the raw pointer is not used.
        QMetaObject::invokeMethod(listener, [listener] { listener->deliver({}); }, Qt::QueuedConnection);
        return subscription;
    }
    mProviderId = provider;
    const quint64 generation = mGeneration;
    // Computed after the provider was stored, as it is part of the key. The subscription and the
    // poke signal below both keep this value, even if a ticket is bound later.
    const QString key = sessionKey();
    auto subscription = std::make_unique<SupportMessagesSubscription>(key);
    SupportMessagesSubscription *listener = subscription.get();
    // Shared by the callback that delivers and the fetches that fall back on it. Each fetch holds
    // its own reference, so one still waiting when the stream is gone does not read freed memory.
    auto lastDelivered = std::make_shared<SupportChatMessageList>();
    const QPointer<PolledStream> stream = PolledStream::start<SupportChatMessageList>(
        listener, lcSupport(), QStringLiteral("support messages poll"), AppConfig::supportPollInterval,
        mPokeByKey.signal(key), [provider, generation, lastDelivered] { return fetchAndMerge(provider, generation, lastDelivered); },
        [listener, lastDelivered](const SupportChatMessageList &messages) {
            *lastDelivered = messages;
            // The list is recorded before it is delivered, so a fetch set off by the listener's
            // own handlers already finds it.
            listener->deliver(messages);
        },
        [listener](std::exception_ptr error) { listener->deliverFailure(failureCauseOf(error)); });
    // The stream may be gone by the time of the cancel. The QPointer is null then, and deleting
    // null does nothing.
    QObject::connect(listener, &SupportMessagesSubscription::cancelled, listener, [stream] { delete stream.data(); });
    return subscription;
}
