#include "reviews/user_reviews_store.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(UserReviewsStore, SilentUserReviewsStore)

ReviewsSubscription::ReviewsSubscription(QString providerId, QObject *parent)
    : QObject(parent), mProviderId(std::move(providerId)) {}

ReviewsSubscription::~ReviewsSubscription() { cancel(); }

void ReviewsSubscription::cancel() {
    if (mCancelled)
        return;
    mCancelled = true;
    Q_EMIT cancelled();
}

void ReviewsSubscription::deliver(const ProviderReviewList &reviews) {
    if (!mCancelled)
        Q_EMIT reviewsDelivered(reviews);
}

std::unique_ptr<ReviewsSubscription> SilentUserReviewsStore::watchMergedForProvider(const QString &providerId) {
    return std::make_unique<ReviewsSubscription>(providerId);
}
