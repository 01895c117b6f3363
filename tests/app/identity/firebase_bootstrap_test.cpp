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
    QCoro::Task<std::optional<QString>> restoreSession() override {
        calls << QStringLiteral("restore");
        if (restoreDelayMs > 0)
            co_await AppClock::delay(restoreDelayMs);
        if (failRestore)
            throw std::runtime_error("session file unreadable");
        co_return restored;
    }
    QCoro::Task<std::optional<QString>> fetchInstallationCustomToken() override {
        calls << QStringLiteral("token");
        co_return token;
    }
    QCoro::Task<QString> signInWithCustomToken(const QString &customToken) override {
        calls << QStringLiteral("signIn:") + customToken;
        if (failSignIn)
            throw std::runtime_error("identity toolkit refused");
        co_return QStringLiteral("anon-uid");
    }

    std::optional<QString> restored;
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
    FirebaseBootstrap::setReady(false);
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
}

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
    EXPECT_EQ(backend->calls, (QStringList{QStringLiteral("restore"), QStringLiteral("token")}));
    EXPECT_FALSE(FirebaseBootstrap::authenticated());

    // This run ends before the call returns; the next call comes before any event is handled.
    backend->restoreDelayMs = 0;
    backend->calls.clear();
    auto ended = FirebaseBootstrap::restoreIfSignedOut();
    ASSERT_TRUE(ended.isReady());
    backend->token = QStringLiteral("tok");
    backend->calls.clear();
    auto again = FirebaseBootstrap::restoreIfSignedOut();
    EXPECT_TRUE(waitUntil([&] { return again.isReady(); }));
    EXPECT_EQ(backend->calls, (QStringList{QStringLiteral("restore"), QStringLiteral("token"), QStringLiteral("signIn:tok")}));
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
}
