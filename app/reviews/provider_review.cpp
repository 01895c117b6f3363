#include "reviews/provider_review.h"

#include <cmath>

ReviewAggregate reviewListAggregate(const ProviderReviewList &reviews) {
    if (reviews.isEmpty())
        return {};
    double sum = 0;
    for (const ProviderReview &review : reviews) {
        const double r = review.rating;
        if (std::isnan(r) || r > 5)
            sum += 5;
        else if (r > 0)
            sum += r;
    }
    const double mean = sum / double(reviews.size());
    return {std::round(mean * 100) / 100, qint64(reviews.size())};
}
