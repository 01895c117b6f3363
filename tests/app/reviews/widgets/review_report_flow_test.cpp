/*
 * Runs the complaint flow from the confirmation dialog through the request to the message bar,
 * with dialog answers prepared in advance and a fake backend. The flow is started on a child page,
 * while the bar is looked up on the host window, so a test can destroy the page in mid-flow and
 * still see whether a message appeared.
 */
#include "app/identity/identity_test_support.h"
#include "app/reviews/reviews_test_support.h"

#include "reviews/widgets/review_report_flow.h"
#include "utils/modal_answers.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtTest/QTest>

namespace {

const char *const kComplaintRoute = "/api/v1/review-reports";
const QString kComplaintDialog = QStringLiteral("review_report_confirm");

class ReviewReportFlowTest : public ReviewsBackendTest {
protected:
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        host.resize(360, 640);
        page = new QWidget(&host);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
    }
    static ProviderReview fixtureReview() {
        ProviderReview review;
        review.id = QStringLiteral("bystryi-most-r1");
        review.providerId = QStringLiteral("bystryi-most");
        return review;
    }
    // Wraps the flow in a task with a result for runTask and Running. The review is taken by
    // value, so the coroutine owns it across its suspensions.
    static QCoro::Task<bool> complain(QWidget *context, ProviderReview review) {
        co_await submitReviewReport(context, std::move(review));
        co_return true;
    }
    QString shownMessage() const {
        MessageBar *bar = MessageBar::current(&host);
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }

    QWidget host;
    // A guarded pointer, because one test has the page deleted while the flow is still running;
    // the host owns it as its child.
    QPointer<QWidget> page;
};

} // namespace

TEST_F(ReviewReportFlowTest, SignedOutNothingIsAskedOrSent) {
    runTask(complain(page, fixtureReview()));
    EXPECT_FALSE(ModalAnswers::wasRequested(kComplaintDialog));
    EXPECT_EQ(backend.requestCount("POST", kComplaintRoute), 0);
    EXPECT_EQ(shownMessage(), QString());
}

TEST_F(ReviewReportFlowTest, OnlyAYesSendsAndTheOutcomeShowsInTheBar) {
    signInGuest();
    ModalAnswers::setNextAnswer(kComplaintDialog, false);
    runTask(complain(page, fixtureReview()));
    EXPECT_EQ(ModalAnswers::requestCount(kComplaintDialog), 1);
    EXPECT_EQ(backend.requestCount("POST", kComplaintRoute), 0);
    EXPECT_EQ(shownMessage(), QString());

    ModalAnswers::setNextAnswer(kComplaintDialog, QVariant()); // dismissed
    runTask(complain(page, fixtureReview()));
    EXPECT_EQ(backend.requestCount("POST", kComplaintRoute), 0);

    // Both complaints are confirmed and sent. The backend accepts the first and refuses the second
    // for the same review, so the order of the two runs matters.
    ModalAnswers::setNextAnswers(kComplaintDialog, {true, true});
    runTask(complain(page, fixtureReview()));
    EXPECT_EQ(shownMessage(), QStringLiteral("Жалоба отправлена. Спасибо, что помогаете сообществу."));
    runTask(complain(page, fixtureReview()));
    EXPECT_EQ(shownMessage(), QStringLiteral("Не удалось отправить: Вы уже пожаловались на этот отзыв"));
}

TEST_F(ReviewReportFlowTest, AScreenClosedBeforeTheAnswerShowsNothing) {
    signInGuest();
    LogCapture log;
    backend.enqueue("POST", kComplaintRoute, FakeResponse::json({{"ok", true}}, 201).withDelay(300));
    ModalAnswers::setNextAnswer(kComplaintDialog, true);
    Running<bool> flow(complain(page, fixtureReview()));
    ASSERT_TRUE(backend.waitForRequests("POST", kComplaintRoute));
    // The request has arrived and its answer is delayed, so the page goes away between sending and
    // showing. The log line checked below proves that the flow reached its outcome and chose not
    // to show it.
    disposeLater(page);
    ASSERT_TRUE(flow.finish());
    EXPECT_EQ(shownMessage(), QString());
    EXPECT_TRUE(log.contains(QStringLiteral("complaint outcome not shown")));
}
