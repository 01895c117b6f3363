// Closing the main window: with a tray the application stays behind its icon while a tunnel runs
// or a user is signed in; without one a close that would end the tunnel asks first.

#include "test_support.h"
#include "window_clicks.h"

#include "shell/widgets/window_close_guard.h"
#include "utils/modal_answers.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtTest/QTest>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

#include <memory>

namespace {

TEST(WindowCloseActionTest, FollowsTheTrayTheTunnelAndTheSignIn) {
    const struct {
        bool tray;
        TrayVpnState vpn;
        bool signedIn;
        WindowCloseAction action;
    } cases[] = {
        {true, TrayVpnState::Connected, false, WindowCloseAction::KeepInTray},
        {true, TrayVpnState::Connecting, false, WindowCloseAction::KeepInTray},
        {true, TrayVpnState::Off, true, WindowCloseAction::KeepInTray},
        {true, TrayVpnState::Off, false, WindowCloseAction::Quit},
        {false, TrayVpnState::Connected, false, WindowCloseAction::AskToDisconnect},
        {false, TrayVpnState::Connecting, true, WindowCloseAction::AskToDisconnect},
        // No tray to come back from: a signed-in user's notices end with the window.
        {false, TrayVpnState::Off, true, WindowCloseAction::Quit},
        {false, TrayVpnState::Off, false, WindowCloseAction::Quit},
        // A failed tunnel carries nothing: it keeps nobody behind the icon.
        {true, TrayVpnState::Failed, false, WindowCloseAction::Quit},
        {false, TrayVpnState::Failed, false, WindowCloseAction::Quit},
    };
    for (const auto &c : cases)
        EXPECT_EQ(windowCloseAction(c.tray, c.vpn, c.signedIn), c.action)
            << c.tray << " " << int(c.vpn) << " " << c.signedIn;
}

// A window with a navigator for the question, and a guard whose world the test sets.
class WindowCloseGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        window.resize(500, 600);
        navigator = new Navigator;
        window.setCentralWidget(navigator);
        navigator->push(new QWidget); // the page under the question
        WindowCloseGuard::Hooks hooks;
        hooks.trayAvailable = [this] { return tray; };
        hooks.vpnState = [this] { return vpn; };
        hooks.signedIn = [this] { return signedIn; };
        hooks.disconnect = [this]() -> QCoro::Task<> {
            ++disconnects;
            vpn = TrayVpnState::Off;
            co_return;
        };
        hooks.quit = [this] { ++quits; };
        makeGuard = [this, hooks] { guard = std::make_unique<WindowCloseGuard>(&window, navigator, hooks); };
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override { guard.reset(); }

    // A close as the window manager's close button sends it.
    bool closeWindow() { return window.close(); }

    QMainWindow window;
    Navigator *navigator = nullptr;
    std::function<void()> makeGuard;
    std::unique_ptr<WindowCloseGuard> guard;
    bool tray = false;
    TrayVpnState vpn = TrayVpnState::Off;
    bool signedIn = false;
    int disconnects = 0;
    int quits = 0;
};

TEST_F(WindowCloseGuardTest, WithATrayAConnectedVpnStaysBehindTheIcon) {
    tray = true;
    vpn = TrayVpnState::Connected;
    makeGuard();
    ASSERT_NE(guard->trayIcon(), nullptr);
    EXPECT_FALSE(closeWindow());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(disconnects, 0);
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed()); // a hidden window ends nothing

    // The icon's menu: the state, then open, disconnect and quit.
    QStringList texts;
    for (QAction *action : guard->trayMenu()->actions())
        if (!action->isSeparator())
            texts << action->text();
    EXPECT_EQ(texts, (QStringList{QStringLiteral("VPN подключён"), QStringLiteral("Открыть"),
                                  QStringLiteral("Отключить VPN"), QStringLiteral("Выйти")}));
    EXPECT_TRUE(guard->trayIcon()->toolTip().contains(QStringLiteral("VPN подключён")));

    guard->openAction()->trigger();
    EXPECT_TRUE(window.isVisible());

    ASSERT_TRUE(guard->disconnectAction()->isEnabled());
    guard->disconnectAction()->trigger();
    EXPECT_TRUE(waitUntil([&] { return disconnects == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !guard->disconnectAction()->isEnabled(); }));
    EXPECT_TRUE(guard->trayIcon()->toolTip().contains(QStringLiteral("VPN отключён")));
    EXPECT_EQ(quits, 0);

    guard->quitAction()->trigger();
    EXPECT_EQ(quits, 1);
}

