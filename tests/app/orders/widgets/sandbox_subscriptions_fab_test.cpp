/*
 * Checks when the floating subscriptions button is visible and what it counts, using a fake
 * backend for orders and the local store for subscriptions. The tests prepare those two sources
 * first, then call refresh() so that the shared notifier recounts and the button follows it. Tab,
 * open support conversation and navigation placement are then changed one at a time to see which
 * of them hides the button. The last test follows a tap into the hub and back, watching the
 * notifier's signal.
 */
#include "app/orders/screens/orders_screens_support.h"

#include "orders/active_subscriptions_notifier.h"
#include "orders/widgets/sandbox_subscriptions_fab.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"

#include <QtTest/QSignalSpy>

namespace {

class SubscriptionsFabTest : public OrdersScreensTest {
protected:
    // The shell becomes the Qt parent and deletes the button, so fab is a plain borrowed pointer.
    SandboxSubscriptionsFab *showFab() {
        fab = new SandboxSubscriptionsFab;
        fab->setParent(shell);
        QCoreApplication::processEvents();
        return fab;
    }
    // Runs the recount to its end, then handles the events it queued, so that callers can check
    // the button at once.
    void refresh() {
        runTask(ActiveSubscriptionsNotifier::instance().refresh());
        QCoreApplication::processEvents();
    }

    SandboxSubscriptionsFab *fab = nullptr;
};

} // namespace

TEST_F(SubscriptionsFabTest, ShownWithTheCountOffTheVpnTab) {
    // Nothing to open: no button.
    backend.setAnswer("GET", "/api/v1/me/orders", FakeResponse::json({{"orders", FakeJson::array()}}));
    AppShellService::instance().setTab(AppShellService::CatalogTab);
    showFab();
    refresh();
    // isVisibleTo() asks whether the button would show if the navigator did, so the result does
    // not hang on the window being on screen.
    EXPECT_FALSE(fab->isVisibleTo(nav.get()));

    // One stored subscription: "1" on every tab but the VPN tab.
    VpnSubscriptionEntry entry;
    entry.id = QStringLiteral("s1");
    entry.url = QStringLiteral("https://sub.example/1");
    // The order list is still empty here, so the count of 1 below comes from this entry alone.
    runTask(VpnSubscriptionsStore::saveAll({entry}));
    refresh();
    EXPECT_TRUE(fab->isVisibleTo(nav.get()));
    EXPECT_EQ(fab->count(), 1);
    EXPECT_EQ(fab->toolTip(), QStringLiteral("Мои подписки"));
    AppShellService::instance().setTab(AppShellService::VpnTab);
    EXPECT_FALSE(fab->isVisibleTo(nav.get()));
    AppShellService::instance().setTab(AppShellService::ProfileTab);
    EXPECT_TRUE(fab->isVisibleTo(nav.get()));

    // A support conversation keeps its height: floating, the button stays out of it; an item of
    // the rail covers nothing there.
    AppShellService::instance().setTab(AppShellService::SupportTab);
    EXPECT_TRUE(fab->isVisibleTo(nav.get())) << "the support hub has room for it";
    AppShellService::instance().supportConversationShown().setValue(true);
    EXPECT_FALSE(fab->isVisibleTo(nav.get()));
    // The conversation is still open: only the placement changes, and going back to Floating hides
    // the button again.
    fab->setNavPlacement(ShellNavPlaced::Placement::CompactRail);
    EXPECT_TRUE(fab->isVisibleTo(nav.get()));
    fab->setNavPlacement(ShellNavPlaced::Placement::Floating);
    EXPECT_FALSE(fab->isVisibleTo(nav.get()));
    AppShellService::instance().supportConversationShown().setValue(false);
    EXPECT_TRUE(fab->isVisibleTo(nav.get()));

    // With the fixture's orders: two of them active (one expired still counts as active here).
    backend.clearAnswers();
    // The entry "s1" is still stored, so the total is compared with the notifier's own value and
    // only the orders are pinned to 2.
    refresh();
    EXPECT_EQ(fab->count(), ActiveSubscriptionsNotifier::instance().value().total());
    EXPECT_EQ(ActiveSubscriptionsNotifier::instance().value().activeOrders, 2);
}

TEST_F(SubscriptionsFabTest, TapOpensTheHubAndRecountsWhenItCloses) {
    VpnSubscriptionEntry entry;
    entry.id = QStringLiteral("s1");
    entry.url = QStringLiteral("https://sub.example/1");
    runTask(VpnSubscriptionsStore::saveAll({entry}));
    AppShellService::instance().setTab(AppShellService::CatalogTab);
    showFab();
    refresh();
    ASSERT_TRUE(fab->isVisibleTo(nav.get()));
    // Created after refresh(), so the signals of the preparation are not counted.
    QSignalSpy published(&ActiveSubscriptionsNotifier::instance(), &ActiveSubscriptionsNotifier::changed);
    fab->click();
    settle([&] { return find(QStringLiteral("MySubscriptionsHubScreen")) != nullptr; });
    settle([&] { return published.count() >= 1; }); // the hub's own load recounts
    // Taken once the hub's load has published: if that gave 1 signal, closing the hub has to bring
    // the count to at least 2.
    const int before = published.count();
    nav->pop();
    settle([&] { return published.count() > before; });
}
