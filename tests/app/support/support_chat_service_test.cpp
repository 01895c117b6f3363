/*
 * Runs the support chat service against a fake HTTP backend, Cloud Storage and Firestore, and
 * checks what callers receive as well as the requests sent. The service is a singleton: its
 * provider, ticket, status and message cache carry over from one call to the next, so tests rebind
 * the conversation before a step that depends on it. Queued answers stand in for the backend's
 * regular routes, which otherwise work on the seeded tickets. Many checks count requests, so the
 * log is cleared just before the call whose silence is to be proved.
 */
#include "support_test_support.h"

#include "fakes/fake_cloud_storage.h"
#include "fakes/fake_firestore.h"
#include "net/chat_image_upload.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"
#include "support/support_user_tickets_listener.h"

#include <QtCore/QRegularExpression>

#include <functional>

namespace {

const char *const kMessagesRoute = "/api/v1/me/support/messages";
const char *const kUploadRoute = "/api/v1/me/support/upload-image";
const char *const kTicketsRoute = "/api/v1/me/support/tickets";
const char *const kOrderProvidersRoute = "/api/v1/me/support/order-providers";
// The first eight bytes are the PNG signature, and the image/png label has to come from them
// because the caller passes bare bytes. With the 15 letters of the tail they make the 23 given as
// length; a changed tail needs a changed length.
const QByteArray kSupportPng("\x89PNG\r\n\x1a\nsupport-picture", 23);

// Records the statuses the service hands to the ticket listener.
class StatusRecordingListener : public SupportUserTicketsListener {
public:
    // The other overrides do nothing, so an entry in reported can come only from a status the
    // service passed on.
    void ensureStarted() override {}
    QCoro::Task<> submitConfirmChoice(bool, QString) override { co_return; }
    void applyApiTicketStatus(const QString &providerId, const QString &status) override {
        // Entries read like "kedr=open" and stand in order of arrival. Repeats are kept, so a test
        // can tell one report from two.
        reported << providerId + QLatin1Char('=') + status;
    }
    QStringList reported;
};

class SupportChatServiceTest : public SupportBackendTest {
protected:
    void SetUp() override {
        SupportBackendTest::SetUp();
        storage = FakeCloudStorage::install();
        listener = std::make_shared<StatusRecordingListener>();
        // The fixture and the listener slot refer to the same object, which lets tests read what
        // the service reported to it.
        SupportUserTicketsListener::setInstance(listener);
        uid = signInAnna();
    }

    // The last body posted to a route, with this server's origin written "{backend}".
    QString postedBody(const char *route) const {
        // The body is compared as text, so the order of the keys and the absence of optional
        // fields are checked along with the values. Nothing posted gives a null string.
        const auto request = backend.lastRequest("POST", route);
        return request ? QString::fromUtf8(request->body).replace(backend.baseUrl(), QStringLiteral("{backend}")) : QString();
    }
    // The conversation's first delivered list (which also fills the cache); the stream is closed.
    SupportChatMessageList fetchConversation(const QString &providerId) {
        // The log holds the subscription, so leaving this function closes the stream. The callback
        // captures the lists pointer rather than the log, and a wait that fails yields an empty
        // list instead of a read from an empty log.
        MessageDeliveries log;
        log.subscription = support().messagesStream(providerId);
        QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                         [all = log.lists](const SupportChatMessageList &m) { *all << m; });
        EXPECT_TRUE(log.waitFor(1));
        return log.count() ? log.last() : SupportChatMessageList();
    }
    // The cast to a reference throws std::bad_cast if the installed Firestore is not the fake, so
    // a wrong set-up stops the test at once.
    FakeFirestore &firestore() { return dynamic_cast<FakeFirestore &>(Firestore::instance()); }

    std::shared_ptr<FakeCloudStorage> storage;
    std::shared_ptr<StatusRecordingListener> listener;
    QString uid;
};

FakeResponse supportJsonError(int status, const char *message) {
    return FakeResponse::json({{"error", {{"code", "x"}, {"message", message}}}}, status);
}

} // namespace

