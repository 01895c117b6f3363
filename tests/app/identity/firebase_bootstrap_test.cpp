/*
 * Checks how the app gets its Firebase identity at start: from a stored session if there is one,
 * otherwise as a guest with a custom token. A fake backend takes the place of session storage and
 * sign-in and logs its calls in order, so the tests compare both the resulting uid and the steps
 * that led to it. FirebaseBootstrap keeps its state in static members, and ensureAuth() reaches
 * the backend only once a Firebase app is initialised. The later tests use a virtual clock for
 * overlapping runs and for retries.
 */
#include "fakes/virtual_clock.h"
#include "test_support.h"

#include "firebase_core/firebase_core.h"
#include "identity/firebase_bootstrap.h"
#include "identity/session_bootstrap_backend.h"
#include "utils/app_clock.h"

#include <stdexcept>

namespace {

class FakeSessionBackend : public SessionBootstrapBackend {
public:
    // Logs first, then waits, then picks the outcome: failRestore beats waitingRestores, and
    // waitingRestores beats the stored session. A failing call therefore still shows up in calls.
    QCoro::Task<BootstrapRestore> restoreSession() override {
        calls << QStringLiteral("restore");
        // With no delay the coroutine never suspends here, so a restore can finish before the call
        // returns; the test of overlapping restores relies on that.
        if (restoreDelayMs > 0)
            co_await AppClock::delay(restoreDelayMs);
        if (failRestore)
            throw std::runtime_error("session file unreadable");
        // The true flag marks a session that exists but could not be refreshed. The count drops
        // with each such answer: with 3, the fourth restore is the first to return restored.
        if (waitingRestores > 0) {
            --waitingRestores;
            co_return BootstrapRestore{std::nullopt, true};
        }
        co_return BootstrapRestore{restored, false};
    }
    QCoro::Task<std::optional<QString>> fetchInstallationCustomToken() override {
        calls << QStringLiteral("token");
        co_return token;
    }
    QCoro::Task<QString> signInWithCustomToken(const QString &customToken) override {
        // The token goes into the entry, so a test can see which one was used.
        calls << QStringLiteral("signIn:") + customToken;
        if (failSignIn)
            throw std::runtime_error("identity toolkit refused");
        co_return QStringLiteral("anon-uid");
    }
    void sessionSettledLater(const QString &uid) override { calls << QStringLiteral("settled:") + uid; }

    std::optional<QString> restored;
    int waitingRestores = 0; // restores that find the service failing and keep the stored session
    std::optional<QString> token;
    bool failRestore = false;
    bool failSignIn = false;
    qint64 restoreDelayMs = 0;
    QStringList calls;
};

class FirebaseBootstrapTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_shared<FakeSessionBackend>();
        SessionBootstrapBackend::setInstance(backend);
    }
    static void initFirebase() {
        FirebaseOptions options;
        options.apiKey = QStringLiteral("key");
        options.projectId = QStringLiteral("project");
        runTask(FirebaseCore::initializeApp(options));
    }
    std::shared_ptr<FakeSessionBackend> backend;
};

} // namespace

TEST_F(FirebaseBootstrapTest, WithoutFirebaseAppItOnlyResets) {
    // Leftovers of an earlier identity: without an app ensureAuth() must clear them and make no
    // backend call.
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QStringLiteral("old"));
    runTask(FirebaseBootstrap::ensureAuth());
    EXPECT_FALSE(FirebaseBootstrap::ready());
    EXPECT_FALSE(FirebaseBootstrap::identityUid());
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
    EXPECT_TRUE(backend->calls.isEmpty());
}

TEST_F(FirebaseBootstrapTest, StoredSessionWinsWithoutCustomToken) {
    initFirebase();
    backend->restored = QStringLiteral("account-uid");
    // A token is on offer, so the single restore entry shows that a stored session ends the search
    // before a token is even fetched.
    backend->token = QStringLiteral("tok");
    runTask(FirebaseBootstrap::ensureAuth());
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
    EXPECT_EQ(FirebaseBootstrap::activeUid(), QStringLiteral("account-uid"));
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("restore")});
}

