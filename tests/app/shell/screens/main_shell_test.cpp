/*
 * Runs the main shell with simple pages in place of the real tabs, so that only the shell's own
 * work is checked: the selected tab, the navigation that fits the width, and the handling of
 * requests from outside. Requests enter through AppShellService, a process-wide bus that holds the
 * current tab and the pending intents; the shell follows it, and the Navigator carrying the shell
 * opens and closes the pages above. Tab changes show at once, while links, push routes and the
 * closing of pages are checked after flushEvents. What is pending can be sent before a shell
 * exists.
 */
#include "app/startup/screens/startup_test_support.h"
#include "window_clicks.h"

#include "identity/keyring_status.h"
#include "orders/active_subscriptions_notifier.h"
#include "widgets/kit/navigation/message_bar.h"
#include "shell/screens/app_root.h"
#include "shell/screens/main_shell.h"
#include "shell/screens/shell_screens.h"
#include "theme/app_curves.h"
#include "widgets/kit/navigation/navigator.h"
#include "shell/widgets/app_bottom_nav.h"
#include "shell/widgets/shell_navigation_rail.h"

#include <QtGui/QAccessible>
#include <QtCore/QVariantAnimation>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

namespace {

const QStringList kTabNames = {"SupportChatScreen",    "ProviderComparisonScreen", "CatalogScreen",
                               "VpnConnectionScreen",  "ExtendedFiltersScreen",    "RatingsScreen",
                               "SettingsScreen"};

class MainShellTest : public ::testing::Test {
protected:
    // The factories have to be in place before a test builds the shell. Seven of them serve six
    // tabs, because the Filters tab shows either the extended filters or the ratings.
    MainShellTest() {
        auto &screens = ShellScreens::instance();
        const auto make = [this](const QString &name) {
            auto *tab = new StatefulTab(name);
            // insert() replaces an entry of the same name, so the hash holds the newest page of
            // each name. A test that must follow an older page needs a pointer of its own.
            tabs.insert(name, tab);
            return tab;
        };
        // Each factory holds its own copy of make, a local that is gone when the constructor
        // returns; a capture by reference would dangle.
        screens.supportChat = [make](bool) { return make(QStringLiteral("SupportChatScreen")); };
        screens.providerComparison = [make] { return make(QStringLiteral("ProviderComparisonScreen")); };
        screens.catalog = [make](bool) { return make(QStringLiteral("CatalogScreen")); };
        screens.vpnConnection = [make](bool) { return make(QStringLiteral("VpnConnectionScreen")); };
        screens.extendedFilters = [make] { return make(QStringLiteral("ExtendedFiltersScreen")); };
        screens.ratings = [make] { return make(QStringLiteral("RatingsScreen")); };
        screens.settings = [make] { return make(QStringLiteral("SettingsScreen")); };
        // Records the link and its context and opens nothing, so a handled link adds no page to
        // the navigator and the depth checks stay exact.
        screens.navigateCatalogDeepLink = [this](QWidget *context, CatalogDeepLinkIntentPtr intent) -> QCoro::Task<> {
            navigated << describeDeepLinkIntent(intent.get());
            navigateContext = context;
            co_return;
        };
        auto &hooks = ShellServiceHooks::instance();
        hooks.refreshSupportUnread = [this]() -> QCoro::Task<> {
            serviceCalls << QStringLiteral("unread");
            co_return;
        };
    }
    // The shell goes with its navigator, and this body runs before the members are destroyed, so
    // env still stands meanwhile. Tests that delete nav themselves must set it to null: deleting
    // null does nothing, deleting twice is undefined.
    ~MainShellTest() override { delete nav; }

    // The shell as the first route of a shown navigator.
    MainShell *showShell(int width = 400) {
        nav = new Navigator;
        // Sized before it is shown, so the first frame already has its final layout: 400 gives the
        // bottom bar, 700 the compact rail, 1100 the extended one.
        nav->resize(width, 760);
        shell = new MainShell;
        nav->push(shell, RouteOptions{.name = QStringLiteral("/main-shell")});
        nav->show();
        // Runs the work that waits for the first frame, such as pending intents, so a test starts
        // from a settled shell.
        StartupEnv::flushEvents();
        return shell;
    }

    // The item's rectangle is in the bar's own coordinates, as is the tapped point. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    void tapBar(int index) { ASSERT_TRUE(WindowClicks::tapAt(shell->bottomNav(), shell->bottomNav()->itemRect(index).center())); }
    // Asks the shell anew on each call, so it follows a change of tab as well as a page swapped
    // inside the Filters tab.
    QWidget *shown() const { return shell->tabScreen(shell->selectedTab()); }

