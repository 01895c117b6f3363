#include "support_test_support.h"

#include "accounts/auth_state_notifier.h"
#include "fakes/fake_firestore.h"
#include "navigation/app_shell_service.h"
#include "support/shell_service_hooks.h"
#include "support/firestore_support_tickets_listener.h"
#include "support/support_unread_service.h"

#include <QtTest/QSignalSpy>

namespace {

FirestoreValue::Fields ticketFields(const char *user, const std::optional<FirestoreValue> &providerRef, const char *status,
                                    std::optional<qint64> createdSeconds) {
    FirestoreValue::Fields fields{{QStringLiteral("user_ref"), FirestoreValue::reference(QStringLiteral("users/") + QString::fromUtf8(user))}};
    if (providerRef)
        fields.emplace_back(QStringLiteral("provider_ref"), *providerRef);
    if (status)
        fields.emplace_back(QStringLiteral("status"), FirestoreValue::string(QString::fromUtf8(status)));
    if (createdSeconds)
        fields.emplace_back(QStringLiteral("created_at"), FirestoreValue::timestamp({*createdSeconds, 0}));
    return fields;
}

FirestoreValue providerRef(const char *provider) {
    return FirestoreValue::reference(QStringLiteral("providers/") + QString::fromUtf8(provider));
}

QString statusesLine(const SupportStatusByProvider &statuses) {
    QStringList out;
    for (auto it = statuses.begin(); it != statuses.end(); ++it)
        out << it.key() + QLatin1Char('=') + it.value();
    return out.join(u' ');
}

QString awaitingLine(const SupportTicketsAwaitingConfirm &tickets) {
    QStringList out;
    for (const SupportTicketAwaitingConfirm &t : tickets)
        out << t.providerId + QLatin1Char('/') + t.ticketId;
    return out.join(u' ');
}

// The listener over the in-memory Firestore, with the session set by hand.
class SupportTicketsListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        listener = std::make_shared<FirestoreSupportTicketsListener>();
        SupportUserTicketsListener::setInstance(listener);
    }

    static FakeFirestore &store() { return dynamic_cast<FakeFirestore &>(Firestore::instance()); }

    // A sign-in state change as the accounts area announces it.
    static void signIn(const char *uid) {
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setIdentityUid(QString::fromUtf8(uid));
        AuthSnapshot snapshot;
        snapshot.stage = AuthStage::verified;
        snapshot.uid = QString::fromUtf8(uid);
        snapshot.isGuest = false;
        AuthStateNotifier::instance().publish(snapshot);
    }
    static void signOut() {
        FirebaseBootstrap::resetForTesting();
        AuthStateNotifier::instance().publish(AuthSnapshot::guest());
    }
    void setTicket(const char *id, FirestoreValue::Fields fields) {
        store().setDocument(QStringLiteral("support_chats/") + QString::fromUtf8(id), std::move(fields));
    }
    // Lets the store's queued first snapshot arrive.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }
    QString statuses() const { return statusesLine(listener->statusByProvider().value()); }
    QString awaiting() const { return awaitingLine(listener->awaitingConfirm().value()); }

    std::shared_ptr<FirestoreSupportTicketsListener> listener;
};

} // namespace

