/*
 * Runs sign-in, sign-out, guest start and session restore against a fake backend and checks that
 * three things agree afterwards: the identity session with its file, the FirebaseBootstrap state
 * and the snapshot that AuthStateNotifier publishes. Scripted fakes for Google, Apple and secure
 * storage supply the failures. Most cases begin from a guest, change one thing and then look at
 * all the places where the old or the new user could show. The notifier is one shared instance, so
 * tests that count changes attach their spy only after the set-up they want to leave out.
 */
#include "fakes/virtual_clock.h"
#include "app/accounts/accounts_fixture.h"

#include "auth_routes.h"
#include "accounts/auth_post_sign_in.h"
#include "accounts/auth_session_switch.h"
#include "accounts/installation_device_key.h"
#include "accounts/oauth_auth_service.h"
#include "utils/app_clock.h"
#include "utils/detached_tasks.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Both tokens are derived from the uid, so "g" gives "id-g" and "refresh-g". Two calls with the
// same arguments therefore build sessions with equal fields, which the equal-snapshot test depends
// on.
IdentitySession session(const QString &uid, bool anonymous, bool verified,
                           std::optional<QString> email = std::nullopt) {
    IdentitySession s;
    s.uid = uid;
    s.idToken = QStringLiteral("id-") + uid;
    s.refreshToken = QStringLiteral("refresh-") + uid;
    s.email = std::move(email);
    s.displayName = QStringLiteral("Ann");
    s.anonymous = anonymous;
    s.emailVerified = verified;
    return s;
}

class AuthStateTest : public AccountsTest {
protected:
    AuthStateNotifier &notifier = AuthStateNotifier::instance();

    // An account of the identity service, signed in with its password.
    IdentitySession signInAccount(const QString &email, bool verified) {
        // The account has to exist in the backend before the password sign-in two lines down can
        // find it.
        FakeAuth::addAccount(backend, email, QStringLiteral("password1"), verified);
        const IdentitySession s =
            runTask(IdentityAuth::signInWithEmailPassword(email, QStringLiteral("password1")));
        // The session alone is not enough for the callers: they read the notifier and
        // FirebaseBootstrap as soon as this returns, so the adoption must have finished by then.
        runTask(AuthPostSignIn::adoptSignedInUser());
        return s;
    }

    // Checks the session in memory, its file and the Firebase side together, because a
    // half-finished switch could leave them naming different users. A missing session ends only
    // this helper, and the calling test goes on.
    void expectSignedInAs(const IdentitySession &expected) {
        const auto current = IdentityAuth::currentSession();
        ASSERT_TRUE(current);
        EXPECT_EQ(current->uid, expected.uid);
        EXPECT_TRUE(QFile::exists(IdentityAuth::sessionFilePath()));
        EXPECT_TRUE(FirebaseBootstrap::authenticated());
        EXPECT_EQ(FirebaseBootstrap::activeUid(), expected.uid);
    }
};

} // namespace

TEST(AuthSnapshotTest, FromSessionAndFixedSnapshots) {
    // The initial and the guest snapshot both have isGuest set. Only the stage tells "not known
    // yet" from "known to be a guest", so code that has to wait for an answer must look at the
    // stage.
    const AuthSnapshot initial = AuthSnapshot::initial();
    EXPECT_EQ(initial.stage, AuthStage::unknown);
    EXPECT_TRUE(initial.isGuest);
    EXPECT_FALSE(initial.uid);
    const AuthSnapshot guest = AuthSnapshot::guest();
    EXPECT_EQ(guest.stage, AuthStage::anonymous);
    EXPECT_TRUE(guest.isGuest);
    EXPECT_FALSE(guest.emailVerified);

    // A guest session keeps its uid and texts but never counts as verified.
    const AuthSnapshot anon = AuthSnapshot::fromIdentitySession(session(QStringLiteral("g"), true, true, QStringLiteral("g@x")));
    EXPECT_EQ(anon.stage, AuthStage::anonymous);
    EXPECT_EQ(anon.uid, QStringLiteral("g"));
    EXPECT_TRUE(anon.isGuest);
    EXPECT_FALSE(anon.emailVerified);
    EXPECT_EQ(anon.email, QStringLiteral("g@x"));

    // The anonymous flag is decided first and the verified flag only matters after it: (anonymous,
    // verified) = (true, true) gave anonymous above, (false, false) gives registered and (false,
    // true) gives verified.
    const AuthSnapshot registered = AuthSnapshot::fromIdentitySession(session(QStringLiteral("r"), false, false));
    EXPECT_EQ(registered.stage, AuthStage::registered);
    EXPECT_FALSE(registered.isGuest);
    EXPECT_TRUE(registered.isFullAccount());
    const AuthSnapshot verified = AuthSnapshot::fromIdentitySession(session(QStringLiteral("v"), false, true));
    EXPECT_EQ(verified.stage, AuthStage::verified);
    EXPECT_TRUE(verified.emailVerified);
    EXPECT_EQ(verified.displayName, QStringLiteral("Ann"));
}

