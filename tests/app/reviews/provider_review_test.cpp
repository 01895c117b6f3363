#include "reviews/provider_review.h"
#include "reviews/user_reviews_store.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

ProviderReviewList reviewsRated(std::initializer_list<double> ratings) {
    ProviderReviewList list;
    for (double r : ratings) {
        ProviderReview review;
        review.rating = r;
        list << review;
    }
    return list;
}

} // namespace

TEST(ReviewListAggregateTest, MeanOfClampedRatingsRoundedToTwoDecimals) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        ProviderReviewList reviews;
        double average;
        qint64 count;
    };
    const Case cases[] = {
        {{}, 0.0, 0},
        {reviewsRated({5, 4, 4}), 4.33, 3},
        {reviewsRated({4.5, 5}), 4.75, 2},
        {reviewsRated({7}), 5.0, 1},
        {reviewsRated({1, 2}), 1.5, 2},
        {reviewsRated({-3, 4}), 2.0, 2},
        {reviewsRated({nan, 3}), 4.0, 2},
        {reviewsRated({4, 4, 5}), 4.33, 3},
        {reviewsRated({5, 5, 4}), 4.67, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reviews.size());
        const ReviewAggregate a = reviewListAggregate(c.reviews);
        EXPECT_DOUBLE_EQ(a.average, c.average);
        EXPECT_EQ(a.count, c.count);
    }
}

TEST(ReviewsSubscriptionTest, NothingIsDeliveredAfterTheListenerEndedIt) {
    auto subscription = std::make_unique<ReviewsSubscription>(QStringLiteral("p1"));
    int delivered = 0;
    int cancelled = 0;
    QObject::connect(subscription.get(), &ReviewsSubscription::reviewsDelivered, [&] { ++delivered; });
    QObject::connect(subscription.get(), &ReviewsSubscription::cancelled, [&] { ++cancelled; });

    subscription->deliver(reviewsRated({5}));
    subscription->cancel();
    subscription->deliver(reviewsRated({4}));
    subscription.reset(); // deleting an ended subscription does not end it twice

    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(cancelled, 1);
}

TEST(ReviewsSubscriptionTest, DeletingTheSubscriptionEndsIt) {
    auto subscription = std::make_unique<ReviewsSubscription>(QStringLiteral("p1"));
    int cancelled = 0;
    QObject::connect(subscription.get(), &ReviewsSubscription::cancelled, [&] { ++cancelled; });
    subscription.reset();
    EXPECT_EQ(cancelled, 1);
}
