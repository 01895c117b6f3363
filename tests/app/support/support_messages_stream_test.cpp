#include "support_test_support.h"

#include "config/app_config.h"
#include "net/failure_cause.h"
#include "utils/detached_tasks.h"

namespace {

const char *const kStreamRoute = "/api/v1/me/support/messages";
const qint64 kPollMs = std::chrono::milliseconds(AppConfig::supportPollInterval).count();

class SupportMessagesStreamTest : public SupportBackendTest {
protected:
    void SetUp() override {
        SupportBackendTest::SetUp();
        uid = signInAnna();
        useVirtualClock();
    }

    MessageDeliveries open(const QString &providerId) {
        MessageDeliveries log;
        log.subscription = support().messagesStream(providerId);
        QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesDelivered,
                         [all = log.lists](const SupportChatMessageList &m) { *all << m; });
        return log;
    }
    // One period of polling, and the delivery it leads to.
    void tick(const MessageDeliveries &log) {
        const qsizetype before = log.count();
        virtualClock().advance(kPollMs);
        EXPECT_TRUE(log.waitFor(before + 1));
    }
    // Lets answers in flight arrive (a few milliseconds of real time).
    // Waits until no fetch of the stream is under way (a tick or a poke starts one at once).
    static void settle() {
        ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("support messages poll")) == 0; }));
    }

    void kedrTicket(FakeJson messages, const char *ticketId = "t1") {
        setTickets(uid, {{{"ticketId", ticketId}, {"providerId", "kedr"}, {"status", "open"},
                          {"createdAt", "2025-01-01T00:00:00Z"}, {"messages", std::move(messages)}}});
    }
    FakeJson &kedrMessages() { return backend.data(QStringLiteral("support/accounts"))["uid-anna"]["tickets"][0]["messages"]; }
    int polls() const { return requestsTo("GET", kStreamRoute); }
    std::optional<FakeRequest> lastPoll() const { return backend.lastRequest("GET", kStreamRoute); }

    QString uid;
};

FakeJson streamAnswer(FakeJson messages, const char *ticketId = "t1") {
    return {{"ticketId", ticketId}, {"ticketStatus", "open"}, {"messages", std::move(messages)}};
}

} // namespace

TEST_F(SupportMessagesStreamTest, ABlankProviderDeliversOneEmptyListAndEnds) {
    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t1"));
    MessageDeliveries log = open(QStringLiteral("   "));
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_TRUE(log.last().isEmpty());
    virtualClock().advance(3 * kPollMs);
    settle();
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(polls(), 0);
    EXPECT_EQ(support().providerId(), QStringLiteral("kedr"));
}

