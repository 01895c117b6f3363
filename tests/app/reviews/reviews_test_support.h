#pragma once

#include "app/accounts/accounts_fixture.h"
#include "app/identity/identity_test_support.h"
#include "fakes/virtual_clock.h"

#include "identity/identity_auth.h"
#include "reviews/provider_review.h"
#include "reviews/user_reviews_store.h"
#include "support/support_chat_message.h"

#include <QtCore/QDateTime>

#include <memory>
#include <optional>

// A review object as the backend lists it.
inline FakeJson backendReviewJson(const char *id, const char *createdAt, double rating = 5,
                                  const char *comment = "Работает стабильно") {
    FakeJson review = {{"id", id},       {"providerId", "p-test"}, {"tariffId", nullptr}, {"author", "Сова417"},
                       {"rating", rating}, {"comment", comment},     {"pros", FakeJson::array({"Хорошая скорость"})},
                       {"cons", FakeJson::array()}};
    if (createdAt)
        review["createdAt"] = createdAt;
    return review;
}

// Lists a subscription delivered, in order.
template <typename Subscription, typename List>
struct DeliveryLog {
    std::unique_ptr<Subscription> subscription;
    std::shared_ptr<QList<List>> lists = std::make_shared<QList<List>>();

    qsizetype count() const { return lists->size(); }
    const List &last() const { return lists->last(); }
    bool waitFor(qsizetype n) const {
        const auto all = lists;
        return waitUntil([all, n] { return all->size() >= n; });
    }
};

using ReviewDeliveries = DeliveryLog<ReviewsSubscription, ProviderReviewList>;
using MessageDeliveries = DeliveryLog<SupportMessagesSubscription, SupportChatMessageList>;

inline ReviewDeliveries watchReviews(const QString &providerId) {
    ReviewDeliveries log;
    log.subscription = UserReviewsStore::instance().watchMergedForProvider(providerId);
    QObject::connect(log.subscription.get(), &ReviewsSubscription::reviewsDelivered,
                     [all = log.lists](const ProviderReviewList &reviews) { *all << reviews; });
    return log;
}

inline QStringList reviewIds(const ProviderReviewList &reviews) {
    QStringList ids;
    for (const ProviderReview &r : reviews)
        ids << r.id;
    return ids;
}

// The fake backend as the backend and the identity services; a guest or Anna (a registered,
// verified account) signed in; the App's clock virtual from the real time of the sign-in on, so
// that ID tokens stay fresh while periods pass in an instant.
class ReviewsBackendTest : public AccountsTest {
protected:
    void signInGuest() { guestUid = startAsGuest().uid; }
    QString signInAnna() {
        startAsGuest();
        const IdentitySession anna =
            runTask(IdentityAuth::signInWithEmailPassword(QStringLiteral("anna@example.com"), QStringLiteral("correct-horse")));
        FirebaseBootstrap::setIdentityUid(anna.uid);
        return anna.uid;
    }
    void useVirtualClock() { clock.emplace(QDateTime::currentMSecsSinceEpoch()); }
    VirtualClock &virtualClock() { return **clock; }

    QString guestUid;
    std::optional<ScopedVirtualClock> clock;
};
