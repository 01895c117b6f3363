/*
 * Claims referral codes through ReferralClaimService against the fake backend and checks three
 * things for each case: the outcome, the request sent and the lines left in the log. Signing in as
 * a guest is a separate step here because one case needs the state before it. A LogCapture has to
 * exist before the claim whose lines it is to collect.
 */
#include "app/accounts/accounts_fixture.h"

#include "accounts/device_id_store.h"
#include "orders/referral_claim_service.h"

namespace {

const char *const kClaimPath = "/api/v1/referrals/claim";

class ReferralClaimTest : public AccountsTest {
protected:
    static ReferralClaimOutcome claim(const char *code) {
        return runTask(ReferralClaimService::instance().claim(QString::fromUtf8(code)));
    }
    // The debug-console lines of the claim.
    static QStringList claimLines(const LogCapture &log) {
        return log.lines().filter(QStringLiteral("ReferralClaim: "));
    }
};

} // namespace

// Each claim lacks one thing only: first a good code without a session, then a session with a
// blank code. The two outcomes therefore cannot be confused, and neither writes to the log.
TEST_F(ReferralClaimTest, NothingIsSentForABlankCodeOrWithoutASession) {
    LogCapture log;
    EXPECT_EQ(claim("PELORA10"), ReferralClaimOutcome::noSession);
    startAsGuest();
    EXPECT_EQ(claim("  \t "), ReferralClaimOutcome::emptyCode);
    EXPECT_EQ(backend.requestCount("POST", kClaimPath), 0);
    EXPECT_EQ(claimLines(log), QStringList());
}

TEST_F(ReferralClaimTest, GuestClaimIsSentTrimmedWithTheBearerAndTheDeviceId) {
    const IdentitySession guest = startAsGuest();
    LogCapture log;
    EXPECT_EQ(claim("  PELORA10 "), ReferralClaimOutcome::accepted);

    const auto request = backend.lastRequest("POST", kClaimPath);
    ASSERT_TRUE(request);
    const QString deviceId = runTask(DeviceIdStore::getOrCreate());
    // The body is compared byte for byte, which fixes the order of the keys as well as the trimmed
    // code. The id is read after the claim, so it must be the one the claim itself stored or
    // found.
    EXPECT_EQ(request->body, QByteArray(R"({"code":"PELORA10","deviceId":")") + deviceId.toUtf8() + "\"}");
    EXPECT_EQ(request->header("Authorization"), "Bearer " + guest.idToken.toUtf8());
    EXPECT_FALSE(request->header("X-Request-Id").isEmpty());
    EXPECT_EQ(claimLines(log), QStringList());
}

TEST_F(ReferralClaimTest, RefusalsAndFailuresLeaveOneLineEach) {
    startAsGuest();
    {
        LogCapture log;
        EXPECT_EQ(claim("NOPE"), ReferralClaimOutcome::refused);
        const QStringList lines = claimLines(log);
        ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join('\n'));
        EXPECT_TRUE(lines[0].endsWith(QStringLiteral(
            R"(ReferralClaim: HTTP 404 {"error":{"code":"referral_code_not_found","message":"Referral code not found"}})")))
            << qPrintable(lines[0]);
    }
    {
        // The backend's own refusal of a second claim from this device.
        EXPECT_EQ(claim("PELORA10"), ReferralClaimOutcome::accepted);
        // Started after the accepted claim, so the single line counted below belongs to the second
        // one.
        LogCapture log;
        EXPECT_EQ(claim("FRIEND-2024"), ReferralClaimOutcome::refused);
        ASSERT_EQ(claimLines(log).size(), 1);
        EXPECT_TRUE(claimLines(log)[0].contains(QStringLiteral("ReferralClaim: HTTP 409 ")));
    }
    {
        // Without any HTTP answer the outcome is "failed", not "refused". The exception text goes
        // to the log, and it must not carry the session's token with it.
        backend.setAnswer("POST", kClaimPath, FakeResponse::closeConnection());
        LogCapture log;
        EXPECT_EQ(claim("PELORA10"), ReferralClaimOutcome::failed);
        const QStringList lines = claimLines(log);
        ASSERT_EQ(lines.size(), 1) << qPrintable(lines.join('\n'));
        EXPECT_TRUE(lines[0].contains(QStringLiteral("ReferralClaim: ApiNetworkException("))) << qPrintable(lines[0]);
        EXPECT_FALSE(lines[0].contains(IdentityAuth::currentSession()->idToken));
    }
}

// The four unsuccessful outcomes share one text, so the user is not told which of them occurred.
TEST(ReferralClaimMessage, AcceptedOnlyWhenTheBackendTookTheCode) {
    EXPECT_EQ(ReferralClaimService::messageFor(ReferralClaimOutcome::accepted), QStringLiteral("Реферальный код принят"));
    for (auto outcome : {ReferralClaimOutcome::refused, ReferralClaimOutcome::failed, ReferralClaimOutcome::emptyCode,
                         ReferralClaimOutcome::noSession})
        EXPECT_EQ(ReferralClaimService::messageFor(outcome), QStringLiteral("Не удалось применить реферальный код"));
}