// The icon itself tells the state (a panel shows no tooltip until hovered): each state draws
// another image at the panel's sizes, and the guard swaps it when the state changes.
TEST_F(WindowCloseGuardTest, TheTrayIconShowsEachVpnState) {
    const TrayVpnState states[] = {TrayVpnState::Off, TrayVpnState::Connecting, TrayVpnState::Connected,
                                   TrayVpnState::Failed};
    QPixmap disc(32, 32);
    disc.fill(QColor(0x4C, 0x6F, 0xFF));
    for (const int size : {16, 22, 32}) {
        QList<QImage> images;
        for (const TrayVpnState state : states)
            images << trayVpnIcon(QIcon(disc), state).pixmap(size, size).toImage();
        for (qsizetype i = 0; i < images.size(); ++i)
            for (qsizetype j = i + 1; j < images.size(); ++j)
                EXPECT_NE(images[i], images[j]) << size << " px: states " << i << " and " << j;
    }

    tray = true;
    vpn = TrayVpnState::Connected;
    makeGuard();
    ASSERT_NE(guard->trayIcon(), nullptr);
    const QImage connected = guard->trayIcon()->icon().pixmap(22, 22).toImage();
    vpn = TrayVpnState::Failed;
    guard->refreshTray();
    const QImage failed = guard->trayIcon()->icon().pixmap(22, 22).toImage();
    EXPECT_NE(connected, failed);
    EXPECT_TRUE(guard->trayIcon()->toolTip().contains(QStringLiteral("ошибки")));
    EXPECT_FALSE(guard->disconnectAction()->isEnabled());
}

TEST_F(WindowCloseGuardTest, WithATrayASignedInUserStaysForTheNoticesAndNoOneElseDoes) {
    tray = true;
    signedIn = true;
    makeGuard();
    EXPECT_FALSE(closeWindow());
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(quits, 0);

    guard->openAction()->trigger();
    ASSERT_TRUE(window.isVisible());
    EXPECT_FALSE(guard->disconnectAction()->isEnabled()); // no tunnel to stop
    signedIn = false;
    EXPECT_TRUE(closeWindow());
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
}

TEST_F(WindowCloseGuardTest, WithoutATrayClosingWithoutATunnelQuits) {
    signedIn = true;
    makeGuard();
    EXPECT_EQ(guard->trayIcon(), nullptr);
    EXPECT_TRUE(closeWindow());
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_FALSE(ModalAnswers::wasRequested(QString::fromLatin1(WindowCloseGuard::kAskName)));
}

TEST_F(WindowCloseGuardTest, WithoutATrayClosingAConnectedVpnAsksAndDisconnectsOnlyOnConfirm) {
    vpn = TrayVpnState::Connected;
    makeGuard();
    EXPECT_EQ(guard->trayIcon(), nullptr);

    // Cancelled: the window stays, the tunnel too.
    EXPECT_FALSE(closeWindow());
    ASSERT_TRUE(waitUntil([&] { return WindowClicks::findText(&window, QStringLiteral("Отмена")) != nullptr; }));
    EXPECT_NE(WindowClicks::findText(&window, QStringLiteral("Отключить и выйти")), nullptr);
    ASSERT_TRUE(WindowClicks::clickText(&window, QStringLiteral("Отмена")));
    ASSERT_TRUE(waitUntil([&] { return WindowClicks::findText(&window, QStringLiteral("Отмена")) == nullptr; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(disconnects, 0);
    EXPECT_EQ(quits, 0);

    // Confirmed: the tunnel stops, then the application ends.
    EXPECT_FALSE(closeWindow());
    ASSERT_TRUE(waitUntil([&] { return WindowClicks::findText(&window, QStringLiteral("Отключить и выйти")) != nullptr; }));
    ASSERT_TRUE(WindowClicks::clickText(&window, QStringLiteral("Отключить и выйти")));
    EXPECT_TRUE(waitUntil([&] { return quits == 1; }));
    EXPECT_EQ(disconnects, 1);
}

TEST_F(WindowCloseGuardTest, TheGuardGivesBackQuittingOnTheLastWindow) {
    ASSERT_TRUE(QGuiApplication::quitOnLastWindowClosed());
    makeGuard();
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    guard.reset();
    EXPECT_TRUE(QGuiApplication::quitOnLastWindowClosed());
}

} // namespace
