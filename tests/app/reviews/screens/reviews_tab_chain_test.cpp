/*
 * Walks one signed-in user through the real shell in a single long test: ratings tab, provider
 * page, complaint, new review, help, support tab. SetUp() loads the sample catalogue and publishes
 * it on the window before the shell is built. The steps depend on their order, since each starts
 * from the page the last one left on the navigator. Its depth tells where the test stands: 1 is
 * the shell, 2 the provider page. Results of requests arrive asynchronously, so those steps use
 * waitUntil() for an effect on screen or in a model before they go on.
 */
#include "window_clicks.h"
#include "app/reviews/reviews_test_support.h"
#include "app/widgets/kit/themed_host.h"

#include "accounts/auth_state_notifier.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_helpers.h"
#include "catalog/widgets/provider_card.h"
#include "widgets/kit/pages/search_bar_widget.h"
#include "choosing/provider_detail_model.h"
#include "choosing/screens/provider_detail_page_base.h"
#include "reviews/add_review_model.h"
#include "reviews/screens/add_review_screen.h"
#include "reviews/screens/ratings_screen.h"
#include "reviews/widgets/review_card_widget.h"
#include "navigation/app_shell_service.h"
#include "shell/screens/main_shell.h"
#include "shell/screens/shell_screens.h"
#include "support/shell_service_hooks.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/controls/text_editing_controller.h"

#include "support/screens/support_chat_screen.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

namespace {

// The application's own chain over the sample data: the real shell with the ratings in its
// filters tab, the provider page a card opens, its reviews, a complaint through the real dialog
// and "Помощь от ThePelora". Anna (a registered account) is signed in.
class ReviewsTabChainTest : public ReviewsBackendTest {
protected:
    void SetUp() override {
        ReviewsBackendTest::SetUp();
        auto &hooks = ShellServiceHooks::instance();
        // Replaced with a task that ends at once, so refreshing the unread count through this hook
        // does no work during the test.
        hooks.refreshSupportUnread = []() -> QCoro::Task<> { co_return; };
        // Has to come before the snapshot, which takes its uid from the current session.
        signInAnna();
        AuthSnapshot registered;
        registered.stage = AuthStage::registered;
        registered.uid = IdentityAuth::currentSession()->uid;
        registered.isGuest = false;
        AuthStateNotifier::instance().publish(registered);
        // Loaded before the window exists, so the ratings have their providers from the start. The
        // non-empty check matters because the later comparisons with the catalogue's size would
        // hold for 0 as well.
        controller.listenHttpCatalogApi();
        ASSERT_TRUE(waitUntil([this] { return !controller.isLoading(); }));
        ASSERT_FALSE(controller.providers().isEmpty());

        host = std::make_unique<ThemedHost>(ThemeMode::Light);
        host->window.resize(420, 900);
        CatalogScope::publish(&controller, &host->window);
        nav = host->add(new Navigator);
        shell = new MainShell;
        nav->push(shell);
        host->show();
        QApplication::setActiveWindow(&host->window);
        QApplication::processEvents();
    }

    void TearDown() override {
        // The pages go while the controller is still published, and the withdrawal needs the
        // window's address, so the host is reset after both.
        delete nav;
        ScopeRegistry::withdraw("CatalogController", &host->window);
        host.reset();
        // Gives open connections up to 3 s to close before the base teardown runs. The result is
        // not checked, so a timeout here does not fail the test.
        waitUntil([this] { return backend.openConnections() == 0; }, std::chrono::seconds(3));
        ReviewsBackendTest::TearDown();
    }

    static void click(QWidget *w) {
        ASSERT_NE(w, nullptr);
        ASSERT_TRUE(WindowClicks::revealAndClick(w->window(), w)) << w->objectName().toStdString() << " is under " << WindowClicks::whatCovers(w->window(), w);
        QApplication::processEvents();
    }
    // A dismissed bar counts as no message, so a non-empty result means that the bar is still up.
    QString shownMessage() const {
        MessageBar *bar = MessageBar::current(nav);
        return bar && !bar->isDismissed() ? bar->text() : QString();
    }
    // Several widgets may carry the same name, so hidden ones are skipped and the first visible
    // match is taken. Null when there is none, which lets callers poll it from waitUntil().
    template <typename W>
    W *visibleChild(QWidget *in, const QString &name) const {
        for (W *w : in->findChildren<W *>(name)) {
            if (w->isVisible())
                return w;
        }
        return nullptr;
    }

    CatalogController controller;
    std::unique_ptr<ThemedHost> host;
    Navigator *nav = nullptr;
    MainShell *shell = nullptr;
};

} // namespace

