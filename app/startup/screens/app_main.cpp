#include "startup/screens/app_main.h"
#include "data/storage_failure_text.h"
#include "private_files.h"
#include "widgets/kit/navigation/message_bar.h"
#include "startup/qt_translations.h"

#include "accounts/keyring_recovery.h"

#include "shell/screens/app_root.h"
#include "shell/widgets/window_close_guard.h"
#include "catalog/catalog_banners_controller.h"
#include "catalog/catalog_controller.h"
#include "haptics/app_haptics.h"
#include "choosing/comparison_controller.h"
#include "startup/screens/app_launch_shell.h"
#include "startup/screens/app_screen_wiring.h"
#include "identity/firebase_bootstrap.h"
#include "theme/app_theme_scope.h"
#include "theme/theme_mode_store.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/shared_task.h"
#include "utils/detach.h"
#include "launch/startup_timeline.h"
#include "vpn/vpn_shield_palette.h"
#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/controls/app_chip.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/lifetime/frame_callbacks.h"

#include <QtCore/QStandardPaths>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtCore/QLoggingCategory>
#include <QtWidgets/QMainWindow>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// The longest the start-up steps wait for the splash's first frame.
constexpr int kFirstFrameWaitMs = 500;

// The banners' single load, not awaited; a failure gets the banners' own console line.
QCoro::Task<> bannersLoadLogged(QCoro::Task<> load) {
    try {
        co_await std::move(load);
    } catch (...) {
        debugPrint(QStringLiteral("CatalogBannersController: ") + caughtFailureText());
    }
}

// The steps of the Firebase block that wait on the network: the session, then the base URL.
// Copies of the steps: it may outlive the start-up's wait.
QCoro::Task<bool> settleSessionAndBase(StartupSteps::Step ensureAuth, StartupSteps::Step applyHttpApiBase,
                                       std::function<void(const QString &)> note) {
    if (note)
        note(QStringLiteral("FirebaseBootstrap.ensureAuth"));
    co_await ensureAuth();
    if (note)
        note(QStringLiteral("applyHttpApiBaseFromRemoteConfig"));
    co_await applyHttpApiBase();
    co_return true;
}

// A session settled only after the start-up went on (the network steps left behind, or a stored
// account waiting for the token service): the cloud sync is configured then. Empty when the
// start had its session or the Firebase block failed.
struct LateSession {
    SharedTask<> settled;
    std::function<QCoro::Task<>()> configure;
};

QCoro::Task<bool> awaitNetwork(SharedTask<bool> network) { co_return co_await network; }
QCoro::Task<> awaitNetworkDone(SharedTask<bool> network) { co_await network; }

// The cloud sync learns how to reload the theme and where to apply a remote one.
QCoro::Task<> configureCloudSync(StartupSteps steps, std::shared_ptr<ThemeModeStore> themeStore,
                                 QPointer<AppThemeScope> scope) {
    if (!scope)
        co_return;
    if (steps.record)
        steps.record(QStringLiteral("UserCloudSyncService.configure"));
    StartupSteps::ThemeReload reload = [themeStore] { return themeStore->load(); };
    co_await steps.configureCloudSync(std::move(reload), &scope->themeMode());
}

// The update gate, bounded by what is left of the network wait on top of the splash's minimum.
QCoro::Task<AppUpdateGateResult> boundedUpdateGate(bool firebaseReady, qint64 networkDeadlineMs) {
    const qint64 leftMs =
        std::max<qint64>(networkDeadlineMs - AppClock::nowMs(), 0) + AppLaunchShell::kMinimumSplashMs;
    const auto result = co_await awaitWithin(AppUpdateGate::evaluate(firebaseReady), leftMs, lcStartup(),
                                             QStringLiteral("AppUpdateGate.evaluate"));
    co_return result.value_or(AppUpdateGateResult::noUpdate());
}

