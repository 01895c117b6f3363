/*
 * Checks that the launch shell swaps its splash for the app once both the three-second minimum and
 * the update gate are over, and that a theme change in between does not restart the wait. Shells
 * are built with a callback that counts how often the app is created, and time moves only through
 * the virtual clock. The remaining tests cover the launch haptics and how the brand image is
 * scaled and drawn.
 */
#include "fakes/virtual_clock.h"
#include "app/startup/screens/startup_test_support.h"

#include "startup/screens/app_launch_shell.h"
#include "theme/app_theme_scope.h"
#include "widgets/kit/style/app_theme_applier.h"

#include <QtWidgets/QLabel>

namespace {

class AppLaunchShellTest : public ::testing::Test {
protected:
    // An empty gate selects the real update gate. The builder captures the fixture to count its
    // calls, so a shell must not outlive the test.
    std::unique_ptr<AppLaunchShell> makeShell(bool firebaseReady, AppLaunchShell::Gate gate = {}) {
        auto shell = std::make_unique<AppLaunchShell>(
            firebaseReady,
            [this] {
                ++appsBuilt;
                auto *app = new QLabel(QStringLiteral("app"));
                app->setObjectName(QStringLiteral("theApp"));
                return app;
            },
            std::move(gate));
        shell->resize(400, 700);
        shell->show();
        return shell;
    }

    // Answers "no update" after ms of virtual time and ignores the flag the shell passes in.
    static AppLaunchShell::Gate gateTaking(qint64 ms) {
        return [ms](bool) -> QCoro::Task<AppUpdateGateResult> {
            co_await AppClock::delay(ms);
            co_return AppUpdateGateResult::noUpdate();
        };
    }

    StartupEnv env;
    ScopedVirtualClock clock{0};
    int appsBuilt = 0;
};

} // namespace

