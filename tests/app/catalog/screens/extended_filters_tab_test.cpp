#include "window_clicks.h"
#include "app/startup/screens/startup_test_support.h"

#include "catalog/screens/extended_filters_parts.h"
#include "catalog/screens/extended_filters_screen.h"
#include "shell/screens/main_shell.h"
#include "shell/widgets/app_bottom_nav.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QPointer>
#include <QtTest/QTest>

namespace {

// The real extended filters in the main shell's filters tab, the other tabs as placeholders.
class ExtendedFiltersTabTest : public ::testing::Test {
protected:
    ExtendedFiltersTabTest() {
        auto &hooks = ShellServiceHooks::instance();
        hooks.refreshSupportUnread = []() -> QCoro::Task<> { co_return; };
        ShellScreens::instance().navigateCatalogDeepLink = [](QWidget *, CatalogDeepLinkIntentPtr) -> QCoro::Task<> {
            co_return;
        };
        nav = new Navigator;
        nav->resize(400, 760);
        shell = new MainShell;
        nav->push(shell);
        nav->show();
        StartupEnv::flushEvents();
    }
    ~ExtendedFiltersTabTest() override { delete nav; }

    void tapTab(int index) {
        ASSERT_TRUE(WindowClicks::tapAt(shell->bottomNav(), shell->bottomNav()->itemRect(index).center()));
        StartupEnv::flushEvents();
    }
    ExtendedFiltersScreen *filters() const { return qobject_cast<ExtendedFiltersScreen *>(shell->extendedFiltersScreen()); }
    // Some choices on the screen shown now.
    void choose() {
        ASSERT_NE(filters(), nullptr);
        QTest::keyClicks(filters()->nameField()->lineEdit(), QStringLiteral("abc"));
        ASSERT_TRUE(WindowClicks::tap(filters()->topOnlyRow()));
        ASSERT_TRUE(filters()->model()->state().topOnly);
    }

    StartupEnv env;
    Navigator *nav = nullptr;
    MainShell *shell = nullptr;
};

} // namespace

TEST_F(ExtendedFiltersTabTest, ChoicesSurviveOtherTabsButNotTheRatings) {
    tapTab(AppShellService::FiltersTab);
    ASSERT_TRUE(shell->filtersExtended());
    ASSERT_NE(filters(), nullptr);
    EXPECT_EQ(shell->tabScreen(AppShellService::FiltersTab), filters());
    choose();
    QPointer<ExtendedFiltersScreen> first = filters();

    // Other tabs and back, by a tap or by the bus: the same screen, its choices kept.
    tapTab(AppShellService::CatalogTab);
    EXPECT_FALSE(shell->filtersExtended());
    tapTab(AppShellService::FiltersTab);
    EXPECT_EQ(filters(), first.data());
    AppShellService::instance().openVpn({});
    StartupEnv::flushEvents();
    ASSERT_EQ(shell->selectedTab(), AppShellService::VpnTab);
    tapTab(AppShellService::FiltersTab);
    EXPECT_EQ(filters(), first.data());
    EXPECT_EQ(filters()->nameField()->text(), QStringLiteral("abc"));
    EXPECT_TRUE(filters()->topOnlyRow()->value());

    // Ratings, then the extended filters again: a new screen with the defaults.
    tapTab(AppShellService::FiltersTab);
    EXPECT_FALSE(shell->filtersExtended());
    EXPECT_EQ(shell->tabScreen(AppShellService::FiltersTab)->objectName(), QStringLiteral("RatingsScreen"));
    tapTab(AppShellService::FiltersTab);
    ASSERT_TRUE(shell->filtersExtended());
    EXPECT_NE(filters(), first.data());
    EXPECT_EQ(shell->tabScreen(AppShellService::FiltersTab), filters());
    EXPECT_EQ(filters()->model()->state(), CatalogFilterState{});
    EXPECT_EQ(filters()->nameField()->text(), QString());
    EXPECT_TRUE(first.isNull()); // the old one is gone, not kept hidden

    // A filters link asking for the ratings counts as the ratings shown.
    choose();
    QPointer<ExtendedFiltersScreen> second = filters();
    tapTab(AppShellService::CatalogTab);
    AppShellService::instance().applyCatalogDeepLink(std::make_shared<FiltersDeepLink>(false));
    StartupEnv::flushEvents();
    ASSERT_EQ(shell->selectedTab(), AppShellService::FiltersTab);
    ASSERT_FALSE(shell->filtersExtended());
    tapTab(AppShellService::FiltersTab);
    EXPECT_NE(filters(), second.data());
    EXPECT_EQ(filters()->model()->state(), CatalogFilterState{});
}