// The sequence after the first frame: each step awaited; a failure stops the steps after it.
QCoro::Task<> runAfterFirstFrame(StartupSteps steps, std::optional<QString> uid, LateSession late) {
    const auto note = [&steps](const char *name) {
        if (steps.record)
            steps.record(QString::fromUtf8(name));
    };
    try {
        note("AppDeepLinkCoordinator.start");
        co_await steps.startDeepLinks();
        note("VpnAutoConnect.start");
        co_await steps.startVpnAutoConnect();
        note("VpnShortcutsService.start");
        try {
            co_await steps.startVpnShortcuts();
        } catch (...) {
            debugPrint(QStringLiteral("VpnShortcutsService: ") + caughtFailureText());
        }
        if (!uid && late.configure) {
            if (late.settled.valid()) {
                try {
                    co_await late.settled;
                } catch (...) {
                    // Logged where it failed; the start goes on signed out.
                }
            }
            // A stored account the service could not refresh yet is the one to sync, once back.
            co_await FirebaseBootstrap::waitForStoredSession();
            const std::optional<QString> active = FirebaseBootstrap::activeUid();
            if (FirebaseBootstrap::authenticated() && active && !active->isEmpty()) {
                uid = active;
                co_await late.configure();
            }
        }
        if (!uid)
            co_return;
        note("PushNotificationService.initAfterFirebase");
        try {
            co_await steps.initPushAfterFirebase();
        } catch (...) {
            // No stack traces in this build: the error alone.
            debugPrint(QStringLiteral("Push init: ") + caughtFailureText() + QLatin1Char('\n'));
        }
        note("UserCloudSyncService.start");
        QString syncUid = *uid;
        co_await steps.startCloudSync(std::move(syncUid));
    } catch (...) {
        qCWarning(lcStartup).noquote() << "start-up after the first frame stopped:" << caughtFailureText();
    }
}


void noteStep(const StartupSteps &steps, const QString &name) {
    if (steps.record)
        steps.record(name);
}

// Qt's own dialogs, formats and buttons follow the interface's language.
void installInterfaceLanguageAndDialogs() {
    // The App's own dates and numbers use fixed formats of their own.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    installQtTranslations();
    // A run without a keyring keeps its session in memory; the window coming back tries again.
    KeyringRecovery::followApplicationState();
    // Every chip's tap plays the chip squish.
    AppChip::setTapFeedback([] { return AppHaptics::chipSquishTap(); });
}

// The local database and the haptics switch: a failure leaves their defaults, so the application
// still starts (dark theme, haptics on). The sentence to tell once the App is on screen when
// nothing of this run can be saved (a data folder that takes no write, or no database).
QCoro::Task<std::optional<QString>> openLocalSettings(StartupSteps steps) {
    noteStep(steps, QStringLiteral("AppLocalDb.init"));
    bool localDbUnavailable = false;
    try {
        co_await steps.initLocalDb();
    } catch (...) {
        qCWarning(lcStartup).noquote() << "local database unavailable, going on with defaults:" << caughtFailureText();
        localDbUnavailable = true;
    }
    noteStep(steps, QStringLiteral("AppHaptics.init"));
    try {
        co_await steps.initHaptics();
    } catch (...) {
        qCWarning(lcStartup).noquote() << "haptics setting unavailable, haptics stay on:" << caughtFailureText();
    }
    // A database opened read-only is no failure of its own: the folder is asked directly.
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const auto refused = PrivateFiles::probeWrite(dataFolder);
    if (refused)
        qCWarning(lcStartup) << "data folder takes no write:" << dataFolder;
    if (localDbUnavailable && (!refused || *refused == PrivateFiles::WriteFailure::unknown))
        co_return StorageFailureTexts::kDatabaseUnavailable;
    if (refused)
        co_return StorageFailureTexts::startNotice(*refused);
    co_return std::nullopt;
}

struct ThemeStart {
    std::shared_ptr<ThemeModeStore> store;
    AppThemeScope *scope = nullptr;
};

// The stored theme, in a scope the window owns. Every theme carries the VPN tab's palette.
QCoro::Task<ThemeStart> loadTheme(StartupSteps steps, QMainWindow *window) {
    QPointer<QMainWindow> win(window);
    VpnShieldPalette::registerWithTheme();
    noteStep(steps, QStringLiteral("ThemeModeStore.load"));
    ThemeStart theme{steps.createThemeModeStore(), nullptr};
    const ThemeMode mode = co_await theme.store->loadOrDefault();
    if (win)
        theme.scope = new AppThemeScope(mode, theme.store, window);
    co_return theme;
}

