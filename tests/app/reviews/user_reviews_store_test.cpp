/*
 * Runs the review store against a fake backend under a virtual clock and checks what it delivers,
 * caches, requests and publishes. A typical test fills the backend's list, opens a stream, waits
 * for the first delivery, then lets one polling period pass and compares the delivered ids, the
 * cache and the last request. The `after` parameter tells an incremental fetch from a whole one,
 * and request counts show when a fetch began. The cache outlives a stream, so fetches under way
 * have to end before a count is read or a test finishes.
 */
#include "reviews_test_support.h"

#include "config/app_config.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"
#include "reviews/review_eligibility_service.h"
#include "utils/detached_tasks.h"
#include "utils/errors.h"

#include <algorithm>

namespace {

// One pattern serves both directions: GET fetches a provider's reviews and POST publishes one, so
// counts and prepared answers are kept apart by the method.
const char *const kReviewsRoute = "/api/v1/providers/{id}/reviews";
const QString kTestProvider = QStringLiteral("p-test");
constexpr qint64 kReviewsPeriodMs = AppConfig::reviewsPollInterval.count();

class UserReviewsStoreTest : public ReviewsBackendTest {
protected:
    // The guest sign-in is a precondition for polling: without a user the store delivers one empty
    // list and sends no request. The virtual clock lets whole periods pass without real waiting.
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        signInGuest();
        useVirtualClock();
    }
    void TearDown() override {
        fetchesEnd(); // a fetch still out would fill the next test's cache with its answer
        ReviewsBackendTest::TearDown();
    }

    // Returns a reference into the backend's own data, so assigning or appending changes what the
    // next fetch is answered with, unless a test has queued or set an answer by hand.
    FakeJson &backendList() { return backend.data(QStringLiteral("reviews/reviews"))[kTestProvider.toStdString()]; }
    int fetches() const { return backend.requestCount("GET", kReviewsRoute); }
    // Waits until no fetch of the test provider's reviews is under way (a tick or a poke starts
    // one at once), so that the request count is final.
    static void fetchesEnd() {
        // The fetches are found by their task label. A fatal assertion needs a function returning
        // void and leaves only this helper, so the calling test still goes on after a timeout
        // here.
        ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("reviews poll of ") + kTestProvider) == 0; }));
    }
    // An absent value has two meanings: no request was made, or the last one had no `after`. Tests
    // therefore wait for a delivery first, which makes it mean a whole fetch.
    std::optional<QString> lastAfter() const {
        const auto request = backend.lastRequest("GET", kReviewsRoute);
        if (!request || !request->query.hasQueryItem(QStringLiteral("after")))
            return std::nullopt;
        return request->queryValue(QStringLiteral("after"));
    }
    // One period passes and the stream's fetch is answered.
    void tick(const ReviewDeliveries &log) {
        // The count is taken before the clock moves, because the answer may arrive as soon as the
        // period has passed. The stream must already be waiting for its next tick, so the first
        // delivery is awaited before this is used.
        const qsizetype before = log.count();
        virtualClock().advance(kReviewsPeriodMs);
        ASSERT_TRUE(log.waitFor(before + 1));
    }
    // Folds both outcomes into one string, so a single comparison covers them: "(published)" when
    // add() returns, otherwise the description of what it threw, such as "Bad state: ...".
    QString publishError(const ProviderReview &review) {
        try {
            runTask(UserReviewsStore::instance().add(review, QStringLiteral("uid-author")));
        } catch (const std::exception &e) {
            return describeException(e);
        }
        return QStringLiteral("(published)");
    }
    // The id and the creation time exist only on the client: the body checked in the publishing
    // test contains neither of them.
    static ProviderReview draft() {
        ProviderReview review;
        review.id = QStringLiteral("local");
        review.providerId = kTestProvider;
        review.author = QStringLiteral("Лиса123");
        review.rating = 4;
        review.comment = QStringLiteral("Хорошо");
        review.pros = {QStringLiteral("Быстрое подключение")};
        review.createdAt = QDateTime::fromMSecsSinceEpoch(AppClock::nowMs());
        return review;
    }
};

} // namespace

