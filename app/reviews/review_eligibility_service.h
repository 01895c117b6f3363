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

// Whether the signed-in user may review a provider (or one of its tariffs): the backend allows
// one review per interaction the provider confirmed. The reviews area registers the backend's
// check; until then the default answers the neutral result, as a failed check would. Tests
// register their own.
class ReviewEligibilityService {
public:
    virtual ~ReviewEligibilityService() = default;

    // Never fails: a missing session or any failure gives the neutral result.
    virtual QCoro::Task<ReviewEligibilityResult> getStatus(QString providerId,
                                                           std::optional<QString> tariffId = std::nullopt) = 0;

    // The registered service; the reset registry brings back the default after every test.
    static ReviewEligibilityService &instance();
    static void setInstance(std::shared_ptr<ReviewEligibilityService> service);
};

// The check before the backend's is registered: always the neutral result.
class UnknownReviewEligibilityService : public ReviewEligibilityService {
public:
    QCoro::Task<ReviewEligibilityResult> getStatus(QString providerId, std::optional<QString> tariffId) override;
};
