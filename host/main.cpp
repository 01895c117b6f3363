#include "host_module.h"
#include "main_window.h"

#include "launch/after_loop.h"
#include "launch/splash_image.h"
#include "launch/startup_marks.h"
#include "launch/startup_timeline.h"
#include "launch/widgets/brand_splash_screen.h"
#include "link_receiver/instance_lock.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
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

constexpr const char kHelp[] =
    "Запуск: thepelora [ССЫЛКА]\n"
    "        thepelora --help | --version\n"
    "\n"
    "Каталог и маркетплейс VPN-сервисов со встроенным VPN-клиентом.\n"
    "У пользователя работает только один экземпляр: следующий запуск передаёт ему\n"
    "ССЫЛКУ (thepelora:, happ:, v2raytun: или hiddify:) или просьбу показать окно.\n"
    "\n"
    "  -h, --help       показать эту справку и выйти\n"
    "  -v, --version    показать версию и выйти\n"
    "  --quick-action=vpn_connect | vpn_import\n"
    "                   открыть вкладку VPN или её импорт (действия пункта меню)\n"
    "\n"
    "Переменные окружения:\n"
    "  THEPELORA_DEV_BACKEND        адрес бэкенда разработки на 127.0.0.1\n"
    "  THEPELORA_TUNVALE            программа туннеля, которую запускать\n"
    "  QTWEBENGINE_DISABLE_SANDBOX  1, чтобы показывать веб-страницы при запуске от root\n"
    "  QT_LOGGING_RULES             журнал разработчика, например \"*.debug=true;*.info=true\"\n"
    "\n"
    "Подробнее: man thepelora.\n";

// What a user's terminal shows is warnings and worse; the developer's lines (the start-up
// timeline, every API call) come back through QT_LOGGING_RULES, which overrides these rules.
void quietDeveloperLines() { QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false")); }

// Help and version are answered as command-line tools answer: on stdout, exit 0, before Qt looks
// for a display, and without touching the running instance.
std::optional<int> answerWithoutWindow(int argc, char *argv[]) {
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            std::fputs("thepelora " PELORA_VERSION "\n", stdout);
            return 0;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char *argv[]) {
    if (const auto exitCode = answerWithoutWindow(argc, argv))
        return *exitCode;
    quietDeveloperLines();
    StartupMarks::mark("main");
    startupStep(QStringLiteral("main"));
    SplashImage::decodeAhead();
    // No Qt::AA_ShareOpenGLContexts: it loads OpenGL before the first frame. The web page route
    // makes the shared context itself when a run first shows a page.
    QApplication app(argc, argv);
    StartupMarks::mark("qapp");
    startupStep(QStringLiteral("QApplication"));
    QCoreApplication::setApplicationName(QStringLiteral("ThePelora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PELORA_VERSION));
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