    StartupEnv env;
    QHash<QString, StatefulTab *> tabs;
    QStringList navigated;
    QWidget *navigateContext = nullptr;
    QStringList serviceCalls;
    Navigator *nav = nullptr;
    MainShell *shell = nullptr;
};

} // namespace

TEST_F(MainShellTest, StartsOnTheCatalogueTabWithTheTabTable) {
    showShell();
    EXPECT_EQ(shell->selectedTab(), AppShellService::CatalogTab);
    EXPECT_EQ(shown()->objectName(), QStringLiteral("CatalogScreen"));
    QStringList labels;
    QList<uint> icons;
    for (const ShellNavItem &t : MainShell::tabs()) {
        labels << t.label;
        icons << t.icon;
    }
    EXPECT_EQ(labels, (QStringList{"Саппорт", "Сравнение", "Каталог", "VPN", "Фильтры", "Профиль"}));
    EXPECT_EQ(icons, (QList<uint>{62413, 62256, 62346, 62655, 62684, 62820}));
    // The whole list is compared, so a second unread refresh during the start would fail here.
    EXPECT_EQ(serviceCalls, (QStringList{"unread"}));
    EXPECT_TRUE(ActiveSubscriptionsNotifier::instance().isBound());
    EXPECT_TRUE(tabs["CatalogScreen"]->selected);
    EXPECT_FALSE(tabs["SupportChatScreen"]->selected);
    // Tab 2 is the catalogue, the third label above counted from 0.
    EXPECT_EQ(env.catalogLinks->log, QStringList{QStringLiteral("flush tab=2")});

    // The bar moves its notch in 320 ms on the ease-out-back curve.
    tapBar(AppShellService::SupportTab);
    QVariantAnimation *notch = shell->bottomNav()->notchAnimation();
    EXPECT_EQ(notch->duration(), 320);
    // The curves are compared by their value halfway through.
    EXPECT_EQ(notch->easingCurve().valueForProgress(0.5), AppCurves::easeOutBackCurve().valueForProgress(0.5));
    EXPECT_EQ(notch->endValue().toReal(), 0.0);
    // A tap on the bar is written back to the bus, so code that asks the bus sees the same tab as
    // the user.
    EXPECT_EQ(AppShellService::instance().tab().value(), AppShellService::SupportTab);
    EXPECT_TRUE(tabs["SupportChatScreen"]->selected);
    EXPECT_FALSE(tabs["CatalogScreen"]->selected);

    // The shell's end has to release the shared notifier. Setting nav to null keeps the fixture's
    // destructor from deleting it again.
    delete nav;
    nav = nullptr;
    EXPECT_FALSE(ActiveSubscriptionsNotifier::instance().isBound());
}

TEST_F(MainShellTest, ResizingAcrossTheBreakpointsKeepsTheTabAndEveryTabsState) {
    showShell();
    // Each page gets a draft of its own, so a page built anew on the way gives itself away by an
    // empty field.
    for (StatefulTab *tab : std::as_const(tabs))
        tab->edit->setText(tab->objectName() + QStringLiteral(" draft"));
    tapBar(AppShellService::VpnTab);
    ASSERT_EQ(shell->selectedTab(), AppShellService::VpnTab);

    struct Step {
        int width;
        MainShell::NavLayout layout;
    };
    // Both sides of both limits, 599/600 and 899/900, first growing and then shrinking: a width
    // must give the same layout whichever way it was reached.
    const Step steps[] = {{599, MainShell::NavLayout::BottomBar},    {600, MainShell::NavLayout::CompactRail},
                          {899, MainShell::NavLayout::CompactRail},  {900, MainShell::NavLayout::ExtendedRail},
                          {899, MainShell::NavLayout::CompactRail},  {599, MainShell::NavLayout::BottomBar}};
    for (const Step &s : steps) {
        nav->resize(s.width, 760);
        StartupEnv::flushEvents();
        SCOPED_TRACE(s.width);
        EXPECT_EQ(shell->navLayout(), s.layout);
        // Bar and rail both exist in every layout; a resize changes only which of them is visible
        // and whether the rail is extended.
        EXPECT_EQ(shell->bottomNav()->isVisible(), s.layout == MainShell::NavLayout::BottomBar);
        EXPECT_EQ(shell->navigationRail()->isVisible(), s.layout != MainShell::NavLayout::BottomBar);
        EXPECT_EQ(shell->navigationRail()->isExtended(), s.layout == MainShell::NavLayout::ExtendedRail);
        EXPECT_EQ(shell->selectedTab(), AppShellService::VpnTab);
        // A page built anew would also replace its entry in tabs and still pass this comparison.
        // The draft texts below are what tell the two apart.
        EXPECT_EQ(shown(), tabs["VpnConnectionScreen"]);
        EXPECT_TRUE(shown()->isVisible());
        for (StatefulTab *tab : std::as_const(tabs))
            EXPECT_EQ(tab->edit->text(), tab->objectName() + QStringLiteral(" draft"));
        if (s.layout == MainShell::NavLayout::BottomBar) {
            // The whole width: no column with empty bands beside it.
            EXPECT_EQ(shell->contentArea()->width(), shell->width());
            EXPECT_EQ(shell->bottomNav()->width(), shell->width());
        } else {
            EXPECT_EQ(shell->contentArea()->x() >= shell->navigationRail()->width(), true);
            EXPECT_LE(shell->contentArea()->width(), 960);
        }
    }

    // The rail selects too.
    nav->resize(700, 760);
    StartupEnv::flushEvents();
    // At 700 px the compact rail is on show. Its item rectangles use the same tab indexes as the
    // bar's.
    ASSERT_TRUE(WindowClicks::tapAt(shell->navigationRail(),
                                    shell->navigationRail()->itemRect(AppShellService::ProfileTab).center()));
    EXPECT_EQ(shell->selectedTab(), AppShellService::ProfileTab);
    EXPECT_EQ(shell->navigationRail()->selectedIndex(), AppShellService::ProfileTab);
    EXPECT_EQ(shown(), tabs["SettingsScreen"]);
}