// Follows the cursor through three fetches: nothing cached, an empty list cached, then a list with
// server times. Only the third can ask for newer reviews alone.
TEST_F(UserReviewsStoreTest, AFirstEmptyAnswerIsStoredAndOnlyServerTimesMakeTheCursor) {
    backendList() = FakeJson::array();
    ReviewDeliveries log = watchReviews(kTestProvider);
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_TRUE(log.last().isEmpty());
    // An empty list inside the optional means "fetched, and there are none"; nullopt would mean
    // that nothing has been stored.
    EXPECT_EQ(BackendUserReviewsStore::cachedReviews(kTestProvider), std::optional(ProviderReviewList{}));
    EXPECT_EQ(lastAfter(), std::nullopt);

    // The backend lists the older review first, while the delivery is expected newest first, so
    // the order comes from the store and not from the answer.
    backendList() = FakeJson::array({backendReviewJson("r-may", "2026-05-01T10:00:00Z"),
                                     backendReviewJson("r-nov", "2026-11-02T12:15:30.123456+03:00")});
    tick(log);
    EXPECT_EQ(lastAfter(), std::nullopt) << "the stored list is empty: a whole fetch";
    EXPECT_EQ(reviewIds(log.last()), (QStringList{QStringLiteral("r-nov"), QStringLiteral("r-may")}));

    // 12:15:30.123456 at +03:00 is 09:15:30.123456 in UTC. Cut to milliseconds the cursor would be
    // .123, which lies before the very review it was taken from.
    tick(log);
    EXPECT_EQ(lastAfter(), QStringLiteral("2026-11-02T09:15:30.123456Z")) << "UTC, microseconds kept";
    EXPECT_EQ(reviewIds(log.last()), (QStringList{QStringLiteral("r-nov"), QStringLiteral("r-may")}));
    EXPECT_EQ(fetches(), 3);
}

// An undated review gets the moment of parsing as its display time but no server time. Were that
// display time used as the cursor, a review stamped an hour earlier would count as already seen
// and be left out.
TEST_F(UserReviewsStoreTest, AReviewWithoutATimeNeverHidesOlderServerReviews) {
    backendList() = FakeJson::array({backendReviewJson("r-undated", nullptr)});
    ReviewDeliveries log = watchReviews(kTestProvider);
    ASSERT_TRUE(log.waitFor(1));
    ASSERT_EQ(reviewIds(log.last()), QStringList{QStringLiteral("r-undated")});
    // Exact equality holds because the virtual clock stands still between the parsing and this
    // comparison.
    EXPECT_EQ(log.last()[0].createdAt.toMSecsSinceEpoch(), AppClock::nowMs()) << "shown with the time of parsing";

    // The server stamps a review an hour before that moment: it must still be fetched.
    const QString anHourAgo = QDateTime::fromMSecsSinceEpoch(AppClock::nowMs() - 3'600'000, Qt::UTC).toString(Qt::ISODateWithMs);
    backendList().push_back(backendReviewJson("r-earlier", anHourAgo.toUtf8().constData()));
    tick(log);
    EXPECT_EQ(lastAfter(), std::nullopt);
    // The undated review keeps the time of its first parsing, T, and so sorts before the one
    // stamped T minus one hour.
    EXPECT_EQ(reviewIds(log.last()), (QStringList{QStringLiteral("r-undated"), QStringLiteral("r-earlier")}));
    // The cache now holds one server time, an hour old, and that becomes the cursor although the
    // undated review is shown as newer.
    tick(log);
    EXPECT_EQ(lastAfter(), anHourAgo);
}

