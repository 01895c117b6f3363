#include "reviews/review_eligibility_service.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(ReviewEligibilityService, UnknownReviewEligibilityService)

QCoro::Task<ReviewEligibilityResult> UnknownReviewEligibilityService::getStatus(QString, std::optional<QString>) {
    co_return ReviewEligibilityResult::neutral();
}