TEST_F(AuthStateTest, PublishingAnEqualSnapshotNotifiesNobody) {
    QSignalSpy spy(&notifier, &AuthStateNotifier::changed);
    runTask(notifier.refreshIdentitySession(session(QStringLiteral("u"), false, false, QStringLiteral("a@b"))));
    EXPECT_EQ(spy.count(), 1);
    // A separately built session with the same values: the comparison is by content, so the count
    // stays at 1.
    runTask(notifier.refreshIdentitySession(session(QStringLiteral("u"), false, false, QStringLiteral("a@b"))));
    EXPECT_EQ(spy.count(), 1);
    // Only the email differs, "a@b" against "b@b", and that is enough for a second notification.
    runTask(notifier.refreshIdentitySession(session(QStringLiteral("u"), false, false, QStringLiteral("b@b"))));
    EXPECT_EQ(spy.count(), 2);
    // The first guest snapshot replaces user "u" and raises the count to 3; the second equals it
    // and adds nothing.
    notifier.publish(AuthSnapshot::guest());
    notifier.publish(AuthSnapshot::guest());
    EXPECT_EQ(spy.count(), 3);
}

TEST_F(AuthStateTest, WaitForFirstSnapshotGivesUpAfterOneSecond) {
    // Time moves only through advance(), so the limit can be checked to the step without real
    // waiting.
    ScopedVirtualClock clock(0);
    auto waiting = notifier.waitForFirstSnapshot();
    // 950 ms is still inside the limit, and the next 50 ms reach exactly 1000.
    clock->advance(950);
    EXPECT_FALSE(waiting.isReady());
    clock->advance(50);
    ASSERT_TRUE(waiting.isReady());
    // Running out of time is not an error: the caller gets the snapshot as it stands, here still
    // unknown.
    EXPECT_EQ(runTask(std::move(waiting)).stage, AuthStage::unknown);

    // A snapshot published meanwhile ends the wait at the next poll.
    auto second = notifier.waitForFirstSnapshot();
    // The guest is published 120 ms into this wait and the answer is expected by 170 ms. That is
    // far below the one-second limit, so it is the snapshot and not the timeout that ends the
    // wait.
    clock->advance(120);
    notifier.publish(AuthSnapshot::guest());
    clock->advance(50);
    ASSERT_TRUE(second.isReady());
    EXPECT_EQ(runTask(std::move(second)).stage, AuthStage::anonymous);
}