TEST_F(UserReviewsStoreTest, CachedIdentifiersAreNeverReplacedAndANewOneIsTakenOnce) {
    backendList() = FakeJson::array({backendReviewJson("r1", "2026-03-01T10:00:00Z", 5, "Первый текст")});
    ReviewDeliveries log = watchReviews(kTestProvider);
    ASSERT_TRUE(log.waitFor(1));

    // Five entries, two usable identifiers: r1 is already cached, so its new text and rating 1 are
    // ignored; the first r2 wins over the second; the numeric id and the bare string are skipped
    // without failing the rest of the answer.
    backend.setAnswer("GET", kReviewsRoute,
                      FakeResponse::json({{"reviews", FakeJson::array({
                                                          backendReviewJson("r1", "2026-03-01T10:00:00Z", 1, "Изменённый"),
                                                          backendReviewJson("r2", "2026-03-05T10:00:00Z", 4, "Первая копия"),
                                                          backendReviewJson("r2", "2026-03-06T10:00:00Z", 2, "Вторая копия"),
                                                          {{"id", 42}, {"createdAt", "2026-03-07T10:00:00Z"}},
                                                          "not an object",
                                                      })}}));
    tick(log);
    const ProviderReviewList merged = log.last();
    ASSERT_EQ(reviewIds(merged), (QStringList{QStringLiteral("r2"), QStringLiteral("r1")}));
    EXPECT_EQ(merged[0].comment, QStringLiteral("Первая копия"));
    EXPECT_EQ(merged[1].comment, QStringLiteral("Первый текст"));
    EXPECT_EQ(merged[1].rating, 5);

    // The backend forgot r1: it stays.
    backend.clearAnswers();
    // With the set answer cleared, the backend's list is used again. Merging only adds, so an
    // empty answer means "nothing new" and r2 and r1 are delivered as before.
    backendList() = FakeJson::array();
    tick(log);
    EXPECT_EQ(reviewIds(log.last()), (QStringList{QStringLiteral("r2"), QStringLiteral("r1")}));
}

TEST_F(UserReviewsStoreTest, FailuresGiveTheCacheStoreNothingAndPollingGoesOn) {
    backendList() = FakeJson::array({backendReviewJson("r1", "2026-03-01T10:00:00Z")});
    // With nothing at hand a failure is told with its cause, never as an empty list.
    const struct {
        FakeResponse answer;
        FailureCause cause;
    } first[] = {
        {FakeResponse::json({{"error", {{"code", "boom"}}}}, 503), FailureCause::serverError},
        {FakeResponse::empty(403), FailureCause::requestRejected},
        {FakeResponse::text(QStringLiteral("<html>Вход в сеть</html>"), 200, "text/html"), FailureCause::unreadableAnswer},
    };
    // Each queued answer serves one fetch, in order, and the backend's list answers once the queue
    // is empty. They are queued before the stream opens because opening it starts the first fetch.
    for (const auto &row : first)
        backend.enqueue("GET", kReviewsRoute, row.answer);
    ReviewDeliveries log = watchReviews(kTestProvider);
    QList<FailureCause> told;
    // Connected before the event loop runs again, so the failure of the very first fetch is
    // counted too.
    QObject::connect(log.subscription.get(), &ReviewsSubscription::reviewsFailed,
                     [&told](FailureCause cause) { told << cause; });
    for (qsizetype i = 0; i < qsizetype(std::size(first)); ++i) {
        // The first failure comes from the fetch made on opening. Each later one needs a period to
        // pass, which also shows that a failure does not stop the polling.
        if (i > 0)
            virtualClock().advance(kReviewsPeriodMs);
        ASSERT_TRUE(waitUntil([&] { return told.size() == i + 1; }));
        EXPECT_EQ(told.last(), first[i].cause) << i;
    }
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(BackendUserReviewsStore::cachedReviews(kTestProvider), std::nullopt) << "an empty list is not stored";

    // The three failures are used up, so the fourth fetch reaches the backend's list and makes the
    // first delivery.
    tick(log);
    EXPECT_EQ(reviewIds(log.last()), QStringList{QStringLiteral("r1")});

    // Garbage and silence keep what is cached.
    const FakeResponse failures[] = {FakeResponse::text(QStringLiteral("<html>")),
                                     FakeResponse::json(FakeJson::array({1})),
                                     FakeResponse::json({{"reviews", "none"}}), FakeResponse::empty(503),
                                     FakeResponse::closeConnection()};
    // With r1 cached a failed fetch still ends in a delivery, which tick() waits for, and it
    // carries the cached list. The rows cover text that is not JSON, JSON of the wrong shape, a
    // bare error status and a cut connection.
    for (const FakeResponse &failure : failures) {
        backend.setAnswer("GET", kReviewsRoute, failure);
        tick(log);
        EXPECT_EQ(reviewIds(log.last()), QStringList{QStringLiteral("r1")}) << failure.status;
    }
}