TEST_F(MainShellTest, FiltersTabCyclesThroughExtendedFiltersAndRatings) {
    showShell();
    // Pulses from the start are dropped, so a pulse found below could only come from the tap.
    env.haptics->clear();
    tapBar(AppShellService::FiltersTab);
    EXPECT_EQ(shell->selectedTab(), AppShellService::FiltersTab);
    EXPECT_TRUE(shell->filtersExtended());
    EXPECT_EQ(shown(), tabs["ExtendedFiltersScreen"]);
    EXPECT_EQ(AppShellService::instance().tab().value(), AppShellService::FiltersTab);
    EXPECT_TRUE(env.haptics->pulses().isEmpty()); // no haptic for the filters tab

    // The hash will point to the newer page after one round, so this guarded pointer follows the
    // first one and turns null when it is deleted.
    QPointer<QWidget> firstExtended = shown();
    tabs["ExtendedFiltersScreen"]->edit->setText(QStringLiteral("draft"));
    tapBar(AppShellService::FiltersTab);
    EXPECT_FALSE(shell->filtersExtended());
    EXPECT_EQ(shown(), tabs["RatingsScreen"]);
    tapBar(AppShellService::FiltersTab);
    EXPECT_TRUE(shell->filtersExtended());
    EXPECT_EQ(shown(), tabs["ExtendedFiltersScreen"]);
    // After the ratings the extended filters are a new screen; the old one goes.
    EXPECT_NE(shown(), firstExtended.data());
    EXPECT_EQ(tabs["ExtendedFiltersScreen"]->edit->text(), QString());
    // The replaced page may live on until the event loop has run, so its end is checked only after
    // this.
    StartupEnv::flushEvents();
    EXPECT_TRUE(firstExtended.isNull());

    // Leaving the tab resets it: the next tap starts with the extended filters again.
    tapBar(AppShellService::ComparisonTab);
    EXPECT_FALSE(shell->filtersExtended());
    tapBar(AppShellService::FiltersTab);
    // The second tap leaves the ratings showing. If the tab kept its mode on leaving, the single
    // tap after the return would show the wrong half of the cycle.
    tapBar(AppShellService::FiltersTab);
    tapBar(AppShellService::ComparisonTab);
    tapBar(AppShellService::FiltersTab);
    EXPECT_TRUE(shell->filtersExtended());
    EXPECT_EQ(shown(), tabs["ExtendedFiltersScreen"]);
}

TEST_F(MainShellTest, TabChangesFromTheBusAreFollowed) {
    showShell();
    // No flush follows: the shell takes over a tab from the bus within the call, and the bar with
    // it.
    AppShellService::instance().setTab(AppShellService::ComparisonTab);
    EXPECT_EQ(shell->selectedTab(), AppShellService::ComparisonTab);
    EXPECT_EQ(shell->bottomNav()->selectedIndex(), AppShellService::ComparisonTab);
    EXPECT_FALSE(env.haptics->pulses().isEmpty());

    // openVpn: the VPN tab, also after the tab was already selected elsewhere.
    AppShellService::instance().openVpn({.subscriptionUrl = QStringLiteral("https://sub.example/x")});
    StartupEnv::flushEvents();
    EXPECT_EQ(shell->selectedTab(), AppShellService::VpnTab);
    EXPECT_EQ(shown(), tabs["VpnConnectionScreen"]);
    EXPECT_TRUE(tabs["VpnConnectionScreen"]->selected);
    // The VPN tab takes the intent itself.
    EXPECT_TRUE(AppShellService::instance().pendingVpnOpen().has_value());
}

