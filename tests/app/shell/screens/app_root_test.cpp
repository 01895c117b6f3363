/*
 * Follows the way from program start to the shell: AppHomeGate awaits the onboarding check and
 * then fills its empty page with the shell or the onboarding, and AppRoot puts that gate on a
 * navigator with the confirmation layer above it. Waiting runs on a virtual clock, so a check of
 * 200 ms ends exactly when a test advances the clock; work left to the event loop needs
 * flushEvents as well. The stored flag and replaced screens are set before the gate or the root is
 * built.
 */
#include "window_clicks.h"
#include "fakes/virtual_clock.h"
#include "app/startup/screens/startup_test_support.h"

#include "accounts/auth_state_notifier.h"
#include "shell/screens/app_root.h"
#include "deeplink/widgets/gamification_deep_link_stub.h"
#include "shell/screens/main_shell.h"
#include "shell/screens/onboarding_screen.h"
#include "profile/widgets/support_ticket_confirm_overlay.h"
#include "theme/app_palette.h"
#include "widgets/kit/navigation/navigator.h"
#include "link_receiver/linux_link_receiver.h"
#include "link_receiver/single_instance.h"

#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <memory>
#include <stdexcept>

namespace {

class AppHomeGateTest : public ::testing::Test {
protected:
    StartupEnv env;
    // Declared after env, so the clock is put in place once the environment stands and goes before
    // it.
    ScopedVirtualClock clock{0};
};

// The three ways the check can end. A check that throws has to lead to the onboarding, just like
// the answer false.
enum class Answer { Seen, NotSeen, Fails };

} // namespace

class HomeGateAnswerTest : public AppHomeGateTest, public ::testing::WithParamInterface<Answer> {};

TEST_P(HomeGateAnswerTest, EmptyPageWhileCheckingThenShellOrOnboarding) {
    const Answer answer = GetParam();
    const AuthStateNotifier &signInState = AuthStateNotifier::instance();
    // The notifier is shared by the whole process. If it were already bound here, the check of
    // bound() below would pass without the gate doing anything.
    ASSERT_FALSE(signInState.bound());
    AppHomeGate gate([answer]() -> QCoro::Task<bool> {
        // Without a suspension the check could be over before the test gets to see the Checking
        // state.
        co_await AppClock::delay(200);
        if (answer == Answer::Fails)
            throw std::runtime_error("preferences unreadable");
        co_return answer == Answer::Seen;
    });
    gate.resize(400, 700);
    gate.show();
    EXPECT_TRUE(signInState.bound()); // the gate starts following the sign-in state
    EXPECT_EQ(gate.state(), AppHomeGate::State::Checking);
    EXPECT_EQ(gate.content(), nullptr);
    // This is the centre of the 400 by 700 window, where a spinner or a text would change the
    // colour.
    EXPECT_EQ(gate.grab().toImage().pixelColor(200, 350), AppPalette::of(&gate).background);

    // No flush follows: the check resumes while the clock advances, and the new content is in
    // place when the call returns.
    clock->advance(200);
    if (answer == Answer::Seen) {
        EXPECT_EQ(gate.state(), AppHomeGate::State::Shell);
        EXPECT_NE(qobject_cast<MainShell *>(gate.content()), nullptr);
    } else {
        EXPECT_EQ(gate.state(), AppHomeGate::State::Onboarding);
        EXPECT_NE(qobject_cast<OnboardingScreen *>(gate.content()), nullptr);
    }
    // The gate got its size before this content existed, so it has to size the content itself
    // rather than wait for a resize.
    EXPECT_EQ(gate.content()->geometry(), gate.rect());
}

INSTANTIATE_TEST_SUITE_P(Answers, HomeGateAnswerTest, ::testing::Values(Answer::Seen, Answer::NotSeen, Answer::Fails));