// Each row makes one send and checks two things: the sentence the user would read and the exact
// body posted. Rows with a null body must stop before the message route is asked, whatever else
// they tried.
TEST_F(SupportChatServiceTest, SendMatrix) {
    // supportUserOutcome gives this text for a call that ended without a failure. A blank message
    // without a picture ends that way too, so the posted column is what tells it from a real send.
    const QString sent = QStringLiteral("(done)");
    const QString rejected = failureCauseSentence(FailureCause::requestRejected);
    const QString serverError = failureCauseSentence(FailureCause::serverError);
    const QString unreadable = failureCauseSentence(FailureCause::unreadableAnswer);
    const QString portal = failureCauseSentence(FailureCause::captivePortal);

    const struct {
        const char *name;
        std::function<void(FakeBackend &, FakeCloudStorage &)> arrange;
        bool picture;
        const char *provider;
        const char *text;
        QString outcome;
        const char *posted; // the body of the message post; none when nothing may be posted
    } rows[] = {
        {"empty text without a picture sends nothing", {}, false, "severnyi-shchit", "  \n ", sent, nullptr},
        {"no provider", {}, false, "   ", "Привет", QString::fromUtf8(SupportChatService::kNoProvider), nullptr},
        {"a picture alone whose uploads both fail",
         [](FakeBackend &b, FakeCloudStorage &) { b.enqueue("POST", kUploadRoute, FakeResponse::empty(500)); }, true,
         "severnyi-shchit", "", photoNotUploadedText(FailureCause::serverError), nullptr},
        {"a picture with text whose uploads both fail is not dropped for the text",
         [](FakeBackend &b, FakeCloudStorage &) { b.enqueue("POST", kUploadRoute, FakeResponse::text("<html>", 200)); }, true,
         "severnyi-shchit", "Вот снимок", photoNotUploadedText(FailureCause::captivePortal), nullptr},
        {"a picture through the backend", {}, true, " severnyi-shchit ", "  Вот снимок ", sent,
         R"({"providerId":"severnyi-shchit","text":"Вот снимок","imageUrl":"{backend}/images/support-1.png"})"},
        {"a picture through Cloud Storage when the backend refuses",
         [](FakeBackend &b, FakeCloudStorage &storage) {
             // The refused upload sends the picture on to Cloud Storage. Its address is padded
             // with spaces here and must be trimmed before it goes into imageUrl. In the rows
             // where both uploads fail, nextUrl is left unset, so the storage has no address to
             // give.
             b.enqueue("POST", kUploadRoute, FakeResponse::empty(503));
             storage.nextUrl = QStringLiteral(" https://storage.example/o/pic.png ");
         },
         true, "severnyi-shchit", "", sent, R"({"providerId":"severnyi-shchit","text":"","imageUrl":"https://storage.example/o/pic.png"})"},
        {"the store lacks an index",
         [](FakeBackend &b, FakeCloudStorage &) {
             // Other refusals in the table end in the general sentence for their kind. This one
             // gets its own text, chosen by the message in the body that names the missing index,
             // so the wording of this answer matters.
             b.enqueue("POST", kMessagesRoute,
                               supportJsonError(400, "9 FAILED_PRECONDITION: The query requires an index. Create it here"));
         },
         false, "severnyi-shchit", "Привет",
         QStringLiteral("В проекте Firebase не создан составной индекс для коллекции support_chats (поля user_ref, provider_ref, "
                        "created_at). В репозитории он уже есть в firestore.indexes.json — выполните firebase deploy --only "
                        "firestore:indexes либо создайте индекс по ссылке из логов сервера."),
         R"({"providerId":"severnyi-shchit","text":"Привет"})"},
        // The server's own words stay in the log: the user reads what kind of refusal it was.
        {"a refusal with a message",
         [](FakeBackend &b, FakeCloudStorage &) { b.enqueue("POST", kMessagesRoute, supportJsonError(403, "  Тикет закрыт \n")); },
         false, "severnyi-shchit", "Привет", rejected, R"({"providerId":"severnyi-shchit","text":"Привет"})"},
        {"a 503 with a message",
         [](FakeBackend &b, FakeCloudStorage &) { b.enqueue("POST", kMessagesRoute, supportJsonError(503, "fault")); },
         false, "severnyi-shchit", "Привет", serverError, R"({"providerId":"severnyi-shchit","text":"Привет"})"},
        {"a 500 that is not JSON",
         [](FakeBackend &b, FakeCloudStorage &) { b.enqueue("POST", kMessagesRoute, FakeResponse::text("Internal error", 500)); },
         false, "severnyi-shchit", "Привет", serverError, R"({"providerId":"severnyi-shchit","text":"Привет"})"},
        // A 2xx that is not the backend's may never have reached it: a failure, not a send.
        {"a 2xx that is not JSON",
         [](FakeBackend &b, FakeCloudStorage &) { b.enqueue("POST", kMessagesRoute, FakeResponse::text("OK", 200)); }, false,
         "severnyi-shchit", "Привет", unreadable, R"({"providerId":"severnyi-shchit","text":"Привет"})"},
        {"a 2xx list",
         [](FakeBackend &b, FakeCloudStorage &) { b.enqueue("POST", kMessagesRoute, FakeResponse::json(FakeJson::array())); },
         false, "severnyi-shchit", "Привет", unreadable, R"({"providerId":"severnyi-shchit","text":"Привет"})"},
        {"a network's login page",
         [](FakeBackend &b, FakeCloudStorage &) {
             // Like the plain "OK" above, this is a 200 without JSON, yet the outcome differs:
             // plain text is an unreadable answer, while a page of HTML is taken for a network's
             // portal answering in the backend's place.
             b.enqueue("POST", kMessagesRoute,
                       FakeResponse::text("<!DOCTYPE html><html><body>Войдите в Wi-Fi</body></html>", 200, "text/html"));
         },
         false, "severnyi-shchit", "Привет", portal, R"({"providerId":"severnyi-shchit","text":"Привет"})"},
        {"no session", [](FakeBackend &, FakeCloudStorage &) { signOutEverybody(); }, false, "severnyi-shchit", "Привет",
         QString::fromUtf8(SupportChatService::kNoSession), nullptr},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Both the posted body and the request count are read from this log, so what an earlier
        // row sent must not remain in it.
        backend.clearLog();
        // An answer left in the queue, or an address left in the storage, would decide the outcome
        // of the next row.
        backend.clearAnswers();
        storage->nextUrl.reset();
        // Signing in comes before arrange so that the last row can sign out again. That row still
        // passes Anna's uid, which shows that the refusal comes from the missing session and not
        // from the argument.
        uid = signInAnna();
        // An accepted send binds the ticket it was answered with. Left bound, it would add a
        // ticketId to the next row's body, and the expected texts have none.
        support().setConversation(std::nullopt, std::nullopt);
        if (row.arrange)
            row.arrange(backend, *storage);
        std::optional<QByteArray> picture;
        if (row.picture)
            picture = kSupportPng;
        EXPECT_EQ(supportUserOutcome(support().sendUserMessage(uid, picture, QString::fromUtf8(row.provider), QString::fromUtf8(row.text))),
                  row.outcome);
        if (row.posted)
            EXPECT_EQ(postedBody(kMessagesRoute), QString::fromUtf8(row.posted));
        else
            EXPECT_EQ(requestsTo("POST", kMessagesRoute), 0);
        // Tickets opened by this row are dropped and the accounts start empty, so the next row's
        // message does not land in an existing ticket.
        backend.resetData();
        backend.data(QStringLiteral("support/accounts")) = FakeJson::object();
    }
}

// A send whose answer did not come back, or came back in no backend's words: the conversation
// tells whether the message arrived. Found, it went (and is there once); not found, the failure
// stands; the conversation unreadable too, the user is told it may have arrived, not refused.
TEST_F(SupportChatServiceTest, ASendWithoutTheBackendsAnswerIsConfirmedByTheConversation) {
    const QString unconfirmed = QString::fromUtf8(SupportChatService::kSendUnconfirmed);
    const struct {
        const char *name;
        std::function<void(FakeBackend &)> arrange;
        QString outcome;
        int stored;
    } rows[] = {
        {"stored, then the answer was cut",
         [](FakeBackend &b) {
             // The first answer lets the route store the message and only then cuts the
             // connection. The second cuts a repeated POST before the route runs, so a retry can
             // neither succeed nor store the message again.
             b.enqueue("POST", kMessagesRoute, FakeResponse::closeConnection().afterRoute());
             b.enqueue("POST", kMessagesRoute, FakeResponse::closeConnection());
         },
         QStringLiteral("(done)"), 1},
        {"cut before the server took it",
         [](FakeBackend &b) { b.enqueue("POST", kMessagesRoute, FakeResponse::closeConnection(), 2); },
         failureCauseSentence(FailureCause::serverUnreachable), 0},
        {"a 2xx object of someone else's",
         [](FakeBackend &b) { b.enqueue("POST", kMessagesRoute, FakeResponse::json({{"status", "ok"}})); },
         failureCauseSentence(FailureCause::unreadableAnswer), 0},
        {"stored, the answer cut, the conversation unreadable",
         [](FakeBackend &b) {
             b.enqueue("POST", kMessagesRoute, FakeResponse::closeConnection().afterRoute());
             b.enqueue("POST", kMessagesRoute, FakeResponse::closeConnection());
             // With the conversation unreadable, the stored message cannot be found. The outcome
             // is therefore the unconfirmed text even though the stored count is 1.
             b.enqueue("GET", kMessagesRoute, FakeResponse::empty(503));
         },
         unconfirmed, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // Cut connections that a row queued but did not use up would otherwise hit the next row's
        // requests.
        backend.clearAnswers();
        backend.resetData();
        backend.data(QStringLiteral("support/accounts")) = FakeJson::object();
        uid = signInAnna();
        support().setConversation(std::nullopt, std::nullopt);
        row.arrange(backend);
        const QString text = QStringLiteral("Не работает VPN");
        EXPECT_EQ(supportUserOutcome(support().sendUserMessage(uid, std::nullopt, QStringLiteral("severnyi-shchit"), text)),
                  row.outcome);
        // The count runs over every account and ticket, adding 1 for each message of the user with
        // this text. Comparing for equality catches a duplicate as well as a loss: two stored
        // copies would give 2 where the row expects 1.
        int stored = 0;
        for (const auto &[account, entry] : backend.data(QStringLiteral("support/accounts")).items())
            for (const FakeJson &ticket : entry["tickets"])
                for (const FakeJson &message : ticket["messages"])
                    stored += message.value("fromUser", false) && message.value("text", "") == text.toStdString();
        EXPECT_EQ(stored, row.stored);
    }
}

TEST_F(SupportChatServiceTest, PicturesAreLabelledAndFiledUnderTheUser) {
    // One refusal for each of the two sends. Both pictures therefore pass through both upload
    // paths, and the type and name can be checked on each.
    backend.enqueue("POST", kUploadRoute, FakeResponse::empty(500), 2);
    storage->nextUrl = QStringLiteral("https://storage.example/o/1");
    runTask(support().sendUserMessage(uid, kSupportPng, QStringLiteral("severnyi-shchit"), QString()));
    // Only the leading bytes mark this as a JPEG. The letter j is no hex digit, so the escape
    // before it ends where it should; a text starting with a to f would be swallowed into the
    // escape.
    const QByteArray jpeg("\xff\xd8\xff\xe0jfif", 8);
    runTask(support().sendUserMessage(uid, jpeg, QStringLiteral("severnyi-shchit"), QString()));

    const QList<FakeRequest> uploads = backend.requests("POST", kUploadRoute);
    ASSERT_EQ(uploads.size(), 2);
    EXPECT_EQ(uploads[0].json()["contentType"], "image/png");
    EXPECT_EQ(uploads[0].json()["imageBase64"], kSupportPng.toBase64().toStdString());
    EXPECT_EQ(uploads[1].json()["contentType"], "image/jpeg");
    ASSERT_EQ(storage->uploads.size(), 2);
    // The folder is the signed-in user's id, the name is made of digits only, and the extension
    // follows the type found in the bytes: png here, jpg for the second picture.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^support_chats/uid-anna/\\d+\\.png$")).match(storage->uploads[0].objectPath).hasMatch())
        << storage->uploads[0].objectPath.toStdString();
    EXPECT_TRUE(storage->uploads[1].objectPath.endsWith(QLatin1String(".jpg")));
    EXPECT_EQ(storage->uploads[1].contentType, QStringLiteral("image/jpeg"));
}

TEST_F(SupportChatServiceTest, ASendBindsTheRepliedTicketAndRefetchesTheConversation) {
    support().setConversation(QStringLiteral("severnyi-shchit"), std::nullopt);
    MessageDeliveries log;
    log.subscription = support().messagesStream(QStringLiteral("severnyi-shchit"));
    QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                     [all = log.lists](const SupportChatMessageList &m) { *all << m; });
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_TRUE(log.last().isEmpty());

    // The first message opens a ticket: the key changes, so the running stream (which listens to
    // the key it started with) sees it at its next tick or poke.
    runTask(support().sendUserMessage(uid, std::nullopt, QStringLiteral("severnyi-shchit"), QStringLiteral("Привет")));
    ASSERT_TRUE(support().ticketId());
    const QString ticket = *support().ticketId();
    // The key joins user, provider and ticket with underscores. It ended in an empty ticket part
    // before the send, so binding the ticket moves the conversation to another cache entry.
    EXPECT_EQ(support().sessionKey(), QStringLiteral("uid-anna_severnyi-shchit_") + ticket);

    // Every accepted later send drops the cache and pokes: the stream fetches the whole conversation.
    const FakeResponse accepted[] = {FakeResponse::json({{"message", {{"id", "m-x"}}}}, 201),
                                     FakeResponse::json({{"ticketId", ticket.toStdString()}}, 201)};
    int fetches = requestsTo("GET", kMessagesRoute);
    // The old stream is closed before a new one starts under the new key, so the two do not both
    // write to the log. The lists outlive the subscription, and the totals given to waitFor run on
    // across both streams.
    log.subscription.reset();
    log.subscription = support().messagesStream(QStringLiteral("severnyi-shchit"));
    QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                     [all = log.lists](const SupportChatMessageList &m) { *all << m; });
    ASSERT_TRUE(log.waitFor(2));
    // Taken after the new stream has delivered, so that its opening request is not counted as an
    // effect of the sends below.
    fetches = requestsTo("GET", kMessagesRoute);
    // One answer carries only a message, the other only a ticket id. Either is enough for the send
    // to count as accepted.
    for (const FakeResponse &answer : accepted) {
        backend.enqueue("POST", kMessagesRoute, answer);
        const qsizetype before = log.count();
        runTask(support().sendUserMessage(uid, std::nullopt, QStringLiteral("severnyi-shchit"), QStringLiteral("Ещё")));
        EXPECT_TRUE(log.waitFor(before + 1)) << answer.status;
        // Exactly one more request per send: fewer would mean no refresh, more would mean that the
        // poke set off repeated fetches.
        EXPECT_EQ(requestsTo("GET", kMessagesRoute), ++fetches);
        const auto poll = backend.lastRequest("GET", kMessagesRoute);
        EXPECT_EQ(poll->queryValue(QStringLiteral("ticketId")), ticket);
        // An "after" parameter would ask only for newer messages. Its absence shows that the cache
        // was dropped and the whole conversation was asked for.
        EXPECT_FALSE(poll->query.hasQueryItem(QStringLiteral("after"))) << answer.status;
        EXPECT_EQ(support().ticketId(), ticket) << "a reply without a ticket id keeps the ticket";
    }
}

