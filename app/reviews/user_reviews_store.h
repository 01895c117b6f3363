#pragma once

#include "reviews/provider_review.h"

#include <QtCore/QObject>

#include <memory>

// One listener's subscription to a provider's merged review lists. The source delivers each
// list from the event loop (never inside watchMergedForProvider); the listener stops it with
// cancel() or by deleting it, after which nothing more is delivered.
class ReviewsSubscription : public QObject {
    Q_OBJECT
public:
    explicit ReviewsSubscription(QString providerId, QObject *parent = nullptr);
    ~ReviewsSubscription() override;

    const QString &providerId() const { return mProviderId; }
    bool isCancelled() const { return mCancelled; }
    void cancel();

    // For sources: hands a list to the listener unless the subscription was cancelled.
    void deliver(const ProviderReviewList &reviews);

Q_SIGNALS:
    void reviewsDelivered(const ProviderReviewList &reviews);
    // Once, when the listener cancelled (also by deleting): the source stops its polling.
    void cancelled();

private:
    QString mProviderId;
    bool mCancelled = false;
};

// The process-wide review cache with its polled streams. The reviews area registers the
// backend's store; until then the default's streams deliver nothing, so pages show the
// catalogue's own ratings. Tests register their own.
class UserReviewsStore {
public:
    virtual ~UserReviewsStore() = default;

    // A stream of the provider's merged reviews, newest first; the caller owns the subscription.
    virtual std::unique_ptr<ReviewsSubscription> watchMergedForProvider(const QString &providerId) = 0;

    // The registered store; the reset registry brings back the default after every test.
    static UserReviewsStore &instance();
    static void setInstance(std::shared_ptr<UserReviewsStore> store);
};

// The store before the backend's is registered: subscriptions that never deliver.
class SilentUserReviewsStore : public UserReviewsStore {
public:
    std::unique_ptr<ReviewsSubscription> watchMergedForProvider(const QString &providerId) override;
};