TEST_F(UserReviewsStoreTest, APokeDuringTheFirstFetchIsLostAndDuringALaterOneMakesOneMoreFetch) {
    backendList() = FakeJson::array({backendReviewJson("r1", "2026-03-01T10:00:00Z")});
    // The delay keeps the request open, so the poke below lands while the fetch is under way.
    // Waiting for the request to arrive, rather than for a delivery, is what fixes that order.
    backend.enqueue("GET", kReviewsRoute, FakeResponse::json({{"reviews", backendList()}}).withDelay(300));
    ReviewDeliveries log = watchReviews(kTestProvider);
    ASSERT_TRUE(backend.waitForRequests("GET", kReviewsRoute));
    UserReviewsStore::invalidateProvider(kTestProvider); // during the first fetch
    ASSERT_TRUE(log.waitFor(1));
    fetchesEnd();
    EXPECT_EQ(fetches(), 1);

    // A later poke during a fetch: exactly one more fetch, after it.
    QList<int> fetchesAtDelivery;
    // Notes how many requests had been made at each delivery, which tells a held poke from one
    // that fetched at once.
    QObject::connect(log.subscription.get(), &ReviewsSubscription::reviewsDelivered,
                     [&] { fetchesAtDelivery << fetches(); });
    backend.enqueue("GET", kReviewsRoute, FakeResponse::json({{"reviews", backendList()}}).withDelay(300));
    // The first poke starts fetch 2, which is delayed; the second arrives during it and is held.
    // Delivery of fetch 2 must see two requests and that of fetch 3 three. Had the held poke
    // fetched at once, the first number would already be 3.
    UserReviewsStore::invalidateProvider(kTestProvider);
    ASSERT_TRUE(backend.waitForRequests("GET", kReviewsRoute, 2));
    UserReviewsStore::invalidateProvider(kTestProvider);
    // Three deliveries in all: one from the opening fetch and one from each of the two later
    // fetches.
    ASSERT_TRUE(log.waitFor(3));
    fetchesEnd();
    EXPECT_EQ(fetches(), 3);
    EXPECT_EQ(fetchesAtDelivery, (QList<int>{2, 3})) << "the held poke's fetch began after the delivery";
}

