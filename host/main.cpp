#include "host_module.h"
#include "main_window.h"

#include "launch/splash_image.h"
#include "launch/startup_marks.h"
#include "launch/startup_timeline.h"
#include "launch/widgets/brand_splash_screen.h"
#include "link_receiver/instance_lock.h"

#include <QtCore/QByteArray>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <memory>
#include <utility>

#include <dlfcn.h>

// The program shows its window and splash over Qt Widgets alone, then loads the host module (the
// App, the platform layers, Qt Network and Sql: ~20 ms of loading before main when linked in).

namespace {

// The longest the App waits for the splash's first frame (a window that starts hidden has none).
constexpr int kFirstFrameWaitMs = 500;

// The host module, opened once and kept until the program ends.
class HostModule {
public:
    bool load() {
        if (mHandle)
            return true;
        // By name: found where this program's libraries are (its run path, LD_LIBRARY_PATH).
        mHandle = ::dlopen(PELORA_HOST_MODULE, RTLD_NOW | RTLD_LOCAL);
        if (!mHandle)
            return fail(::dlerror());
        claim = reinterpret_cast<ThepeloraClaimInstance>(::dlsym(mHandle, "thepeloraClaimInstance"));
        start = reinterpret_cast<ThepeloraStart>(::dlsym(mHandle, "thepeloraStart"));
        if (!claim || !start)
            return fail(PELORA_HOST_MODULE " has no entry points");
        startupStep(QStringLiteral("host module loaded"));
        return true;
    }

    ThepeloraClaimInstance claim = nullptr;
    ThepeloraStart start = nullptr;

private:
    static bool fail(const char *why) {
        // Straight to stderr: this is the answer to the user who started the program.
        std::fprintf(stderr, "thepelora: cannot load the application: %s\n", why ? why : "unknown error");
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

    // A plain start that takes the instance lock is the instance, and its first frame waits for
    // nothing else. A start with a link or a quick action, or one that finds the lock held, lets
    // the module decide before any window: a start that only hands its link over (or whose link
    // is refused) never shows one.
    HostModule host;
    const QStringList arguments = QCoreApplication::arguments();
    std::unique_ptr<QLockFile> lock;
    if (arguments.size() <= 1) {
        const QString serverName = InstanceLock::defaultServerName();
        if (!serverName.isEmpty())
            lock = InstanceLock::take(serverName + QStringLiteral(".lock"));
    }
    bool claimed = false;
    if (!lock || !lock->isLocked()) {
        lock.reset();
        if (!host.load())
            return 1;
        if (const int exitCode = host.claim(&arguments, nullptr); exitCode >= 0)
            return exitCode;
        claimed = true;
    }
    startupStep(QStringLiteral("single instance"));

    // What the App keeps until the window has gone (declared first, so it is destroyed after it).
    std::shared_ptr<void> appState;
    // The window opens with the splash in it; the App replaces the splash once its first
    // start-up steps have run (the Firebase block may wait on the network).
    MainWindow window;
    auto *splash = new BrandSplashScreen;
    window.setCentralWidget(splash);
    window.show();
    StartupMarks::markOnFirstExpose(window.windowHandle(), "window");
    startupStep(QStringLiteral("window shown"));

    bool started = false;
    const auto startApp = [&] {
        if (std::exchange(started, true))
            return;
        if (!host.load()) {
            QCoreApplication::exit(1);
            return;
        }
        if (!claimed) {
            // The lock is held, so this start is the instance: the module listens beside it.
            if (const int exitCode = host.claim(&arguments, lock.release()); exitCode >= 0) {
                QCoreApplication::exit(exitCode);
                return;
            }
        }
        host.start(&window, &appState);
    };
    QObject::connect(splash, &BrandSplashScreen::firstPainted, &window, startApp);
    QTimer::singleShot(kFirstFrameWaitMs, &window, startApp);
    return app.exec();
}