TEST_F(SupportChatServiceTest, AReplyAfterTheConversationSwitchedBindsNothing) {
    setTickets(uid, {{{"ticketId", "t-old"}, {"providerId", "kedr"}, {"status", "open"}, {"createdAt", "2025-01-01T00:00:00Z"},
                      {"messages", FakeJson::array()}}});
    // The handler switches the conversation before it returns, so by the time the service reads
    // the answer the conversation it asked for is no longer the active one. This gives the race a
    // fixed order without any timing.
    const auto switchDuring = [this](const QByteArray &method, const char *route, FakeResponse answer) {
        backend.route(method, route, [answer](const FakeRequest &) {
            SupportChatService::instance().setConversation(QStringLiteral("mayak"), QStringLiteral("t-new"));
            return answer;
        });
    };

    // A prime.
    support().setConversation(QStringLiteral("kedr"), std::nullopt);
    switchDuring("GET", kMessagesRoute, FakeResponse::json({{"ticketId", "t-old"}, {"ticketStatus", "open"}}));
    runTask(support().primeTicket(QStringLiteral("kedr")));
    // The answer named t-old, but the switch came first. Binding it now would join mayak to a
    // ticket of kedr.
    EXPECT_EQ(support().ticketId(), QStringLiteral("t-new"));
    EXPECT_FALSE(support().ticketStatus());
    EXPECT_EQ(listener->reported, QStringList{QStringLiteral("kedr=open")}) << "the status still belongs to its provider";

    // A send: the message goes to the conversation it was written in, and binds nothing afterwards.
    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t-old"));
    switchDuring("POST", kMessagesRoute, FakeResponse::json({{"ticketId", "t-old"}}, 201));
    runTask(support().sendUserMessage(uid, std::nullopt, QStringLiteral("kedr"), QStringLiteral("Привет")));
    // The ticket in the body is the one bound when the send began, since the switch happens only
    // once the request has reached the backend.
    EXPECT_EQ(backend.lastRequest("POST", kMessagesRoute)->json()["ticketId"], "t-old");
    EXPECT_EQ(support().ticketId(), QStringLiteral("t-new"));
    EXPECT_EQ(support().providerId(), QStringLiteral("mayak"));
}