TEST_F(UserReviewsStoreTest, APokeFetchOfFiveSecondsAtOneHundredMovesTheTickToThreeHundredAndFive) {
    backendList() = FakeJson::array({backendReviewJson("r1", "2026-03-01T10:00:00Z")});
    ReviewDeliveries log = watchReviews(kTestProvider);
    ASSERT_TRUE(log.waitFor(1));
    // The moment the stream begins to wait for its tick; the times in this test are measured from
    // here.
    const qint64 listening = AppClock::nowMs();

    virtualClock().advance(100'000);
    backend.enqueue("GET", kReviewsRoute, FakeResponse::json({{"reviews", backendList()}}).withDelay(300));
    UserReviewsStore::invalidateProvider(kTestProvider);
    // The clock may move only once the request is out, otherwise the five seconds would pass
    // before the fetch and not during it.
    ASSERT_TRUE(backend.waitForRequests("GET", kReviewsRoute, 2));
    virtualClock().advance(5'000); // the fetch takes 5 s
    ASSERT_TRUE(log.waitFor(2));

    // The fetch ran from 100 s to 105 s, so this advances 199,999 ms to one millisecond before 305
    // s, where the count must still be 2. The single millisecond after it brings the third
    // request, 200 s after the poke's fetch ended.
    virtualClock().advance(listening + 304'999 - AppClock::nowMs());
    fetchesEnd();
    EXPECT_EQ(fetches(), 2);
    virtualClock().advance(1);
    EXPECT_TRUE(backend.waitForRequests("GET", kReviewsRoute, 3));
}

TEST_F(UserReviewsStoreTest, WithoutASignedInUserOneEmptyListAndNoRequest) {
    // Undoes the guest sign-in from SetUp, and has to come before the stream is opened.
    FirebaseBootstrap::resetForTesting();
    ReviewDeliveries log = watchReviews(kTestProvider);
    EXPECT_EQ(log.count(), 0) << "delivered from the event loop";
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_TRUE(log.last().isEmpty());
    // Three periods without a second delivery or a request show that no polling was started, not
    // merely that the first fetch was skipped.
    virtualClock().advance(3 * kReviewsPeriodMs);
    fetchesEnd();
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(fetches(), 0);
}

TEST_F(UserReviewsStoreTest, CancellingEndsTheStreamButKeepsTheCache) {
    backendList() = FakeJson::array({backendReviewJson("r1", "2026-03-01T10:00:00Z")});
    ReviewDeliveries log = watchReviews(kTestProvider);
    ASSERT_TRUE(log.waitFor(1));
    log.subscription->cancel();
    // Both triggers of a fetch are tried on the cancelled stream, the passing of periods and a
    // poke, and the count stays at the one opening fetch.
    virtualClock().advance(3 * kReviewsPeriodMs);
    UserReviewsStore::invalidateProvider(kTestProvider);
    fetchesEnd();
    EXPECT_EQ(fetches(), 1);
    EXPECT_EQ(log.count(), 1);

    // A new stream after the invalidation fetches everything again.
    ReviewDeliveries again = watchReviews(kTestProvider);
    ASSERT_TRUE(again.waitFor(1));
    EXPECT_EQ(lastAfter(), std::nullopt);
}

TEST_F(UserReviewsStoreTest, PublishingSendsTheBodyInOrderAndRefetchesEveryStreamWhole) {
    // The backend has to allow a review first, or add() ends in the refusal text checked in the
    // next test.
    backend.data(QStringLiteral("reviews/eligibility"))["providers"][kTestProvider.toStdString()] = "can_review";
    backendList() = FakeJson::array({backendReviewJson("r1", "2026-03-01T10:00:00Z")});
    ReviewDeliveries log = watchReviews(kTestProvider);
    ASSERT_TRUE(log.waitFor(1));
    // This second fetch carries a cursor, so its absence after publishing can only come from the
    // publish and not from a cache that had none.
    tick(log);
    ASSERT_TRUE(lastAfter().has_value());

    EXPECT_EQ(publishError(draft()), QStringLiteral("(published)"));
    const auto post = backend.lastRequest("POST", kReviewsRoute);
    ASSERT_TRUE(post);
    // Compared byte for byte, so the order of keys counts. A missing tariff goes out as null, the
    // rating 4 as 4.0 and the empty cons as an empty array.
    EXPECT_EQ(post->body, QByteArray(R"({"providerId":"p-test","tariffId":null,"author":"Лиса123","rating":4.0,)"
                                     R"("comment":"Хорошо","pros":["Быстрое подключение"],"cons":[],"authorUid":"uid-author"})"));
    EXPECT_TRUE(post->header("Authorization").startsWith("Bearer "));
    // The stale list is gone: dropped, or already replaced by the poke's whole fetch, which may
    // have landed while the publish's answer was delivered.
    const auto cached = BackendUserReviewsStore::cachedReviews(kTestProvider);
    // A size of 1 would be the old list with r1 alone, which must not survive a publish.
    EXPECT_TRUE(!cached || cached->size() == 2) << "cached " << (cached ? cached->size() : 0);

    ASSERT_TRUE(log.waitFor(3));
    EXPECT_EQ(lastAfter(), std::nullopt) << "the poke's fetch is a whole one";
    ASSERT_EQ(log.last().size(), 2);
    EXPECT_EQ(log.last()[0].author, QStringLiteral("Лиса123"));
    // The draft's own time has whole milliseconds, so a remainder below them shows that the time
    // came from the backend.
    EXPECT_NE(log.last()[0].serverCreatedAt->microsOfMilli(), 0) << "the backend's microseconds are kept";

    // One review per confirmed interaction: the allowance is used up.
    EXPECT_EQ(runTask(ReviewEligibilityService::instance().getStatus(kTestProvider)),
              (ReviewEligibilityResult{false, ReviewEligibilityReason::reviewLimitReached}));
}

TEST_F(UserReviewsStoreTest, PublishingFailuresCarryTheirTexts) {
    backend.data(QStringLiteral("reviews/eligibility"))["providers"][kTestProvider.toStdString()] = "review_limit_reached";
    EXPECT_EQ(publishError(draft()), QStringLiteral("Bad state: Отзыв недоступен: нет подтверждения или лимит достигнут."));
    // Each failure names its cause for the user; a 2xx that is not the backend's published nothing.
    const struct {
        FakeResponse answer;
        FailureCause cause;
    } rows[] = {
        {FakeResponse::json({{"error", {{"code", "x"}}}}, 500), FailureCause::serverError},
        {FakeResponse::empty(401), FailureCause::requestRejected},
        {FakeResponse::closeConnection(), FailureCause::serverUnreachable},
        {FakeResponse::text(QStringLiteral("<!DOCTYPE html><title>Wi-Fi</title>"), 200, "text/html"), FailureCause::captivePortal},
        {FakeResponse::json(FakeJson::array(), 201), FailureCause::unreadableAnswer},
    };
    // `told` stays empty when nothing is thrown, so an answer wrongly taken for a publish fails
    // the comparison, as does the fallback "(no sentence)".
    for (const auto &row : rows) {
        backend.setAnswer("POST", kReviewsRoute, row.answer);
        QString told;
        try {
            runTask(UserReviewsStore::instance().add(draft(), QStringLiteral("uid-author")));
        } catch (const std::exception &e) {
            told = userFailureText(e, QStringLiteral("(no sentence)"));
        }
        EXPECT_EQ(told, failureCauseSentence(row.cause)) << row.answer.status;
    }

    // A session without a token, then none at all: nothing is sent.
    const int posts = backend.requestCount("POST", kReviewsRoute);
    runTask(IdentityAuth::signOut());
    EXPECT_EQ(publishError(draft()), QStringLiteral("Bad state: Нет ID token для API"));
    FirebaseBootstrap::resetForTesting();
    EXPECT_EQ(publishError(draft()), QStringLiteral("Bad state: Нет доступа к Firebase (анонимный вход не выполнен)"));
    EXPECT_EQ(backend.requestCount("POST", kReviewsRoute), posts);
}

// The backend stored the review and its answer was lost: neither that publish nor the user's
// retry is told refused (the retry meets the limit the review itself filled); it is there once.
TEST_F(UserReviewsStoreTest, AReviewWhoseAnswerWasCutIsFoundPublishedNotRefused) {
    backend.data(QStringLiteral("reviews/eligibility"))["providers"][kTestProvider.toStdString()] = "can_review";
    backendList() = FakeJson::array();
    // Counts in the backend's data rather than in the app's cache, so a review stored twice would
    // show as 2.
    const auto storedOnce = [&] {
        return std::count_if(backendList().begin(), backendList().end(),
                             [](const FakeJson &r) { return r.value("author", "") == "Лиса123"; });
    };
    // The route runs and stores the review, and only then is the connection closed, so the POST
    // alone cannot tell the client whether it was published.
    backend.enqueue("POST", kReviewsRoute, FakeResponse::closeConnection().afterRoute(), 2);
    EXPECT_EQ(publishError(draft()), QStringLiteral("(published)"));
    EXPECT_EQ(storedOnce(), 1);
    backend.clearAnswers();
    EXPECT_EQ(publishError(draft()), QStringLiteral("(published)")) << "the retry";
    EXPECT_EQ(storedOnce(), 1);

    // Another review of the same author meeting the limit is still refused.
    ProviderReview other = draft();
    // Author, rating and pros are the same as in the stored review; the different comment alone
    // makes it another one, so recognising a review by its author would not be enough.
    other.comment = QStringLiteral("Другой текст");
    EXPECT_NE(publishError(other), QStringLiteral("(published)"));
}

TEST(ReviewFetchCursorTest, TheLatestServerTimeInUtc) {
    // Fills the display time even without a server time, as parsing does. A cursor built from that
    // field would give the current time for the undated row instead of none.
    const auto reviewAt = [](const char *id, std::optional<const char *> at) {
        ProviderReview review;
        review.id = QString::fromUtf8(id);
        if (at)
            review.serverCreatedAt = IsoInstant::parse(QString::fromUtf8(*at));
        review.createdAt = review.serverCreatedAt ? review.serverCreatedAt->dateTime() : QDateTime::currentDateTime();
        return review;
    };
    // In the last row 12:59:59.999 at +03:00 is 09:59:59.999 UTC, so "a" is later by 1.001 ms
    // although its clock reading is smaller; comparing the texts would pick "b". Whole
    // milliseconds are written with three digits, finer times with six.
    const struct {
        ProviderReviewList cached;
        const char *after;
    } rows[] = {
        {{}, nullptr},
        {{reviewAt("a", std::nullopt)}, nullptr},
        {{reviewAt("a", "2026-05-01T10:00:00Z"), reviewAt("b", std::nullopt)}, "2026-05-01T10:00:00.000Z"},
        {{reviewAt("a", "2026-05-01T10:00:00.000001Z"), reviewAt("b", "2026-05-01T12:59:59.999+03:00")},
         "2026-05-01T10:00:00.000001Z"},
    };
    for (const auto &row : rows) {
        const auto cursor = BackendUserReviewsStore::fetchCursor(row.cached);
        // No cursor and a null expectation both become a null string, so one comparison covers
        // both cases.
        EXPECT_EQ(cursor ? cursor->toUtcIsoString() : QString(), row.after ? QString::fromUtf8(row.after) : QString())
            << row.cached.size();
    }
}

TEST_F(UserReviewsStoreTest, TheDemoReviewsReadWhole) {
    const FakeJson all = backend.data(QStringLiteral("reviews/reviews"));
    int undated = 0;
    int multiLine = 0;
    int withCons = 0;
    for (const auto &[providerId, list] : all.items()) {
        const ProviderReviewList reviews =
            runTask(BackendUserReviewsStore::fetchAndMergeReviews(QString::fromStdString(providerId)));
        // Equal sizes mean that no entry was dropped as unreadable or as a repeated id.
        ASSERT_EQ(reviews.size(), qsizetype(list.size())) << providerId;
        for (const ProviderReview &r : reviews) {
            EXPECT_EQ(r.providerId, QString::fromStdString(providerId));
            // Counted by the server time, because the display time is filled in even for an
            // undated review.
            undated += r.serverCreatedAt ? 0 : 1;
            multiLine += r.comment.contains(u'\n') ? 1 : 0;
            withCons += r.cons.isEmpty() ? 0 : 1;
        }
    }
    // Exactly one undated review is expected, while the other two are lower bounds and allow more
    // such reviews in the demo data.
    EXPECT_EQ(undated, 1);
    EXPECT_GE(multiLine, 3);
    EXPECT_GE(withCons, 10);
}