namespace {
// A page that keeps itself (a payment under way).
class ShellGuardedPage : public QLabel, public PopGuard {
public:
    ShellGuardedPage() : QLabel(QStringLiteral("guarded")) {}
    // Refuses each request to close it, and does so without a suspension.
    QCoro::Task<bool> mayPop() override { co_return false; }
};
} // namespace

// A link from a later start is seen: the pages over the shell close, down to one that keeps
// itself, before the link's tab is selected.
TEST_F(MainShellTest, ALinkFromOutsideClosesThePagesOverTheShell) {
    showShell();
    nav->push(new QLabel(QStringLiteral("provider page")), RouteOptions{.name = QStringLiteral("provider")});
    nav->push(new QLabel(QStringLiteral("tariff page")), RouteOptions{.name = QStringLiteral("tariff")});
    StartupEnv::flushEvents();
    AppShellService::instance().bringShellToFront();
    AppShellService::instance().openVpn({});
    StartupEnv::flushEvents();
    // Both pages are gone, depth 3 to 1, and the shell that remains is the same object.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentRoute().widget, shell);
    EXPECT_TRUE(shown()->isVisible());
    EXPECT_EQ(shell->selectedTab(), AppShellService::VpnTab);

    nav->push(new ShellGuardedPage, RouteOptions{.name = QStringLiteral("payment")});
    nav->push(new QLabel(QStringLiteral("sheet")), RouteOptions{.name = QStringLiteral("above")});
    StartupEnv::flushEvents();
    // Now the shell, the payment and the sheet lie on the navigator, depth 3. Closing goes from
    // the top: the sheet goes, the payment refuses, so 2 remain and the payment is in front.
    AppShellService::instance().bringShellToFront();
    StartupEnv::flushEvents();
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("payment"));
}

// A page that asks for another tab (a button of the status page, the comparison from the picker)
// gets the tab in front: the pages over the shell close. A hand-off in passing keeps them, and a
// plain tab change is the shell's own.
TEST_F(MainShellTest, ATabRequestFromAPageClosesThePagesOverTheShell) {
    showShell();
    auto &bus = AppShellService::instance();
    using Pages = AppShellService::PagesOverShell;
    const struct {
        const char *what;
        std::function<void()> request;
        int tab;
        // Whether the depth falls from 3 to 1 or stays at 3 after the request.
        bool pagesClose;
    } rows[] = {
        {"open VPN", [&] { bus.openVpn({.subscriptionUrl = QStringLiteral("https://sub/x")}); }, AppShellService::VpnTab, true},
        {"open support", [&] { bus.openSupport({.orderId = QStringLiteral("o1")}); }, AppShellService::SupportTab, true},
        {"show a tab", [&] { bus.showTab(AppShellService::ComparisonTab); }, AppShellService::ComparisonTab, true},
        {"VPN in passing", [&] { bus.openVpn({}, Pages::Keep); }, AppShellService::VpnTab, false},
        {"support in passing", [&] { bus.openSupport({}, Pages::Keep); }, AppShellService::SupportTab, false},
        {"select a tab", [&] { bus.setTab(AppShellService::ProfileTab); }, AppShellService::ProfileTab, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // No row asks for the catalogue, so starting there keeps the tab check from passing on
        // what the row before left behind.
        bus.setTab(AppShellService::CatalogTab);
        StartupEnv::flushEvents();
        // A row that keeps its pages leaves the depth at 3, so only what is missing gets pushed.
        while (nav->depth() < 3)
            nav->push(new QLabel(QStringLiteral("page")));
        StartupEnv::flushEvents();
        row.request();
        StartupEnv::flushEvents();
        EXPECT_EQ(nav->depth(), row.pagesClose ? 1 : 3);
        EXPECT_EQ(shell->selectedTab(), row.tab);
        // The depth tells only what the navigator counts. The hit test shows that the tab can
        // really be reached, with nothing left lying over its centre.
        if (row.pagesClose)
            EXPECT_EQ(WindowClicks::hitTest(nav, WindowClicks::centreOf(nav, shell->contentArea())), shown());
    }
}

TEST_F(MainShellTest, UnreadDotShowsOnlyWithUnreadMessagesWhileSupportIsNotSelected) {
    showShell();
    AppBottomNav *bar = shell->bottomNav();
    EXPECT_FALSE(bar->unreadDotVisible());
    AppShellService::instance().supportUnreadCount().setValue(3);
    EXPECT_TRUE(bar->unreadDotVisible());
    // A screen reader hears the count with the tab's name while the dot shows.
    QAccessibleInterface *supportTab = QAccessible::queryAccessibleInterface(bar)->child(0);
    ASSERT_NE(supportTab, nullptr);
    // The wording is the Russian plural for 2 to 4; counts such as 1 or 5 need other forms.
    EXPECT_EQ(supportTab->text(QAccessible::Name), bar->itemLabel(0) + QStringLiteral(", 3 непрочитанных сообщения"));
    tapBar(AppShellService::SupportTab);
    EXPECT_FALSE(bar->unreadDotVisible());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->child(0)->text(QAccessible::Name), bar->itemLabel(0));
    // The count was not touched while support was selected, so leaving that tab has to bring the
    // dot back.
    tapBar(AppShellService::CatalogTab);
    EXPECT_TRUE(bar->unreadDotVisible());
    AppShellService::instance().supportUnreadCount().setValue(0);
    EXPECT_FALSE(bar->unreadDotVisible());

    // The dot is drawn: accent pixels near the support icon's top-right corner.
    AppShellService::instance().supportUnreadCount().setValue(1);
    const QImage withDot = bar->grab().toImage();
    AppShellService::instance().supportUnreadCount().setValue(0);
    // Only the count changes between the two pictures, from 1 to 0.
    const QImage without = bar->grab().toImage();
    const QRect item = bar->itemRect(0);
    // The offsets come to 12 px right of the item's centre and 9 px above it.
    const QPoint dot(item.center().x() + 11 + 5 - 4, item.center().y() - 11 - 2 + 4);
    EXPECT_NE(withDot.pixelColor(dot), without.pixelColor(dot));
}

