/*
 * Follows one comparison through the real shell: from the wizard's results to the comparison tab,
 * into the saved comparisons and back, and at last to the support tab. The fixture puts plain
 * widgets in place of the other tabs and opens the shell as the first page of the navigator. The
 * wizard and the saved list are pushed above it, so the depth of the navigator tells whether such
 * a page is open (2) or closed again (1). The steps build on each other: the providers compared by
 * the wizard are the ones saved, cleared and restored.
 */
#include "app/choosing/screens/comparison_screens_support.h"

#include "choosing/screens/provider_comparison_screen.h"
#include "choosing/screens/saved_comparisons_screen.h"
#include "choosing/screens/vpn_picker_wizard_screen.h"
#include "choosing/widgets/comparison_parts.h"
#include "shell/screens/main_shell.h"
#include "shell/screens/shell_screens.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/pages/kit_page_stack.h"

#include <QtCore/QVariantAnimation>

namespace {

// The comparison tab as the App shows it: the real shell with its real comparison screen (the
// other tabs stand still), over the real routes to the wizard and the saved comparisons.
class ComparisonInShellTest : public ComparisonScreensTest {
protected:
    void SetUp() override {
        ComparisonScreensTest::SetUp();
        ShellScreens &screens = ShellScreens::instance();
        // The factories below capture this helper by value, because they are called after SetUp
        // has returned and its locals are gone.
        const auto still = [](const char *name) {
            auto *w = new QWidget;
            w->setObjectName(QString::fromLatin1(name));
            return w;
        };
        // The comparison tab is missing from this list on purpose of the test: its factory has to
        // give the real screen, which openShellOnComparison checks with a cast.
        screens.supportChat = [still](bool) { return still("SupportChatScreen"); };
        screens.catalog = [still](bool) { return still("CatalogScreen"); };
        screens.vpnConnection = [still](bool) { return still("VpnConnectionScreen"); };
        screens.extendedFilters = [still] { return still("ExtendedFiltersScreen"); };
        screens.ratings = [still] { return still("RatingsScreen"); };
        screens.settings = [still] { return still("SettingsScreen"); };
    }

    void openShellOnComparison() {
        // The shell becomes the navigator's first page in showWindow. The raw pointers kept here
        // are for access during the test and must not be used after TearDown has deleted the
        // navigator.
        shell = new MainShell;
        showWindow(shell);
        AppShellService::instance().setTab(AppShellService::ComparisonTab);
        settle();
        ASSERT_EQ(shell->selectedTab(), AppShellService::ComparisonTab);
        screen = qobject_cast<ProviderComparisonScreen *>(shell->tabScreen(AppShellService::ComparisonTab));
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->isVisible());
    }

    // Walks the wizard with its first answers to the results.
    void walkWizardToResults(VpnPickerWizardScreen *wizard) {
        // Five clicks are enough for five questions. The limit ends the loop if the wizard gets
        // stuck, and the assertion after it reports that.
        for (int i = 0; i < 5 && !wizard->showsResults(); ++i) {
            click(wizard->primaryButton());
            QVariantAnimation *slide = wizard->pages()->animation();
            // Jumps a running slide to its end, so that the next click meets a page at rest and no
            // real time is spent waiting.
            if (slide->state() == QAbstractAnimation::Running)
                slide->setCurrentTime(slide->duration());
            settle();
        }
        ASSERT_TRUE(wizard->showsResults());
    }

    QStringList comparedIds() const {
        QStringList ids;
        for (const CatalogProvider &p : comparison.providers())
            ids << p.id;
        return ids;
    }

    MainShell *shell = nullptr;
    ProviderComparisonScreen *screen = nullptr;
};

} // namespace

TEST_F(ComparisonInShellTest, WizardResultsSavedAndRestoredOnTheComparisonTab) {
    loadCatalogue();
    openShellOnComparison();

    // The empty comparison offers the wizard; "Сравнить всех" brings its three back to this tab.
    click(screen->pickerButton());
    // Routes open and close asynchronously, so the depth is waited for before the current route is
    // read.
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    auto *wizard = qobject_cast<VpnPickerWizardScreen *>(nav->currentRoute().widget.data());
    ASSERT_NE(wizard, nullptr);
    // Leaves the comparison tab while the wizard is open. Otherwise the later check of the
    // selected tab would pass even if comparing all did not switch it.
    AppShellService::instance().setTab(AppShellService::CatalogTab); // as if opened from the catalogue
    walkWizardToResults(wizard);
    click(wizard->compareAllButton());
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    settle();
    EXPECT_EQ(shell->selectedTab(), AppShellService::ComparisonTab);
    // Three of the four providers in the catalogue are taken over, in this order; delta is left
    // out.
    EXPECT_EQ(comparedIds(), QStringList({"alpha", "bravo", "kedr"}));
    ASSERT_NE(screen->table(), nullptr);
    ASSERT_TRUE(screen->table()->isVisible());
    int marked = 0;
    for (ComparisonTableRow *row : screen->tableRows()) {
        for (ComparisonValueCell *cell : row->cells())
            marked += cell->isBest() ? 1 : 0;
    }
    EXPECT_GT(marked, 0) << "the best values are marked";

    // Saved, emptied, restored from the saved comparisons.
    click(screen->saveButton());
    ASSERT_TRUE(waitUntil([this] { return messageText() == QStringLiteral("Сравнение сохранено"); }));
    // Emptying the comparison leaves the saved copy alone. The screen drops its table, so a table
    // pointer read earlier must not be used beyond this point.
    comparison.setProviders({});
    settle();
    EXPECT_EQ(screen->table(), nullptr);
    click(screen->archiveButton());
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    auto *saved = qobject_cast<SavedComparisonsScreen *>(nav->currentRoute().widget.data());
    ASSERT_NE(saved, nullptr);
    // The cards appear after the page does, so the first one is waited for before it is clicked.
    ASSERT_TRUE(waitUntil([saved] { return saved->card(0) != nullptr; }));
    click(saved->card(0));
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 1; }));
    settle();
    EXPECT_EQ(shell->selectedTab(), AppShellService::ComparisonTab);
    EXPECT_EQ(comparedIds(), QStringList({"alpha", "bravo", "kedr"}));
    ASSERT_NE(screen->table(), nullptr);

    // With one provider left, asking it opens the support tab.
    comparison.removeProviderAt(2);
    // Removed from the end, so the first removal does not shift the index of the second. alpha, at
    // index 0, is the one left.
    comparison.removeProviderAt(1);
    settle();
    click(screen->askProviderButton());
    settle();
    EXPECT_EQ(shell->selectedTab(), AppShellService::SupportTab);
    // The question travels as a pending intent in the shell service, since the support tab here is
    // a plain widget that does not pick it up.
    EXPECT_TRUE(AppShellService::instance().pendingSupportIntent().has_value());
}
