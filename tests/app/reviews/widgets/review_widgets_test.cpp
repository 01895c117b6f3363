#include "app/widgets/kit/themed_host.h"
#include "shell_stand_in.h"
#include "test_support.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/screens/account_gate.h"
#include "reviews/widgets/report_navigation_service.h"
#include "reviews/widgets/review_card_widget.h"
#include "navigation/app_shell_service.h"
#include "identity/firebase_bootstrap.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QTimeZone>

namespace {

// Both the registered stage and the cleared guest flag describe a real account, the case in which
// the flow passes without showing the account sheet.
AuthSnapshot reviewsRegisteredSnapshot() {
    AuthSnapshot s;
    s.stage = AuthStage::registered;
    s.uid = QStringLiteral("account-uid");
    s.isGuest = false;
    return s;
}

// Records the account sheet and answers it: declines unless told to let the user in.
class ReviewsGatePresenter : public AccountGatePresenter {
public:
    // The description comes before the title in the parameters, but the record is written title
    // first, which is the order the test's expected prefix relies on.
    QCoro::Task<AuthGateAction> showAuthGate(QWidget *, const QString &description, const QString &title) override {
        shown << title + QStringLiteral(" | ") + description;
        co_return AuthGateAction::cancel;
    }
    QStringList shown;
};

// A navigator with a first page and the calling page pushed above it.
class ReportFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before any flow runs, and kept here as well so that the tests can read the
        // recorded sheets afterwards.
        presenter = std::make_shared<ReviewsGatePresenter>();
        AccountGatePresenter::setInstance(presenter);
        nav = std::make_unique<Navigator>();
        nav->resize(400, 600);
        auto *shell = new QWidget;
        nav->push(shell);
        // Ties the first page to the shell service, so that opening a tab brings the navigator
        // back to it. The successful flow then goes from depth 2 to depth 1.
        followShellToFront(nav.get(), shell);
        page = new QWidget;
        nav->push(page);
        nav->show();
        QCoreApplication::processEvents();
    }

    std::shared_ptr<ReviewsGatePresenter> presenter;
    std::unique_ptr<Navigator> nav;
    QWidget *page = nullptr;
};

} // namespace

TEST(ReviewCardWidgetTest, ShowsTheProsButNotTheCons) {
    ThemedHost host(ThemeMode::Light);
    ProviderReview review;
    review.author = QStringLiteral("Сова417");
    review.rating = 4;
    // The first line of a comment becomes the card's title and the text after the line break its
    // body, so the two labels are checked separately.
    review.comment = QStringLiteral("Заголовок\nТекст");
    review.pros = {QStringLiteral("Скорость"), QStringLiteral("Цена")};
    review.cons = {QStringLiteral("Поддержка")};
    auto *card = host.add(new ReviewCardWidget(review));
    host.show();

    QStringList pills;
    // Collects every pill in the card, so a con shown as a pill would appear as a third entry and
    // fail the comparison.
    for (KitPill *pill : card->findChildren<KitPill *>())
        pills << pill->text();
    EXPECT_EQ(pills, (QStringList{QStringLiteral("Скорость"), QStringLiteral("Цена")}));
    EXPECT_EQ(card->findChild<KitLabel *>(QStringLiteral("reviewCardTitle"))->plainText(), QStringLiteral("Заголовок"));
    EXPECT_EQ(card->findChild<KitElidedLabel *>(QStringLiteral("reviewCardBody"))->text(), QStringLiteral("Текст"));
}

TEST_F(ReportFlowTest, AnAccountOpensTheReportInTheSupportTabAndReturnsToTheFirstPage) {
    AuthStateNotifier::instance().publish(reviewsRegisteredSnapshot());
    runTask(openPeloraReportFlow(page, QStringLiteral("p1"), QStringLiteral("provider_page")));

    // The whole intent is compared, so the source and the provider have to arrive together with
    // the request to open a report.
    const SupportOpenIntent expected{.openReport = true, .reportSource = QStringLiteral("provider_page"),
                                     .contextProviderId = QStringLiteral("p1")};
    EXPECT_EQ(AppShellService::instance().pendingSupportIntent(), std::optional(expected));
    EXPECT_EQ(AppShellService::instance().tab().value(), int(AppShellService::SupportTab));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(presenter->shown.isEmpty());
}

TEST_F(ReportFlowTest, WithoutAnAccountNothingOpensAndThePageStays) {
    AuthStateNotifier::instance().publish(AuthSnapshot::guest());
    runTask(openPeloraReportFlow(page, QStringLiteral("p1"), QStringLiteral("tariff_page")));

    ASSERT_EQ(presenter->shown.size(), 1);
    // Only the beginning is compared, which leaves the rest of the description free to change.
    EXPECT_TRUE(presenter->shown[0].startsWith(QStringLiteral("Нужен аккаунт | Чтобы отправить жалобу")));
    EXPECT_FALSE(AppShellService::instance().pendingSupportIntent().has_value());
    EXPECT_EQ(nav->depth(), 2);
}

TEST(ReviewCardWidgetTest, ComplaintLinkOnlyForASignedInUser) {
    for (bool signedIn : {false, true}) {
        SCOPED_TRACE(signedIn);
        // The identity is set before the card is built, and on both passes, so that neither
        // depends on what an earlier test left behind.
        FirebaseBootstrap::setReady(signedIn);
        FirebaseBootstrap::setIdentityUid(signedIn ? std::optional<QString>(QStringLiteral("u1")) : std::nullopt);
        ThemedHost host(ThemeMode::Light);
        ProviderReview review;
        review.author = QStringLiteral("сова");
        auto *card = host.add(new ReviewCardWidget(review));
        EXPECT_EQ(card->findChild<QWidget *>(QStringLiteral("reviewCardReport")) != nullptr, signedIn);
    }
    // This is a plain test without a fixture, so it has to clear the shared identity itself;
    // otherwise the signed-in user of the last pass would remain for later tests.
    FirebaseBootstrap::resetForTesting();
}