TEST_F(FirebaseBootstrapTest, InstallationSignsInWithCustomToken) {
    initFirebase();
    backend->token = QStringLiteral("tok");
    runTask(FirebaseBootstrap::ensureAuth());
    EXPECT_TRUE(FirebaseBootstrap::ready());
    EXPECT_EQ(FirebaseBootstrap::identityUid(), QStringLiteral("anon-uid"));
    EXPECT_EQ(backend->calls, (QStringList{QStringLiteral("restore"), QStringLiteral("token"), QStringLiteral("signIn:tok")}));
}

// The backend is shared by all the steps, so its settings and calls carry over from one to the
// next unless they are changed or cleared.
TEST_F(FirebaseBootstrapTest, EveryFailureEndsSignedOutWithoutThrowing) {
    initFirebase();
    const auto expectSignedOut = [] {
        EXPECT_FALSE(FirebaseBootstrap::ready());
        EXPECT_FALSE(FirebaseBootstrap::identityUid());
        EXPECT_FALSE(FirebaseBootstrap::authenticated());
        EXPECT_FALSE(FirebaseBootstrap::activeUid());
    };

    runTask(FirebaseBootstrap::ensureAuth()); // no session, no token
    expectSignedOut();

    backend->token = QString();
    runTask(FirebaseBootstrap::ensureAuth());
    expectSignedOut();
    EXPECT_FALSE(backend->calls.contains(QStringLiteral("signIn:")));

    backend->token = QStringLiteral("tok");
    backend->failSignIn = true;
    EXPECT_NO_THROW(runTask(FirebaseBootstrap::ensureAuth()));
    expectSignedOut();

    // A restore that throws ends the attempt: with a token still set, no guest sign-in is tried.
    backend->failRestore = true;
    backend->calls.clear();
    EXPECT_NO_THROW(runTask(FirebaseBootstrap::ensureAuth()));
    expectSignedOut();
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("restore")});
}

TEST_F(FirebaseBootstrapTest, ClientLibraryUserTakesPrecedence) {
    FirebaseBootstrap::setReady(true);
    FirebaseBootstrap::setIdentityUid(QStringLiteral("rest"));
    FirebaseBootstrap::setUserUid(QStringLiteral("lib"));
    EXPECT_EQ(FirebaseBootstrap::activeUid(), QStringLiteral("lib"));
    FirebaseBootstrap::setUserUid(std::nullopt);
    EXPECT_EQ(FirebaseBootstrap::activeUid(), QStringLiteral("rest"));
    // Dropping the ready flag is enough to end the authenticated state.
    FirebaseBootstrap::setReady(false);
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
}

// The bootstrap is suspended in its restore when another sign-in completes. On resuming it must
// notice that an identity has been set and discard its own result, or the user would fall back to
// the previous account.
TEST_F(FirebaseBootstrapTest, SlowBootstrapDoesNotOverwriteALaterSignIn) {
    ScopedVirtualClock clock(0);
    initFirebase();
    backend->restored = QStringLiteral("previous-account");
    backend->restoreDelayMs = 5000;
    auto running = FirebaseBootstrap::ensureAuth();
    // Meanwhile an account sign-in settles the session.
    FirebaseBootstrap::setIdentityUid(QStringLiteral("new-account"));
    FirebaseBootstrap::setReady(true);
    clock->advance(5000);
    EXPECT_TRUE(running.isReady());
    EXPECT_EQ(FirebaseBootstrap::activeUid(), QStringLiteral("new-account"));
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
}

// The catalogue's guest-session restore: callers that overlap share one run and all end with
// it; a caller that comes once a run has ended, before anything else ran, starts a new one
// (the network may be back by then).
TEST_F(FirebaseBootstrapTest, OverlappingRestoresShareOneRunAndALaterCallRunsAgain) {
    ScopedVirtualClock clock(0);
    initFirebase();
    backend->restoreDelayMs = 1000;
    auto first = FirebaseBootstrap::restoreIfSignedOut();
    auto joined = FirebaseBootstrap::restoreIfSignedOut();
    clock->advance(1000);
    EXPECT_TRUE(waitUntil([&] { return first.isReady() && joined.isReady(); }));
    // Two callers, one restore and one token request. No token is set, so the run ends signed out.
    EXPECT_EQ(backend->calls, (QStringList{QStringLiteral("restore"), QStringLiteral("token")}));
    EXPECT_FALSE(FirebaseBootstrap::authenticated());

    // This run ends before the call returns; the next call comes before any event is handled.
    backend->restoreDelayMs = 0;
    backend->calls.clear();
    auto ended = FirebaseBootstrap::restoreIfSignedOut();
    ASSERT_TRUE(ended.isReady());
    backend->token = QStringLiteral("tok");
    // Cleared again so that only the new run can fill the log. If the finished run were still
    // being shared, this call would join it, the log would stay empty and no one would be signed
    // in.
    backend->calls.clear();
    auto again = FirebaseBootstrap::restoreIfSignedOut();
    EXPECT_TRUE(waitUntil([&] { return again.isReady(); }));
    EXPECT_EQ(backend->calls, (QStringList{QStringLiteral("restore"), QStringLiteral("token"), QStringLiteral("signIn:tok")}));
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
}