TEST_F(AuthStateTest, SnapshotsAcrossSignInAndSignOut) {
    const IdentitySession guest = startAsGuest();
    resetAccounts(); // the app's next start, with the guest's session file
    // Attached after the restart, so the changes made while the first guest was set up are not
    // counted.
    QSignalSpy spy(&notifier, &AuthStateNotifier::changed);

    notifier.bind();
    notifier.bind(); // once per process
    // bind() returns before the restore has finished, so the stage has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return notifier.snapshot().stage != AuthStage::unknown; }));
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::anonymous);
    EXPECT_EQ(notifier.snapshot().uid, guest.uid);
    // The stored refresh token was exchanged once although bind() was called twice. A second
    // request would mean that the second call had started a restore of its own.
    EXPECT_EQ(backend.requestCount("POST", "/v1/token"), 1);

    const IdentitySession account = signInAccount(QStringLiteral("ann@example.com"), false);
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::registered);
    EXPECT_EQ(notifier.snapshot().uid, account.uid);
    EXPECT_EQ(notifier.snapshot().email, QStringLiteral("ann@example.com"));
    expectSignedInAs(account);

    // Refresh reads the cached session: no network.
    backend.clearLog();
    // The log was cleared just before, so the zero below covers this refresh alone and not the
    // sign-in above.
    runTask(notifier.refresh());
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::registered);
    EXPECT_EQ(backend.requestCount(), 0);

    // Read before the sign-out, which replaces the stored key. The old value is needed later to
    // show that it changed.
    const QString oldKey = storage->values.value(InstallationDeviceKey::kStorageKey);
    QList<AuthStage> stages;
    // Declared after the list, so it is destroyed first. That breaks the connection before the
    // list captured by the lambda goes away.
    QObject listener;
    QObject::connect(&notifier, &AuthStateNotifier::changed, &listener, [&] { stages << notifier.snapshot().stage; });
    runTask(notifier.signOutToGuest());
    // The first change a listener hears already says anonymous, so the interface never passes
    // through unknown or keeps showing the account while the new guest is being made.
    EXPECT_EQ(stages.first(), AuthStage::anonymous);
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::anonymous);
    const auto newGuest = IdentityAuth::currentSession();
    ASSERT_TRUE(newGuest);
    EXPECT_TRUE(newGuest->anonymous);
    EXPECT_EQ(notifier.snapshot().uid, newGuest->uid);
    // A rotated key gives a new guest account.
    EXPECT_NE(storage->values.value(InstallationDeviceKey::kStorageKey), oldKey);
    EXPECT_NE(newGuest->uid, guest.uid);
    EXPECT_TRUE(google->calls.contains(QStringLiteral("signOut")));
    EXPECT_EQ(FirebaseBootstrap::activeUid(), newGuest->uid);
    // A lower bound, so the number of intermediate snapshots may grow without breaking the test.
    EXPECT_GE(spy.count(), 4);
}

TEST_F(AuthStateTest, SignOutToGuestSurvivesFailingSideSteps) {
    LogCapture log;
    signInAccount(QStringLiteral("ann@example.com"), true);
    google->signOutFailure = std::make_exception_ptr(GoogleSignInException(QStringLiteral("sign_out_failed")));
    storage->failWrites = true; // the new key cannot be stored: it serves this run from memory
    // With the token service down no new guest can be signed in. The sign-out must still end the
    // account, and what is left is the plain guest snapshot without a uid, no session and no
    // session file.
    backend.setAnswer("POST", "/api/v1/auth/firebase-custom-token", FakeResponse::empty(503));
    runTask(notifier.signOutToGuest());
    EXPECT_EQ(notifier.snapshot(), AuthSnapshot::guest());
    EXPECT_FALSE(IdentityAuth::currentSession());
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
    EXPECT_FALSE(QFile::exists(IdentityAuth::sessionFilePath()));
    // Survived, not swallowed: each failed step leaves a line.
    EXPECT_TRUE(log.contains(QStringLiteral("auth: GoogleSignIn.signOut failed: GoogleSignInException(sign_out_failed")));
    EXPECT_TRUE(log.contains(QStringLiteral("keyring unavailable")));
}

TEST_F(AuthStateTest, RefreshWithoutAnySessionPublishesTheGuest) {
    runTask(notifier.refresh());
    EXPECT_EQ(notifier.snapshot(), AuthSnapshot::guest());
    // Adopting with nobody signed in does nothing harmful: Firebase stays not ready and the guest
    // snapshot stays published.
    runTask(AuthPostSignIn::adoptSignedInUser());
    EXPECT_FALSE(FirebaseBootstrap::ready());
    EXPECT_EQ(notifier.snapshot(), AuthSnapshot::guest());
}

TEST_F(AuthStateTest, BindDoesNotOverwriteALaterSignIn) {
    startAsGuest();
    resetAccounts();
    // The restore's token refresh answers only after the sign-in below.
    backend.enqueue("POST", "/v1/token",
                    FakeResponse::json({{"id_token", "late"}, {"refresh_token", "late"}}).withDelay(300));
    // Only starts the restore from the guest's session file. Its token answer is held back for 300
    // ms, which leaves room for the sign-in on the next line to finish first.
    notifier.bind();
    const IdentitySession account = signInAccount(QStringLiteral("bob@example.com"), true);
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::verified);
    // Without this wait the last two checks could pass simply because the late answer had not
    // arrived yet. Once the detached task has ended, the restore has had its chance to overwrite
    // the account.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("AuthStateNotifier.bind")) == 0; }));
    EXPECT_EQ(notifier.snapshot().uid, account.uid);
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::verified);
}

