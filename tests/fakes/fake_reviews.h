#pragma once

#include "reviews/review_eligibility_service.h"
#include "reviews/user_reviews_store.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

// A review store whose streams the test feeds by hand: every watch is recorded, and deliver()
// hands a list to the provider's subscriptions that are still listening. Published reviews are
// recorded; add() fails with a StateError of `addRefusal` when it is set.
class ScriptedReviewsStore : public UserReviewsStore {
public:
    // A new store registered in the slot.
    static std::shared_ptr<ScriptedReviewsStore> install();

    std::unique_ptr<ReviewsSubscription> watchMergedForProvider(const QString &providerId) override;
    QCoro::Task<> add(ProviderReview review, QString authorUid) override;

    // Hands reviews to every live subscription of the provider.
    void deliver(const QString &providerId, const ProviderReviewList &reviews);
    // Tells every live subscription of the provider that its reviews could not be loaded.
    void fail(const QString &providerId, FailureCause cause);
    // Subscriptions of the provider neither cancelled nor deleted.
    int liveCount(const QString &providerId) const;

    QStringList watched;                          // provider ids, one per watch, in order
    std::shared_ptr<int> cancelled = std::make_shared<int>(0); // subscriptions their listener ended
    struct Added {
        ProviderReview review;
        QString authorUid;
    };
    QList<Added> added;
    std::optional<QString> addRefusal;

private:
    QList<QPointer<ReviewsSubscription>> mSubscriptions;
};

// An eligibility check the test answers: calls are recorded; with `immediate` set they answer
// at once, otherwise each waits until answer() releases the oldest waiting one.
class HeldReviewEligibility : public QObject, public ReviewEligibilityService {
    Q_OBJECT
public:
    struct Call {
        QString providerId;
        std::optional<QString> tariffId;
    };

    static std::shared_ptr<HeldReviewEligibility> install();

    QCoro::Task<ReviewEligibilityResult> getStatus(QString providerId, std::optional<QString> tariffId) override;

    // Answers the oldest waiting call; false when none waits.
    bool answer(ReviewEligibilityResult result);
    int waiting() const { return mWaiting; }

    QList<Call> calls;
    std::optional<ReviewEligibilityResult> immediate;

Q_SIGNALS:
    void answered(quint64 ticket, ReviewEligibilityResult result);

private:
    quint64 mNextTicket = 0;
    quint64 mNextAnswer = 0;
    int mWaiting = 0;
};