TEST_F(SupportMessagesStreamTest, PollsAskOnlyForWhatIsNewerInUtc) {
    kedrTicket({supportMessageJson("m2", "2025-01-01T03:05:00.123456+03:00"), supportMessageJson("m1", "2025-01-01T00:00:00Z")});
    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t1"));
    MessageDeliveries log = open(QStringLiteral(" kedr "));
    EXPECT_EQ(support().providerId(), QStringLiteral("kedr"));
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(supportMessageIds(log.last()), QStringList({QStringLiteral("m1"), QStringLiteral("m2")}));
    EXPECT_FALSE(lastPoll()->query.hasQueryItem(QStringLiteral("after")));
    EXPECT_EQ(lastPoll()->queryValue(QStringLiteral("ticketId")), QStringLiteral("t1"));

    kedrMessages().push_back(supportMessageJson("m3", "2025-01-01T00:06:00Z", "новое", false));
    tick(log);
    EXPECT_EQ(lastPoll()->queryValue(QStringLiteral("after")), QStringLiteral("2025-01-01T00:05:00.123456Z"));
    EXPECT_EQ(supportMessageIds(log.last()), QStringList({QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3")}));
    // Nothing new: the same list again, asked after the newest.
    tick(log);
    EXPECT_EQ(lastPoll()->queryValue(QStringLiteral("after")), QStringLiteral("2025-01-01T00:06:00.000Z"));
    EXPECT_EQ(log.count(), 3);
    EXPECT_EQ(supportMessageIds(log.last()).size(), 3);
}

TEST_F(SupportMessagesStreamTest, MergingKeepsCachedCopiesAndComparesOnlyWithTheCache) {
    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t1"));
    backend.enqueue("GET", kStreamRoute,
                    FakeResponse::json(streamAnswer({supportMessageJson("m1", "2025-01-01T00:00:00Z", "первый"),
                                                     supportMessageJson("", "2025-01-01T00:01:00Z", "без id")})));
    MessageDeliveries log = open(QStringLiteral("kedr"));
    ASSERT_TRUE(log.waitFor(1));

    backend.enqueue("GET", kStreamRoute,
                    FakeResponse::json(streamAnswer({supportMessageJson("m1", "2025-01-01T00:00:00Z", "изменён"),
                                                     supportMessageJson("n1", "2025-01-01T00:03:00Z", "раз"),
                                                     supportMessageJson("n1", "2025-01-01T00:02:00Z", "два"),
                                                     supportMessageJson("", "2025-01-01T00:04:00Z", "снова без id")})));
    tick(log);
    QStringList texts;
    for (const SupportChatMessage &m : log.last())
        texts << m.id + QLatin1Char(':') + m.text;
    EXPECT_EQ(texts, QStringList({QStringLiteral("m1:первый"), QStringLiteral(":без id"), QStringLiteral("n1:два"),
                                  QStringLiteral("n1:раз")}));
}

TEST_F(SupportMessagesStreamTest, FailuresDeliverTheUnchangedCache) {
    kedrTicket(FakeJson::array({supportMessageJson("m1", "2025-01-01T00:00:00Z")}));
    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t1"));
    MessageDeliveries log = open(QStringLiteral("kedr"));
    ASSERT_TRUE(log.waitFor(1));
    const SupportChatMessageList cached = log.last();
    const QString key = support().sessionKey();

    const FakeResponse failures[] = {
        FakeResponse::empty(500),
        FakeResponse::text("<html>oops</html>", 200),
        FakeResponse::json(Json::array({1, 2})),
        FakeResponse::json(streamAnswer({{{"id", "x"}, {"fromUser", "yes"}, {"createdAt", "2025-01-02T00:00:00Z"}}})),
        FakeResponse::json(streamAnswer({{{"id", 5}, {"createdAt", "2025-01-02T00:00:00Z"}}})),
        FakeResponse::json({{"messages", "none"}}),
    };
    for (const FakeResponse &failure : failures) {
        backend.enqueue("GET", kStreamRoute, failure);
        tick(log);
        EXPECT_EQ(log.last(), cached) << failure.body.toStdString();
        EXPECT_EQ(support().cachedMessages(key), cached);
    }
    // The stream goes on.
    kedrMessages().push_back(supportMessageJson("m2", "2025-01-01T00:01:00Z"));
    tick(log);
    EXPECT_EQ(supportMessageIds(log.last()), QStringList({QStringLiteral("m1"), QStringLiteral("m2")}));
}

// With nothing at hand a failure is told with its cause, never delivered as an empty
// conversation; the poll goes on and a later answer is delivered.
TEST_F(SupportMessagesStreamTest, WithNothingAtHandAFailureIsToldWithItsCause) {
    kedrTicket(FakeJson::array({supportMessageJson("m1", "2025-01-01T00:00:00Z")}));
    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t1"));
    const struct {
        const char *name;
        FakeResponse answer;
        FailureCause cause;
    } rows[] = {
        {"503", FakeResponse::json({{"error", {{"code", "x"}, {"message", "fault"}}}}, 503), FailureCause::serverError},
        {"404", FakeResponse::empty(404), FailureCause::requestRejected},
        {"a web page", FakeResponse::text("<html>Вход в сеть</html>", 200, "text/html"), FailureCause::unreadableAnswer},
        {"a list", FakeResponse::json(Json::array({1, 2})), FailureCause::unreadableAnswer},
    };
    QList<FailureCause> told;
    for (const auto &row : rows)
        backend.enqueue("GET", kStreamRoute, row.answer);
    MessageDeliveries log = open(QStringLiteral("kedr"));
    QObject::connect(log.subscription.get(), &SupportMessagesSubscription::messagesFailed,
                     [&told](FailureCause cause) { told << cause; });
    for (qsizetype i = 0; i < qsizetype(std::size(rows)); ++i) {
        SCOPED_TRACE(rows[i].name);
        if (i > 0)
            virtualClock().advance(kPollMs);
        ASSERT_TRUE(waitUntil([&] { return told.size() == i + 1; }));
        EXPECT_EQ(told.last(), rows[i].cause);
    }
    EXPECT_EQ(log.count(), 0);
    tick(log);
    EXPECT_EQ(supportMessageIds(log.last()), QStringList{QStringLiteral("m1")});
}

TEST_F(SupportMessagesStreamTest, ATicketBoundByAReplyStartsAFreshCacheUnderTheNewKey) {
    kedrTicket(FakeJson::array({supportMessageJson("m1", "2025-01-01T00:00:00Z")}), "t9");
    support().setConversation(QStringLiteral("kedr"), std::nullopt);
    MessageDeliveries log = open(QStringLiteral("kedr"));
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_FALSE(lastPoll()->query.hasQueryItem(QStringLiteral("ticketId")));
    EXPECT_EQ(support().ticketId(), QStringLiteral("t9"));
    EXPECT_EQ(support().ticketStatus(), QStringLiteral("open"));
    EXPECT_TRUE(support().cachedMessages(QStringLiteral("uid-anna_kedr_")));
    EXPECT_FALSE(support().cachedMessages(QStringLiteral("uid-anna_kedr_t9")));

    tick(log);
    EXPECT_EQ(lastPoll()->queryValue(QStringLiteral("ticketId")), QStringLiteral("t9"));
    EXPECT_FALSE(lastPoll()->query.hasQueryItem(QStringLiteral("after")));
    EXPECT_TRUE(support().cachedMessages(QStringLiteral("uid-anna_kedr_t9")));
}

TEST_F(SupportMessagesStreamTest, PokesDuringTheFirstFetchAreLostAndLaterOnesFetchOnceMore) {
    kedrTicket(FakeJson::array({supportMessageJson("m1", "2025-01-01T00:00:00Z")}));
    support().setConversation(QStringLiteral("kedr"), QStringLiteral("t1"));
    const QString key = support().sessionKey();
    // Nobody listens yet: nothing happens.
    support().resetAndPoke(key);
    settle();
    EXPECT_EQ(polls(), 0);

    // The backend pokes while it answers the first and the second poll.
    int answered = 0;
    backend.route("GET", kStreamRoute, [&answered, key](const FakeRequest &) {
        ++answered;
        if (answered <= 2)
            SupportChatService::instance().resetAndPoke(key);
        return FakeResponse::json(streamAnswer(FakeJson::array({supportMessageJson("m1", "2025-01-01T00:00:00Z")})));
    });
    MessageDeliveries log = open(QStringLiteral("kedr"));
    ASSERT_TRUE(log.waitFor(1));
    settle();
    EXPECT_EQ(answered, 1) << "the poke during the first fetch is lost";

    tick(log);
    ASSERT_TRUE(log.waitFor(3));
    settle();
    EXPECT_EQ(answered, 3) << "a poke during a later fetch leads to exactly one more";
    EXPECT_EQ(log.count(), 3);
}

TEST_F(SupportMessagesStreamTest, WithoutASessionNothingIsAsked) {
    kedrTicket(FakeJson::array({supportMessageJson("m1", "2025-01-01T00:00:00Z")}));
    signOutEverybody();
    MessageDeliveries log = open(QStringLiteral("kedr"));
    ASSERT_TRUE(log.waitFor(1));
    tick(log);
    tick(log);
    EXPECT_TRUE(log.last().isEmpty());
    EXPECT_EQ(polls(), 0);
}

TEST_F(SupportMessagesStreamTest, AReplyAfterTheConversationSwitchedIsDroppedAndTheOldStreamStopsAsking) {
    kedrTicket(FakeJson::array({supportMessageJson("m1", "2025-01-01T00:00:00Z")}));
    support().setConversation(QStringLiteral("kedr"), std::nullopt);
    MessageDeliveries log = open(QStringLiteral("kedr"));
    ASSERT_TRUE(log.waitFor(1));
    const SupportChatMessageList first = log.last();
    support().setConversation(QStringLiteral("kedr"), std::nullopt); // the same conversation opened anew

    // The user opens another conversation while a poll of the old stream is under way.
    backend.route("GET", kStreamRoute, [](const FakeRequest &) {
        SupportChatService::instance().setConversation(QStringLiteral("mayak"), std::nullopt);
        return FakeResponse::json(
            streamAnswer({supportMessageJson("m1", "2025-01-01T00:00:00Z"), supportMessageJson("m2", "2025-01-01T00:01:00Z")}, "t-stale"));
    });
    MessageDeliveries current = open(QStringLiteral("kedr"));
    ASSERT_TRUE(current.waitFor(1));
    EXPECT_EQ(current.last(), SupportChatMessageList()) << "the stale reply is not delivered";
    EXPECT_FALSE(support().ticketId()) << "nor bound to the new conversation";
    EXPECT_FALSE(support().ticketStatus());
    EXPECT_FALSE(support().cachedMessages(QStringLiteral("uid-anna_kedr_")));
    EXPECT_EQ(support().providerId(), QStringLiteral("mayak"));

    const int asked = polls();
    tick(current);
    tick(log);
    EXPECT_EQ(polls(), asked) << "streams of an earlier conversation ask nothing more";
    EXPECT_EQ(log.last(), first);
}
