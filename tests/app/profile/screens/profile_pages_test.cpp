/*
 * Drives the profile's activity hub and help page in a shown navigator and checks what they
 * display, which pages they open and where their support entries lead. The fixture stacks a plain
 * page on a label named shell, so a route opened by a test sits at depth three and a page opened
 * from it at depth four. Tests tap through real window clicks, then flush or wait, because pushes,
 * pops and deferred deletions may finish after the tap returns. The shell tab and the pending
 * support intent live in one shared service, so the tab is set before each test.
 */
#include "shell_stand_in.h"
#include "window_clicks.h"
#include "catalog/catalog_routes.h"
#include "widgets/kit/pages/catalog_tab_header.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "navigation/profile_routes.h"
#include "profile/screens/guide_faq_screen.h"
#include "profile/screens/my_activity_screen.h"
#include "widgets/kit/lists/settings_tiles.h"
#include "navigation/app_shell_service.h"
#include "shell/screens/shell_screens.h"
#include "navigation/shell_routes.h"
#include "test_support.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtCore/QVariantAnimation>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

namespace {

// Subtracted from the clock when a pulse is stamped, so stamps count milliseconds from the start
// of the test: a clock at this value plus 1000 gives 1000.
constexpr qint64 kPagesClockStart = 1'700'000'000'000;

// Clicks the horizontal middle, at most 20 px below the top: a widget 300 wide and 48 high is hit
// at (150, 20), one 30 high at (150, 15). A failed ASSERT leaves this helper only, so the calling
// test carries on.
void tapPageWidget(QWidget *w) {
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(WindowClicks::tapAt(w, QPoint(w->width() / 2, std::min(w->height() / 2, 20))));
}

// processEvents does not deliver DeferredDelete events here, so they are sent by hand. Several
// rounds let work posted by one round run in the next.
void flushPageEvents() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A shown navigator whose first route stands for the main shell, with a page pushed above it
// (the profile's pages open over other pages too), on the profile tab.
class ProfilePagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda reads the fixture's clock when it is called, so pulses carry virtual time,
        // not wall time.
        haptics = RecordingHaptics::install([this] { return clock->nowMs() - kPagesClockStart; });
        nav = std::make_unique<Navigator>();
        nav->resize(420, 1200);
        auto *shell = new QLabel(QStringLiteral("shell"));
        nav->push(shell, RouteOptions{.name = QStringLiteral("shell")});
        followShellToFront(nav.get(), shell);
        nav->push(new QLabel(QStringLiteral("profile page")), RouteOptions{.name = QStringLiteral("page")});
        nav->show();
        // Clicks are aimed at positions in the window, so it has to be exposed before a test taps.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        // The service outlives a test, so a support tab left by an earlier one is overwritten
        // here.
        AppShellService::instance().setTab(AppShellService::ProfileTab);
    }

    // Opens the route by its name and returns the page then on top, or null with a failure
    // recorded when that page is not a T. ASSERT cannot be used in a function that returns a
    // value, so callers check for null themselves.
    template <typename T>
    T *openRoute(NamedRoute<> route) {
        RouteTable::open(nav.get(), route.name());
        flushPageEvents();
        auto *page = qobject_cast<T *>(nav->currentRoute().widget.data());
        EXPECT_NE(page, nullptr);
        return page;
    }

    // Listed from the bottom of the stack: right after SetUp it reads shell, page.
    QStringList routeNames() const {
        QStringList out;
        for (const NavRoute &r : nav->routes())
            out << r.name;
        return out;
    }

    // Declared first because members are destroyed in reverse order: the navigator and the
    // recorder go before the clock that the recorder's lambda reads.
    ScopedVirtualClock clock{kPagesClockStart};
    std::shared_ptr<RecordingHaptics> haptics;
    std::unique_ptr<Navigator> nav;
};

} // namespace