TEST_F(SupportTicketsListenerTest, StatusesAndWaitingTicketsFollowTheDocuments) {
    signIn("uid-a");
    // kedr: two open tickets, the one created at 2 wins. mayak: the newest is closed, the older
    // one waits. sokol: all closed. orbita: a ticket without a time counts as the oldest.
    // Others are ignored: a reference into another collection, no reference, another user.
    setTicket("k1", ticketFields("uid-a", providerRef("kedr"), "open", 1));
    setTicket("k2", ticketFields("uid-a", providerRef("kedr"), " Pending ", 2));
    setTicket("m1", ticketFields("uid-a", providerRef("mayak"), " USER_CONFIRM_WAIT", 1));
    setTicket("m2", ticketFields("uid-a", providerRef("mayak"), "closed", 5));
    setTicket("s1", ticketFields("uid-a", providerRef("sokol"), "Closed", 1));
    setTicket("s2", ticketFields("uid-a", providerRef("sokol"), "closed", 2));
    setTicket("o1", ticketFields("uid-a", providerRef("orbita"), "reopen", std::nullopt));
    setTicket("o2", ticketFields("uid-a", providerRef("orbita"), "open", 1));
    setTicket("x1", ticketFields("uid-a", FirestoreValue::reference(QStringLiteral("users/kedr")), "user_confirm_wait", 9));
    setTicket("x2", ticketFields("uid-a", FirestoreValue::string(QStringLiteral("providers/kedr")), "user_confirm_wait", 9));
    setTicket("x3", ticketFields("uid-a", FirestoreValue::reference(QStringLiteral("providers/")), "user_confirm_wait", 9));
    setTicket("x4", ticketFields("uid-a", std::nullopt, "user_confirm_wait", 9));
    setTicket("b1", ticketFields("uid-b", providerRef("bastion"), "user_confirm_wait", 1));
    setTicket("a0", ticketFields("uid-a", providerRef("alpha"), "user_confirm_wait", 3));

    listener->ensureStarted();
    listener->ensureStarted();
    settle();
    EXPECT_EQ(store().liveWatches(), 1);
    EXPECT_EQ(statuses(), QStringLiteral("alpha=user_confirm_wait kedr=pending mayak=user_confirm_wait orbita=open sokol=closed"));
    EXPECT_EQ(awaiting(), QStringLiteral("alpha/a0 mayak/m1"));

    // The prompt's answer goes to the document; the lists follow the next snapshot.
    runTask(listener->submitConfirmChoice(true, QStringLiteral("m1")));
    runTask(listener->submitConfirmChoice(false, QStringLiteral("a0")));
    ASSERT_EQ(store().updates.size(), 2);
    EXPECT_EQ(store().updates[0].path, QStringLiteral("support_chats/m1"));
    EXPECT_EQ(store().updates[0].fields.front().second, FirestoreValue::string(QStringLiteral("closed")));
    EXPECT_EQ(store().updates[1].fields.front().second, FirestoreValue::string(QStringLiteral("reopen")));
    EXPECT_EQ(awaiting(), QString());
    EXPECT_EQ(statuses(), QStringLiteral("alpha=reopen kedr=pending mayak=closed orbita=open sokol=closed"));

    // A document that is gone, or an id that is no document of the collection, fails.
    EXPECT_EQ(supportOutcome(listener->submitConfirmChoice(true, QStringLiteral("gone"))),
              QStringLiteral("not-found: No document to update: support_chats/gone"));
    EXPECT_THROW(runTask(listener->submitConfirmChoice(true, QStringLiteral("k1/x"))), FirestoreException);
}

TEST_F(SupportTicketsListenerTest, BackendStatusesWinOnlyForProvidersWithDocuments) {
    signIn("uid-a");
    listener->applyApiTicketStatus(QStringLiteral("kedr"), QStringLiteral("open"));
    EXPECT_EQ(statuses(), QString()) << "before the first snapshot a backend status is dropped at once";

    setTicket("k1", ticketFields("uid-a", providerRef("kedr"), "open", 1));
    listener->ensureStarted();
    settle();
    listener->applyApiTicketStatus(QStringLiteral(" kedr "), QStringLiteral("  User_Confirm_Wait "));
    listener->applyApiTicketStatus(QStringLiteral("mayak"), QStringLiteral("open"));
    listener->applyApiTicketStatus(QStringLiteral("   "), QStringLiteral("open"));
    EXPECT_EQ(statuses(), QStringLiteral("kedr=user_confirm_wait"));
    EXPECT_EQ(awaiting(), QString()) << "the waiting list comes from the documents only";

    // A new snapshot keeps it; a blank status drops it and the document's shows again.
    setTicket("k2", ticketFields("uid-a", providerRef("kedr"), "closed", 0));
    EXPECT_EQ(statuses(), QStringLiteral("kedr=user_confirm_wait"));
    listener->applyApiTicketStatus(QStringLiteral("kedr"), QStringLiteral("  "));
    EXPECT_EQ(statuses(), QStringLiteral("kedr=open"));

    // A provider whose documents are gone loses its backend status for good.
    listener->applyApiTicketStatus(QStringLiteral("kedr"), QStringLiteral("escalated"));
    store().removeDocument(QStringLiteral("support_chats/k1"));
    store().removeDocument(QStringLiteral("support_chats/k2"));
    setTicket("k3", ticketFields("uid-a", providerRef("kedr"), "open", 3));
    EXPECT_EQ(statuses(), QStringLiteral("kedr=open"));
}

