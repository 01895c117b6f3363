#include "app/walk/walk_app.h"

#include "window_clicks.h"
#include "window_shows.h"

#include "accounts/auth_state_notifier.h"
#include "fakes/fake_secure_storage.h"
#include "fakes/fake_vpn_engine.h"
#include "fakes/test_fakes.h"
#include "preferences/preferences_store.h"
#include "reset_registry.h"
#include "shell/screens/main_shell.h"
#include "shell/widgets/app_bottom_nav.h"
#include "shell/widgets/shell_navigation_rail.h"
#include "startup/screens/app_main.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/navigation/message_bar.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>

WalkApp::WalkApp(FakeBackend &backend)
    : mBackend(backend), mKeyring(std::make_shared<FakeSecureStorage>()), mWindowShows(std::make_unique<WindowShows>()) {}

WalkApp::~WalkApp() { stop(); }

bool WalkApp::start(int width, int height) {
    // What the host registers, with the test fakes in place of the desktop's layers; the
    // keyring outlives a restart as the real one would.
    registerTestFakes();
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>());
    SecureStorage::setInstance(mKeyring);
    PreferencesStore::instance().setBool(QStringLiteral("onboarding_seen_v1"), true);
    qputenv("THEPELORA_DEV_BACKEND", mBackend.baseUrl().toUtf8());
    VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("127.0.0.1"));
    FakeVpnEngineChannel &engine = FakeVpnEngineChannel::installed();
    engine.setAnswer(QStringLiteral("getCoreVersion"), FakeVpnEngineChannel::Answer::of("25.3.6"));
    engine.setAnswer(QStringLiteral("getSystemVpnState"), FakeVpnEngineChannel::Answer::of(Json{{"status", "disconnected"}}));

    mRunning = true;
    mWindow = new QMainWindow;
    mWindow->resize(width, height);
    mWindowShows->allow(mWindow);
    WindowClicks::activate(mWindow);
    detachTask(lcStartup(), QStringLiteral("start-up"), appMain(mWindow));
    // The splash stays for its minimum time (real time here).
    return runUntil([this] { return shell() && shell()->isVisible(); }, std::chrono::seconds(20));
}

void WalkApp::stop() {
    if (!mRunning)
        return;
    mRunning = false;
    delete mWindow.data();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Exchanges still under way end with their connections; then the process's state goes back
    // to its first form, as at the end of the program.
    runUntil([this] { return mBackend.openConnections() == 0; }, std::chrono::seconds(5));
    ResetRegistry::resetAll();
    qunsetenv("THEPELORA_DEV_BACKEND");
}

QStringList WalkApp::strayWindows() const { return mWindowShows->shown(); }

MainShell *WalkApp::shell() const { return mWindow ? mWindow->findChild<MainShell *>() : nullptr; }

bool WalkApp::clickTab(int index) {
    MainShell *s = shell();
    if (!s)
        return false;
    ShellNavBase *nav = s->navLayout() == MainShell::NavLayout::BottomBar ? static_cast<ShellNavBase *>(s->bottomNav())
                                                                          : static_cast<ShellNavBase *>(s->navigationRail());
    if (!nav || !nav->isVisible())
        return false;
    const QRect item = nav->itemRect(index);
    if (item.isEmpty())
        return false;
    const QPoint at = nav->mapTo(mWindow.data(), item.center());
    WindowClicks::click(mWindow, at);
    return true;
}

bool WalkApp::runUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
    // pred may act (click once it can): it is asked once more only after events ran.
    QDeadlineTimer deadline(timeout);
    for (;;) {
        if (pred())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    }
}

void WalkApp::settle(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QString WalkApp::messageBarText() const {
    MessageBar *bar = mWindow ? MessageBar::current(mWindow->centralWidget()) : nullptr;
    return bar && !bar->isDismissed() ? bar->text() : QString();
}

QString WalkApp::subscriptionUrl(const QString &token) const {
    return mBackend.baseUrl() + QStringLiteral("/api/v1/public/subscription/") + token;
}

bool WalkApp::signInThroughProfile() {
    QWidget *w = mWindow;
    if (!clickTab(5))
        return false;
    QWidget *signIn = nullptr;
    if (!runUntil([&] {
            signIn = w->findChild<QWidget *>(QStringLiteral("profileSignInButton"));
            return signIn && signIn->isVisible() && WindowClicks::clickWidget(w, signIn);
        }))
        return false;
    const auto fieldEdit = [w](const char *name) -> QLineEdit * {
        auto *field = w->findChild<KitTextField *>(QString::fromLatin1(name));
        return field && field->isVisible() ? field->lineEdit() : nullptr;
    };
    const auto fill = [&](const char *name, const QString &text) {
        QLineEdit *edit = nullptr;
        if (!runUntil([&] {
                edit = fieldEdit(name);
                return edit && WindowClicks::clickWidget(w, edit);
            }))
            return false;
        if (!runUntil([&] { return edit->hasFocus(); }, std::chrono::seconds(2)))
            return false;
        return WindowClicks::type(text);
    };
    if (!fill("authEmailField", QStringLiteral("anna@example.com")) || !fill("authPasswordField", QStringLiteral("correct-horse")))
        return false;
    QWidget *submit = w->findChild<QWidget *>(QStringLiteral("authSubmit"));
    if (!WindowClicks::clickWidget(w, submit))
        return false;
    return runUntil([] { return AuthStateNotifier::instance().snapshot().isFullAccount(); }, std::chrono::seconds(15));
}