// The selected item's icon stands raised in its circle above the bar: its focus ring goes
// around it there, not around the empty place in the bar beneath.
TEST_F(MainShellTest, TheBottomBarsFocusRingSurroundsTheRaisedIcon) {
    showShell();
    AppBottomNav *bar = shell->bottomNav();
    const int selected = AppShellService::CatalogTab;
    tapBar(AppShellService::CatalogTab);
    // Puts the notch at the end of its movement at once, so the ring is measured with the circle
    // at rest and the test need not wait out the 320 ms.
    bar->notchAnimation()->setCurrentTime(bar->notchAnimation()->duration());
    const QRectF ring = bar->focusRingRect(selected);
    const QRect cell = bar->itemRect(selected);
    // y grows downwards: a smaller top lies higher, and 0 is the upper edge of the widget, beyond
    // which nothing of the ring would be drawn.
    EXPECT_LT(ring.top(), bar->barRect().top()) << "up where the raised circle is";
    EXPECT_GE(ring.top(), 0) << "not cut by the bar's edge";
    EXPECT_NEAR(ring.center().x(), cell.center().x(), 2) << "over its own item";
    // An item that is not selected; with the catalogue at 2 this is item 0.
    const int other = selected == 0 ? 1 : 0;
    EXPECT_GE(bar->focusRingRect(other).top(), bar->barRect().top()) << "an item in the bar keeps its place";
}

TEST_F(MainShellTest, TheRailCarriesTheUnreadDotAtEveryWidth) {
    // One width for each form of the rail: 700 is compact, 1100 extended.
    for (const int width : {700, 1100}) {
        SCOPED_TRACE(width);
        // The bus outlives the shell of each round. Without this reset the second round would
        // begin with the count of 2 and the support tab of the first, and the picture without a
        // dot would mean nothing.
        AppShellService::instance().supportUnreadCount().setValue(0);
        AppShellService::instance().setTab(AppShellService::CatalogTab);
        showShell(width);
        ShellNavigationRail *rail = shell->navigationRail();
        ASSERT_TRUE(rail->isVisible());
        const QImage without = rail->grab().toImage();
        AppShellService::instance().supportUnreadCount().setValue(2);
        EXPECT_TRUE(rail->unreadDotVisible());
        EXPECT_NE(rail->grab().toImage(), without); // drawn, not only counted
        // The count stays at 2 here; the selection alone hides the dot.
        shell->selectTab(AppShellService::SupportTab);
        EXPECT_FALSE(rail->unreadDotVisible());
        // showShell() overwrites nav without deleting the old navigator, so each round has to
        // clear up after itself.
        delete nav;
        nav = nullptr;
    }
}