TEST_F(AuthStateTest, PasswordSignInFromGuestKeepsTheGuestUntilItSucceeds) {
    const IdentitySession guest = startAsGuest();
    // Called with a guest signed in, this step must leave the guest alone. Dropping it here would
    // leave the user with no session if the sign-in then failed.
    runTask(AuthSessionSwitch::signOutIfEphemeral());
    expectSignedInAs(guest);

    // This address was never added to the backend, so the sign-in is refused. The exception must
    // leave the session, its file and the Firebase user as they were.
    EXPECT_THROW(runTask(IdentityAuth::signInWithEmailPassword(QStringLiteral("nobody@example.com"),
                                                                  QStringLiteral("wrong-password"))),
                 IdentityAuthException);
    expectSignedInAs(guest);

    const IdentitySession account = signInAccount(QStringLiteral("ann@example.com"), false);
    expectSignedInAs(account);
}

TEST_F(AuthStateTest, CancelledOrFailedOAuthKeepsTheOldSession) {
    const IdentitySession guest = startAsGuest();
    // Publishes the guest first, so that the snapshot kept below is a real state to compare each
    // attempt with.
    runTask(notifier.refresh());
    const AuthSnapshot before = notifier.snapshot();

    // One row of the table: script prepares the fakes just before the attempt, and apple picks the
    // provider. An expected failure with an empty message means that some message must be shown,
    // but its wording is left open.
    struct Attempt {
        const char *name;
        std::function<void()> script;
        bool apple;
        OAuthSignInResult expected;
    };
    // Two rows lead to this text by different ways: one through the error code sign_in_failed, the
    // other through the word "KeyChain" in the error's message.
    const QString keychainMessage = QStringLiteral(
        "Вход через Google не смог сохранить сессию в связке ключей рабочего стола. Разблокируйте связку ключей, "
        "переустановите пакет ThePelora или войдите по email, если аккаунт создан через почту.");
    // Read before the Google client id is changed further down, because the text depends on that
    // id.
    const QString appleNotHandled = OAuthAuthService::appleUserMessage(AppleAuthorizationErrorCode::notHandled);
    const Attempt attempts[] = {
        {"google closed", [&] { google->account.reset(); }, false, OAuthSignInResult::canceled()},
        {"google without id token",
         [&] {
             // The fakes keep their state between rows, so the order matters: this account is
             // still set when the next row changes nothing but the id token.
             google->account = GoogleSignInAccount{QStringLiteral("1"), QStringLiteral("g@example.com"), {}};
             google->tokens = {};
         },
         false,
         OAuthSignInResult::fail(
             QStringLiteral("Google не подтвердил вход. Попробуйте ещё раз или войдите по email."))},
        {"google token refused by identity",
         [&] { google->tokens.idToken = QStringLiteral("not-a-google-token"); }, false,
         OAuthSignInResult::fail(QString())},
        {"google sign_in_failed",
         [&] {
             google->signInFailure = std::make_exception_ptr(
                 GoogleSignInException(QStringLiteral("sign_in_failed"), QStringLiteral("whatever")));
         },
         false, OAuthSignInResult::fail(keychainMessage)},
        {"google keychain text",
         [&] {
             // The code "x" says nothing about a keychain, so this row can only be recognised by
             // its text, here in mixed case.
             google->signInFailure = std::make_exception_ptr(GoogleSignInException(
                 QStringLiteral("x"), QStringLiteral("The KeyChain"), QStringLiteral("said no")));
         },
         false, OAuthSignInResult::fail(keychainMessage)},
        {"google other text",
         [&] {
             google->signInFailure = std::make_exception_ptr(
                 GoogleSignInException(QStringLiteral("network_error"), QStringLiteral(" offline "), std::nullopt));
         },
         // The provider's English stays in the log.
         false, OAuthSignInResult::fail(QStringLiteral("Не удалось войти через Google. Попробуйте ещё раз."))},
        {"google empty text",
         [&] {
             google->signInFailure =
                 std::make_exception_ptr(GoogleSignInException(QStringLiteral("e"), std::nullopt, std::nullopt));
         },
         false, OAuthSignInResult::fail(QStringLiteral("Не удалось войти через Google. Попробуйте ещё раз."))},
        {"apple canceled",
         [&] {
             apple->failure = std::make_exception_ptr(
                 AppleAuthorizationException(AppleAuthorizationErrorCode::canceled, QStringLiteral("c")));
         },
         true, OAuthSignInResult::canceled()},
        {"apple failed",
         [&] {
             apple->failure = std::make_exception_ptr(
                 AppleAuthorizationException(AppleAuthorizationErrorCode::failed, QStringLiteral("f")));
         },
         true,
         OAuthSignInResult::fail(QStringLiteral("Не удалось войти через Apple. Попробуйте позже или войдите по email."))},
        {"apple without token", [&] { apple->failure = nullptr; }, true,
         OAuthSignInResult::fail(QStringLiteral("Apple не подтвердил вход. Попробуйте ещё раз или войдите по email."))},
    };
    for (const auto &attempt : attempts) {
        attempt.script();
        const OAuthSignInResult result =
            runTask(attempt.apple ? OAuthAuthService::signInWithApple() : OAuthAuthService::signInWithGoogle());
        EXPECT_EQ(result.cancelled, attempt.expected.cancelled) << attempt.name;
        EXPECT_FALSE(result.success) << attempt.name;
        if (attempt.expected.message && !attempt.expected.message->isEmpty()) {
            // Exact wording is compared only where the row gives one. The row with the refused
            // token takes the other branch, which asks for any text that is not empty.
            EXPECT_EQ(result.message, attempt.expected.message) << attempt.name;
        } else if (!attempt.expected.cancelled) {
            EXPECT_TRUE(result.message && !result.message->isEmpty()) << attempt.name;
        }
        // No identifier of the protocol reaches the user: only product names and "email" in Latin.
        static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]+"));
        // The pattern takes runs of Latin letters, so a leaked "sign_in_failed" would be caught as
        // "sign", "in" and "failed". A cancelled attempt has no message to search and passes.
        static const QStringList readable{"Apple", "Google", "email", "Linux", "ThePelora"};
        for (const auto &word : latinWord.globalMatch(result.message.value_or(QString())))
            EXPECT_TRUE(readable.contains(word.captured())) << attempt.name << ": " << qPrintable(word.captured());
        expectSignedInAs(guest);
        EXPECT_EQ(notifier.snapshot(), before) << attempt.name;
        // Left set, this failure would hide what the next Google row is meant to show. The account
        // and tokens are not reset.
        google->signInFailure = nullptr;
    }

    // The desktop's own Apple sign-in answers "not handled", in Linux terms.
    AppleSignIn::setInstance(std::make_shared<UnsupportedAppleSignIn>());
    EXPECT_EQ(runTask(OAuthAuthService::signInWithApple()), OAuthSignInResult::fail(appleNotHandled));
    expectSignedInAs(guest);
    // Google is offered in its place only where this build has a Google client.
    OAuthAuthService::setGoogleClientIdForTesting(QString());
    EXPECT_EQ(OAuthAuthService::appleUserMessage(AppleAuthorizationErrorCode::notHandled),
              QStringLiteral("Вход через Apple недоступен в версии для Linux. Войдите по email и паролю."));
    OAuthAuthService::setGoogleClientIdForTesting(QStringLiteral("1234-abc.apps.googleusercontent.com"));
    EXPECT_EQ(OAuthAuthService::appleUserMessage(AppleAuthorizationErrorCode::notHandled),
              QStringLiteral("Вход через Apple недоступен в версии для Linux. Войдите по email и паролю или через Google."));
}