// The two pages opened here are popped back to the same hub, so the hub and tile pointers fetched
// once stay usable through the loop.
TEST_F(ProfilePagesTest, ActivityHubPagesOpenAboveIt) {
    auto *hub = openRoute<MyActivityScreen>(ShellRoutes::kMyActivity);
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->objectName(), QStringLiteral("MyActivityScreen"));
    EXPECT_EQ(hub->header()->titleLabel()->plainText(), QStringLiteral("Моя активность"));
    EXPECT_EQ(hub->header()->subtitleLabel()->plainText(), QStringLiteral("Статусы запросов и чаты"));
    EXPECT_TRUE(hub->header()->includesTopInset());
    EXPECT_TRUE(hub->header()->showsBottomBorder());
    const QList<SettingsNavTile *> tiles = hub->tiles();
    ASSERT_EQ(tiles.size(), 4);
    EXPECT_EQ(tiles[0]->title(), QStringLiteral("Мои подписки"));
    EXPECT_EQ(tiles[3]->subtitle(), QStringLiteral("Тип обращения и выбор провайдера"));
    // QRect::bottom() is top + height - 1, hence the extra 1. A tile at 0 with height 60 has its
    // bottom at 59, and a next tile at 68 gives 68 - 59 - 1 = 8.
    EXPECT_EQ(tiles[1]->geometry().top() - tiles[0]->geometry().bottom() - 1, 8);

    struct Case {
        int tile;
        const char *screen;
        const char *title;
    };
    const Case cases[] = {{0, "MySubscriptionsHubScreen", "Мои подписки"}, {1, "MyPurchasesScreen", "Мои покупки"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.screen);
        clock->advance(1000); // past the previous pattern
        haptics->clear();
        tapPageWidget(tiles[c.tile]);
        flushPageEvents();
        // value(0) yields an empty string when nothing was played, so a missing pulse fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(haptics->pulses().value(0), QStringLiteral("selection@%1").arg(clock->nowMs() - kPagesClockStart));
        ASSERT_EQ(nav->depth(), 4);
        QWidget *page = nav->currentRoute().widget.data();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->objectName(), QString::fromUtf8(c.screen));
        auto *bar = page->findChild<KitPageBar *>();
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->title(), QString::fromUtf8(c.title));
        // Unlike the support tiles, these leave the shell on the tab it had.
        EXPECT_EQ(AppShellService::instance().tab().value(), AppShellService::ProfileTab);
        nav->pop();
        flushPageEvents();
    }

    // The back button closes the hub only.
    tapPageWidget(hub->header()->leading());
    flushPageEvents();
    EXPECT_EQ(routeNames(), (QStringList{QStringLiteral("shell"), QStringLiteral("page")}));
}

// Both support tiles drop the pages above the shell and select the support tab. They differ in the
// intent left for it: none for tile 2, one with the source "activity" for tile 3.
TEST_F(ProfilePagesTest, ActivityHubSupportEntriesLeaveTheShellOnTheSupportTab) {
    struct Case {
        int tile;
        std::optional<SupportOpenIntent> pending;
    };
    const Case cases[] = {
        {2, std::nullopt},
        {3, SupportOpenIntent{.source = QStringLiteral("activity")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tile);
        AppShellService &shell = AppShellService::instance();
        shell.setTab(AppShellService::ProfileTab);
        // The first case ends with the shell alone, depth 1, so the page under the hub is pushed
        // again for the second.
        if (nav->depth() == 1)
            nav->push(new QLabel(QStringLiteral("profile page")), RouteOptions{.name = QStringLiteral("page")});
        auto *hub = openRoute<MyActivityScreen>(ShellRoutes::kMyActivity);
        ASSERT_NE(hub, nullptr);
        clock->advance(1000);
        haptics->clear();
        tapPageWidget(hub->tiles()[c.tile]);
        ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
        EXPECT_EQ(routeNames(), QStringList{QStringLiteral("shell")});
        EXPECT_EQ(shell.tab().value(), AppShellService::SupportTab);
        // The values are compared as optionals, so nullopt matches only when no intent was left.
        EXPECT_EQ(shell.takePendingSupportIntent(), c.pending);
        EXPECT_EQ(haptics->pulses().size(), 1);
    }
}

TEST_F(ProfilePagesTest, HelpShowsEverySectionCollapsedAndWritesToSupport) {
    auto *help = openRoute<GuideFaqScreen>(CatalogRoutes::kGuideFaq);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->header()->titleLabel()->plainText(), QStringLiteral("Справка"));
    EXPECT_EQ(help->header()->subtitleLabel()->plainText(), QStringLiteral("Ответы без перехода на сайт"));
    EXPECT_EQ(help->supportButton()->text(), QStringLiteral("Написать в поддержку"));
    EXPECT_EQ(help->supportButton()->variant(), KitButton::Variant::Outlined);

    QStringList titles;
    for (KitLabel *t : help->sectionTitles())
        titles << t->plainText();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("О приложении"), QStringLiteral("Подбор и сравнение"),
                                   QStringLiteral("Запросы и поддержка"), QStringLiteral("Аккаунт и данные")}));
    const TextStyle sectionStyle = help->sectionTitles().first()->resolvedStyle();
    EXPECT_EQ(sectionStyle.font.pixelSize(), 14);
    EXPECT_EQ(sectionStyle.font.weight(), QFont::Bold);

    const QList<GuideFaqRow *> rows = help->rows();
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.first()->question(), QStringLiteral("ThePelora — это VPN-клиент?"));
    // A collapsed row has no answer label at all, so a null pointer is the expected state and not
    // a failed lookup.
    for (GuideFaqRow *row : rows) {
        EXPECT_FALSE(row->isExpanded());
        EXPECT_EQ(row->answerLabel(), nullptr);
    }

    AppShellService &shell = AppShellService::instance();
    tapPageWidget(help->supportButton());
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    EXPECT_EQ(shell.tab().value(), AppShellService::SupportTab);
    EXPECT_EQ(shell.takePendingSupportIntent(), (SupportOpenIntent{.source = QStringLiteral("faq")}));
}

