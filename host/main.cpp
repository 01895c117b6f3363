#include "host_module.h"
#include "main_window.h"

#include "launch/after_loop.h"
#include "launch/splash_image.h"
#include "launch/startup_marks.h"
#include "launch/startup_timeline.h"
#include "launch/widgets/brand_splash_screen.h"
#include "link_receiver/instance_lock.h"

#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>
#include <utility>

#include <dlfcn.h>

// The program shows its window and splash over Qt Widgets alone, then loads the host module (the
// App, the platform layers, Qt Network and Sql: ~20 ms of loading before main when linked in).

namespace {

// The longest the program waits for the splash's first whole frame before it loads the App
// anyway (a window that starts hidden has none).
constexpr int kSplashWaitMs = 1000;

// The host module, opened once and kept until the program ends.
class HostModule {
public:
    bool load() {
        if (mHandle)
            return true;
        // By name, so it is found where this program's libraries are (LD_LIBRARY_PATH, then the
        // program's run path): the module and the launch libraries it shares come from one build.
        void *handle = ::dlopen(PELORA_HOST_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return fail(::dlerror());
        claim = reinterpret_cast<ThepeloraClaimInstance>(::dlsym(handle, "thepeloraClaimInstance"));
        start = reinterpret_cast<ThepeloraStart>(::dlsym(handle, "thepeloraStart"));
        if (!claim || !start) {
            ::dlclose(handle);
            claim = nullptr;
            start = nullptr;
            return fail("в " PELORA_HOST_MODULE " нет точек входа");
        }
        mHandle = handle;
        startupStep(QStringLiteral("host module loaded"));
        return true;
    }

    ThepeloraClaimInstance claim = nullptr;
    ThepeloraStart start = nullptr;

private:
    static bool fail(const char *why) {
        // Straight to stderr: this is the answer to the user who started the program.
        std::fprintf(stderr, "thepelora: не удалось загрузить приложение: %s\n", why ? why : "неизвестная ошибка");
        std::fflush(stderr);
        return false;
    }

    void *mHandle = nullptr;
};

} // namespace

int main(int argc, char *argv[]) {
    StartupMarks::mark("main");
    startupStep(QStringLiteral("main"));
    SplashImage::decodeAhead();
    // No Qt::AA_ShareOpenGLContexts: it loads OpenGL before the first frame. The web page route
    // makes the shared context itself when a run first shows a page.
    QApplication app(argc, argv);
    StartupMarks::mark("qapp");
    startupStep(QStringLiteral("QApplication"));
    QCoreApplication::setApplicationName(QStringLiteral("ThePelora"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1.0"));
    QGuiApplication::setDesktopFileName(QStringLiteral("thepelora"));
    // The installed icon (hicolor), the one the menu entry and the notifications name.
    QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("thepelora")));

    // A plain start that takes the instance lock is the instance, and its first frame waits for
    // nothing else. A start with a link or a quick action, or one that finds the lock held, lets
    // the module decide before any window: a start that only hands its link over (or whose link
    // is refused) never shows one.
    HostModule host;
    const QStringList arguments = QCoreApplication::arguments();
    const QString serverName = InstanceLock::defaultServerName();
    std::unique_ptr<QLockFile> lock;
    if (arguments.size() <= 1 && !serverName.isEmpty())
        lock = InstanceLock::take(serverName + QStringLiteral(".lock"));
    bool claimed = false;
    if (!lock || !lock->isLocked()) {
        lock.reset();
        if (!host.load())
            return 1;
        if (const int exitCode = host.claim(&arguments, &serverName, nullptr); exitCode >= 0)
            return exitCode;
        claimed = true;
    }
    startupStep(QStringLiteral("single instance"));

    bool started = false;
    // What the App keeps until the window has gone.
    std::shared_ptr<void> appState;
    // The window opens with the splash in it; the App replaces the splash once its first
    // start-up steps have run (the Firebase block may wait on the network).
    auto windowOwner = std::make_unique<MainWindow>();
    MainWindow &window = *windowOwner;
    auto *splash = new BrandSplashScreen;
    window.setCentralWidget(splash);
    window.show();
    StartupMarks::markOnFirstExpose(window.windowHandle(), "window");
    startupStep(QStringLiteral("window shown"));

    const auto startApp = [&](const QString &why) {
        // Once; and not for a window closed meanwhile (the program is quitting).
        if (std::exchange(started, true) || !window.isVisible())
            return;
        startupStep(why);
        if (!host.load()) {
            QCoreApplication::exit(1);
            return;
        }
        if (!claimed) {
            // The lock is held, so this start is the instance: the module listens beside it.
            if (const int exitCode = host.claim(&arguments, &serverName, lock.release()); exitCode >= 0) {
                QCoreApplication::exit(exitCode);
                return;
            }
        }
        host.start(&window, &appState);
    };
    // Loading the App takes the UI thread for tens of milliseconds: the brand image, when its
    // decode ends after the first frame, is painted first. The splash stays at least 3 s anyway.
    QObject::connect(splash, &BrandSplashScreen::wholePainted, &window,
                     [&] { startApp(QStringLiteral("loading the App")); });
    QTimer::singleShot(kSplashWaitMs, &window,
                       [&] { startApp(QStringLiteral("loading the App without a whole splash frame")); });
    const int exitCode = app.exec();
    // Torn down while posted calls are still delivered: the tasks waiting on the window's pages
    // hear that they closed and end, and so does what they hold.
    windowOwner.reset();
    deliverEventsLeftAfterTheLoop();
    appState.reset();
    deliverEventsLeftAfterTheLoop();
    return exitCode;
}