TEST_F(AuthStateTest, SuccessfulGoogleSignInReplacesTheGuest) {
    const IdentitySession guest = startAsGuest();
    google->account = GoogleSignInAccount{QStringLiteral("g1"), QStringLiteral("gina@example.com"), {}};
    // The identity fake accepts only a token made for it, unlike the "not-a-google-token" refused
    // in the test above. The email matches the chosen account.
    google->tokens.idToken = FakeAuth::googleIdToken(QStringLiteral("gina@example.com"));
    const OAuthSignInResult result = runTask(OAuthAuthService::signInWithGoogle());
    EXPECT_EQ(result, OAuthSignInResult::succeeded());
    EXPECT_EQ(google->calls.first(), QStringLiteral("signOut")); // the account chooser is offered again
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(google->lastScopes, (QStringList{QStringLiteral("email"), QStringLiteral("profile")}));
    const auto current = IdentityAuth::currentSession();
    ASSERT_TRUE(current);
    EXPECT_NE(current->uid, guest.uid);
    EXPECT_FALSE(current->anonymous);
    expectSignedInAs(*current);
    // No separate adoption call is made here: signInWithGoogle() returns with the session, the
    // Firebase user and the snapshot already switched.
    EXPECT_EQ(notifier.snapshot().uid, current->uid);
    EXPECT_FALSE(notifier.snapshot().isGuest);
}