TEST_F(SupportChatServiceTest, CreateSendsOnlyWhatIsGiven) {
    Json context = {{"screen", "tariff"}, {"price", 199}};
    SupportTicketRequest full;
    // Given values are trimmed, so " kedr-base " is posted as "kedr-base", while the blank orderId
    // is left out altogether instead of being sent empty. The context object goes through
    // unchanged.
    full.tariffId = QStringLiteral(" kedr-base ");
    full.orderId = QStringLiteral("  ");
    full.templateId = QStringLiteral("kp_status");
    full.context = context;
    const auto created = runTask(support().createSupportTicket(QStringLiteral(" kedr "), QStringLiteral(" push "), full));
    ASSERT_TRUE(created);
    EXPECT_EQ(postedBody(kTicketsRoute),
              QStringLiteral(R"({"providerId":"kedr","source":"push","tariffId":"kedr-base","templateId":"kp_status",)"
                             R"("context":{"screen":"tariff","price":199}})"));
    EXPECT_FALSE(support().providerId()) << "creating leaves the conversation alone";
    EXPECT_FALSE(support().ticketId());

    runTask(support().createSupportTicket(QStringLiteral("mayak"), std::nullopt, SupportTicketRequest{}));
    // Without source and request fields the body holds the provider alone, with no nulls or empty
    // strings for the rest.
    EXPECT_EQ(postedBody(kTicketsRoute), QStringLiteral(R"({"providerId":"mayak"})"));

    backend.clearLog();
    EXPECT_FALSE(runTask(support().createSupportTicket(QStringLiteral("   "))));
    EXPECT_EQ(requestsTo("POST", kTicketsRoute), 0);

    // Callers have two kinds of failure to handle. An empty ticket id and a 409 both come back as
    // no value, whereas a 2xx that is not JSON throws.
    backend.enqueue("POST", kTicketsRoute, FakeResponse::json({{"ticketId", ""}}));
    EXPECT_FALSE(runTask(support().createSupportTicket(QStringLiteral("mayak"))));
    backend.enqueue("POST", kTicketsRoute, supportJsonError(409, "exists"));
    EXPECT_FALSE(runTask(support().createSupportTicket(QStringLiteral("mayak"))));
    backend.enqueue("POST", kTicketsRoute, FakeResponse::text("created", 201));
    EXPECT_THROW(runTask(support().createSupportTicket(QStringLiteral("mayak"))), UnreadableAnswerError);
}