TEST_F(SupportTicketsListenerTest, EverySignInChangeAttachesAnewAndOnlyTheNewestIsWatched) {
    setTicket("a1", ticketFields("uid-a", providerRef("kedr"), "user_confirm_wait", 1));
    setTicket("b1", ticketFields("uid-b", providerRef("mayak"), "user_confirm_wait", 1));
    listener->ensureStarted();
    settle();
    EXPECT_EQ(store().liveWatches(), 0) << "nobody signed in";
    EXPECT_EQ(awaiting(), QString());

    signIn("uid-a");
    settle();
    EXPECT_EQ(awaiting(), QStringLiteral("kedr/a1"));
    listener->applyApiTicketStatus(QStringLiteral("kedr"), QStringLiteral("open"));

    // Two switches in a row: only the last user's tickets are watched and offered, and the
    // previous user's go at once, before the new user's first snapshot.
    signIn("uid-b");
    EXPECT_EQ(awaiting(), QString());
    EXPECT_EQ(statuses(), QString());
    signIn("uid-c");
    signIn("uid-b");
    settle();
    EXPECT_EQ(store().liveWatches(), 1);
    EXPECT_EQ(awaiting(), QStringLiteral("mayak/b1"));
    EXPECT_EQ(statuses(), QStringLiteral("mayak=user_confirm_wait"));
    setTicket("a2", ticketFields("uid-a", providerRef("sokol"), "user_confirm_wait", 2));
    EXPECT_EQ(awaiting(), QStringLiteral("mayak/b1"));

    // Signing out empties both values and forgets the backend's statuses.
    listener->applyApiTicketStatus(QStringLiteral("mayak"), QStringLiteral("open"));
    signOut();
    EXPECT_EQ(store().liveWatches(), 0);
    EXPECT_EQ(awaiting(), QString());
    EXPECT_EQ(statuses(), QString());
    signIn("uid-b");
    settle();
    EXPECT_EQ(statuses(), QStringLiteral("mayak=user_confirm_wait"));
}

TEST_F(SupportTicketsListenerTest, WatchErrorsKeepTheLastValues) {
    signIn("uid-a");
    setTicket("a1", ticketFields("uid-a", providerRef("kedr"), "user_confirm_wait", 1));
    listener->ensureStarted();
    settle();
    LogCapture log;
    store().failWatches(QStringLiteral("permission-denied"), QStringLiteral("Missing or insufficient permissions."));
    EXPECT_EQ(awaiting(), QStringLiteral("kedr/a1"));
    EXPECT_TRUE(log.contains(QStringLiteral("permission-denied")));
}

class SupportUnreadTest : public SupportBackendTest {};

