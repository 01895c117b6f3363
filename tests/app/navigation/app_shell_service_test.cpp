/*
 * Checks how the shell service hands requests to the screens. A request is stored as pending, a
 * counter is raised so that listeners wake even for an equal request, and some requests also
 * select a tab. A take call returns the pending value and clears it. All tests go through the
 * single instance() and compare absolute counter values, so each one relies on the service being
 * in its initial state.
 */
#include "test_support.h"

#include "navigation/app_shell_service.h"

namespace {

class AppShellServiceTest : public ::testing::Test {
protected:
    static AppShellService &shell() { return AppShellService::instance(); }

    // Counts notifications of an observable.
    static std::shared_ptr<int> countChanges(Observable<int> &observable) {
        // The count is shared with the connected lambda, so it stays valid for as long as the
        // connection does.
        auto count = std::make_shared<int>(0);
        QObject::connect(&observable, &ObservableBase::changed, [count] { ++*count; });
        return count;
    }
};

} // namespace

TEST_F(AppShellServiceTest, StartsOnTheCatalogueWithEmptySlots) {
    // Tab 2 is the start; in the tests below support selects tab 0 and VPN tab 3.
    EXPECT_EQ(shell().tab().value(), 2);
    EXPECT_EQ(shell().supportSignal().value(), 0);
    EXPECT_EQ(shell().supportUnreadCount().value(), 0);
    EXPECT_FALSE(shell().takePendingSupportIntent());
    EXPECT_FALSE(shell().takePendingVpnOpen());
    EXPECT_FALSE(shell().takePendingPushRoute());
    EXPECT_FALSE(shell().takePendingCatalogDeepLink());
    EXPECT_FALSE(shell().takePendingFiltersExtended());
}

TEST_F(AppShellServiceTest, NewerSupportIntentReplacesOlderAndTakeClears) {
    shell().openSupport({.contextProviderId = QStringLiteral("p1"), .source = QStringLiteral("push")});
    shell().openSupport({.ticketId = QStringLiteral("t2"), .createTicketIfMissing = true});
    EXPECT_EQ(shell().tab().value(), 0);
    EXPECT_EQ(shell().supportSignal().value(), 2);
    // Only the second intent comes back. Nothing of the first is merged in, so its provider and
    // source are gone.
    EXPECT_EQ(shell().takePendingSupportIntent(),
              (SupportOpenIntent{.ticketId = QStringLiteral("t2"), .createTicketIfMissing = true}));
    EXPECT_FALSE(shell().takePendingSupportIntent());
}

// A tab notifies only when its value changes, while the signal is a counter and so differs after
// each call. Two equal requests give one tab change and two signals.
TEST_F(AppShellServiceTest, EqualRequestStillBumpsTheCounterButNotTheTab) {
    auto tabChanges = countChanges(shell().tab());
    auto vpnSignals = countChanges(shell().vpnOpenSignal());
    shell().openVpn({.orderId = QStringLiteral("o1")});
    shell().openVpn({.orderId = QStringLiteral("o1")}); // tab 3 already selected
    EXPECT_EQ(*tabChanges, 1);
    EXPECT_EQ(*vpnSignals, 2);
    EXPECT_EQ(shell().vpnOpenSignal().value(), 2);
    shell().setTab(3);
    EXPECT_EQ(*tabChanges, 1);
}

TEST_F(AppShellServiceTest, ListenersRunInsideTheCallWithTheIntentInPlace) {
    std::optional<VpnOpenIntent> seen;
    int tabSeen = -1;
    // Takes the intent inside the notification, which works only if tab and intent are stored
    // before the signal is raised.
    QObject::connect(&shell().vpnOpenSignal(), &ObservableBase::changed, [&] {
        tabSeen = shell().tab().value();
        seen = shell().takePendingVpnOpen();
    });
    shell().openVpn({.subscriptionUrl = QStringLiteral("https://a.example/s"), .autoConnect = true});
    EXPECT_EQ(tabSeen, 3);
    EXPECT_EQ(seen, (VpnOpenIntent{.subscriptionUrl = QStringLiteral("https://a.example/s"), .autoConnect = true}));
    // Taking it from within the listener is final; openVpn() does not put it back afterwards.
    EXPECT_FALSE(shell().pendingVpnOpen());
}

TEST_F(AppShellServiceTest, PushRouteKeepsTheTab) {
    shell().applyPushRoute({.type = QStringLiteral("support_message"), .ticketId = QStringLiteral("t1")});
    EXPECT_EQ(shell().tab().value(), 2);
    EXPECT_EQ(shell().pushRouteSignal().value(), 1);
    EXPECT_EQ(shell().takePendingPushRoute()->ticketId, QStringLiteral("t1"));
    EXPECT_FALSE(shell().takePendingPushRoute());
}

TEST_F(AppShellServiceTest, CatalogueLinksAndTheExtendedFiltersFlag) {
    shell().applyCatalogDeepLink(std::make_shared<const FiltersDeepLink>(true));
    EXPECT_TRUE(shell().pendingFiltersExtended());
    // A later link does not lower the flag; only taking it does.
    auto provider = std::make_shared<const ProviderDeepLink>(QStringLiteral("p1"));
    shell().applyCatalogDeepLink(std::make_shared<const FiltersDeepLink>(false));
    shell().applyCatalogDeepLink(provider);
    // Each of the three links raised the counter, though only the last one is still pending.
    EXPECT_EQ(shell().catalogDeepLinkSignal().value(), 3);
    EXPECT_EQ(shell().tab().value(), 2);
    EXPECT_EQ(shell().takePendingCatalogDeepLink(), provider);
    EXPECT_FALSE(shell().takePendingCatalogDeepLink());
    EXPECT_TRUE(shell().takePendingFiltersExtended());
    EXPECT_FALSE(shell().takePendingFiltersExtended());

    shell().applyCatalogDeepLink(std::make_shared<const FiltersDeepLink>(false));
    EXPECT_FALSE(shell().pendingFiltersExtended());
    shell().applyCatalogDeepLink(nullptr);
    // The count goes from 3 to 4 for the link before; a null link adds nothing.
    EXPECT_EQ(shell().catalogDeepLinkSignal().value(), 4);
}