TEST_F(ReviewsTabChainTest, RatingsTabToAProviderPageItsReviewsAComplaintAndThePlatformsHelp) {
    // Tab 4: the extended filters first, a second tap the ratings.
    shell->selectTab(AppShellService::FiltersTab);
    shell->selectTab(AppShellService::FiltersTab);
    // The cast gives null if the tab still holds the extended filters, so the assert below also
    // proves that the second tap switched the screen.
    auto *ratings = qobject_cast<RatingsScreen *>(shell->tabScreen(AppShellService::FiltersTab));
    ASSERT_NE(ratings, nullptr);
    ASSERT_TRUE(ratings->isVisible());
    const qsizetype all = controller.providers().size();
    EXPECT_EQ(ratings->result().size(), all);
    EXPECT_EQ(ratings->countBadge()->text(), QString::number(all));

    // The sample catalogue has providers for every filter and ranks them in every order.
    RatingsModel *model = ratings->model();
    for (int pill = 1; pill <= 2; ++pill) {
        // Each filter goes back to 0 before the other is set, so a result is judged under one
        // filter at a time.
        model->setConnectivity(pill);
        EXPECT_FALSE(ratings->result().isEmpty()) << "connectivity " << pill;
        model->setConnectivity(0);
        model->setDevices(pill);
        EXPECT_FALSE(ratings->result().isEmpty()) << "devices " << pill;
        model->setDevices(0);
    }
    for (const QString &feature : catalogDistinctFeatureLabels(controller.providers())) {
        // tapFeature() toggles: the second call with the same label clears the choice for the next
        // round.
        model->tapFeature(feature);
        EXPECT_FALSE(ratings->result().isEmpty()) << feature.toStdString();
        model->tapFeature(feature);
    }
    for (RatingsSort sort : ratingsSortValues()) {
        // A sort may reorder the providers but must not drop one, so the size stays that of the
        // catalogue.
        model->setSort(sort);
        EXPECT_EQ(ratings->result().size(), all);
    }
    model->setSort(RatingsSort::priceDesc);
    EXPECT_EQ(ratings->result().first().id, QStringLiteral("tikhaya-gavan")) << "от 1 047 ₽ is the dearest";
    // Clears the price order left by the check above, so the search starts from a model without
    // choices.
    model->reset();

    // A card opens the provider's page, which lists the provider's reviews.
    ratings->searchBar()->lineEdit()->insert(QStringLiteral("Быстрый"));
    QApplication::processEvents();
    ASSERT_EQ(ratings->builtCards().size(), 1);
    click(ratings->builtCards().first()->body());
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    QWidget *page = nav->currentRoute().widget.data();
    // Reviews may arrive after the page was pushed, so depth 2 alone does not mean that a card
    // exists.
    ASSERT_TRUE(waitUntil([&] { return !page->findChildren<ReviewCardWidget *>().isEmpty(); }));

    // A complaint through the real dialog: its emphasised button sends, the bar says so.
    ReviewCardWidget *review = page->findChildren<ReviewCardWidget *>().first();
    click(review->findChild<QWidget *>(QStringLiteral("reviewCardReport")));
    KitButton *send = nullptr;
    // The condition assigns send and ends the wait once it is not null. It searches from nav
    // rather than page, so a dialog outside the provider page is found too.
    ASSERT_TRUE(waitUntil([&] { return (send = visibleChild<KitButton>(nav, QStringLiteral("confirmDialogConfirm"))); }));
    EXPECT_EQ(send->text(), QStringLiteral("Отправить жалобу"));
    EXPECT_EQ(send->variant(), KitButton::Variant::Filled);
    click(send);
    ASSERT_TRUE(waitUntil([this] { return !shownMessage().isEmpty(); }));
    EXPECT_EQ(shownMessage(), QStringLiteral("Жалоба отправлена. Спасибо, что помогаете сообществу."));
    // Exactly one request is expected, so a click that sent the complaint twice would fail here.
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/review-reports"), 1);

    // A review published on this provider (it allows one) appears on the page.
    KitButton *write = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        write = visibleChild<KitButton>(page, QStringLiteral("providerDetailWriteReview"));
        return write != nullptr;
    }));
    click(write);
    AddReviewScreen *form = nullptr;
    // Being the current route is not enough: the screen can show a body other than the form, and
    // the comment field is filled only once the form is up.
    ASSERT_TRUE(waitUntil([&] {
        form = qobject_cast<AddReviewScreen *>(nav->currentRoute().widget.data());
        return form && form->shownBody() == AddReviewModel::Body::form;
    }));
    // The comparison below is exact, line break included, so a review whose text came back
    // flattened would not be found.
    const QString comment = QStringLiteral("Проверено в поездке\nРаботает без обрывов");
    form->commentField()->setText(comment);
    click(form->submitButton());
    // Depth 2 again means that the form has closed and the provider page is back in front.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }, std::chrono::seconds(10)));
    // Among the reviews the page shows (only the cards in view are built).
    ProviderDetailPageBase *detail = qobject_cast<ProviderDetailPageBase *>(page);
    // The route's widget may be the detail page itself or may hold it as a child, so both are
    // tried.
    if (!detail)
        detail = page->findChild<ProviderDetailPageBase *>();
    ASSERT_NE(detail, nullptr);
    ASSERT_TRUE(waitUntil([&] {
        for (const ProviderReview &shown : detail->model().shownReviews()) {
            if (shown.comment == comment)
                return true;
        }
        return false;
    }));

    // "Помощь от ThePelora": the account is enough, the support tab comes to the front.
    QWidget *help = visibleChild<QWidget>(page, QStringLiteral("providerDetailHelpPelora"));
    ASSERT_NE(help, nullptr);
    click(help);
    // Help leaves the provider page, so the navigator is back to the shell alone before its tab is
    // checked.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    EXPECT_EQ(shell->selectedTab(), AppShellService::SupportTab);
    // The support tab takes the request and opens the report thread with the platform's team.
    auto *support = shell->findChild<SupportChatScreen *>();
    ASSERT_NE(support, nullptr);
    EXPECT_TRUE(waitUntil([&] { return support->model()->reportMode(); }, std::chrono::seconds(10)));
}