TEST_F(AppHomeGateTest, ACheckWithCapturesKeepsThemUntilItHasFinished) {
    // The captures of a coroutine lambda live in its closure: the gate must keep it while the
    // check runs, or the check reads freed memory after its first suspension.
    auto token = std::make_shared<int>(1);
    // The weak pointer watches the capture without prolonging its life. The token is moved into
    // the closure below, so nothing in the test body keeps it alive.
    const std::weak_ptr<int> alive = token;
    AppHomeGate gate([token = std::move(token)]() -> QCoro::Task<bool> {
        co_await AppClock::delay(200);
        co_return *token == 1;
    });
    EXPECT_FALSE(alive.expired());
    clock->advance(200);
    EXPECT_EQ(gate.state(), AppHomeGate::State::Shell);
    // Keeping the closure for the gate's whole life would be too long: it has to go once the check
    // is done.
    EXPECT_TRUE(alive.expired());
}

TEST_F(AppHomeGateTest, GateReadsTheStoredFlag) {
    env.setOnboardingSeen(true);
    AppHomeGate gate;
    EXPECT_EQ(gate.state(), AppHomeGate::State::Shell);
}

TEST_F(AppHomeGateTest, RootStartsWithTheHomeGateAndOnboardingEndsOnTheNamedShellRoute) {
    AppRoot root;
    root.resize(400, 760);
    root.show();
    StartupEnv::flushEvents();
    ASSERT_EQ(root.navigator()->depth(), 1);
    EXPECT_EQ(root.navigator()->currentRoute().name, QStringLiteral("/"));
    auto *gate = qobject_cast<AppHomeGate *>(root.navigator()->currentRoute().widget.data());
    ASSERT_NE(gate, nullptr);
    auto *onboarding = qobject_cast<OnboardingScreen *>(gate->content());
    ASSERT_NE(onboarding, nullptr);
    // The confirmation layer lies over the navigator and, with nothing waiting, lets input through.
    auto *layer = qobject_cast<SupportTicketConfirmLayer *>(root.supportTicketConfirmLayer());
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(layer->prompt(), nullptr);
    EXPECT_TRUE(layer->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(layer->geometry(), root.rect());

    ASSERT_TRUE(WindowClicks::tap(onboarding->skipButton()));
    StartupEnv::flushEvents();
    // A depth of 1 means the shell route took the gate's place, so going back cannot return to the
    // onboarding.
    EXPECT_EQ(root.navigator()->depth(), 1);
    EXPECT_EQ(root.navigator()->currentRoute().name, QStringLiteral("/main-shell"));
    EXPECT_NE(qobject_cast<MainShell *>(root.navigator()->currentRoute().widget.data()), nullptr);
    // Pages pushed from here on land with the navigator's haptics.
    env.haptics->clear();
    root.navigator()->push(new QLabel(QStringLiteral("page")), RouteOptions{.name = QStringLiteral("page")});
    clock->advance(1000);
    EXPECT_FALSE(env.haptics->pulses().isEmpty());
    root.navigator()->pop();
    StartupEnv::flushEvents();
}

TEST_F(AppHomeGateTest, TapAnywhereTakesTheFocusFromTheField) {
    env.setOnboardingSeen(true);
    QLabel *layer = nullptr;
    // The label covers the whole root, so it must let the mouse through or the taps below would
    // never reach the page.
    ShellScreens::instance().supportTicketConfirmLayer = [&layer]() -> QWidget * {
        layer = new QLabel;
        layer->setAttribute(Qt::WA_TransparentForMouseEvents);
        return layer;
    };
    AppRoot root;
    root.resize(400, 760);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    EXPECT_EQ(root.supportTicketConfirmLayer(), layer);
    EXPECT_EQ(layer->geometry(), root.rect());

    auto *page = new StatefulTab(QStringLiteral("page"));
    auto *other = new QLabel(QStringLiteral("elsewhere"), page);
    // The label spans y 300 to 399 and the button added later y 200 to 239, so a tap on one cannot
    // hit the other.
    other->setGeometry(0, 300, 400, 100);
    root.navigator()->push(page, RouteOptions{.name = QStringLiteral("page")});
    StartupEnv::flushEvents();
    // hasFocus() is true only in the active window, so the root is activated before the field gets
    // the focus.
    QApplication::setActiveWindow(&root);
    page->edit->setFocus();
    ASSERT_TRUE(page->edit->hasFocus());

    ASSERT_TRUE(WindowClicks::tap(page->edit)); // a tap on the field keeps it
    EXPECT_TRUE(page->edit->hasFocus());
    ASSERT_TRUE(WindowClicks::tap(other));
    EXPECT_FALSE(page->edit->hasFocus());

    // A button keeps it: a tap beside it (a backdrop, the page's ground) leaves the keyboard on
    // something Tab and Enter go on from.
    auto *button = new QPushButton(QStringLiteral("Позже"), page);
    button->setGeometry(0, 200, 200, 40);
    // A child added to a page already on screen stays hidden until shown, and a hidden button
    // cannot have the focus.
    button->show();
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    ASSERT_TRUE(WindowClicks::tap(other));
    EXPECT_EQ(QApplication::focusWidget(), button);
}

// The user starts the program again while it runs, minimised behind another window: the later
// start goes through the single-instance channel and the running window comes to the front.
TEST_F(AppHomeGateTest, ASecondStartBringsTheRunningWindowToTheFront) {
    env.setOnboardingSeen(true);
    QTemporaryDir dir;
    // A socket in a temporary folder keeps the test away from the channel of a program really
    // running.
    const QString name = dir.path() + QStringLiteral("/links.sock");
    auto server = std::make_unique<SingleInstance>(name);
    ASSERT_EQ(server->start(std::nullopt).role, SingleInstance::Role::First);
    LinkReceiver::setInstance(std::make_shared<LinuxLinkReceiver>(std::nullopt, std::move(server)));
    const auto dropReceiver = qScopeGuard([] { LinkReceiver::setInstance(nullptr); }); // before the folder goes
    {
        // This inner scope destroys both windows before the guard above drops the receiver.
        AppRoot root;
        root.resize(400, 760);
        root.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
        // The second window takes the activation, so the root starts both minimised and inactive
        // and only the later start can change that.
        QWidget other;
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        QApplication::setActiveWindow(&other);
        root.setWindowState(root.windowState() | Qt::WindowMinimized);
        ASSERT_TRUE(root.isMinimized());
        ASSERT_FALSE(root.isActiveWindow());

        // Written by the thread and read only after wait(), so it needs no lock.
        std::optional<SingleInstance::Role> role;
        // The later start runs in a thread of its own, so this one stays free to handle events
        // while the two talk.
        std::unique_ptr<QThread> later(QThread::create([&] { role = SingleInstance(name).start(std::nullopt).role; }));
        later->start();
        EXPECT_TRUE(waitUntil([&] { return later->isFinished() && root.isActiveWindow() && !root.isMinimized(); }));
        // Also joins the thread if the wait above ran out, before the locals it uses by reference
        // go.
        later->wait();
        EXPECT_EQ(role, SingleInstance::Role::HandedOver);
        EXPECT_FALSE(root.isMinimized());
        EXPECT_TRUE(root.isActiveWindow());
    }
}

TEST_F(AppHomeGateTest, BottomPaddingsFollowTheWindowWidth) {
    QWidget window;
    window.resize(599, 700);
    EXPECT_EQ(AppRoot::subscriptionsFabBottomPadding(&window), 32);
    window.resize(600, 700);
    // From 600 px the inset is added to the 32. It is asked for rather than written as a number,
    // so the check holds whatever inset the platform reports.
    EXPECT_EQ(AppRoot::subscriptionsFabBottomPadding(&window), 32 + AppRoot::bottomSafeAreaInset(&window));
}

TEST_F(AppHomeGateTest, GamificationStubShowsItsMessageForFourSeconds) {
    QWidget window;
    window.resize(400, 700);
    window.show();
    GamificationDeepLinkStub::show(&window);
    MessageBar *bar = MessageBar::current(&window);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->text(), QStringLiteral("Геймификация скоро появится в приложении"));
    EXPECT_FALSE(bar->isPersistent());
    // The limit is held from both sides: still there at 3999 ms, gone at 4000.
    clock->advance(3999);
    EXPECT_FALSE(bar->isDismissed());
    clock->advance(1);
    EXPECT_TRUE(bar->isDismissed());
    StartupEnv::flushEvents();
}