struct SplashCase {
    const char *name;
    bool firebaseReady;
    qint64 gateMs;       // -1: the real update gate
    int failingFetches;  // real gate: fetches that fail, each taking fetchMs
    qint64 fetchMs;
    qint64 expectedSplashMs;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the struct's raw bytes.
void PrintTo(const SplashCase &c, std::ostream *os) { *os << c.name; }

class SplashDurationTest : public AppLaunchShellTest, public ::testing::WithParamInterface<SplashCase> {};

TEST_P(SplashDurationTest, AppShowsAfterTheLongerOfThreeSecondsAndTheGate) {
    const SplashCase c = GetParam();
    AppLaunchShell::Gate gate;
    // A negative gateMs leaves the gate empty, and the fake remote configuration then sets how
    // long the real gate takes.
    if (c.gateMs >= 0) {
        gate = gateTaking(c.gateMs);
    } else {
        env.remoteConfig->failFetches = c.failingFetches;
        const qint64 fetchMs = c.fetchMs;
        env.remoteConfig->beforeFetch = [fetchMs]() -> QCoro::Task<> { co_await AppClock::delay(fetchMs); };
    }
    // The fakes are set up before this point because the real gate's time counts from the shell's
    // start.
    auto shell = makeShell(c.firebaseReady, std::move(gate));
    ASSERT_NE(shell->splash(), nullptr);
    // Stops one millisecond early, then crosses the limit. For slowGate the splash is still up at
    // 4199 and the app is there at 4200.
    clock->advance(c.expectedSplashMs - 1);
    EXPECT_FALSE(shell->showsApp());
    EXPECT_EQ(appsBuilt, 0);
    EXPECT_TRUE(shell->splash()->isVisible());
    clock->advance(1);
    ASSERT_TRUE(shell->showsApp());
    EXPECT_EQ(appsBuilt, 1);
    EXPECT_TRUE(shell->app()->isVisible());
    EXPECT_EQ(shell->app()->geometry(), shell->rect());
    // The splash object is checked for removal only after pending events are handled, not at the
    // moment the app appears.
    StartupEnv::flushEvents();
    EXPECT_EQ(shell->splash(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplashDurationTest,
    ::testing::Values(SplashCase{"fastGate", true, 500, 0, 0, 3000},
                      SplashCase{"slowGate", true, 4200, 0, 0, 4200},
                      // Both fetches fail after 2.5 s each with the 2 s pause between: 7 s.
                      SplashCase{"realGateTwoSlowFailures", true, -1, 2, 2500, 7000},
                      SplashCase{"realGateNotReady", false, -1, 0, 2500, 3000}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppLaunchShellTest, ThemeChangeDuringTheSplashKeepsTheLaunchPhase) {
    QWidget window;
    AppThemeScope scope(ThemeMode::Dark, nullptr);
    AppThemeScope::publish(&scope, &window);
    AppThemeApplier::follow(&scope);
    // The gate ends at 500 ms, so the three-second minimum alone decides when the app shows.
    auto shell = makeShell(false, gateTaking(500));
    // Qt hides a widget when its parent changes, so the checks below ask showsApp() and not
    // visibility.
    shell->setParent(&window);
    const SharedTask<> phase = shell->launchPhase();
    clock->advance(1500);
    scope.themeMode().setValue(ThemeMode::Light);
    EXPECT_EQ(AppThemeApplier::appliedBrightness(), ThemeBrightness::Light);
    // 1500 + 1499 is 2999 ms, one short of the minimum. Had the theme change at 1500 restarted the
    // phase, the app would not appear until 4500.
    clock->advance(1499);
    EXPECT_FALSE(shell->showsApp());
    clock->advance(1);
    EXPECT_TRUE(shell->showsApp());
    EXPECT_EQ(appsBuilt, 1);
    // The shell is also a child of window, so it must be deleted before window is, or both owners
    // would delete it.
    shell.reset();
}

TEST_F(AppLaunchShellTest, LaunchHapticsPlayWhileTheSplashIsUp) {
    auto shell = makeShell(false);
    EXPECT_FALSE(env.haptics->pulses().isEmpty());
    // The suffix is the clock's time: the first pulse comes at 0, before the clock has moved.
    EXPECT_TRUE(env.haptics->pulses().first().endsWith(QStringLiteral("@0")));
    // Played once per process: a second shell stays silent.
    env.haptics->clear();
    auto second = makeShell(false);
    EXPECT_TRUE(env.haptics->pulses().isEmpty());
}

TEST_F(AppLaunchShellTest, SplashDrawsTheBrandImageCoveringTheWindow) {
    BrandSplashScreen splash;
    EXPECT_TRUE(splash.hasImage());
    splash.resize(300, 600);
    const QImage frame = splash.grab().toImage();
    // Corners stay on the launch colour; the image's middle is drawn in the centre.
    EXPECT_EQ(frame.pixelColor(0, 0).rgb() & 0xFFFFFF, QColor::fromRgba(BrandSplashScreen::kBackground).rgb() & 0xFFFFFF);
    // On the centre line, 40% of the way down. The margin of 60 asks for a clearly green pixel,
    // which the plain background would have to match by itself.
    const QColor shield = frame.pixelColor(150, 240);
    EXPECT_GT(shield.green(), shield.red() + 60);
    // Cover: a 4:3 image in a tall area is scaled to the area's height and centred.
    EXPECT_EQ(BrandSplashScreen::coverRect(QSizeF(400, 300), QRectF(0, 0, 300, 600)), QRectF(-250, 0, 800, 600));
    // The wide case fits the width instead: the scale is the larger of 1000/400 = 2.5 and 300/300
    // = 1, giving 1000 by 750, and the top is (300 - 750) / 2 = -225.
    EXPECT_EQ(BrandSplashScreen::coverRect(QSizeF(400, 300), QRectF(0, 0, 1000, 300)), QRectF(0, -225, 1000, 750));
}
