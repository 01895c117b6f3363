#include "app/orders/screens/orders_screens_support.h"

#include "orders/active_subscriptions_notifier.h"
#include "orders/screens/order_status_screen.h"
#include "orders/widgets/post_purchase_success_card.h"
#include "orders/widgets/sandbox_subscriptions_fab.h"
#include "shell/screens/main_shell.h"
#include "shell/screens/shell_screens.h"
#include "window_clicks.h"

#include <QtWidgets/QLabel>

namespace {

// The real main shell (its tabs stood in for, its subscriptions button real) under the status
// page of the fixtures' scripted order.
class OrderHandOffChainTest : public OrdersScreensTest {
protected:
    void SetUp() override {
        OrdersScreensTest::SetUp();
        auto &screens = ShellScreens::instance();
        screens.supportChat = [](bool) { return new QWidget; };
        screens.providerComparison = [] { return new QWidget; };
        screens.catalog = [](bool) { return new QWidget; };
        screens.vpnConnection = [this](bool) {
            vpnTab = new QLabel(QStringLiteral("VPN tab"));
            vpnTab->setObjectName(QStringLiteral("vpnTabStandIn"));
            return vpnTab;
        };
        screens.extendedFilters = [] { return new QWidget; };
        screens.ratings = [] { return new QWidget; };
        screens.settings = [] { return new QWidget; };
        screens.navigateCatalogDeepLink = [](QWidget *, CatalogDeepLinkIntentPtr) -> QCoro::Task<> { co_return; };
        mainShell = new MainShell;
        nav->replaceAll(mainShell, RouteOptions{.name = QStringLiteral("/main-shell")});
        QCoreApplication::processEvents();
    }

    MainShell *mainShell = nullptr;
    QWidget *vpnTab = nullptr;
};

} // namespace

TEST_F(OrderHandOffChainTest, ActiveOrderSelectsTheVpnTabThenTheButtonCountsIt) {
    ModalAnswers::setNextAnswer(QString::fromLatin1(kPostPurchaseSheetName), QVariant());
    auto *fab = mainShell->findChild<SandboxSubscriptionsFab *>();
    ASSERT_NE(fab, nullptr);
    AppShellService::instance().setTab(AppShellService::CatalogTab);

    // ord-1001 is active with the sample subscription.
    auto *status = pushPage(new OrderStatusScreen(QStringLiteral("ord-1001")));
    settle([&] { return ModalAnswers::wasRequested(QString::fromLatin1(kPostPurchaseSheetName)); });
    EXPECT_EQ(status->model().statusLabel(), QStringLiteral("Готово"));
    EXPECT_EQ(mainShell->selectedTab(), AppShellService::VpnTab);
    const auto intent = AppShellService::instance().pendingVpnOpen();
    ASSERT_TRUE(intent.has_value());
    EXPECT_TRUE(intent->subscriptionUrl->endsWith(QStringLiteral("/api/v1/public/subscription/0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c")));

    // The hand-off recounted: the fixtures hold two active orders. Hidden on the VPN tab.
    settle([] { return ActiveSubscriptionsNotifier::instance().value().activeOrders == 2; });
    EXPECT_FALSE(fab->isVisibleTo(nav.get()));
    nav->pop();
    AppShellService::instance().setTab(AppShellService::ProfileTab);
    settle([&] { return fab->isVisibleTo(nav.get()); });
    EXPECT_EQ(fab->count(), 2);
}

// A tariff bought from the catalogue: its page and the status page lie over the shell. Either
// "Открыть VPN" (the page's, or the success sheet's) shows the VPN tab itself, with the order's
// subscription waiting for it, not a tab switched beneath pages the user must go back through.
TEST_F(OrderHandOffChainTest, OpenVpnShowsTheVpnTabWithNoPageLeftAboveIt) {
    const QString subscriptionTail = QStringLiteral("/api/v1/public/subscription/0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c");
    for (const char *button : {"orderStatusOpenVpn", "successSheetOpenVpn"}) {
        SCOPED_TRACE(button);
        const bool fromSheet = QLatin1String(button) == QLatin1String("successSheetOpenVpn");
        AppShellService::instance().setTab(AppShellService::CatalogTab);
        AppShellService::instance().takePendingVpnOpen();
        if (!fromSheet)
            ModalAnswers::setNextAnswer(QString::fromLatin1(kPostPurchaseSheetName), QVariant()); // "Позже"
        const int sheetsBefore = ModalAnswers::requestCount(QString::fromLatin1(kPostPurchaseSheetName));
        pushPage(new QLabel(QStringLiteral("Тариф")));
        auto *status = pushPage(new OrderStatusScreen(QStringLiteral("ord-1001")));
        QWidget *pressed = nullptr;
        settle([&] {
            pressed = fromSheet ? find(QString::fromLatin1(button)) : find(QString::fromLatin1(button), status);
            const bool sheetDone = fromSheet ||
                                   ModalAnswers::requestCount(QString::fromLatin1(kPostPurchaseSheetName)) > sheetsBefore;
            return pressed && pressed->isVisibleTo(nav.get()) && sheetDone;
        });
        // The first hand-off changed the tab beneath the page, which is still read.
        EXPECT_EQ(nav->currentRoute().widget == status, !fromSheet);
        EXPECT_EQ(nav->depth(), fromSheet ? 4 : 3);

        ASSERT_TRUE(WindowClicks::tap(pressed));
        settle([&] { return nav->depth() == 1; });
        EXPECT_EQ(nav->currentRoute().widget, mainShell);
        EXPECT_EQ(mainShell->selectedTab(), AppShellService::VpnTab);
        const QPoint middle = WindowClicks::centreOf(nav.get(), mainShell->contentArea());
        EXPECT_EQ(WindowClicks::hitTest(nav.get(), middle), vpnTab) << WindowClicks::whatCovers(nav.get(), mainShell->contentArea());
        const auto intent = AppShellService::instance().pendingVpnOpen();
        ASSERT_TRUE(intent.has_value());
        EXPECT_TRUE(intent->subscriptionUrl.value_or(QString()).endsWith(subscriptionTail));
        EXPECT_TRUE(intent->autoConnect);
    }
}