TEST_F(SupportChatServiceTest, TicketActionsAddressOneEncodedSegment) {
    setTickets(uid, {{{"ticketId", "t/1 ж"}, {"providerId", "kedr"}, {"status", "open"}, {"createdAt", "2025-01-01T00:00:00Z"},
                      {"unreadCount", 2}, {"messages", FakeJson::array()}}});
    // Outer spaces are trimmed and the inner one is kept. The slash becomes %2F, the space %20 and
    // the letter ж its two UTF-8 bytes, %D0%B6. An unencoded slash would split the id into two
    // path segments.
    EXPECT_TRUE(runTask(support().escalateTicket(QStringLiteral(" t/1 ж "))));
    EXPECT_EQ(backend.lastRequest("POST", "/api/v1/me/support/tickets/*")->target,
              QByteArray("/api/v1/me/support/tickets/t%2F1%20%D0%B6/escalate"));
    runTask(support().markTicketRead(QStringLiteral("t/1 ж")));
    EXPECT_EQ(backend.lastRequest("POST", "/api/v1/me/support/tickets/*")->body, QByteArray("{}"));
    // The count falls from 2 to 0 only if the backend decodes the segment back to the same id, so
    // this checks the encoding from the other end.
    EXPECT_EQ(backend.data(QStringLiteral("support/accounts"))["uid-anna"]["tickets"][0]["unreadCount"], 0);

    // Escalation is true exactly for 2xx.
    for (const int status : {200, 204, 299, 300, 400, 404, 500, 503}) {
        backend.enqueue("POST", "/api/v1/me/support/tickets/*", FakeResponse::json(Json::object(), status));
        // Comparing with 300 is enough because the list has no status below 200. The pair 299 and
        // 300 pins the upper edge.
        EXPECT_EQ(runTask(support().escalateTicket(QStringLiteral("t1"))), status < 300) << status;
    }
    // Marking as read ignores the status; neither call asks anything for an empty id.
    backend.enqueue("POST", "/api/v1/me/support/tickets/*", FakeResponse::empty(500));
    runTask(support().markTicketRead(QStringLiteral("t1")));
    backend.clearLog();
    EXPECT_FALSE(runTask(support().escalateTicket(QStringLiteral("  "))));
    runTask(support().markTicketRead(QString()));
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(SupportChatServiceTest, CloseMarksOnlyTheTicketStillActive) {
    setTickets(uid, {{{"ticketId", "t1"}, {"providerId", "kedr"}, {"status", "open"}, {"createdAt", "2025-01-01T00:00:00Z"},
                      {"messages", FakeJson::array()}},
                     {{"ticketId", "t2"}, {"providerId", "mayak"}, {"status", "open"}, {"createdAt", "2025-01-02T00:00:00Z"},
                      {"messages", FakeJson::array()}}});
    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t1"));
    // The padded id is trimmed before it is compared with the active ticket, and the status
    // becomes "closed" without the conversation being fetched again.
    runTask(support().closeSupportTicket(QStringLiteral(" t1 ")));
    EXPECT_EQ(support().ticketStatus(), QStringLiteral("closed"));

    // Another ticket closed from elsewhere, or a switch while the close is under way: the active
    // conversation keeps its status.
    support().setConversation(QStringLiteral("mayak"), QStringLiteral("t2"));
    runTask(support().closeSupportTicket(QStringLiteral("t1")));
    // Switching to t2 dropped the "closed" kept for t1, so no status is the starting point.
    // Closing t1 again must not write one onto t2.
    EXPECT_FALSE(support().ticketStatus());
    backend.route("POST", "/api/v1/me/support/tickets/*", [](const FakeRequest &) {
        SupportChatService::instance().setConversation(QStringLiteral("kedr"), QStringLiteral("t1"));
        return FakeResponse::json({{"ok", true}});
    });
    // The route makes t1 active while t2 is being closed. The check for the active ticket has to
    // follow the answer: made beforehand, it would match t2 and then mark t1 as closed.
    runTask(support().closeSupportTicket(QStringLiteral("t2")));
    EXPECT_FALSE(support().ticketStatus());
}

TEST_F(SupportChatServiceTest, CloseFailuresSayWhy) {
    const struct {
        // No value leaves the answer to the backend's regular route, which refuses the unknown
        // ticket by itself.
        std::optional<FakeResponse> answer;
        const char *ticket;
        // The two signed-out rows show the order of the checks: t1 fails for want of a session,
        // while a blank id finishes quietly before the session matters.
        bool signedOut;
        const char *outcome;
    } rows[] = {
        // The kind of refusal, never the server's own words.
        {std::nullopt, "unknown", false, "Сервер отклонил запрос. Попробуйте ещё раз; если не выйдет, обновите приложение."},
        {FakeResponse::text("Bad Gateway", 502), "t1", false, "Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже."},
        {supportJsonError(409, "   "), "t1", false,
         "Сервер отклонил запрос. Попробуйте ещё раз; если не выйдет, обновите приложение."},
        {std::nullopt, "t1", true, "Нет сессии Firebase (Bearer)."},
        {std::nullopt, "   ", true, "(done)"},
    };
    for (const auto &row : rows) {
        // A row may have signed out, so each one starts from a fresh session.
        uid = signInAnna();
        if (row.signedOut)
            signOutEverybody();
        if (row.answer)
            backend.enqueue("POST", "/api/v1/me/support/tickets/*", *row.answer);
        EXPECT_EQ(supportUserOutcome(support().closeSupportTicket(QString::fromUtf8(row.ticket))),
                  QString::fromUtf8(row.outcome))
            << row.ticket;
    }
}

TEST_F(SupportChatServiceTest, TicketListKeepsTheServersOrderAndDropsRowsWithoutId) {
    // Four rows go in and two come out: the string and the row with a blank id are dropped without
    // failing the list. The ids b and a are deliberately out of alphabetical order, so sorting
    // would show as "ab".
    backend.enqueue("GET", kTicketsRoute,
                    FakeResponse::json({{"tickets",
                                         {{{"ticketId", "b"}, {"providerId", "kedr"}, {"status", "Closed"}},
                                          "not a row",
                                          {{"ticketId", "  "}, {"providerId", "mayak"}},
                                          {{"ticketId", "a"}, {"providerId", "mayak"}, {"unreadCount", 4}}}}}));
    const SupportTicketSummaryList tickets = runTask(support().listSupportTickets());
    ASSERT_EQ(tickets.size(), 2);
    EXPECT_EQ(tickets[0].ticketId + tickets[1].ticketId, QStringLiteral("ba"));
    // The status was sent as "Closed", so the comparison must ignore case.
    EXPECT_TRUE(tickets[0].isClosed());

    // A JSON null counts as an empty list, but other wrong shapes do not: below, an array at the
    // top level is an unreadable answer, and a string under "tickets" is a format error.
    backend.enqueue("GET", kTicketsRoute, FakeResponse::json(nullptr));
    EXPECT_TRUE(runTask(support().listSupportTickets()).isEmpty());
    // A refusal is a failure, never "no requests yet".
    backend.enqueue("GET", kTicketsRoute, FakeResponse::empty(503));
    EXPECT_THROW(runTask(support().listSupportTickets()), ServerStatusError);
    backend.enqueue("GET", kTicketsRoute, FakeResponse::json(Json::array({"a"})));
    EXPECT_THROW(runTask(support().listSupportTickets()), UnreadableAnswerError);
    backend.enqueue("GET", kTicketsRoute, FakeResponse::json({{"tickets", "none"}}));
    EXPECT_THROW(runTask(support().listSupportTickets()), JsonFormatException);

    signOutEverybody();
    backend.clearLog();
    // Without a session the empty list is returned before anything is asked, so here an empty
    // result does not mean that the server has no tickets.
    EXPECT_TRUE(runTask(support().listSupportTickets()).isEmpty());
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(SupportChatServiceTest, SetConversationKeepsTheCacheOnlyForTheSameKey) {
    setTickets(uid, {{{"ticketId", "t1"}, {"providerId", "kedr"}, {"status", "open"}, {"createdAt", "2025-01-01T00:00:00Z"},
                      {"messages", {supportMessageJson("m1", "2025-01-01T00:00:00.000Z")}}}});
    // With neither provider nor ticket set, both parts stay empty and the two underscores remain.
    EXPECT_EQ(support().sessionKey(), QStringLiteral("uid-anna__"));
    support().setConversation(QStringLiteral(" kedr "), QStringLiteral("t1"));
    const QString key = QStringLiteral("uid-anna_kedr_t1");
    ASSERT_EQ(support().sessionKey(), key);
    // This fetch is what fills the cache. Without it the checks below would have nothing to keep
    // or drop.
    EXPECT_EQ(supportMessageIds(fetchConversation(QStringLiteral("kedr"))), QStringList{QStringLiteral("m1")});
    ASSERT_TRUE(support().cachedMessages(key));

    // The space before t1 is trimmed before the keys are compared. Compared raw, it would look
    // like another conversation and throw the messages away.
    support().setConversation(QStringLiteral("kedr"), QStringLiteral(" t1"));
    EXPECT_TRUE(support().cachedMessages(key)) << "the same conversation keeps its messages";
    EXPECT_FALSE(support().ticketStatus());

    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t2"));
    EXPECT_FALSE(support().cachedMessages(key));
    // A blank ticket is stored as no ticket, not as an empty string.
    support().setConversation(std::nullopt, QStringLiteral("   "));
    EXPECT_FALSE(support().providerId());
    EXPECT_FALSE(support().ticketId());
    EXPECT_EQ(support().sessionKey(), QStringLiteral("uid-anna__"));
}

TEST_F(SupportChatServiceTest, PrimeBindsAndPrefetchOnlyReports) {
    setTickets(uid, {{{"ticketId", "t1"}, {"providerId", "kedr"}, {"status", " User_Confirm_Wait "},
                      {"createdAt", "2025-01-01T00:00:00Z"}, {"messages", FakeJson::array()}}});
    // The prefetch asks with meta=1 and hands the status to the listener, but leaves the service's
    // own ticket and status unset, so looking at the hub does not change the open conversation.
    runTask(support().prefetchHubTicketStatus(QStringLiteral(" kedr ")));
    EXPECT_EQ(backend.lastRequest("GET", kMessagesRoute)->queryValue(QStringLiteral("meta")), QStringLiteral("1"));
    EXPECT_FALSE(support().ticketId());
    EXPECT_FALSE(support().ticketStatus());

    runTask(support().primeTicket(QStringLiteral(" kedr ")));
    EXPECT_EQ(support().providerId(), QStringLiteral("kedr"));
    EXPECT_EQ(support().ticketId(), QStringLiteral("t1"));
    // The status is trimmed but keeps its letter case, so code that compares it has to allow for
    // "User_Confirm_Wait".
    EXPECT_EQ(support().ticketStatus(), QStringLiteral("User_Confirm_Wait"));
    // One entry comes from the prefetch and one from the prime; the service does not hold back a
    // status it has already reported.
    EXPECT_EQ(listener->reported, QStringList({QStringLiteral("kedr=User_Confirm_Wait"), QStringLiteral("kedr=User_Confirm_Wait")}));

    // Other statuses are ignored; a body that is not an object, or a ticket id of another type, fails.
    backend.enqueue("GET", kMessagesRoute, FakeResponse::empty(404));
    runTask(support().primeTicket(QStringLiteral("kedr")));
    backend.enqueue("GET", kMessagesRoute, FakeResponse::json(Json::array()));
    EXPECT_THROW(runTask(support().primeTicket(QStringLiteral("kedr"))), FormatException);
    backend.enqueue("GET", kMessagesRoute, FakeResponse::json({{"ticketId", 5}}));
    EXPECT_THROW(runTask(support().primeTicket(QStringLiteral("kedr"))), JsonFormatException);
    // The ignored 404 and the two failures leave the ticket bound by the earlier prime in place.
    EXPECT_EQ(support().ticketId(), QStringLiteral("t1"));

    backend.clearLog();
    runTask(support().primeTicket(QStringLiteral("  ")));
    // The provider now holds an empty string, which is not the same as the missing value that
    // setConversation leaves: an optional without a value would not equal QString().
    EXPECT_EQ(support().providerId(), QString());
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(SupportChatServiceTest, OrderProvidersFallBackToTheOrderDocuments) {
    const auto stamp = [](qint64 seconds) { return FirestoreValue::timestamp({seconds, 0}); };
    // A time that is not given leaves its field out of the document instead of writing a null. The
    // queries below depend on that difference.
    const auto order = [&](const char *id, const char *provider, const char *status, std::optional<qint64> updated,
                           std::optional<qint64> created = std::nullopt) {
        FirestoreValue::Fields fields{{QStringLiteral("providerId"), FirestoreValue::string(QString::fromUtf8(provider))},
                                      {QStringLiteral("orderStatus"), FirestoreValue::string(QString::fromUtf8(status))}};
        if (updated)
            fields.emplace_back(QStringLiteral("updatedAt"), stamp(*updated));
        if (created)
            fields.emplace_back(QStringLiteral("createdAt"), stamp(*created));
        firestore().setDocument(QStringLiteral("users/uid-anna/proposal_requests/") + QString::fromUtf8(id), fields);
    };
    const auto describe = [](const SupportOrderProviderList &providers) {
        QStringList out;
        // A provider without an order time prints "-", so "mayak@-" shows that the time is missing
        // and not merely empty.
        for (const SupportOrderProvider &p : providers)
            out << p.providerId + QLatin1Char('@') + p.lastOrderAt.value_or(QStringLiteral("-"));
        return out.join(u' ');
    };

    // The endpoint's own list wins.
    backend.data(QStringLiteral("support/order_providers")) = {
        {"uid-anna", {{{"providerId", "kedr"}, {"lastOrderAt", "2025-01-01T00:00:00Z"}}, {{"providerId", ""}}, "x", {{"providerId", "mayak"}}}}};
    // The entry with an empty provider and the bare string are skipped, and the server's order is
    // kept. No document query may follow, since the endpoint had something to offer.
    EXPECT_EQ(describe(runTask(support().loadOrderProviders())), QStringLiteral("kedr@2025-01-01T00:00:00Z mayak@-"));
    EXPECT_TRUE(firestore().queries.isEmpty());

    // A 2xx empty list: the documents, newest first, one per provider (times 5 and 9 give the
    // time-9 document), paid states only.
    backend.data(QStringLiteral("support/order_providers")) = FakeJson::object();
    order("o1", "kedr", "paid", 5);
    order("o2", "kedr", "active", 9);
    order("o3", " mayak ", "provisioning", std::nullopt, 7);
    order("o4", "sokol", "pending_payment", 20);
    order("o5", "  ", "paid", 30);
    // Its time of 31 would put it first, but the state is compared with case, so "PAID" is not a
    // paid state. The pending order and the one with a blank provider drop out as well.
    order("o6", "orbita", "PAID", 31);
    // The ordered query leaves out documents without "updatedAt", as the store does.
    EXPECT_EQ(describe(runTask(support().loadOrderProviders())), QStringLiteral("kedr@1970-01-01T00:00:09.000Z"));
    ASSERT_EQ(firestore().queries.size(), 1);
    const FirestoreQuery &q = firestore().queries.first();
    EXPECT_EQ(q.parentPath + QLatin1Char('/') + q.collectionId, QStringLiteral("users/uid-anna/proposal_requests"));
    ASSERT_EQ(q.orderBy.size(), 1u);
    EXPECT_TRUE(q.orderBy[0].descending);
    // The limit counts documents, not providers, because several orders may belong to one
    // provider, as o1 and o2 do.
    EXPECT_EQ(q.limit, 80);

    // No index for the ordering: asked again unordered, sorted here ("createdAt" standing in for
    // the time, never for lastOrderAt); any other refusal gives nothing.
    firestore().queries.clear();
    // Only the ordered query is refused, so the second, unordered one goes through and both appear
    // in the log.
    firestore().beforeQuery = [](const FirestoreQuery &query) {
        if (!query.orderBy.empty())
            throw FirestoreException(QStringLiteral("failed-precondition"), QStringLiteral("The query requires an index"));
    };
    // A failed endpoint leads to the documents just as an empty list does.
    backend.enqueue("GET", kOrderProvidersRoute, FakeResponse::empty(500));
    // Sorted here, the paid orders stand at 9, 7 and 5. The time-5 one repeats kedr and is
    // dropped, and mayak takes its place by a creation time of 7 that is not shown as an order
    // time.
    EXPECT_EQ(describe(runTask(support().loadOrderProviders())), QStringLiteral("kedr@1970-01-01T00:00:09.000Z mayak@-"));
    ASSERT_EQ(firestore().queries.size(), 2);
    EXPECT_TRUE(firestore().queries[1].orderBy.empty());
    // Now every query is refused, and for a reason that ordering has no part in. The caller gets
    // an empty list and no exception.
    firestore().beforeQuery = [](const FirestoreQuery &) {
        throw FirestoreException(QStringLiteral("permission-denied"), QStringLiteral("no"));
    };
    EXPECT_EQ(describe(runTask(support().loadOrderProviders())), QString());

    signOutEverybody();
    backend.clearLog();
    EXPECT_TRUE(runTask(support().loadOrderProviders()).isEmpty());
    EXPECT_EQ(backend.requestCount(), 0);
}
