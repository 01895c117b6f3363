/*
 * Drives the support message notifier, and the order status notifier beside it, against a fake
 * backend and a recording notification server on a private D-Bus. Replies are written straight
 * into the backend's data, then a virtual clock is moved forward by one polling interval, so no
 * test waits for real time. The notifier reads the unread count and, where needed, the ticket
 * list; its results are checked in the server's recorded calls, the app shell's unread count and
 * pending route, and the log. Services are process-wide singletons, so the fixture puts its own
 * bus client and data in place before startNotifier() runs.
 */
#include "support_test_support.h"

#include "fakes/fake_connectivity.h"
#include "local_notifications/freedesktop_notifications.h"
#include "orders/active_subscriptions_notifier.h"
#include "navigation/app_shell_service.h"
#include "support/notification_prefs.h"
#include "support/private_notification_bus.h"
#include "support/support_message_notifier.h"

#include "default_routes.h"

namespace {

// The desktop's notification layer on a private bus with a recording server, the fake backend,
// Anna signed in with one open ticket of the provider "kedr", and the notifier following her.
class SupportMessageNotifierTest : public SupportBackendTest {
protected:
    void SetUp() override {
        SupportBackendTest::SetUp();
        QString why;
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so a machine that
        // cannot start a private bus reports a skip and not a failure.
        if (!bus.start(&why))
            GTEST_SKIP() << why.toStdString();
        LocalNotifications::setInstance(std::make_shared<FreedesktopNotifications>(bus.client()));
        uid = signInAnna();
        setTickets(uid, FakeJson::array({{{"ticketId", "t1"},
                                          {"providerId", "kedr"},
                                          {"status", "open"},
                                          {"createdAt", "2025-03-01T10:00:00.000Z"},
                                          {"unreadCount", 0},
                                          {"messages", FakeJson::array()}}}));
        // The virtual clock goes in before any test starts the notifier, since nextPeriod() relies
        // on advancing it to trigger a check.
        useVirtualClock();
        catalog = {CatalogProvider{}};
        // The id has to equal the ticket's providerId, and the name is what the tests expect as
        // the notification's summary.
        catalog[0].id = QStringLiteral("kedr");
        catalog[0].name = QStringLiteral("Кедр VPN");
    }

    // Fatal assertions need a void function, and a failing one only leaves this helper; the
    // calling test carries on.
    void startNotifier() {
        SupportMessageNotifier::Hooks hooks;
        hooks.catalog = [this] { return &catalog; };
        // The lambda reads inView at each call, so a test can open or close the conversation after
        // the notifier has started.
        hooks.conversationInView = [this](const QString &provider, const QString &ticket) {
            return inView && provider == QLatin1String("kedr") && ticket == QLatin1String("t1");
        };
        // Emptied first, so that the wait below is met by a request of this start and not by one
        // logged during sign-in.
        backend.clearLog();
        notifier().start(std::move(hooks));
        // The first reading only learns what is there.
        ASSERT_TRUE(backend.waitForRequests("GET", "/api/v1/me/support/unread-count"));
        // A logged request only shows that the check began; its answer must be handled too before
        // a test changes the data, or a new reply could be taken for part of the first reading.
        ASSERT_TRUE(waitUntil([] { return !notifier().checking(); }));
        settle();
    }

    // Static, so that the captureless lambdas given to waitUntil can call it.
    static SupportMessageNotifier &notifier() { return SupportMessageNotifier::instance(); }
    RecordingNotificationServer &server() { return bus.notifications; }

