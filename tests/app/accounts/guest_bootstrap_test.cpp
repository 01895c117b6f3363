#include "app/accounts/accounts_fixture.h"

#include "auth_routes.h"
#include "net/api_client.h"
#include "accounts/installation_device_key.h"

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

    // Secure storage that cannot be read: still no session, and no failure outwards.
    storage->failReads = true;
    backend.clearLog();
    EXPECT_NO_THROW(runTask(FirebaseBootstrap::ensureAuth()));
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/auth/firebase-custom-token"), 0);
}