TEST_F(MainShellTest, PendingIntentsAreHandledAfterTheFirstFrame) {
    auto &bus = AppShellService::instance();
    // Sent while no shell exists, so the bus has to keep them. It holds one catalogue link at a
    // time, and the push route has a place of its own beside it.
    bus.applyCatalogDeepLink(std::make_shared<ProviderDeepLink>(QStringLiteral("p0")));
    bus.applyCatalogDeepLink(std::make_shared<ProviderDeepLink>(QStringLiteral("p1"))); // replaces p0
    bus.applyPushRoute({.type = QStringLiteral("report_message")});

    // Built by hand because showShell() shows the window at once, and this test needs a shell that
    // is already on the navigator but has had no frame.
    nav = new Navigator;
    nav->resize(400, 760);
    shell = new MainShell;
    nav->push(shell, RouteOptions{.name = QStringLiteral("/main-shell")});
    // The event loop runs here with nothing on screen: the intents must wait for a frame, not
    // merely for the next round of events.
    StartupEnv::flushEvents();
    EXPECT_TRUE(navigated.isEmpty()); // not before the first frame
    EXPECT_NE(bus.pendingCatalogDeepLink(), nullptr);

    nav->show();
    StartupEnv::flushEvents();
    const ProviderDeepLink p1(QStringLiteral("p1"));
    // Links are compared by their description. The single entry also shows that p0 was dropped and
    // not handled first.
    EXPECT_EQ(navigated, QStringList{describeDeepLinkIntent(&p1)});
    EXPECT_EQ(navigateContext, shell);
    // The link is taken out of the bus when handled, so it cannot run a second time.
    EXPECT_EQ(bus.pendingCatalogDeepLink(), nullptr);
    // The push route ran too, and the stored link was flushed after both.
    EXPECT_EQ(bus.pendingPushRoute(), std::nullopt);
    // The push route has become a support intent, which now waits in the bus in its turn.
    ASSERT_TRUE(bus.pendingSupportIntent().has_value());
    EXPECT_TRUE(bus.pendingSupportIntent()->openReport);
    EXPECT_EQ(shell->selectedTab(), AppShellService::SupportTab);
    // The stored link is flushed right after both were scheduled.
    EXPECT_EQ(env.catalogLinks->log, QStringList{QStringLiteral("flush tab=2")});
}

TEST_F(MainShellTest, FiltersLinksChooseTheFiltersMode) {
    showShell();
    auto &bus = AppShellService::instance();
    bus.applyCatalogDeepLink(std::make_shared<FiltersDeepLink>(true));
    StartupEnv::flushEvents();
    EXPECT_EQ(shell->selectedTab(), AppShellService::FiltersTab);
    EXPECT_TRUE(shell->filtersExtended());
    // The wish for a mode is used up with the link, so it cannot affect a later visit to the tab.
    EXPECT_FALSE(bus.pendingFiltersExtended());

    // extended false while the extended filters are shown: the ratings.
    bus.applyCatalogDeepLink(std::make_shared<FiltersDeepLink>(false));
    StartupEnv::flushEvents();
    // The Filters tab is already selected here, so the mode has to follow the link without any
    // change of tab.
    EXPECT_FALSE(shell->filtersExtended());
    EXPECT_EQ(shown(), tabs["RatingsScreen"]);
    // Filters links reach navigateCatalogDeepLink as well: two so far, three with the comparison
    // link below.
    EXPECT_EQ(navigated.size(), 2);

    // Other links leave the tab to the navigator.
    tapBar(AppShellService::CatalogTab);
    bus.applyCatalogDeepLink(std::make_shared<CompareDeepLink>(QStringList{"a", "b"}));
    StartupEnv::flushEvents();
    EXPECT_EQ(shell->selectedTab(), AppShellService::CatalogTab);
    EXPECT_EQ(navigated.size(), 3);
}

TEST_F(MainShellTest, SupportPushRoutesLandInTheBus) {
    showShell();
    auto &bus = AppShellService::instance();
    struct Case {
        PushRouteIntent push;
        // nullopt stands for a push that is ignored: no intent, the catalogue stays selected and
        // the open page stays where it is.
        std::optional<SupportOpenIntent> expected;
    };
    const Case cases[] = {
        // A ticket id of spaces only: created if missing, the id passed through unchanged.
        {{.type = "support_status", .providerId = "p1", .ticketId = "  "},
         SupportOpenIntent{.contextProviderId = "p1", .ticketId = "  ", .source = "push", .createTicketIfMissing = true}},
        {{.type = "support_message", .providerId = "p1", .ticketId = "t9"},
         SupportOpenIntent{.contextProviderId = "p1", .ticketId = "t9", .source = "push"}},
        {{.type = "report_message"}, SupportOpenIntent{.openReport = true, .reportSource = "push"}},
        {{.type = "unknown_kind", .providerId = "p1"}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.push.type.toStdString());
        // Takes out what the row before left, or the check for an empty bus below would fail on an
        // old intent.
        bus.takePendingSupportIntent();
        bus.setTab(AppShellService::CatalogTab);
        // A row that was handled ends at depth 1 and needs a new page; an ignored one would leave
        // its page there, which is enough.
        if (nav->depth() == 1)
            nav->push(new QLabel(QStringLiteral("a page left open")));
        bus.applyPushRoute(c.push);
        EXPECT_FALSE(bus.pendingSupportIntent().has_value()); // after the current frame
        StartupEnv::flushEvents();
        EXPECT_EQ(bus.pendingPushRoute(), std::nullopt);
        EXPECT_EQ(bus.pendingSupportIntent(), c.expected);
        EXPECT_EQ(shell->selectedTab(), c.expected ? AppShellService::SupportTab : AppShellService::CatalogTab);
        // The chat the notification named is in front, not under the page.
        EXPECT_EQ(nav->depth(), c.expected ? 1 : 2);
    }
}

