#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

// Why the backend allows or refuses a review ("reason" of the can-review answer).
enum class ReviewEligibilityReason { canReview, noConfirmedInteraction, reviewLimitReached, unknown };

struct ReviewEligibilityResult {
    bool canReview = false;
    ReviewEligibilityReason reason = ReviewEligibilityReason::unknown;

    // What every failure answers: not allowed, reason unknown.
    static ReviewEligibilityResult neutral() { return {}; }

    bool operator==(const ReviewEligibilityResult &) const = default;
};

// The reason text of the backend ("can_review", ...) as an enumeration: the trimmed text compared
// case-sensitively; an unknown text gives canReview when the flag is set, else unknown.
ReviewEligibilityReason reviewEligibilityReasonFrom(const QString &reasonText, bool canReview);

// Asks whether the signed-in user may review a provider or tariff. Only the backend knows the
// confirmed interactions, so the answer is its; tests register their own checker.
class ReviewEligibilityService {
public:
    virtual ~ReviewEligibilityService() = default;

    // Never fails: a missing session or any failure gives the neutral result.
    virtual QCoro::Task<ReviewEligibilityResult> getStatus(QString providerId,
                                                           std::optional<QString> tariffId = std::nullopt) = 0;

    // getStatus, then its canReview: false on every failure.
    QCoro::Task<bool> canSubmit(QString providerId, std::optional<QString> tariffId);

    // The registered service; the reset registry brings back the default after every test.
    static ReviewEligibilityService &instance();
    static void setInstance(std::shared_ptr<ReviewEligibilityService> service);
};

// GET "/api/v1/me/can-review" with "providerId" as passed and "tariffId" trimmed (only when not
// blank). The result is (canReview: the JSON value true, reason); no session, a non-2xx answer, a
// body that is no JSON object, a "reason" that is no text or a network failure give the neutral
// result.
class BackendReviewEligibilityService : public ReviewEligibilityService {
public:
    QCoro::Task<ReviewEligibilityResult> getStatus(QString providerId, std::optional<QString> tariffId) override;
};
