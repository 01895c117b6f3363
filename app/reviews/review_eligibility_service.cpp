/*
 * Asks the backend whether the user may review a provider or tariff and reduces its answer to a
 * flag and a reason. getStatus gathers the session headers, sends the request and reads the body;
 * canSubmit keeps just the flag from it. An answer that cannot be used ends in the neutral result,
 * so callers see a refusal instead of an error.
 */
#include "reviews/review_eligibility_service.h"

#include "net/api_client.h"
#include "reviews/reviews_log.h"
#include "service_slot.h"
#include "utils/detach.h"

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(ReviewEligibilityService, BackendReviewEligibilityService)

ReviewEligibilityReason reviewEligibilityReasonFrom(const QString &reasonText, bool canReview) {
    // The reason does not override the flag: a known text such as "review_limit_reached" is mapped
    // as it is even when canReview is true, and canSubmit follows the flag.
    const QString reason = reasonText.trimmed();
    if (reason == QLatin1String("can_review"))
        return ReviewEligibilityReason::canReview;
    if (reason == QLatin1String("no_confirmed_interaction"))
        return ReviewEligibilityReason::noConfirmedInteraction;
    if (reason == QLatin1String("review_limit_reached"))
        return ReviewEligibilityReason::reviewLimitReached;
    return canReview ? ReviewEligibilityReason::canReview : ReviewEligibilityReason::unknown;
}

QCoro::Task<bool> ReviewEligibilityService::canSubmit(QString providerId, std::optional<QString> tariffId) {
    const ReviewEligibilityResult result = co_await getStatus(std::move(providerId), std::move(tariffId));
    co_return result.canReview;
}

QCoro::Task<ReviewEligibilityResult> BackendReviewEligibilityService::getStatus(QString providerId,
                                                                                std::optional<QString> tariffId) {
    const TextMap headers = co_await firebaseBearerHeaders();
    // Without an Authorization header there is no session to ask about, so no request is sent.
    if (!headers.contains(QStringLiteral("Authorization")))
        co_return ReviewEligibilityResult::neutral();
    TextMap query{{QStringLiteral("providerId"), providerId}};
    const QString tariff = tariffId.value_or(QString()).trimmed();
    if (!tariff.isEmpty())
        query.set(QStringLiteral("tariffId"), tariff);

    // Declared outside the try block so that the handler can close it too.
    ApiClient client;
    try {
        const ApiResponse response = co_await client.get(QStringLiteral("/api/v1/me/can-review"), headers, query);
        // Closed as soon as the response is here, before the early returns below. If reading the
        // reason throws later, the handler calls close a second time, so close has to tolerate
        // that.
        client.close();
        if (response.statusCode < 200 || response.statusCode > 299)
            co_return ReviewEligibilityResult::neutral();
        const std::optional<Json> body = json::tryParse(response.body);
        if (!body || !body->is_object())
            co_return ReviewEligibilityResult::neutral();
        const Json *flag = json::find(*body, "canReview");
        // Only the JSON value true allows a review; a missing key, 1 or "true" gives false without
        // throwing.
        const bool canReview = flag && flag->is_boolean() && flag->get<bool>();
        // A "reason" of another kind than text throws here and gives the neutral result.
        const QString reason = json::string(*body, "reason");
        co_return ReviewEligibilityResult{canReview, reviewEligibilityReasonFrom(reason, canReview)};
    } catch (...) {
        client.close();
        logCaughtFailure(lcReviews(), QStringLiteral("review eligibility of ") + providerId);
        co_return ReviewEligibilityResult::neutral();
    }
}