struct StartControllers {
    CatalogController *catalog = nullptr;
    CatalogBannersController *banners = nullptr;
    ComparisonController *comparison = nullptr;
};

StartControllers createControllers(QMainWindow *window) {
    return {new CatalogController(window), new CatalogBannersController(window), new ComparisonController(window)};
}

// What the Firebase block leaves for the rest of the start.
struct FirebaseStart {
    bool ready = false;
    std::optional<QString> rememberedUid;
    LateSession late;
    // The update gate gets what is left of the network wait on top of the splash's minimum.
    std::optional<qint64> networkDeadlineMs;
};

// Firebase, the session and the base URL (bounded by the network wait), then the catalogue and
// the banners; the cloud sync is configured now for a session the start has, later otherwise.
// A failure leaves the empty catalogue.
QCoro::Task<FirebaseStart> startFirebaseBlock(StartupSteps steps, QPointer<QMainWindow> win, StartControllers controllers,
                                              ThemeStart theme) {
    FirebaseStart start;
    try {
        noteStep(steps, QStringLiteral("Firebase.initializeApp"));
        FirebaseOptions options = FirebaseBootstrap::firebaseOptions();
        co_await steps.initializeFirebase(std::move(options));
        noteStep(steps, QStringLiteral("FirebaseAuth.setSettings"));
        try {
            co_await steps.configureFirebaseAuthSettings();
        } catch (...) {
            debugPrint(QStringLiteral("macOS FirebaseAuth.setSettings: ") + caughtFailureText());
        }
        start.ready = true;
        start.networkDeadlineMs = AppClock::nowMs() + kStartupNetworkWaitMs;
        // Shared, so the sequence after the first frame can wait for it when the start did not.
        SharedTask<bool> network =
            SharedTask<bool>::start(settleSessionAndBase(steps.ensureAuth, steps.applyHttpApiBase, steps.record));
        const auto settled = co_await awaitWithin(awaitNetwork(network), kStartupNetworkWaitMs, lcStartup(),
                                                  QStringLiteral("start-up network steps"));
        if (!win)
            co_return start;
        if (!settled) {
            qCWarning(lcStartup).noquote() << "the network did not answer in time; the start goes on without it";
            start.late.settled = SharedTask<>::start(awaitNetworkDone(network));
        }
        noteStep(steps, QStringLiteral("CatalogController.listenHttpCatalogApi"));
        controllers.catalog->listenHttpCatalogApi();
        noteStep(steps, QStringLiteral("CatalogBannersController.loadOnce"));
        controllers.banners->followCatalogue(controllers.catalog);
        detachTask(lcStartup(), QStringLiteral("CatalogBannersController.loadOnce"),
                   bannersLoadLogged(controllers.banners->loadOnce()));
        const std::optional<QString> uid = FirebaseBootstrap::activeUid();
        auto configureSync = [steps, store = theme.store, scope = QPointer<AppThemeScope>(theme.scope)] {
            return configureCloudSync(steps, store, scope);
        };
        if (FirebaseBootstrap::authenticated() && uid && !uid->isEmpty()) {
            start.rememberedUid = uid;
            co_await configureSync();
        } else {
            start.late.configure = std::move(configureSync);
        }
    } catch (...) {
        debugPrint(QStringLiteral("Firebase init: ") + caughtFailureText());
        start.rememberedUid.reset();
        start.late = LateSession{};
        if (!win)
            co_return start;
        noteStep(steps, QStringLiteral("CatalogController.useEmptyCatalog"));
        controllers.catalog->useEmptyCatalog();
    }
    co_return start;
}

// The screen tree's scopes, outermost first, published for the window and as the process default,
// so that screens built before they join the window (tab screens from their factories, for
// example) find them too.
void publishScopes(QMainWindow *window, AppThemeScope *themeScope, const StartControllers &controllers) {
    for (QObject *anchor : {static_cast<QObject *>(window), static_cast<QObject *>(nullptr)}) {
        AppThemeScope::publish(themeScope, anchor);
        CatalogScope::publish(controllers.catalog, anchor);
        CatalogBannersScope::publish(controllers.banners, anchor);
        ComparisonScope::publish(controllers.comparison, anchor);
    }
    AppThemeApplier::follow(themeScope);
    // Buttons of Qt's own and of screens (not only the kit's) get the ring and their names.
    KitFocusRing::ensureInstalled();
}

