/*
 * Drives the onboarding screen inside a real navigator with taps and synthetic drags, checking its
 * pages, colours, paging and the ways it ends. The fixture pushes the screen as the only route, so
 * a finish shows as that route giving way to the main shell. The StartupEnv member supplies the
 * fakes that tests set up or read back, such as preferences, haptic pulses and the log of
 * catalogue link flushes. Page changes and finishing run asynchronously, so tests wait on a
 * condition or flush events before they check the outcome.
 */
#include "window_clicks.h"
#include "fakes/virtual_clock.h"
#include "app/startup/screens/startup_test_support.h"

#include "shell/screens/app_root.h"
#include "shell/screens/main_shell.h"
#include "shell/screens/onboarding_screen.h"
#include "theme/app_palette.h"
#include "theme/app_theme_scope.h"
#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "utils/scope_registry.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtGui/QMouseEvent>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

namespace {

class OnboardingTest : public ::testing::Test {
protected:
    OnboardingTest() {
        nav = new Navigator;
        nav->resize(400, 760);
        screen = new OnboardingScreen;
        RouteOptions home;
        home.name = QStringLiteral("/");
        nav->push(screen, home);
        nav->show();
        // Lets the events queued by showing the navigator be handled before a test taps or
        // measures anything.
        StartupEnv::flushEvents();
    }
    ~OnboardingTest() override { delete nav; }

    // Searches all descendants by object name, so titles of pages that are not in view are
    // included too.
    QStringList titles() const {
        QStringList out;
        for (auto *label : screen->findChildren<QLabel *>(QStringLiteral("onboardingTitle")))
            out << label->text();
        return out;
    }

    // Presses at mid height, moves in four equal steps and releases at toX. From 100 to 300 the
    // moves land on 150, 200, 250 and 300.
    void drag(QWidget *w, int fromX, int toX) {
        const int y = w->height() / 2;
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(fromX, y));
        for (int step = 1; step <= 4; ++step) {
            // Dividing by 4.0 keeps the fraction when the distance is not a multiple of four.
            const QPointF pos(fromX + (toX - fromX) * step / 4.0, y);
            // A move is caused by no button, while the held one is given separately; without
            // Qt::LeftButton there it would be a hover, not a drag.
            QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(w, &move);
        }
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(toX, y));
    }

    // Depth 1 tells a replaced stack from a shell pushed on top of onboarding; the cast also
    // checks that the route really holds a MainShell and not just its name.
    bool finishedToShell() const {
        return nav->depth() == 1 && nav->currentRoute().name == QLatin1String(AppRoot::kMainShellRoute) &&
               qobject_cast<MainShell *>(nav->currentRoute().widget.data()) != nullptr;
    }

    // Being a member, this is built before the constructor body creates the widgets, and it is
    // destroyed after the destructor body has deleted nav.
    StartupEnv env;
    Navigator *nav = nullptr;
    // Clears itself when the navigator deletes the screen, so tests can ask whether it is gone
    // without touching a dangling pointer.
    QPointer<OnboardingScreen> screen;
};

} // namespace

TEST_F(OnboardingTest, ShowsTheFivePagesFromTheFirst) {
    EXPECT_EQ(titles(), (QStringList{"Проверенные провайдеры", "Гибкие фильтры", "Избранное и отзывы",
                                     "Мастер подбора VPN", "Поддержка в приложении"}));
    EXPECT_EQ(OnboardingScreen::pages()[3].body,
              QStringLiteral("Ответьте на несколько вопросов — получите топ-3 провайдера и сравнение тарифов."));
    EXPECT_EQ(OnboardingScreen::pages()[4].icon, 0xF3CDu);
    EXPECT_EQ(screen->currentPage(), 0);
    EXPECT_EQ(screen->primaryButton()->text(), QStringLiteral("Далее"));
    EXPECT_EQ(screen->skipButton()->text(), QStringLiteral("Пропустить"));
    EXPECT_EQ(screen->indicators()->activeness(0), 1.0);
    EXPECT_EQ(screen->indicators()->activeness(1), 0.0);
}

