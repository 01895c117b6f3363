/*
 * Covers review data from end to end: the average over a list, the subscription that delivers
 * lists, reading and writing JSON, generated author names and sorting by time. Two helpers carry
 * most of the setup: one builds lists from bare ratings, the other flattens a parsed review into a
 * single string, so a whole result is compared at once. Tests that depend on the current time pin
 * it with a virtual clock, and local times are compared as wall time, so the machine's time zone
 * does not matter.
 */
#include "fakes/virtual_clock.h"
#include "reviews/provider_review.h"
#include "reviews/user_reviews_store.h"
#include "utils/app_clock.h"

#include <QtCore/QSet>

#include <gtest/gtest.h>

#include <limits>

namespace {

// Only the rating is set; other fields keep their defaults, so this suits tests that look at
// ratings or merely need a list to deliver.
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
    // Clamping happens before averaging: 7 counts as 5, and {-3, 4} gives (0 + 4) / 2 = 2.0. NaN
    // counts as 5, hence (5 + 3) / 2 = 4.0. Rounding shows in 13 / 3 = 4.33 and 14 / 3 = 4.67. An
    // empty list yields 0.0 with count 0 instead of dividing by zero.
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
        // The trace gives only the list size, so rows of equal length are told apart by their
        // expected values.
        SCOPED_TRACE(c.reviews.size());
        const ReviewAggregate a = reviewListAggregate(c.reviews);
        EXPECT_DOUBLE_EQ(a.average, c.average);
        EXPECT_EQ(a.count, c.count);
    }
}

TEST(ReviewsSubscriptionTest, NothingIsDeliveredAfterTheListenerEndedIt) {
    auto subscription = std::make_unique<ReviewsSubscription>(QStringLiteral("p1"));
    // The lambdas hold these counters by reference, and the counters are destroyed before the
    // subscription declared above them. The explicit reset below ends its life while they still
    // exist.
    int delivered = 0;
    int cancelled = 0;
    QObject::connect(subscription.get(), &ReviewsSubscription::reviewsDelivered, [&] { ++delivered; });
    QObject::connect(subscription.get(), &ReviewsSubscription::cancelled, [&] { ++cancelled; });

    subscription->deliver(reviewsRated({5}));
    subscription->cancel();
    // This second list must be dropped, leaving delivered at 1.
    subscription->deliver(reviewsRated({4}));
    subscription.reset(); // deleting an ended subscription does not end it twice

    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(cancelled, 1);
}

// Destruction without a prior cancel() still emits cancelled once, so a source listening for that
// signal learns that the listener has gone.
TEST(ReviewsSubscriptionTest, DeletingTheSubscriptionEndsIt) {
    auto subscription = std::make_unique<ReviewsSubscription>(QStringLiteral("p1"));
    int cancelled = 0;
    QObject::connect(subscription.get(), &ReviewsSubscription::cancelled, [&] { ++cancelled; });
    subscription.reset();
    EXPECT_EQ(cancelled, 1);
}

namespace {

// "id|provider|tariff|author|rating|comment|pros|cons|<UTC or local> createdAt|<server or parsed>",
// or "fails".
QString describeReviewJson(const Json &element) {
    // Only JsonFormatException becomes "fails"; another exception type would escape and fail the
    // test instead of matching a row.
    try {
        const ProviderReview r = ProviderReview::fromJson(element);
        // A missing tariff is spelled "(none)" so that it differs from an empty string. The last
        // two fields show how the time was read and whether a server time was kept.
        return QStringList{r.id, r.providerId, r.tariffId.value_or(QStringLiteral("(none)")), r.author,
                           QString::number(r.rating), r.comment, r.pros.join(u','), r.cons.join(u','),
                           (r.createdAt.timeSpec() == Qt::UTC ? QStringLiteral("utc ") : QStringLiteral("local ")) +
                               r.createdAt.toString(Qt::ISODateWithMs),
                           r.serverCreatedAt ? QStringLiteral("server") : QStringLiteral("parsed")}
            .join(u'|');
    } catch (const JsonFormatException &) {
        return QStringLiteral("fails");
    }
}

} // namespace

