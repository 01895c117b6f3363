/*
 * Two review services driven by hand. The store keeps weak pointers to the subscriptions it gives
 * out and passes lists or failures to those of one provider. The eligibility check suspends its
 * callers on a shared signal and releases them by ticket number, oldest first. Each install()
 * registers a new instance and returns it for scripting.
 */
#include "fakes/fake_reviews.h"

#include "suspended_frames.h"

#include "utils/errors.h"

#include <qcoro/qcorosignal.h>

std::shared_ptr<ScriptedReviewsStore> ScriptedReviewsStore::install() {
    auto store = std::make_shared<ScriptedReviewsStore>();
    UserReviewsStore::setInstance(store);
    return store;
}

std::unique_ptr<ReviewsSubscription> ScriptedReviewsStore::watchMergedForProvider(const QString &providerId) {
    watched << providerId;
    auto subscription = std::make_unique<ReviewsSubscription>(providerId);
    // The lambda holds its own share of the counter, so a subscription cancelled after the store
    // is gone still counts safely into live memory.
    QObject::connect(subscription.get(), &ReviewsSubscription::cancelled, [counter = cancelled] { ++*counter; });
    // The caller owns the subscription; the weak pointer turns null when it is deleted, and the
    // loops below skip it.
    mSubscriptions << QPointer<ReviewsSubscription>(subscription.get());
    return subscription;
}

QCoro::Task<> ScriptedReviewsStore::add(ProviderReview review, QString authorUid) {
    // Recorded before the refusal, so a refused review is in the list too.
    added << Added{std::move(review), std::move(authorUid)};
    if (addRefusal)
        throw StateError(*addRefusal);
    co_return;
}

void ScriptedReviewsStore::deliver(const QString &providerId, const ProviderReviewList &reviews) {
    const auto subscriptions = mSubscriptions; // a delivery may end a subscription
    for (const QPointer<ReviewsSubscription> &s : subscriptions) {
        if (s && s->providerId() == providerId)
            s->deliver(reviews);
    }
}

void ScriptedReviewsStore::fail(const QString &providerId, FailureCause cause) {
    const auto subscriptions = mSubscriptions;
    for (const QPointer<ReviewsSubscription> &s : subscriptions) {
        if (s && s->providerId() == providerId)
            s->deliverFailure(cause);
    }
}

int ScriptedReviewsStore::liveCount(const QString &providerId) const {
    int n = 0;
    for (const QPointer<ReviewsSubscription> &s : mSubscriptions) {
        if (s && !s->isCancelled() && s->providerId() == providerId)
            ++n;
    }
    return n;
}

std::shared_ptr<HeldReviewEligibility> HeldReviewEligibility::install() {
    auto service = std::make_shared<HeldReviewEligibility>();
    ReviewEligibilityService::setInstance(service);
    return service;
}

QCoro::Task<ReviewEligibilityResult> HeldReviewEligibility::getStatus(QString providerId,
                                                                      std::optional<QString> tariffId) {
    calls << Call{providerId, tariffId};
    if (immediate)
        co_return *immediate;
    // Only waiting calls take a ticket. An immediate answer must not use one up, or mNextAnswer
    // would fall out of step.
    const quint64 ticket = mNextTicket++;
    ++mWaiting;
    // A call nobody answers waits for ever, even past this fake: its frame stays listed.
    const SuspendedFrames::Listed listed;
    // The signal wakes every waiting call. With tickets 0 and 1 waiting, the first answer carries
    // 0: call 0 returns, call 1 sees a foreign ticket and waits again.
    for (;;) {
        const auto [answeredTicket, result] = co_await qCoro(this, &HeldReviewEligibility::answered);
        if (answeredTicket == ticket)
            co_return result;
    }
}

bool HeldReviewEligibility::answer(ReviewEligibilityResult result) {
    if (mWaiting == 0)
        return false;
    // Lowered before the signal, so code resumed by it already sees the new count.
    --mWaiting;
    Q_EMIT answered(mNextAnswer++, result);
    return true;
}

#include "moc_fake_reviews.cpp"