TEST_F(OnboardingTest, ThemeChangeRecoloursTheTextsAndKeepsTheAccentButton) {
    AppThemeScope scope(ThemeMode::Dark, nullptr);
    AppThemeScope::publish(&scope, nav);
    AppThemeApplier::follow(&scope);
    StartupEnv::flushEvents();
    auto *title = screen->findChild<KitLabel *>(QStringLiteral("onboardingTitle"));
    auto *body = screen->findChild<KitLabel *>(QStringLiteral("onboardingBody"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(body, nullptr);
    KitButton *primary = screen->primaryButton();
    // The widgets were looked up once before the loop, so the Light pass proves that the same
    // objects are recoloured rather than rebuilt.
    for (ThemeMode mode : {ThemeMode::Dark, ThemeMode::Light}) {
        scope.themeMode().setValue(mode);
        const AppPalette &p = mode == ThemeMode::Dark ? AppPalette::dark() : AppPalette::light();
        SCOPED_TRACE(mode == ThemeMode::Dark ? "dark" : "light");
        EXPECT_EQ(title->textColor(), p.textPrimary);
        EXPECT_EQ(body->textColor(), p.textSecondary);
        EXPECT_EQ(screen->skipButton()->colors().label, p.textSecondary);
        // Sampled 4 px below the top edge, away from the label in the middle, so the pixel shows
        // the button's fill.
        EXPECT_EQ(primary->grab().toImage().pixelColor(primary->width() / 2, 4), p.accent);
        EXPECT_EQ(screen->grab().toImage().pixelColor(2, screen->height() / 2), p.background);
    }
    // The colours checked above therefore do not come from a style sheet set on the label.
    EXPECT_TRUE(title->styleSheet().isEmpty());
    EXPECT_EQ(body->plainText(), OnboardingScreen::pages()[0].body);
    // The scope dies with this test body while nav lives until the fixture's destructor, so its
    // entry is taken off nav first.
    ScopeRegistry::withdraw("AppThemeScope", nav);
}

TEST_F(OnboardingTest, NextAnimatesToTheFollowingPageWithATap) {
    ASSERT_TRUE(WindowClicks::tap(screen->primaryButton()));
    EXPECT_TRUE(screen->pager()->isAnimating());
    EXPECT_EQ(screen->currentPage(), 0); // follows only when the page settles
    ASSERT_TRUE(waitUntil([&] { return screen->currentPage() == 1; }));
    EXPECT_FALSE(screen->pager()->isAnimating());
    EXPECT_EQ(screen->indicators()->current(), 1);
    EXPECT_EQ(env.haptics->pulses().size(), 1);
    // Only finishing may set the flag; turning a page must not.
    EXPECT_FALSE(env.onboardingSeen());
}

TEST_F(OnboardingTest, LastPageReadsStartAndSwipingBackReadsNextAgain) {
    // Jumps past the pages between without tapping, so the button text has to follow the page and
    // not a count of taps.
    screen->pager()->animateToPage(4);
    ASSERT_TRUE(waitUntil([&] { return screen->currentPage() == 4; }));
    EXPECT_EQ(screen->primaryButton()->text(), QStringLiteral("Начать"));

    drag(screen->pager(), 100, 300); // a swipe to the right: the previous page
    // The next drag has to start from a pager at rest, so the wait covers the animation as well as
    // the page number.
    ASSERT_TRUE(waitUntil([&] { return !screen->pager()->isAnimating() && screen->currentPage() == 3; }));
    EXPECT_EQ(screen->primaryButton()->text(), QStringLiteral("Далее"));

    drag(screen->pager(), 300, 280); // too short to turn the page
    // This wait would also end after a completed page turn; the page check that follows tells the
    // two apart.
    ASSERT_TRUE(waitUntil([&] { return !screen->pager()->isAnimating(); }));
    EXPECT_EQ(screen->currentPage(), 3);
}

// The parameter picks the way out: true taps skip on the first page, false taps the primary button
// on the last.
class OnboardingFinishTest : public OnboardingTest, public ::testing::WithParamInterface<bool> {};

// "Пропустить" on the first page finishes exactly as "Начать" on the last one.
TEST_P(OnboardingFinishTest, FinishMarksSeenSelectsCatalogueFlushesThenReplacesTheStack) {
    const bool viaSkip = GetParam();
    // Starts on a tab other than the catalogue, so finding the catalogue selected afterwards
    // proves that finishing did it.
    AppShellService::instance().setTab(AppShellService::VpnTab);
    if (viaSkip) {
        ASSERT_TRUE(WindowClicks::tap(screen->skipButton()));
    } else {
        screen->pager()->animateToPage(4);
        ASSERT_TRUE(waitUntil([&] { return screen->currentPage() == 4; }));
        ASSERT_TRUE(WindowClicks::tap(screen->primaryButton()));
    }
    StartupEnv::flushEvents();
    EXPECT_TRUE(env.onboardingSeen());
    EXPECT_EQ(AppShellService::instance().tab().value(), AppShellService::CatalogTab);
    // The pending link is applied after the catalogue tab was selected (then once more by the
    // shell after its first frame).
    EXPECT_EQ(env.catalogLinks->log, (QStringList{"flush tab=2", "flush tab=2"}));
    EXPECT_TRUE(finishedToShell());
    EXPECT_FALSE(nav->canPop()); // no way back to onboarding
    EXPECT_TRUE(screen.isNull());
}

INSTANTIATE_TEST_SUITE_P(Ways, OnboardingFinishTest, ::testing::Values(true, false),
                         [](const auto &info) { return std::string(info.param ? "skip" : "startOnLastPage"); });

// Storing the flag comes before the other effects of finishing. When the write fails, the tab
// stays, no link is flushed, the route is kept and the buttons work again.
TEST_F(OnboardingTest, FlagThatCannotBeStoredKeepsTheScreen) {
    AppShellService::instance().setTab(AppShellService::VpnTab);
    env.prefs->failWrites = true;
    // Created before the tap so that the message logged during the failed finish is caught.
    LogCapture logs;
    ASSERT_TRUE(WindowClicks::tap(screen->skipButton()));
    StartupEnv::flushEvents();
    EXPECT_TRUE(logs.contains(QStringLiteral("seen flag was not stored")));
    // Fatal on purpose, because the checks below dereference screen.
    ASSERT_FALSE(screen.isNull());
    EXPECT_EQ(nav->currentRoute().widget, screen);
    EXPECT_EQ(AppShellService::instance().tab().value(), AppShellService::VpnTab);
    EXPECT_TRUE(env.catalogLinks->log.isEmpty());
    // The busy state has to be undone after a failure, or the user could not retry.
    EXPECT_FALSE(screen->isFinishing());
    EXPECT_TRUE(screen->skipButton()->isEnabled());

    // The user can finish again.
    env.prefs->failWrites = false;
    ASSERT_TRUE(WindowClicks::tap(screen->skipButton()));
    StartupEnv::flushEvents();
    EXPECT_TRUE(finishedToShell());
}

TEST_F(OnboardingTest, ScreenGoneWhileFinishingStillSelectsTabAndFlushesButDoesNotNavigate) {
    ScopedVirtualClock clock(0);
    // Holds the finish at its flush step for 100 ms of virtual time, which leaves room to remove
    // the screen halfway.
    env.catalogLinks->flushDelayMs = 100;
    ASSERT_TRUE(WindowClicks::tap(screen->skipButton()));
    EXPECT_TRUE(screen->isFinishing());
    EXPECT_FALSE(screen->skipButton()->isEnabled()); // busy: a second tap is ignored
    // Takes the screen off the stack while its finish is still waiting; the rest of that finish
    // must run without it.
    nav->replaceAll(new QLabel(QStringLiteral("elsewhere")), RouteOptions{.name = QStringLiteral("elsewhere")});
    clock->advance(100);
    StartupEnv::flushEvents();
    EXPECT_EQ(AppShellService::instance().tab().value(), AppShellService::CatalogTab);
    // One entry here, against two after a complete finish: the shell never opens, so its own flush
    // after the first frame does not happen.
    EXPECT_EQ(env.catalogLinks->log, QStringList{QStringLiteral("flush tab=2")});
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("elsewhere"));
}