// The expand animation is moved to its end by hand, so heights are compared at rest without
// waiting for real time.
TEST_F(ProfilePagesTest, HelpRowsExpandOnTheirOwnAndStartCollapsedOnEveryOpening) {
    auto *help = openRoute<GuideFaqScreen>(CatalogRoutes::kGuideFaq);
    ASSERT_NE(help, nullptr);
    GuideFaqRow *first = help->rows()[0];
    GuideFaqRow *second = help->rows()[1];
    // Taken before the first tap; the row must return to exactly this height once it is collapsed.
    const int collapsedHeight = first->height();

    tapPageWidget(first->header());
    EXPECT_TRUE(first->isExpanded());
    ASSERT_NE(first->answerLabel(), nullptr);
    EXPECT_EQ(first->expandAnimation()->duration(), GuideFaqRow::kExpandMs);
    // Reaching the full duration also ends the animation, so the row takes its final state within
    // this call and the flush after it.
    first->expandAnimation()->setCurrentTime(first->expandAnimation()->duration());
    flushPageEvents();
    EXPECT_TRUE(first->answerLabel()->plainText().startsWith(QStringLiteral("Да, но не только.")));
    EXPECT_TRUE(first->answerLabel()->isVisible());
    EXPECT_GT(first->height(), collapsedHeight + 16);
    EXPECT_FALSE(second->isExpanded());
    EXPECT_EQ(second->answerLabel(), nullptr);

    // Collapsing keeps nothing of the answer.
    tapPageWidget(first->header());
    EXPECT_FALSE(first->isExpanded());
    first->expandAnimation()->setCurrentTime(first->expandAnimation()->duration());
    flushPageEvents();
    EXPECT_EQ(first->answerLabel(), nullptr);
    EXPECT_EQ(first->height(), collapsedHeight);

    // The second row is still expanded when the page closes, so state carried over to the next
    // opening would show in the last loop.
    tapPageWidget(second->header());
    // The back button closes the help only; opened again, every row is collapsed.
    tapPageWidget(help->header()->leading());
    flushPageEvents();
    EXPECT_EQ(routeNames(), (QStringList{QStringLiteral("shell"), QStringLiteral("page")}));
    auto *again = openRoute<GuideFaqScreen>(CatalogRoutes::kGuideFaq);
    ASSERT_NE(again, nullptr);
    for (GuideFaqRow *row : again->rows())
        EXPECT_FALSE(row->isExpanded());
}