    // Handling one event may queue another, hence several passes; the fixed number keeps this from
    // blocking when nothing arrives.
    void settle() {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
    }
    // One period passes; waits until the check it starts has read the count (and, when the count
    // moved, the ticket list).
    void nextPeriod(bool listsTickets) {
        // Both totals are taken before the clock moves, so the waits ask for one request more than
        // before: with 1 count read so far, the wait is for the 2nd.
        const int counts = backend.requestCount("GET", "/api/v1/me/support/unread-count");
        const int lists = backend.requestCount("GET", "/api/v1/me/support/tickets");
        // Asking for the current interval each time keeps one call equal to one check even while
        // backoff has lengthened it.
        virtualClock().advance(notifier().currentIntervalMs());
        ASSERT_TRUE(backend.waitForRequests("GET", "/api/v1/me/support/unread-count", counts + 1));
        if (listsTickets)
            ASSERT_TRUE(backend.waitForRequests("GET", "/api/v1/me/support/tickets", lists + 1));
        ASSERT_TRUE(waitUntil([] { return !notifier().checking(); }));
        settle();
    }
    void reply(const char *text) { ASSERT_TRUE(fakeSupportProviderReply(backend, QStringLiteral("t1"), QString::fromUtf8(text))); }

    NotificationBusFixture bus;
    QString uid;
    CatalogProviderList catalog;
    bool inView = false;
};

} // namespace

TEST_F(SupportMessageNotifierTest, AReplyWhileTheWindowIsAwayIsOneNotificationThatOpensItsTicket) {
    startNotifier();
    EXPECT_TRUE(server().calls.isEmpty());

    // Line breaks and double spaces are expected to shrink to single spaces and the tag to arrive
    // as plain text, while the 300 letters push the body past its limit, so it must end in an
    // ellipsis that counts towards that limit.
    const QString longText = QStringLiteral("Здравствуйте!\n\nВаш  ключ <b>обновлён</b>. ") + QString(300, QLatin1Char('x'));
    reply(longText.toUtf8().constData());
    nextPeriod(true);
    ASSERT_TRUE(waitUntil([this] { return server().calls.size() == 1; }));
    // A copy, because the list of calls grows later and this id is still needed to check the
    // replacement.
    const RecordingNotificationServer::Call first = server().calls.first();
    EXPECT_EQ(first.summary, QStringLiteral("Кедр VPN"));
    EXPECT_TRUE(first.body.startsWith(QStringLiteral("Здравствуйте! Ваш ключ <b>обновлён</b>. xxx"))) << first.body.toStdString();
    EXPECT_LE(first.body.size(), SupportMessageNotifier::kBodyMaxChars);
    EXPECT_TRUE(first.body.endsWith(QChar(0x2026)));
    // In the freedesktop protocol "default" is the action invoked by clicking the notification
    // itself.
    EXPECT_EQ(first.actions.value(0), QStringLiteral("default"));
    EXPECT_EQ(first.icon, QStringLiteral("thepelora"));
    EXPECT_EQ(first.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("thepelora"));
    EXPECT_EQ(AppShellService::instance().supportUnreadCount().value(), 1); // the dot

    // A second message of the ticket replaces the notification.
    reply("Ещё один ответ");
    nextPeriod(true);
    ASSERT_TRUE(waitUntil([this] { return server().calls.size() == 2; }));
    EXPECT_EQ(server().calls[1].replacesId, first.id);
    EXPECT_EQ(server().calls[1].body, QStringLiteral("Ещё один ответ"));

    // Nothing new: the count is read, nothing is listed or shown.
    nextPeriod(false);
    EXPECT_EQ(server().calls.size(), 2);

    // The user clicks it: the ticket's conversation is routed to the shell.
    EXPECT_FALSE(AppShellService::instance().pendingPushRoute());
    // The click travels back over the bus, so the route appears only after events have run; the
    // check just before shows that it is not a leftover.
    server().invoke(server().calls[1].id);
    ASSERT_TRUE(waitUntil([] { return AppShellService::instance().pendingPushRoute().has_value(); }));
    EXPECT_EQ(*AppShellService::instance().pendingPushRoute(),
              (PushRouteIntent{QStringLiteral("support_message"), QStringLiteral("kedr"), std::nullopt, QStringLiteral("t1"),
                               false}));
}