TEST_F(SupportUnreadTest, TheCountTakesIntegersTruncatesNumbersAndKeepsItOnFailure) {
    signInAnna();
    Observable<int> &count = AppShellService::instance().supportUnreadCount();
    const struct {
        FakeResponse answer;
        int expected;
    } rows[] = {
        {FakeResponse::json({{"unreadCount", 4}}), 4},
        {FakeResponse::json({{"unreadCount", 2.9}}), 2},
        {FakeResponse::json({{"unreadCount", -1.5}}), -1},
        {FakeResponse::json({{"unreadCount", "3"}}), 0},
        {FakeResponse::json({{"unreadCount", 5}}), 5},
        {FakeResponse::json(Json::object()), 0},
        {FakeResponse::json({{"unreadCount", 7}}), 7},
        {FakeResponse::empty(503), 7},
        {FakeResponse::text("not json", 200), 7},
        {FakeResponse::json(nullptr), 0},
    };
    for (const auto &row : rows) {
        backend.enqueue("GET", "/api/v1/me/support/unread-count", row.answer);
        runTask(SupportUnreadService::instance().refresh());
        EXPECT_EQ(count.value(), row.expected) << row.answer.body.toStdString() << " " << row.answer.status;
    }

    // The main shell's hook is this service; without a session the count drops to 0 unasked.
    count.setValue(3);
    signOutEverybody();
    backend.clearLog();
    runTask(ShellServiceHooks::instance().refreshSupportUnread());
    EXPECT_EQ(count.value(), 0);
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(SupportUnreadTest, AnAnswerForTheSignedOutAccountDoesNotPutItsCountBack) {
    signInAnna();
    Observable<int> &count = AppShellService::instance().supportUnreadCount();
    backend.enqueue("GET", "/api/v1/me/support/unread-count", FakeResponse::json({{"unreadCount", 5}}).withDelay(15));
    QCoro::Task<> annas = SupportUnreadService::instance().refresh();
    ASSERT_TRUE(backend.waitForRequests("GET", "/api/v1/me/support/unread-count", 1));
    // She signs out while her answer is on its way: the newer refresh's 0 stands.
    signOutEverybody();
    runTask(SupportUnreadService::instance().refresh());
    EXPECT_EQ(count.value(), 0);
    runTask(std::move(annas));
    EXPECT_EQ(count.value(), 0);
}

TEST_F(SupportUnreadTest, TheSampleBackendCountsEveryTicketsUnreadMessages) {
    const QString uid = signInAnna();
    setTickets(uid, {{{"ticketId", "t1"}, {"providerId", "kedr"}, {"status", "open"}, {"createdAt", "2025-01-01T00:00:00Z"},
                     {"unreadCount", 1}, {"messages", FakeJson::array()}}});
    // The provider answers a message at once: one more unread; reading the ticket clears it.
    runTask(SupportChatService::instance().sendUserMessage(uid, std::nullopt, QStringLiteral("mayak"), QStringLiteral("Привет")));
    runTask(SupportUnreadService::instance().refresh());
    EXPECT_EQ(AppShellService::instance().supportUnreadCount().value(), 2);
    runTask(SupportChatService::instance().markTicketRead(QStringLiteral("t1")));
    runTask(SupportUnreadService::instance().refresh());
    EXPECT_EQ(AppShellService::instance().supportUnreadCount().value(), 1);
}

TEST_F(SupportUnreadTest, OnceTheShellAskedASignInChangeRefreshesTheCount) {
    const QString uid = signInAnna();
    setTickets(uid, {{{"ticketId", "t1"}, {"providerId", "kedr"}, {"status", "open"}, {"createdAt", "2025-01-01T00:00:00Z"},
                      {"unreadCount", 2}, {"messages", FakeJson::array()}}});
    runTask(ShellServiceHooks::instance().refreshSupportUnread());
    EXPECT_EQ(AppShellService::instance().supportUnreadCount().value(), 2);

    // Anna signs out: her count goes without the shell asking again.
    signOutEverybody();
    AuthStateNotifier::instance().publish(AuthSnapshot::guest());
    EXPECT_TRUE(waitUntil([] { return AppShellService::instance().supportUnreadCount().value() == 0; }));
}
