/*
 * Runs the eligibility check and the review complaint against a fake backend and compares what the
 * user would be told. Each test signs in a guest first unless it is about having no session, since
 * both services then refuse without sending a request. The fixture's own answers come first; later
 * tables replace the answer of a route to try malformed bodies, error statuses and a dropped
 * connection. Recorded requests show what was really sent, including how ids are trimmed and
 * encoded.
 */
#include "net/user_failure_text.h"
#include "net/failure_cause.h"
#include "reviews_test_support.h"

#include "reviews/review_eligibility_service.h"
#include "reviews/review_report_service.h"

namespace {

// The fake backend finds answers and recorded requests by these exact paths. A path that differs
// from the one the service asks for would leave the scripted answers unused.
const char *const kCanReviewRoute = "/api/v1/me/can-review";
const char *const kReviewReportsRoute = "/api/v1/review-reports";

// Writes the flag and the reason side by side because they can disagree, as in
// "true/noConfirmedInteraction". The names are indexed by the reason's numeric value, so they must
// follow the enum's order.
QString describeEligibility(const ReviewEligibilityResult &result) {
    const char *reasons[] = {"canReview", "noConfirmedInteraction", "reviewLimitReached", "unknown"};
    return QString::fromLatin1(result.canReview ? "true/" : "false/") + QString::fromLatin1(reasons[int(result.reason)]);
}

class ReviewEligibilityTest : public ReviewsBackendTest {
protected:
    // Blocks until the task is done, so a test may look at the recorded request right after this
    // returns.
    QString status(const QString &providerId, std::optional<QString> tariffId = std::nullopt) {
        return describeEligibility(runTask(ReviewEligibilityService::instance().getStatus(providerId, tariffId)));
    }
};

using ReviewComplaintTest = ReviewsBackendTest;

} // namespace

TEST_F(ReviewEligibilityTest, TheFixtureProvidersAllowLackAnInteractionOrHitTheLimit) {
    signInGuest();
    EXPECT_EQ(status(QStringLiteral("bystryi-most")), QStringLiteral("true/canReview"));
    EXPECT_EQ(status(QStringLiteral("mayak")), QStringLiteral("false/noConfirmedInteraction"));
    EXPECT_EQ(status(QStringLiteral("kedr")), QStringLiteral("false/reviewLimitReached"));
    // The tariff is trimmed before it enters the query: " orbita-start " is sent as orbita-start.
    EXPECT_EQ(status(QStringLiteral("orbita"), QStringLiteral(" orbita-start ")), QStringLiteral("true/canReview"));
    EXPECT_EQ(backend.lastRequest("GET", kCanReviewRoute)->target,
              QByteArray("/api/v1/me/can-review?providerId=orbita&tariffId=orbita-start"));
    EXPECT_TRUE(runTask(ReviewEligibilityService::instance().canSubmit(QStringLiteral("lastochka"), std::nullopt)));

    // A tariff of blanks is left out; the provider goes as it was passed.
    EXPECT_EQ(status(QStringLiteral(" mayak"), QStringLiteral("   ")), QStringLiteral("false/noConfirmedInteraction"));
    EXPECT_EQ(backend.lastRequest("GET", kCanReviewRoute)->target, QByteArray("/api/v1/me/can-review?providerId=%20mayak"));
}

TEST_F(ReviewEligibilityTest, TheFlagAndTheReasonAreTakenAsTheyCame) {
    signInGuest();
    // The flag counts only as a JSON boolean: the string "true" gives false, though the reason
    // beside it is kept. An unrecognised reason becomes canReview when the flag is true and
    // unknown when it is false. The reason is trimmed but its case matters. A reason of another
    // type, a body that is no object, an error status or a dropped connection discards the whole
    // answer, even where the flag said true.
    const struct {
        FakeResponse answer;
        const char *expected;
    } rows[] = {
        {FakeResponse::json({{"canReview", true}, {"reason", "can_review"}}), "true/canReview"},
        {FakeResponse::json({{"canReview", "true"}, {"reason", "can_review"}}), "false/canReview"},
        {FakeResponse::json({{"canReview", true}, {"reason", "welcome_back"}}), "true/canReview"},
        {FakeResponse::json({{"canReview", false}}), "false/unknown"},
        {FakeResponse::json({{"canReview", false}, {"reason", nullptr}}), "false/unknown"},
        {FakeResponse::json({{"canReview", false}, {"reason", "  review_limit_reached \n"}}), "false/reviewLimitReached"},
        {FakeResponse::json({{"canReview", false}, {"reason", "REVIEW_LIMIT_REACHED"}}), "false/unknown"},
        {FakeResponse::json({{"canReview", true}, {"reason", "no_confirmed_interaction"}}), "true/noConfirmedInteraction"},
        {FakeResponse::json({{"canReview", true}, {"reason", 7}}), "false/unknown"},
        {FakeResponse::json(FakeJson::array({true})), "false/unknown"},
        {FakeResponse::text(QStringLiteral("canReview=true")), "false/unknown"},
        {FakeResponse::json({{"canReview", true}, {"reason", "can_review"}}, 500), "false/unknown"},
        {FakeResponse::closeConnection(), "false/unknown"},
    };
    for (const auto &row : rows) {
        // Replaces the previous row's answer for the same route, so the rows do not depend on one
        // another.
        backend.setAnswer("GET", kCanReviewRoute, row.answer);
        EXPECT_EQ(status(QStringLiteral("p1")), QString::fromUtf8(row.expected)) << row.expected << " " << row.answer.status;
    }
}