TEST_F(SupportMessageNotifierTest, TheSwitchOffOrTheConversationOnScreenGiveNoNotification) {
    startNotifier();
    // Each pass has exactly one reason for silence: first the switch is off with the conversation
    // closed, then the switch is on with the conversation in view.
    for (const bool switchOff : {true, false}) {
        SCOPED_TRACE(switchOff ? "switch off" : "conversation in view");
        runTask(NotificationPrefs::instance().setSupportMessageEnabled(!switchOff));
        inView = !switchOff;
        reply("Ответ");
        nextPeriod(true);
        // Silence does not stop the count: nothing is marked read, so the first reply gives 1 and
        // the second 2.
        EXPECT_EQ(AppShellService::instance().supportUnreadCount().value(), switchOff ? 1 : 2);
    }
    EXPECT_TRUE(server().calls.isEmpty());
    // Neither is remembered as news for later.
    runTask(NotificationPrefs::instance().setSupportMessageEnabled(true));
    inView = false;
    // Both reasons are gone and the count stays at 2, so a notification now could only be a late
    // one for the earlier replies.
    nextPeriod(false);
    EXPECT_TRUE(server().calls.isEmpty());
}

TEST_F(SupportMessageNotifierTest, OfflineBacksOffAndTheNetworksReturnCatchesUpOnce) {
    startNotifier();
    // This answer stays in force until clearAnswers(), so every check up to then fails.
    backend.setAnswer("GET", "/api/v1/me/support/unread-count", FakeResponse::empty(503));
    nextPeriod(false);
    EXPECT_EQ(notifier().currentIntervalMs(), 2 * SupportMessageNotifier::kPeriodMs);
    nextPeriod(false);
    EXPECT_EQ(notifier().currentIntervalMs(), 4 * SupportMessageNotifier::kPeriodMs);
    // These make seven failures in all; doubling alone would reach 128 periods, so the interval
    // must have stopped at its cap.
    for (int i = 0; i < 5; ++i)
        nextPeriod(false);
    EXPECT_EQ(notifier().currentIntervalMs(), SupportMessageNotifier::kMaxBackoffMs);

    reply("Пока вас не было");
    reply("Ещё одно");
    // The failing answer is removed before the network is reported, or the check which that report
    // starts would fail as well.
    backend.clearAnswers();
    const int lists = backend.requestCount("GET", "/api/v1/me/support/tickets");
    // The clock is not advanced here, so the check can come only from the connectivity report. Two
    // replies were missed, yet one notification with the newer text is expected, and the interval
    // drops back to its base.
    dynamic_cast<FakeConnectivity &>(Connectivity::instance()).report({QStringLiteral("wifi")});
    ASSERT_TRUE(backend.waitForRequests("GET", "/api/v1/me/support/tickets", lists + 1));
    ASSERT_TRUE(waitUntil([this] { return server().calls.size() == 1; }));
    EXPECT_EQ(server().calls[0].body, QStringLiteral("Ещё одно"));
    EXPECT_EQ(notifier().currentIntervalMs(), SupportMessageNotifier::kPeriodMs);
    nextPeriod(false);
    EXPECT_EQ(server().calls.size(), 1);
}

TEST_F(SupportMessageNotifierTest, WithoutANotificationServiceTheDotStillFollowsTheCount) {
    // Withdrawn before the start, so the notifier never meets a server during this test.
    bus.withdrawServer();
    LogCapture log;
    startNotifier();
    reply("Первый");
    nextPeriod(true);
    reply("Второй");
    nextPeriod(true);
    EXPECT_EQ(AppShellService::instance().supportUnreadCount().value(), 2);
    // Both notifications have given up (over D-Bus, after the periods) before the lines are counted.
    ASSERT_TRUE(waitUntil([&] { return log.lines().join(u'\n').count(QStringLiteral("local notification not shown")) == 2; }));
    // Two notifications fail, but the reason is expected in the log only once.
    EXPECT_EQ(log.lines().join(u'\n').count(QStringLiteral("no notification service")), 1);
}