// The launch shell (update gate, then the App) replaces the splash; the window's close guard.
AppLaunchShell *placeLaunchShell(QMainWindow *window, const FirebaseStart &firebase, std::optional<QString> nothingSaved) {
    AppLaunchShell::Gate gate;
    if (firebase.networkDeadlineMs) {
        gate = [deadline = *firebase.networkDeadlineMs](bool ready) { return boundedUpdateGate(ready, deadline); };
    }
    auto *launch = new AppLaunchShell(
        firebase.ready,
        [nothingSaved] {
            auto *root = new AppRoot;
            // Told once, when the App is on screen: favourites and settings made now are lost.
            if (nothingSaved)
                QTimer::singleShot(0, root, [root, text = *nothingSaved] {
                    MessageBar::show(root, text,
                                     MessageBarOptions{.persistent = true, .actionLabel = QStringLiteral("Понятно")});
                });
            return root;
        },
        std::move(gate));
    window->setCentralWidget(launch);
    // Closing the window keeps a tunnel and a signed-in user's notices behind a tray icon, or
    // asks before it ends a tunnel; the window owns it.
    new WindowCloseGuard(window);
    return launch;
}

} // namespace

void placeSplash(QMainWindow *window) {
    window->setWindowTitle(QString::fromUtf8(AppRoot::kTitle));
    // The splash is in the window's first frame whatever the steps after it wait for (the
    // Firebase block may wait on the network); the launch shell replaces it with its own.
    if (!qobject_cast<BrandSplashScreen *>(window->centralWidget()))
        window->setCentralWidget(new BrandSplashScreen);
}

QCoro::Task<> splashOnScreen(QMainWindow *window) {
    auto *splash = qobject_cast<BrandSplashScreen *>(window->centralWidget());
    if (!splash || splash->wasPainted() || !window->isVisible())
        co_return;
    // The wait owns everything it listens through: a splash that goes away ends it, and a frame
    // signal queued after the time-out dies with the gate instead of reaching a finished wait.
    QTimer gate;
    gate.setSingleShot(true);
    QObject::connect(splash, &BrandSplashScreen::firstPainted, &gate, [&gate] { gate.start(0); });
    QObject::connect(splash, &QObject::destroyed, &gate, [&gate] { gate.start(0); });
    gate.start(kFirstFrameWaitMs);
    co_await gate;
}

QCoro::Task<> appMain(QMainWindow *window) {
    StartupSteps steps = StartupSteps::defaults();
    co_await appMain(window, std::move(steps));
}

QCoro::Task<> appMain(QMainWindow *window, StartupSteps steps) {
    // Every edge of the App first (it only stores factories), so nothing can ask before it.
    wireAppScreens();
    QPointer<QMainWindow> win(window);
    placeSplash(window);
    startupStep(QStringLiteral("splash placed"));
    // The steps below start once that frame is on screen, so none of their work delays it.
    co_await splashOnScreen(window);
    if (!win)
        co_return;
    installInterfaceLanguageAndDialogs();
    noteStep(steps, QStringLiteral("registerBackgroundPushHandler"));
    steps.registerBackgroundPushHandler();
    const std::optional<QString> nothingSaved = co_await openLocalSettings(steps);
    if (!win)
        co_return;
    const ThemeStart theme = co_await loadTheme(steps, window);
    if (!win)
        co_return;
    noteStep(steps, QStringLiteral("create controllers"));
    const StartControllers controllers = createControllers(window);
    const FirebaseStart firebase = co_await startFirebaseBlock(steps, win, controllers, theme);
    if (!win)
        co_return;
    noteStep(steps, QStringLiteral("screen tree"));
    publishScopes(window, theme.scope, controllers);
    AppLaunchShell *launch = placeLaunchShell(window, firebase, nothingSaved);
    afterFirstFrame(launch, [steps, uid = firebase.rememberedUid, late = firebase.late] {
        detachTask(lcStartup(), QStringLiteral("start-up after the first frame"), runAfterFirstFrame(steps, uid, late));
    });
}