TEST_F(ReviewEligibilityTest, NobodySignedInIsARefusalWithoutARequest) {
    EXPECT_EQ(status(QStringLiteral("bystryi-most")), QStringLiteral("false/unknown"));
    EXPECT_FALSE(runTask(ReviewEligibilityService::instance().canSubmit(QStringLiteral("bystryi-most"), std::nullopt)));
    // Without this count a refusal that came from the backend would look the same as one decided
    // on the device.
    EXPECT_EQ(backend.requestCount("GET", kCanReviewRoute), 0);
}

TEST_F(ReviewComplaintTest, EveryOutcomeHasItsMessage) {
    signInGuest();
    using Kind = ReviewReportOutcome::Kind;
    // Always the same provider and review, which is what makes the second call a repeat.
    const auto post = [] {
        return runTask(ReviewReportService::postReport(QStringLiteral("bystryi-most"), QStringLiteral("bystryi-most-r1")));
    };
    // The fixture review: sent, then refused as a repeat with the endpoint's plain-text error.
    EXPECT_EQ(post(), (ReviewReportOutcome{Kind::sent, QStringLiteral("Жалоба отправлена. Спасибо, что помогаете сообществу.")}));
    // Compared byte for byte, so the order of the keys and the absence of blanks matter too.
    EXPECT_EQ(backend.lastRequest("POST", kReviewReportsRoute)->body,
              QByteArray(R"({"providerId":"bystryi-most","reviewId":"bystryi-most-r1"})"));
    EXPECT_EQ(post(), (ReviewReportOutcome{Kind::rejected, QStringLiteral("Не удалось отправить: Вы уже пожаловались на этот отзыв")}));

    // An error text reaches the user only if it is a non-empty string that does not read as
    // technical; an object, a number, an empty text or a body that is no JSON falls back to the
    // status code. Success is judged by the status alone: 202 with plain text still counts as
    // sent.
    const struct {
        FakeResponse answer;
        const char *message;
    } rows[] = {
        {FakeResponse::json({{"error", {{"code", "forbidden"}, {"message", "Нельзя"}}}}, 403), "Не удалось отправить: Код 403"},
        {FakeResponse::json({{"error", ""}}, 400), "Не удалось отправить: Код 400"},
        {FakeResponse::json({{"error", 5}}, 422), "Не удалось отправить: Код 422"},
        {FakeResponse::empty(500), "Не удалось отправить: Код 500"},
        {FakeResponse::text(QStringLiteral("Bad Gateway"), 502), "Не удалось отправить: Код 502"},
        {FakeResponse::json({{"error", "Слишком часто"}}, 429), "Не удалось отправить: Слишком часто"},
        // A server's technical text stays in the log.
        {FakeResponse::json({{"error", "Bad state: rate limiter exploded"}}, 429), "Не удалось отправить: Код 429"},
        {FakeResponse::text(QStringLiteral("accepted"), 202), "Жалоба отправлена. Спасибо, что помогаете сообществу."},
    };
    for (const auto &row : rows) {
        backend.setAnswer("POST", kReviewReportsRoute, row.answer);
        // The status is printed on failure because several rows share nearly the same message.
        EXPECT_EQ(post().message, QString::fromUtf8(row.message)) << row.answer.status;
    }

    backend.setAnswer("POST", kReviewReportsRoute, FakeResponse::closeConnection());
    const ReviewReportOutcome offline = post();
    // No status came back at all, so this is a kind of its own and not a rejection with a code.
    EXPECT_EQ(offline.kind, Kind::networkError);
    // The server dropped the connection: its fault, not the user's network.
    EXPECT_EQ(offline.message, QStringLiteral("Ошибка сети: ") + failureCauseSentence(FailureCause::serverUnreachable));
}

TEST_F(ReviewComplaintTest, OnlyASignedInUserMayComplain) {
    EXPECT_FALSE(ReviewReportService::canSubmit());
    // The refusal carries its own message and kind, so a caller can ask for a sign-in instead of
    // reporting a failed request.
    EXPECT_EQ(runTask(ReviewReportService::postReport(QStringLiteral("p"), QStringLiteral("r"))),
              (ReviewReportOutcome{ReviewReportOutcome::Kind::noSession, QStringLiteral("Войдите в аккаунт, чтобы отправить жалобу.")}));
    EXPECT_EQ(backend.requestCount("POST", kReviewReportsRoute), 0);
    signInGuest();
    // The answer follows the current session: the same call gave false before the sign-in.
    EXPECT_TRUE(ReviewReportService::canSubmit());
}