TEST_F(MainShellTest, ProposalPushOpensTheActivityHubAndOffersTheProviderChat) {
    showShell();
    auto &bus = AppShellService::instance();
    // The hub opens on the shell, not over pages left open.
    nav->push(new QLabel(QStringLiteral("a page left open")));
    nav->push(new QLabel(QStringLiteral("another")));
    bus.applyPushRoute({.type = "proposal_status", .providerId = "p1", .orderId = "o1", .suggestOpenSupport = true});
    StartupEnv::flushEvents();
    EXPECT_EQ(shell->selectedTab(), AppShellService::ProfileTab);
    // The shell and the hub: both open pages were closed first, otherwise the depth would be 4.
    ASSERT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("/my-activity"));
    EXPECT_EQ(nav->currentRoute().widget->objectName(), QStringLiteral("MyActivityScreen"));
    MessageBar *bar = MessageBar::current(shell);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Открыть чат с провайдером?"));
    EXPECT_EQ(bar->actionLabel(), QStringLiteral("Чат"));
    EXPECT_TRUE(bar->isPersistent());

    // Runs the bar's action directly. The intent and the support tab are there as soon as the call
    // returns, and the hub's closing is checked after the flush.
    bar->triggerAction();
    const SupportOpenIntent expected{.contextProviderId = "p1", .orderId = "o1", .templateId = "kp_status",
                                     .source = "proposal_push", .createTicketIfMissing = true};
    EXPECT_EQ(bus.pendingSupportIntent(), expected);
    EXPECT_EQ(shell->selectedTab(), AppShellService::SupportTab);
    StartupEnv::flushEvents();
    EXPECT_EQ(nav->depth(), 1); // the chat is in front

    // Without a provider there is nothing to offer.
    bus.applyPushRoute({.type = "proposal_status", .providerId = " ", .suggestOpenSupport = true});
    StartupEnv::flushEvents();
    // The hub opens all the same. Only the offer is left out, since a provider of one space counts
    // as none, and the earlier bar is not current any more either.
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(MessageBar::current(shell), nullptr);
}

TEST_F(MainShellTest, ReturningToTheForegroundRefreshesTheSubscriptions) {
    // Attached before the shell is shown, or the refresh started by the bind could be over unseen.
    QSignalSpy published(&ActiveSubscriptionsNotifier::instance(), &ActiveSubscriptionsNotifier::changed);
    showShell();
    ASSERT_TRUE(waitUntil([&] { return published.count() >= 1; })); // the bind's own refresh
    StartupEnv::flushEvents();
    // Taken once the bind's own refresh is in, so that exactly one more has to follow.
    const int before = published.count();
    // The signals are emitted by hand. Inactive comes first to make the second one a real return
    // to the foreground.
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationInactive);
    Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(waitUntil([&] { return published.count() == before + 1; }));
}