TEST(ProviderReviewJsonTest, ReadsEachKeyWithItsDefaultAndFailsOnAWrongKind) {
    // The clock must be fixed before parsedNow is computed, since reviews without a readable
    // createdAt take the current time and are compared with it to the millisecond.
    ScopedVirtualClock clock(QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch());
    const QString parsedNow = QStringLiteral("local ") + QDateTime::fromMSecsSinceEpoch(AppClock::nowMs()).toString(Qt::ISODateWithMs);
    // The offset is converted on reading: 12:00:00.250+03:00 is expected back as 09:00:00.250Z.
    const Json full = {{"id", "r1"}, {"providerId", "p1"}, {"tariffId", "t1"}, {"author", "Сова417"}, {"rating", 4.5},
                       {"comment", "Хорошо\nБыстро"}, {"pros", {"Скорость", "Цена"}}, {"cons", {"Мало стран"}},
                       {"createdAt", "2026-05-01T12:00:00.250+03:00"}};
    // Missing keys and nulls fall back to defaults, while a wrong kind rejects the whole review,
    // even for one bad element inside pros. createdAt is the exception: unreadable text or a
    // number falls back to the current time. A time without a zone is kept as local wall time.
    const struct {
        Json element;
        QString expected;
    } rows[] = {
        {full, QStringLiteral("r1|p1|t1|Сова417|4.5|Хорошо\nБыстро|Скорость,Цена|Мало стран|utc 2026-05-01T09:00:00.250Z|server")},
        {{{"id", "r2"}, {"rating", 4}, {"tariffId", nullptr}, {"pros", nullptr}, {"createdAt", "2026-05-01T12:00:00"}},
         QStringLiteral("r2||(none)||4||||local 2026-05-01T12:00:00.000|server")},
        {{{"id", "r3"}}, QStringLiteral("r3||(none)||0||||") + parsedNow + QStringLiteral("|parsed")},
        {{{"id", "r4"}, {"createdAt", "вчера"}}, QStringLiteral("r4||(none)||0||||") + parsedNow + QStringLiteral("|parsed")},
        {{{"id", "r5"}, {"createdAt", 1714557600}}, QStringLiteral("r5||(none)||0||||") + parsedNow + QStringLiteral("|parsed")},
        {{{"id", 42}}, QStringLiteral("fails")},
        {{{"id", "r6"}, {"rating", "5"}}, QStringLiteral("fails")},
        {{{"id", "r7"}, {"pros", {"Скорость", 5}}}, QStringLiteral("fails")},
        {{{"id", "r8"}, {"cons", "Дорого"}}, QStringLiteral("fails")},
        {{{"id", "r9"}, {"tariffId", 3}}, QStringLiteral("fails")},
        {{{"id", "r10"}, {"comment", {"a"}}}, QStringLiteral("fails")},
        {Json::array({1}), QStringLiteral("fails")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(describeReviewJson(row.element), row.expected) << json::dump(row.element);
}

TEST(ProviderReviewJsonTest, WritesItsKeysInOrderWithARealRating) {
    ProviderReview review;
    review.id = QStringLiteral("local");
    review.providerId = QStringLiteral("p1");
    review.author = QStringLiteral("Луч100");
    review.rating = 4;
    review.comment = QStringLiteral("Текст");
    review.pros = {QStringLiteral("Понятные тарифы")};
    review.createdAt = QDateTime(QDate(2024, 12, 31), QTime(23, 30), Qt::UTC);
    // Comparing the full text pins the key order as well as the values. A rating of 4 is written
    // as 4.0, an absent tariff as null and an empty list as [].
    EXPECT_EQ(json::dumpQ(review.toJson()),
              QStringLiteral(R"({"id":"local","providerId":"p1","tariffId":null,"author":"Луч100","rating":4.0,)"
                             R"("comment":"Текст","pros":["Понятные тарифы"],"cons":[],"createdAt":"2024-12-31T23:30:00.000Z"})"));

    // The backend's own time keeps its microseconds; a local time has no zone designator.
    review.tariffId = QStringLiteral("t1");
    // 02:30 at +03:00 is 23:30 UTC on the previous day, the same second as createdAt. Only the 250
    // microseconds reveal that the server's time was written.
    review.serverCreatedAt = IsoInstant::parse(u"2025-01-01T02:30:00.000250+03:00");
    EXPECT_EQ(review.toJson()["createdAt"], "2024-12-31T23:30:00.000250Z");
    EXPECT_EQ(review.toJson()["tariffId"], "t1");
    // While a server time is set it takes precedence, so it has to be cleared before the local
    // createdAt can show up in the output.
    review.serverCreatedAt.reset();
    review.createdAt = QDateTime(QDate(2024, 12, 31), QTime(23, 30), Qt::LocalTime);
    EXPECT_EQ(review.toJson()["createdAt"], "2024-12-31T23:30:00.000");
}

TEST(AnonymousAuthorNameTest, AWordOfTheListAndThreeDigitsWithoutASpace) {
    const QStringList &words = anonymousAuthorWords();
    // This check is fatal because first() and last() below require a non-empty list.
    ASSERT_EQ(words.size(), 20);
    EXPECT_EQ(words.first(), QStringLiteral("Путник"));
    EXPECT_EQ(words.last(), QStringLiteral("Луч"));
    QSet<QString> seenWords;
    // With equal odds, the chance that 2000 draws miss one of 20 words is negligible, so the final
    // count is stable despite the randomness.
    for (int i = 0; i < 2000; ++i) {
        const QString name = generateAnonymousAuthorName();
        // The name is split from the right: the last three characters are the number, the rest
        // must match a listed word exactly, so a separator would fail the lookup. The range 100 to
        // 999 rules out leading zeros.
        const QString word = name.chopped(3);
        bool ok = false;
        const int number = name.right(3).toInt(&ok);
        ASSERT_TRUE(ok && number >= 100 && number <= 999) << name.toStdString();
        ASSERT_TRUE(words.contains(word)) << name.toStdString();
        seenWords.insert(word);
    }
    EXPECT_EQ(seenWords.size(), 20) << "every word gets drawn";
}

TEST(ReviewSortTest, NewestFirstByTheExactTime) {
    // Both times are filled from one string. createdAt holds only milliseconds, so the
    // microseconds survive in serverCreatedAt alone.
    const auto at = [](const char *id, const char *time) {
        ProviderReview r;
        r.id = QString::fromLatin1(id);
        r.serverCreatedAt = IsoInstant::parse(QString::fromLatin1(time));
        r.createdAt = r.serverCreatedAt->dateTime();
        return r;
    };
    // All three fall within the same millisecond, so comparing createdAt would see a tie. "c" is
    // 00:00:00.000003 in UTC, the latest by a microsecond, and must come first despite its
    // different offset.
    ProviderReviewList list = {at("a", "2026-01-01T00:00:00.000001Z"), at("b", "2026-01-01T00:00:00.000002Z"),
                               at("c", "2026-01-01T03:00:00.000003+03:00")};
    sortReviewsNewestFirst(list);
    QStringList ids;
    for (const ProviderReview &r : list)
        ids << r.id;
    EXPECT_EQ(ids, (QStringList{QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a")}));
}
