#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// How a referral claim ended.
enum class ReferralClaimOutcome {
    accepted,  // sent, and the backend answered 2xx
    refused,   // sent, and the backend answered another status
    failed,    // not completed: transport failure, no device id
    emptyCode, // nothing to claim: the code was blank
    noSession, // nobody signed in: nothing sent
};

// Claims a referral code for this installation with the backend. Stateless.
class ReferralClaimService {
public:
    static ReferralClaimService &instance();

    // Posts {"code", "deviceId"} to /api/v1/referrals/claim with the bearer headers. Never
    // throws: a refusal or failure is written to the debug console ("ReferralClaim: ...") and
    // told by the outcome, so the caller can say whether the code took.
    QCoro::Task<ReferralClaimOutcome> claim(QString code);

    // What the user is told after a claim.
    static constexpr const char *kAcceptedMessage = "Реферальный код принят";
    static constexpr const char *kNotAppliedMessage = "Не удалось применить реферальный код";
    static QString messageFor(ReferralClaimOutcome outcome);

private:
    ReferralClaimService() = default;
};
