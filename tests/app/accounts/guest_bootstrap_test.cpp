#include "app/accounts/accounts_fixture.h"
#include "fakes/virtual_clock.h"

#include "auth_routes.h"
#include "net/api_client.h"
#include "accounts/installation_device_key.h"
#include "identity/keyring_status.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

namespace {

// The claims of a JWT-shaped token (its middle part).
QJsonObject claimsOf(const QByteArray &token) {
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return {};
    return QJsonDocument::fromJson(
               QByteArray::fromBase64(parts[1], QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        .object();
}

using GuestBootstrapTest = AccountsTest;

} // namespace

TEST_F(GuestBootstrapTest, FirstStartSignsTheInstallationInAsGuest) {
    ASSERT_FALSE(QFile::exists(IdentityAuth::sessionFilePath()));
    runTask(FirebaseBootstrap::ensureAuth());

    // The installation key was made in secure storage and exchanged for a custom token.
    const QString key = storage->values.value(InstallationDeviceKey::kStorageKey);
    ASSERT_EQ(key.size(), 64);
    const auto tokenRequest = backend.lastRequest("POST", "/api/v1/auth/firebase-custom-token");
    ASSERT_TRUE(tokenRequest);
    EXPECT_EQ(tokenRequest->json().value("deviceKey", std::string()), key.toStdString());

    const auto session = IdentityAuth::currentSession();
    ASSERT_TRUE(session);
    EXPECT_TRUE(session->anonymous);
    EXPECT_EQ(session->uid, FakeAuth::guestUidForKey(key));
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
    EXPECT_EQ(FirebaseBootstrap::activeUid(), session->uid);
    EXPECT_TRUE(QFile::exists(IdentityAuth::sessionFilePath()));

    // A backend request made with the bearer headers carries the guest's ID token.
    const TextMap headers = runTask(firebaseBearerHeaders());
    ApiClient client;
    const ApiResponse response = runTask(client.get(QStringLiteral("/api/v1/catalog"), headers));
    client.close();
    Q_UNUSED(response);
    const auto catalogRequest = backend.lastRequest("GET", "/api/v1/catalog");
    ASSERT_TRUE(catalogRequest);
    const QByteArray authorization = catalogRequest->header("Authorization");
    ASSERT_TRUE(authorization.startsWith("Bearer ")) << authorization.constData();
    const QJsonObject claims = claimsOf(authorization.mid(7));
    const QString subject = claims.value(QStringLiteral("user_id")).toString(claims.value(QStringLiteral("sub")).toString());
    EXPECT_EQ(subject, session->uid);
}

TEST_F(GuestBootstrapTest, NextStartRestoresTheSameGuestWithoutACustomToken) {
    const IdentitySession first = startAsGuest();
    resetAccounts(); // a new process: nothing cached, the session file stays
    backend.clearLog();

    runTask(FirebaseBootstrap::ensureAuth());
    EXPECT_EQ(FirebaseBootstrap::activeUid(), first.uid);
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/auth/firebase-custom-token"), 0);
}

TEST_F(GuestBootstrapTest, SameKeySameGuestAndRefusalLeavesNoSession) {
    const IdentitySession first = startAsGuest();
    runTask(IdentityAuth::signOut());
    // The key is kept, so the backend hands out the same guest account.
    EXPECT_EQ(startAsGuest().uid, first.uid);

    runTask(IdentityAuth::signOut());
    backend.enqueue("POST", "/api/v1/auth/firebase-custom-token", FakeResponse::json({{"error", "down"}}, 503));
    runTask(FirebaseBootstrap::ensureAuth());
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
    EXPECT_FALSE(IdentityAuth::currentSession());

    // Secure storage that cannot be read: a guest for this run only, kept in memory, and no
    // failure outwards.
    storage->failReads = true;
    backend.clearLog();
    EXPECT_NO_THROW(runTask(FirebaseBootstrap::ensureAuth()));
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/auth/firebase-custom-token"), 1);
    EXPECT_FALSE(KeyringStatus::instance().isAvailable());
    EXPECT_FALSE(QFile::exists(IdentityAuth::sessionFilePath()));
}

// A start while the token service fails keeps the account: the session file is the account's
// throughout, no guest is made, and a retry signs the same account back in once the service
// answers. A refusal after the outage ends the account and brings the installation's guest.
TEST_F(GuestBootstrapTest, ARefreshOutageAtStartKeepsTheAccountUntilTheServiceAnswers) {
    ScopedVirtualClock clock(1'700'000'000'000);
    const auto fileNamesAnna = [] {
        QFile file(IdentityAuth::sessionFilePath());
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const FakeJson stored = FakeJson::parse(file.readAll().toStdString(), nullptr, false);
        return stored.value("email", std::string()) == "anna@example.com" && !stored.value("anonymous", true);
    };
    for (const bool refusedAfterwards : {false, true}) {
        SCOPED_TRACE(refusedAfterwards ? "refused after the outage" : "the service comes back");
        const IdentitySession anna = runTask(
            IdentityAuth::signInWithEmailPassword(QStringLiteral("anna@example.com"), QStringLiteral("correct-horse")));
        resetAccounts(); // the next start
        backend.clearLog();
        AuthStateNotifier &notifier = AuthStateNotifier::instance();
        notifier.bind();
        backend.setAnswer("POST", "/v1/token", FakeResponse::empty(503));
        runTask(FirebaseBootstrap::ensureAuth());

        EXPECT_FALSE(FirebaseBootstrap::authenticated());
        EXPECT_FALSE(IdentityAuth::currentSession());
        EXPECT_TRUE(fileNamesAnna());
        EXPECT_EQ(backend.requestCount("POST", "/api/v1/auth/firebase-custom-token"), 0);

        // Still failing at the first retry: the file stays the account's.
        const int refreshes = backend.requestCount("POST", "/v1/token");
        clock->advance(FirebaseBootstrap::kRestoreRetryFirstMs);
        ASSERT_TRUE(backend.waitForRequests("POST", "/v1/token", refreshes + 1));
        // Its answer taken in, the next retry waits twice as long.
        ASSERT_TRUE(waitUntil([&] { return clock->msUntilNext() == 2 * FirebaseBootstrap::kRestoreRetryFirstMs; }));
        EXPECT_TRUE(fileNamesAnna());

        backend.clearAnswers();
        if (refusedAfterwards)
            backend.setAnswer("POST", "/v1/token",
                              FakeResponse::json({{"error", {{"code", 400}, {"message", "TOKEN_EXPIRED"}}}}, 400));
        clock->advance(2 * FirebaseBootstrap::kRestoreRetryFirstMs);
        ASSERT_TRUE(waitUntil([] { return FirebaseBootstrap::authenticated(); }));
        const auto session = IdentityAuth::currentSession();
        ASSERT_TRUE(session);
        EXPECT_EQ(FirebaseBootstrap::activeUid(), session->uid);
        EXPECT_EQ(notifier.snapshot().uid, session->uid);
        if (refusedAfterwards) {
            EXPECT_TRUE(session->anonymous);
            EXPECT_TRUE(notifier.snapshot().isGuest);
            EXPECT_EQ(backend.requestCount("POST", "/v1/accounts:signInWithCustomToken"), 1);
        } else {
            EXPECT_EQ(session->uid, anna.uid);
            EXPECT_FALSE(notifier.snapshot().isGuest);
            EXPECT_TRUE(fileNamesAnna());
            EXPECT_EQ(backend.requestCount("POST", "/api/v1/auth/firebase-custom-token"), 0);
            EXPECT_EQ(backend.requestCount("POST", "/v1/accounts:signInWithCustomToken"), 0);
        }
        backend.clearAnswers();
        runTask(IdentityAuth::signOut());
        resetAccounts();
    }
}