// The subscriptions button covers nothing: under the tabs in a strip of its own with the bottom
// bar, an item of the rail from 600 px; a tap at its centre reaches it either way.
TEST_F(MainShellTest, SubscriptionsButtonCoversNoTabAndMovesIntoTheRail) {
    // A button the shell can place: it is told its placement through setNavPlacement() and answers
    // with a different size hint for the strip and for the rail.
    struct FakeFab : QPushButton, ShellNavPlaced {
        FakeFab() : QPushButton(QStringLiteral("Мои подписки")) { setObjectName(QStringLiteral("fab")); }
        QSize sizeHint() const override { return placement == Placement::Floating ? QSize(160, 56) : QSize(88, 72); }
        // Calls no updateGeometry(), so the shell cannot count on being told that the size hint
        // has changed.
        void setNavPlacement(Placement p) override { placement = p; }
        // Taking a parent hides a widget; the real button shows itself again as well.
        bool event(QEvent *e) override {
            // The base class handles the event first, so show() comes when the change of parent
            // has been dealt with.
            const bool done = QPushButton::event(e);
            if (e->type() == QEvent::ParentChange)
                show();
            return done;
        }
        Placement placement = Placement::Floating;
    };
    // Set after the fixture's constructor has run and before showShell() builds the shell.
    ShellScreens::instance().subscriptionsFab = [] { return new FakeFab; };
    showShell(400);
    auto *fab = findIn<FakeFab>(shell, QStringLiteral("fab"));
    ASSERT_NE(fab, nullptr);
    ASSERT_TRUE(WindowClicks::activate(nav));
    int taps = 0;
    QObject::connect(fab, &QPushButton::clicked, fab, [&taps] { ++taps; });

    const auto check = [&](int width, ShellNavPlaced::Placement placement) {
        SCOPED_TRACE(width);
        nav->resize(width, 760);
        StartupEnv::flushEvents();
        EXPECT_EQ(fab->placement, placement);
        EXPECT_TRUE(fab->isVisible());
        // The button moves between the strip and the rail, so its rectangle and the tabs' are both
        // mapped to the navigator before they are compared.
        const QRect fabRect(fab->mapTo(nav, QPoint()), fab->size());
        const QWidget *stack = shell->findChild<QStackedWidget *>(QStringLiteral("shellTabStack"));
        const QRect stackRect(stack->mapTo(nav, QPoint()), stack->size());
        EXPECT_FALSE(fabRect.intersects(stackRect)) << "the button lies over the tabs";
        // taps grows through the whole test, so each width is measured against the count before
        // its own click.
        const int before = taps;
        EXPECT_TRUE(WindowClicks::clickWidget(nav, fab));
        EXPECT_EQ(taps, before + 1);
        return fabRect;
    };
    const QRect floating = check(400, ShellNavPlaced::Placement::Floating);
    const QRect content(shell->contentArea()->mapTo(nav, QPoint()), shell->contentArea()->size());
    // right() is one less than x plus width on both sides, so the margin is exactly 16 px: in a
    // 400 px window the content ends at 399 and the button at 383. The 12 px below work the same
    // way.
    EXPECT_EQ(floating.right(), content.right() - 16);
    EXPECT_EQ(floating.bottom(), content.bottom() - 12);

    const QRect compact = check(700, ShellNavPlaced::Placement::CompactRail);
    const QRect rail(shell->navigationRail()->mapTo(nav, QPoint()), shell->navigationRail()->size());
    // The rail's item rectangles start from its own corner, hence the shift. With six tabs the
    // last index is 5.
    const QRect lastTab = shell->navigationRail()->itemRect(int(MainShell::tabs().size()) - 1).translated(rail.topLeft());
    EXPECT_TRUE(rail.contains(compact)) << "not in the rail";
    EXPECT_GT(compact.top(), lastTab.bottom());
    const QRect extended = check(1100, ShellNavPlaced::Placement::ExtendedRail);
    // In the extended rail the button takes the whole width, although its size hint asks for only
    // 88 px.
    EXPECT_EQ(extended.width(), shell->navigationRail()->width());

    // Back to a narrow window: floating again.
    EXPECT_EQ(check(400, ShellNavPlaced::Placement::Floating), floating);
}

// The keyring's notice: one asked for before the window showed appears with the first frame and
// stays until read; the keyring coming back is said briefly.
TEST_F(MainShellTest, TheKeyringNoticeShowsOnceTheShellIsUpAndStaysUntilRead) {
    KeyringStatus::instance().markUnavailable(QStringLiteral("no Secret Service"));
    showShell();
    MessageBar *bar = MessageBar::current(shell);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), KeyringStatus::kUnavailableNotice);
    EXPECT_TRUE(bar->isPersistent());
    EXPECT_EQ(bar->actionLabel(), QStringLiteral("Понятно"));

    // A second failure in the same run tells nothing new.
    bar->triggerAction();
    // The keyring has to come back in between: only then is the next failure a new change of state
    // and not just the old one repeated.
    KeyringStatus::instance().markAvailable();
    bar = MessageBar::current(shell);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), KeyringStatus::kRecoveredNotice);
    EXPECT_FALSE(bar->isPersistent());
    // Closed by hand, so the recovery notice cannot be mistaken below for a new one.
    bar->dismiss();
    KeyringStatus::instance().markUnavailable(QStringLiteral("locked again"));
    // A bar that has been dismissed may still be the current one for a while, so no bar and a
    // dismissed bar both count as nothing shown.
    EXPECT_TRUE(MessageBar::current(shell) == nullptr || MessageBar::current(shell)->isDismissed());
}
