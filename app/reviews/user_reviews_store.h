#pragma once

#include "net/failure_cause.h"
#include "reviews/provider_review.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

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
    // For sources: the reviews could not be loaded and none are at hand.
    void deliverFailure(FailureCause cause);

Q_SIGNALS:
    void reviewsDelivered(const ProviderReviewList &reviews);
    void reviewsFailed(FailureCause cause);
    // Once, when the listener cancelled (also by deleting): the source stops its polling.
    void cancelled();

private:
    QString mProviderId;
    bool mCancelled = false;
};

// The process-wide review store: a polled, incrementally merged stream of a provider's reviews
// and the publishing of a review. The backend's store is the default; tests may register their
// own.
class UserReviewsStore {
public:
    virtual ~UserReviewsStore() = default;

    // A stream of the provider's merged reviews, newest first; the caller owns the subscription.
    // Without a signed-in user it delivers one empty list and nothing more.
    virtual std::unique_ptr<ReviewsSubscription> watchMergedForProvider(const QString &providerId) = 0;

    // Publishes the review under authorUid. Fails with a StateError ("Bad state: " + one of
    // "Нет доступа к Firebase (анонимный вход не выполнен)", "Нет ID token для API",
    // "Отзыв недоступен: нет подтверждения или лимит достигнут." for 403, "Reviews API " + status
    // for other refusals) or with ApiNetworkException. On success the provider's streams fetch
    // the whole list again.
    virtual QCoro::Task<> add(ProviderReview review, QString authorUid) = 0;

    // Forgets the provider's cached reviews and pokes its open streams, which then fetch the
    // whole list (without "after").
    static void invalidateProvider(const QString &providerId);

    // The registered store; the reset registry brings back the default after every test.
    static UserReviewsStore &instance();
    static void setInstance(std::shared_ptr<UserReviewsStore> store);
};

// The backend's store over "/api/v1/providers/<id>/reviews". Its cache and poke signals are
// process-wide, shared by every stream: one entry per provider, newest first, replaced by each
// successful merge and removed only by invalidateProvider.
class BackendUserReviewsStore : public UserReviewsStore {
public:
    std::unique_ptr<ReviewsSubscription> watchMergedForProvider(const QString &providerId) override;
    // A publish whose answer was lost or foreign, or refused for the limit, asks the provider's
    // reviews before failing: a review of this author with these fields counts as published (a
    // retry after a cut answer is not told the limit its own review filled).
    QCoro::Task<> add(ProviderReview review, QString authorUid) override;

    // Whether the provider's reviews hold one by review's author with its rating, comment, pros,
    // cons and tariff. Throws when the list cannot be read.
    static QCoro::Task<bool> isPublished(ProviderReview review);

    // One fetch and merge: only reviews newer than the newest cached server time are asked for
    // ("after"), new identifiers are appended and the whole list is sorted, newest first. Never
    // fails: without a session, on a refusal or on any failure it gives the cached list (or an
    // empty one).
    static QCoro::Task<ProviderReviewList> fetchAndMergeReviews(QString providerId);

    // The provider's cache entry; none before its first successful fetch.
    static std::optional<ProviderReviewList> cachedReviews(const QString &providerId);
    // The "after" cursor of a cached list: the latest time the backend itself stamped, none when
    // no review carries one (a review without a server time never moves the cursor).
    static std::optional<IsoInstant> fetchCursor(const ProviderReviewList &cached);
};
