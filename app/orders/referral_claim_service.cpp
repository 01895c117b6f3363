/*
 * Sends a referral code to the backend and reduces the ways it can end to a ReferralClaimOutcome.
 * claim() checks the code, then the session, then gets the device identifier, and posts only when
 * all three are there; messageFor() turns the outcome into the user's text.
 */
#include "orders/referral_claim_service.h"

#include "accounts/device_id_store.h"
#include "net/api_client.h"
#include "utils/app_log.h"
#include "utils/detach.h"

namespace {

const QString kReferralClaimPath = QStringLiteral("/api/v1/referrals/claim");

// Closes the client when the scope ends, by return or by exception. Declare it after the client,
// so that it is destroyed first.
struct ReferralClientCloser {
    ApiClient &client;
    ~ReferralClientCloser() { client.close(); }
};

Json referralClaimBody(const QString &code, const QString &deviceId) {
    Json body = Json::object();
    body["code"] = code.toStdString();
    body["deviceId"] = deviceId.toStdString();
    return body;
}

} // namespace

ReferralClaimService &ReferralClaimService::instance() {
    static ReferralClaimService service;
    return service;
}

QCoro::Task<ReferralClaimOutcome> ReferralClaimService::claim(QString code) {
    code = code.trimmed();
    if (code.isEmpty())
        co_return ReferralClaimOutcome::emptyCode;
    try {
        const TextMap headers = co_await firebaseBearerHeaders();
        // Tested before the device identifier is asked for, so a signed-out claim does not create
        // one.
        if (headers.isEmpty())
            co_return ReferralClaimOutcome::noSession;
        const QString deviceId = co_await DeviceIdStore::getOrCreate();
        const Json body = referralClaimBody(code, deviceId);
        ApiResponse response;
        {
            ApiClient client;
            ReferralClientCloser closer{client};
            response = co_await client.postJson(kReferralClaimPath, body, headers);
        }
        if (response.statusCode < 200 || response.statusCode > 299) {
            debugPrint(QStringLiteral("ReferralClaim: HTTP %1 %2").arg(response.statusCode).arg(response.body));
            co_return ReferralClaimOutcome::refused;
        }
        co_return ReferralClaimOutcome::accepted;
    } catch (...) {
        debugPrint(QStringLiteral("ReferralClaim: ") + caughtFailureText());
        co_return ReferralClaimOutcome::failed;
    }
}

QString ReferralClaimService::messageFor(ReferralClaimOutcome outcome) {
    // The four outcomes other than accepted share one text.
    return QString::fromUtf8(outcome == ReferralClaimOutcome::accepted ? kAcceptedMessage : kNotAppliedMessage);
}