// A stored session the service could not refresh is neither dropped nor replaced by a guest:
// it is tried again with doubling pauses until it is back, or refused (then the guest).
TEST_F(FirebaseBootstrapTest, AStoredSessionTheServiceFailedIsRetriedInsteadOfAGuest) {
    ScopedVirtualClock clock(0);
    initFirebase();
    backend->token = QStringLiteral("tok");
    struct Case {
        const char *name;
        // What the fourth restore returns once the three waiting ones are used up; no value means
        // the session was refused.
        std::optional<QString> restoredAtLast;
        // Calls expected after the last restore. The settled entry belongs to the retries: where
        // ensureAuth() gets its identity directly, the earlier tests expect none.
        QStringList settledCalls;
        QString uid;
    };
    const Case cases[] = {
        {"the service answers", QStringLiteral("account-uid"), {QStringLiteral("settled:account-uid")},
         QStringLiteral("account-uid")},
        {"the token is refused",
         std::nullopt,
         {QStringLiteral("restore"), QStringLiteral("token"), QStringLiteral("signIn:tok"), QStringLiteral("settled:anon-uid")},
         QStringLiteral("anon-uid")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FirebaseBootstrap::resetForTesting();
        backend->calls.clear();
        backend->restored = c.restoredAtLast;
        backend->waitingRestores = 3;
        runTask(FirebaseBootstrap::ensureAuth());
        // The catalogue's restore leaves the waiting session to its retries.
        runTask(FirebaseBootstrap::restoreIfSignedOut());
        EXPECT_EQ(backend->calls, QStringList{QStringLiteral("restore")});
        EXPECT_FALSE(FirebaseBootstrap::authenticated());

        // Pauses of 2 s, 4 s and 8 s: the third retry finds the service back.
        const qint64 pauses[] = {FirebaseBootstrap::kRestoreRetryFirstMs, 2 * FirebaseBootstrap::kRestoreRetryFirstMs,
                                 4 * FirebaseBootstrap::kRestoreRetryFirstMs};
        // Stops 1 ms short of each pause to show that the retry is not early, then steps onto it.
        // In the first round there is one restore up to 1999 ms and a second at 2000.
        for (int i = 0; i < 3; ++i) {
            clock->advance(pauses[i] - 1);
            EXPECT_EQ(backend->calls.size(), i + 1);
            clock->advance(1);
            ASSERT_TRUE(waitUntil([&] { return backend->calls.size() > i + 1; }));
        }
        ASSERT_TRUE(waitUntil([&] { return FirebaseBootstrap::authenticated(); }));
        EXPECT_EQ(FirebaseBootstrap::activeUid(), c.uid);
        // Four restores in all: the one made by ensureAuth() and three retries.
        EXPECT_EQ(backend->calls, QStringList(QStringList(4, QStringLiteral("restore")) + c.settledCalls));
    }

    // A sign-in meanwhile ends the retries.
    FirebaseBootstrap::resetForTesting();
    backend->calls.clear();
    backend->waitingRestores = 1;
    runTask(FirebaseBootstrap::ensureAuth());
    FirebaseBootstrap::setIdentityUid(QStringLiteral("signed-in"));
    FirebaseBootstrap::setReady(true);
    // Moves past the pending pause and lets queued events run, so a retry that was still active
    // would add a second restore to the log or replace the uid.
    clock->advance(FirebaseBootstrap::kRestoreRetryMaxMs * 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(backend->calls, QStringList{QStringLiteral("restore")});
    EXPECT_EQ(FirebaseBootstrap::activeUid(), QStringLiteral("signed-in"));
}