TEST_F(SupportMessageNotifierTest, AChangedOrderStatusIsANotificationThatOpensTheOrders) {
    backend.data(QStringLiteral("orders/orders")) = {
        {"orders", FakeJson::array({{{"id", "ord-1"}, {"uid", uid.toStdString()}, {"status", "pending"}, {"providerId", "kedr"}}})}};
    startNotifier();
    runTask(ActiveSubscriptionsNotifier::instance().refresh());
    // The first refresh has seen "pending", so the next one finds a change; the edit goes directly
    // into the backend's data.
    backend.data(QStringLiteral("orders/orders"))["orders"][0]["status"] = "active";
    runTask(ActiveSubscriptionsNotifier::instance().refresh());
    ASSERT_TRUE(waitUntil([this] { return server().calls.size() == 1; }));
    EXPECT_EQ(server().calls[0].summary, QStringLiteral("Кедр VPN"));
    EXPECT_TRUE(server().calls[0].body.startsWith(QStringLiteral("Статус запроса КП: "))) << server().calls[0].body.toStdString();
    server().invoke(server().calls[0].id);
    ASSERT_TRUE(waitUntil([] { return AppShellService::instance().pendingPushRoute().has_value(); }));
    EXPECT_EQ(AppShellService::instance().pendingPushRoute()->type, QStringLiteral("proposal_status"));
    EXPECT_EQ(AppShellService::instance().pendingPushRoute()->orderId, QStringLiteral("ord-1"));
}

// A ticket the user read counts from zero again: the next reply to it is news, and so is a reply
// to another ticket while one is read (the total stays the same).
TEST_F(SupportMessageNotifierTest, RepliesAfterReadingAreNewsAgain) {
    // Replaces the fixture's single ticket before the start, so both tickets belong to the first
    // reading with nothing unread.
    setTickets(uid, FakeJson::array({{{"ticketId", "t1"}, {"providerId", "kedr"}, {"status", "open"},
                                      {"createdAt", "2025-03-01T10:00:00.000Z"}, {"unreadCount", 0},
                                      {"messages", FakeJson::array()}},
                                     {{"ticketId", "t2"}, {"providerId", "sever"}, {"status", "open"},
                                      {"createdAt", "2025-03-02T10:00:00.000Z"}, {"unreadCount", 0},
                                      {"messages", FakeJson::array()}}}));
    startNotifier();
    reply("Первый ответ");
    nextPeriod(true);
    ASSERT_TRUE(waitUntil([this] { return server().calls.size() == 1; }));

    // Read in its conversation, then answered again.
    runTask(SupportChatService::instance().markTicketRead(QStringLiteral("t1")));
    // Between two checks the total goes from 1 to 0 and back to 1, so the notifier reads the same
    // number twice and still has to list the tickets and announce the reply.
    reply("Второй ответ");
    nextPeriod(true);
    ASSERT_TRUE(waitUntil([this] { return server().calls.size() == 2; }));
    EXPECT_EQ(server().calls[1].body, QStringLiteral("Второй ответ"));

    // t1 read while t2 gets its first reply.
    runTask(SupportChatService::instance().markTicketRead(QStringLiteral("t1")));
    // Called directly because reply() writes only to t1. One ticket falls from 1 to 0 as the other
    // rises from 0 to 1, which again leaves the total at 1.
    ASSERT_TRUE(fakeSupportProviderReply(backend, QStringLiteral("t2"), QStringLiteral("Ответ по второму")));
    nextPeriod(true);
    ASSERT_TRUE(waitUntil([this] { return server().calls.size() == 3; }));
    EXPECT_EQ(server().calls[2].body, QStringLiteral("Ответ по второму"));
    // Waiting for one more ticket list shows that reading t2's unread reply again does not
    // announce it twice.
    nextPeriod(true);
    EXPECT_EQ(server().calls.size(), 3);
}
