#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "window_clicks.h"
#include "data/storage_failure_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "app/startup/screens/startup_test_support.h"
#include "small_tmpfs.h"
#include "private_files.h"

#include "startup/screens/app_main.h"
#include "launch/widgets/brand_splash_screen.h"
#include "accounts/identity_session_bootstrap_backend.h"
#include "accounts/screens/account_gate.h"
#include "accounts/screens/auth_gate_sheet.h"
#include "catalog/catalog_link_opener.h"
#include "data/local_settings_sync.h"
#include "net/api_client.h"
#include "service_slot.h"
#include "support/firestore_support_tickets_listener.h"
#include "support/support_user_tickets_listener.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/vpn_controller.h"
#include "vpn/vpn_orders.h"
#include "fake_backend.h"
#include "identity/identity_auth.h"
#include "utils/detached_tasks.h"
#include "shell/screens/app_root.h"
#include "catalog/catalog_banners_controller.h"
#include "catalog/catalog_controller.h"
#include "choosing/comparison_controller.h"
#include "startup/screens/app_launch_shell.h"
#include "shell/screens/main_shell.h"
#include "theme/app_theme_scope.h"
#include "theme/theme_mode_store.h"
#include "widgets/kit/style/app_theme_applier.h"
#include "widgets/kit/controls/app_chip.h"
#include "haptics/app_haptics.h"
#include "utils/app_clock.h"

#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileIconProvider>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>

#include <algorithm>
#include <stdexcept>

namespace {

const QStringList kBeforeScreens = {
    "registerBackgroundPushHandler", "AppLocalDb.init", "AppHaptics.init", "ThemeModeStore.load", "create controllers",
};

class AppMainTest : public ::testing::Test {
public:
    AppMainTest() {
        steps = StartupSteps::defaults();
        steps.record = [this](const QString &name) { log << name; };
        steps.startCloudSync = [this](QString uid) -> QCoro::Task<> {
            syncUid = uid;
            co_return;
        };
        steps.configureCloudSync = [this](StartupSteps::ThemeReload reload, Observable<ThemeMode> *mode) -> QCoro::Task<> {
            syncReload = std::move(reload);
            syncThemeMode = mode;
            co_return;
        };
        window.resize(420, 800);
    }

    // Runs start-up to its return, then shows the window so the after-first-frame part runs.
    void start() {
        runTask(appMain(&window, steps));
        startedLog = log;
        window.show();
        StartupEnv::flushEvents();
    }

    AppLaunchShell *launchShell() const { return qobject_cast<AppLaunchShell *>(window.centralWidget()); }

    StartupEnv env;
    ScopedVirtualClock clock{0};
    StartupSteps steps;
    QStringList log;
    QStringList startedLog;
    std::optional<QString> syncUid;
    StartupSteps::ThemeReload syncReload;
    Observable<ThemeMode> *syncThemeMode = nullptr;
    QMainWindow window;
};

} // namespace

TEST_F(AppMainTest, SignedInStartRunsEveryStepInOrder) {
    env.session->restored = QStringLiteral("u1");
    env.setOnboardingSeen(true);
    start();

    const QStringList expected = kBeforeScreens + QStringList{"Firebase.initializeApp",
                                                              "FirebaseAuth.setSettings",
                                                              "FirebaseBootstrap.ensureAuth",
                                                              "applyHttpApiBaseFromRemoteConfig",
                                                              "CatalogController.listenHttpCatalogApi",
                                                              "CatalogBannersController.loadOnce",
                                                              "UserCloudSyncService.configure",
                                                              "screen tree"};
    EXPECT_EQ(startedLog, expected);
    EXPECT_EQ(log.mid(startedLog.size()),
              (QStringList{"AppDeepLinkCoordinator.start", "VpnAutoConnect.start", "VpnShortcutsService.start",
                           "PushNotificationService.initAfterFirebase", "UserCloudSyncService.start"}));
    EXPECT_EQ(syncUid, QStringLiteral("u1"));
    EXPECT_TRUE(AppDeepLinkCoordinator::instance().started());

    // The scopes are published for the window, and the sync got the theme observable.
    auto *themeScope = AppThemeScope::maybeOf(&window);
    ASSERT_NE(themeScope, nullptr);
    EXPECT_EQ(syncThemeMode, &themeScope->themeMode());
    ASSERT_TRUE(syncReload);
    EXPECT_EQ(runTask(syncReload()), ThemeMode::Dark);
    ASSERT_NE(CatalogScope::maybeOf(&window), nullptr);
    EXPECT_TRUE(CatalogScope::of(&window).isPolling());
    ASSERT_NE(CatalogBannersScope::maybeOf(&window), nullptr);
    // Without a session the load succeeds at once with the empty payload.
    EXPECT_TRUE(waitUntil([&] { return CatalogBannersScope::of(&window).loaded(); }));
    EXPECT_NE(ComparisonScope::maybeOf(&window), nullptr);

    EXPECT_EQ(window.windowTitle(), QStringLiteral("The Pelora VPN"));
    EXPECT_EQ(AppThemeApplier::appliedBrightness(), ThemeBrightness::Dark);
    ASSERT_NE(launchShell(), nullptr);
    EXPECT_TRUE(launchShell()->firebaseReady());
    EXPECT_FALSE(launchShell()->showsApp());
    clock->advance(AppLaunchShell::kMinimumSplashMs);
    StartupEnv::flushEvents();
    EXPECT_NE(findIn<MainShell>(&window), nullptr);
}

// The start wires every edge itself before its first step: with the wiring the test main made
// taken away, the product's implementations are there again when the first step runs.
TEST_F(AppMainTest, TheStartWiresTheAppsEdgesBeforeItsFirstStep) {
    SessionBootstrapBackend::provideDefault({});
    LocalSettingsSync::provideDefault({});
    CatalogLinkOpener::provideDefault({});
    SupportUserTicketsListener::provideDefault({});
    AccountGatePresenter::provideDefault({});
    AbstractVpnTabController::setAppFactory({});
    VpnOrders::provide({}, {});
    installIdTokenProvider({});
    ASSERT_THROW(SupportUserTicketsListener::instance(), MissingServiceError);

    QStringList wired;
    steps.registerBackgroundPushHandler = [&wired] {
        if (dynamic_cast<FirestoreSupportTicketsListener *>(&SupportUserTicketsListener::instance()))
            wired << "tickets";
        if (dynamic_cast<AuthSheetsPresenter *>(&AccountGatePresenter::instance()))
            wired << "gate";
        (void)LocalSettingsSync::instance();
        (void)CatalogLinkOpener::instance();
        wired << "defaults";
        QObject holder;
        if (qobject_cast<VpnController *>(AbstractVpnTabController::create(&holder)))
            wired << "vpn tab";
    };
    start();
    EXPECT_EQ(wired, (QStringList{"tickets", "gate", "defaults", "vpn tab"}));
}

TEST_F(AppMainTest, TheAfterFirstFrameSequenceWaitsForTheWindow) {
    runTask(appMain(&window, steps));
    StartupEnv::flushEvents();
    EXPECT_FALSE(log.contains(QStringLiteral("AppDeepLinkCoordinator.start")));
    window.show();
    StartupEnv::flushEvents();
    EXPECT_TRUE(log.contains(QStringLiteral("AppDeepLinkCoordinator.start")));
    // Signed out: no push set-up and no cloud sync.
    EXPECT_EQ(log.last(), QStringLiteral("VpnShortcutsService.start"));
    EXPECT_FALSE(syncUid.has_value());
}

// A failure anywhere in the Firebase block: logged, empty catalogue, no uid, no push or sync;
// the rest of start-up goes on and the shell is shown.
struct BlockFailure {
    const char *failingStep;
    bool firebaseReady; // what the launch shell receives
};
void PrintTo(const BlockFailure &c, std::ostream *os) { *os << c.failingStep; }

class AppMainBlockFailureTest : public AppMainTest, public ::testing::WithParamInterface<BlockFailure> {};

TEST_P(AppMainBlockFailureTest, FallsBackToTheEmptyCatalogueAndStillShowsTheShell) {
    const BlockFailure c = GetParam();
    env.session->restored = QStringLiteral("u1");
    env.setOnboardingSeen(true);
    const auto throwing = [](const char *message) -> QCoro::Task<> {
        throw std::runtime_error(message);
        co_return;
    };
    const QString failing = QString::fromUtf8(c.failingStep);
    if (failing == QLatin1String("Firebase.initializeApp"))
        FirebaseCore::failNextInitForTesting(QStringLiteral("no project"));
    else if (failing == QLatin1String("applyHttpApiBaseFromRemoteConfig"))
        steps.applyHttpApiBase = [throwing] { return throwing("no project"); };
    else if (failing == QLatin1String("UserCloudSyncService.configure"))
        steps.configureCloudSync = [throwing](StartupSteps::ThemeReload, Observable<ThemeMode> *) {
            return throwing("no project");
        };

    LogCapture logs;
    start();

    const int failedAt = int(startedLog.indexOf(failing));
    ASSERT_GE(failedAt, 0) << startedLog.join(", ").toStdString();
    EXPECT_EQ(startedLog.mid(failedAt + 1),
              (QStringList{"CatalogController.useEmptyCatalog", "screen tree"}));
    EXPECT_TRUE(logs.contains(QStringLiteral("Firebase init: no project")));
    EXPECT_TRUE(CatalogScope::of(&window).providers().isEmpty());
    EXPECT_FALSE(CatalogScope::of(&window).isPolling());
    EXPECT_EQ(launchShell()->firebaseReady(), c.firebaseReady);
    EXPECT_EQ(log.mid(startedLog.size()),
              (QStringList{"AppDeepLinkCoordinator.start", "VpnAutoConnect.start", "VpnShortcutsService.start"}));
    EXPECT_FALSE(syncUid.has_value());

    clock->advance(AppLaunchShell::kMinimumSplashMs);
    StartupEnv::flushEvents();
    EXPECT_NE(findIn<MainShell>(&window), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Steps, AppMainBlockFailureTest,
                         ::testing::Values(BlockFailure{"Firebase.initializeApp", false},
                                           BlockFailure{"applyHttpApiBaseFromRemoteConfig", true},
                                           BlockFailure{"UserCloudSyncService.configure", true}),
                         [](const auto &info) {
                             std::string name = info.param.failingStep;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST_F(AppMainTest, FirebaseInitFailureLeavesTheSessionUntouched) {
    env.session->restored = QStringLiteral("u1");
    FirebaseCore::failNextInitForTesting(QStringLiteral("no project"));
    start();
    EXPECT_FALSE(startedLog.contains(QStringLiteral("FirebaseBootstrap.ensureAuth")));
    EXPECT_FALSE(FirebaseBootstrap::ready());
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
    // A later ensureAuth still finds no Firebase app and restores nothing.
    runTask(FirebaseBootstrap::ensureAuth());
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
    // The update gate did not touch remote configuration.
    EXPECT_TRUE(env.remoteConfig->calls.isEmpty());
}

// The kit names no area: start-up hands its chip the squish, so a chip tapped after start-up plays
// it (a chip before start-up plays nothing).
TEST_F(AppMainTest, StartUpHandsTheChipItsSquish) {
    AppChip::setTapFeedback({});
    env.setOnboardingSeen(true);
    start();
    // No exclusive window of the launch holds the chip's squish back.
    AppHaptics::resetForTesting();
    auto rec = RecordingHaptics::install([] { return AppClock::nowMs(); });
    QWidget host;
    int taps = 0;
    auto *chip = new AppChip(QStringLiteral("Пинг"), false, [&taps] { ++taps; }, 13, &host);
    host.resize(200, 80);
    host.show();
    ASSERT_TRUE(WindowClicks::clickWidget(&host, chip));
    EXPECT_EQ(taps, 1);
    // The pattern's pulses run on the virtual clock: the squish is a selection click and a light
    // pulse 28 ms later (the launch's own patterns may still add clicks of their own).
    clock->advance(100);
    auto squished = [&] {
        const QStringList pulses = rec->pulses();
        for (qsizetype i = 0; i + 1 < pulses.size(); ++i) {
            if (pulses[i].startsWith(QStringLiteral("selection@")) &&
                pulses[i + 1] == QStringLiteral("light@%1").arg(pulses[i].section('@', 1).toLongLong() + 28))
                return true;
        }
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(squished)) << rec->pulses().join(' ').toStdString();
}

TEST_F(AppMainTest, UnopenableDatabaseStartsWithDarkThemeAndHapticsOn) {
    // The data folder is a regular file: the database cannot be created.
    const QString blocker = env.xdg.path() + QStringLiteral("/not-a-folder");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    env.setOnboardingSeen(true);
    steps.initHaptics = []() -> QCoro::Task<> {
        throw PreferencesException("preferences unreadable");
        co_return;
    };
    LogCapture logs;
    start();

    EXPECT_EQ(startedLog.mid(0, kBeforeScreens.size()), kBeforeScreens);
    EXPECT_TRUE(logs.contains(QStringLiteral("local database unavailable")));
    ASSERT_NE(AppThemeScope::maybeOf(&window), nullptr);
    EXPECT_EQ(AppThemeScope::maybeOf(&window)->themeMode().value(), ThemeMode::Dark);
    EXPECT_TRUE(AppHaptics::enabled());
    EXPECT_TRUE(CatalogScope::of(&window).isPolling());
    clock->advance(AppLaunchShell::kMinimumSplashMs);
    StartupEnv::flushEvents();
    EXPECT_NE(findIn<MainShell>(&window), nullptr);
    // The user is told once that nothing will be saved, not left to find out.
    ASSERT_TRUE(waitUntil([&] { return MessageBar::current(&window) != nullptr; }));
    EXPECT_EQ(MessageBar::current(&window)->text(), StorageFailureTexts::kDatabaseUnavailable);
}

namespace {

// A start whose data folder sits on a disk that takes no write: it goes on (the catalogue is
// asked for) and the user is told once why nothing will be saved.
void expectStartTellsNothingIsSaved(AppMainTest &test, bool readOnly) {
    SmallTmpfs disk(test.env.xdg.dataHome());
    if (!disk.ok())
        PELORA_SKIP_PRIVILEGED() << qPrintable(disk.error());
    qputenv("XDG_DATA_HOME", test.env.xdg.dataHome().toUtf8());
    ASSERT_TRUE(QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    ASSERT_TRUE(readOnly ? disk.makeReadOnly() : disk.fill());
    test.env.setOnboardingSeen(true);
    test.start();
    EXPECT_TRUE(CatalogScope::of(&test.window).isPolling());
    test.clock->advance(AppLaunchShell::kMinimumSplashMs);
    StartupEnv::flushEvents();
    ASSERT_TRUE(waitUntil([&] { return MessageBar::current(&test.window) != nullptr; }));
    EXPECT_EQ(MessageBar::current(&test.window)->text(),
              StorageFailureTexts::startNotice(readOnly ? PrivateFiles::WriteFailure::readOnly
                                                        : PrivateFiles::WriteFailure::noSpace));
}

} // namespace

TEST_F(AppMainTest, AReadOnlyDataFolderIsToldOnce) { expectStartTellsNothingIsSaved(*this, true); }

TEST_F(AppMainTest, AFullDataFolderIsToldOnce) { expectStartTellsNothingIsSaved(*this, false); }

// Qt's own dialogs (file picker, standard buttons) read Russian once the App has started.
TEST_F(AppMainTest, QtsOwnDialogTextsAreRussianAfterStart) {
    start();
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));
    // The file dialog's type column and dates as well.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    EXPECT_EQ(QFileIconProvider().type(QFileInfo(folder.path())), QStringLiteral("Папка"));
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 16), QStringLiteral("d MMM")), QStringLiteral("16 дек."));
}

TEST_F(AppMainTest, StoredThemeModeIsApplied) {
    runTask(ThemeModeStore().save(ThemeMode::Light));
    start();
    EXPECT_EQ(AppThemeScope::maybeOf(&window)->themeMode().value(), ThemeMode::Light);
    EXPECT_EQ(AppThemeApplier::appliedBrightness(), ThemeBrightness::Light);
}

TEST_F(AppMainTest, AfterFirstFrameFailuresFollowTheirRules) {
    env.session->restored = QStringLiteral("u1");
    // Quick actions and push set-up log their failure and the sequence goes on.
    steps.startVpnShortcuts = []() -> QCoro::Task<> {
        throw std::runtime_error("no quick actions");
        co_return;
    };
    steps.initPushAfterFirebase = []() -> QCoro::Task<> {
        throw std::runtime_error("no push transport");
        co_return;
    };
    LogCapture logs;
    start();
    EXPECT_TRUE(logs.contains(QStringLiteral("VpnShortcutsService: no quick actions")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Push init: no push transport")));
    EXPECT_EQ(syncUid, QStringLiteral("u1"));
}

TEST_F(AppMainTest, AutoConnectFailureStopsTheLaterSteps) {
    env.session->restored = QStringLiteral("u1");
    steps.startVpnAutoConnect = []() -> QCoro::Task<> {
        throw std::runtime_error("connectivity unavailable");
        co_return;
    };
    LogCapture logs;
    start();
    EXPECT_EQ(log.last(), QStringLiteral("VpnAutoConnect.start"));
    EXPECT_FALSE(syncUid.has_value());
    EXPECT_TRUE(logs.contains(QStringLiteral("connectivity unavailable")));
    // The application itself is not affected.
    clock->advance(AppLaunchShell::kMinimumSplashMs);
    EXPECT_TRUE(launchShell()->showsApp());
}

// A backend that takes connections and never answers (the identity service and remote
// configuration alike): the splash ends at its minimum plus the start's network wait, the shell
// opens, and the stored account is kept for the session's retries (no guest in its place).
TEST_F(AppMainTest, AServerThatNeverAnswersHoldsTheSplashOnlyForItsBound) {
    FakeBackend silent;
    ASSERT_TRUE(silent.listen());
    silent.setAnswer("*", "*", FakeResponse::silence());
    qputenv("THEPELORA_DEV_BACKEND", silent.baseUrl().toUtf8());
    SessionBootstrapBackend::setInstance(std::make_shared<IdentitySessionBootstrapBackend>());
    const QByteArray stored =
        R"({"refreshToken":"rt-anna","uid":"uid-anna","email":"anna@example.com","displayName":"",)"
        R"("emailVerified":true,"anonymous":false})";
    {
        QFile file(IdentityAuth::sessionFilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(stored);
    }
    env.remoteConfig->beforeFetch = []() -> QCoro::Task<> { co_await AppClock::delay(120'000); };
    env.setOnboardingSeen(true);

    auto running = appMain(&window, steps);
    ASSERT_TRUE(silent.waitForRequests("POST", "/v1/token"));
    clock->advance(kStartupNetworkWaitMs - 1);
    EXPECT_FALSE(running.isReady());
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return running.isReady(); }));
    window.show();
    StartupEnv::flushEvents();
    ASSERT_NE(launchShell(), nullptr);
    EXPECT_TRUE(launchShell()->firebaseReady());
    EXPECT_TRUE(CatalogScope::of(&window).isPolling());
    EXPECT_FALSE(launchShell()->showsApp());

    // The update gate hangs as well; the splash ends with its minimum all the same.
    clock->advance(AppLaunchShell::kMinimumSplashMs);
    ASSERT_TRUE(waitUntil([&] { return launchShell()->showsApp(); }));
    EXPECT_NE(findIn<MainShell>(&window), nullptr);
    EXPECT_FALSE(FirebaseBootstrap::authenticated());
    QFile file(IdentityAuth::sessionFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), stored);
    EXPECT_EQ(silent.requestCount("POST", "/api/v1/auth/firebase-custom-token"), 0);

    // The steps left behind end once the server goes away.
    silent.close();
    EXPECT_TRUE(waitUntil([&] {
        clock->advance(30'000);
        return detachedTasksRunning(QStringLiteral("start-up network steps")) == 0;
    }));
    qunsetenv("THEPELORA_DEV_BACKEND");
}

// A session settled only after the start went on (the network steps left behind, or a stored
// account the token service failed at first) still gets the cloud sync and push set-up, in their
// order, once the steps before them have run.
TEST_F(AppMainTest, ASessionSettledAfterTheStartStillStartsTheCloudSync) {
    env.setOnboardingSeen(true);
    for (const bool leftBehind : {true, false}) {
        SCOPED_TRACE(leftBehind ? "network steps left behind" : "stored account retried");
        env.session->restored = QStringLiteral("u1");
        qint64 settlesAfterMs = FirebaseBootstrap::kRestoreRetryFirstMs;
        if (leftBehind) {
            env.session->restoreDelayMs = kStartupNetworkWaitMs + 6000;
            settlesAfterMs = 6000;
        } else {
            env.session->waitingRestores = 1;
        }
        QMainWindow window;
        window.resize(420, 800);
        log.clear();
        syncUid.reset();
        auto running = appMain(&window, steps);
        if (leftBehind)
            clock->advance(kStartupNetworkWaitMs);
        ASSERT_TRUE(waitUntil([&] { return running.isReady(); }));
        window.show();
        StartupEnv::flushEvents();
        ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("VpnShortcutsService.start")); }));
        EXPECT_FALSE(log.contains(QStringLiteral("UserCloudSyncService.configure")));
        EXPECT_FALSE(syncUid.has_value());

        clock->advance(settlesAfterMs);
        ASSERT_TRUE(waitUntil([&] { return syncUid.has_value(); }));
        EXPECT_EQ(*syncUid, QStringLiteral("u1"));
        const int configured = int(log.indexOf(QStringLiteral("UserCloudSyncService.configure")));
        ASSERT_GE(configured, 0);
        EXPECT_EQ(log.mid(configured), (QStringList{"UserCloudSyncService.configure",
                                                    "PushNotificationService.initAfterFirebase",
                                                    "UserCloudSyncService.start"}));
        EXPECT_NE(syncThemeMode, nullptr);
        env.session->restoreDelayMs = 0;
        clock->advance(AppLaunchShell::kMinimumSplashMs);
        FirebaseBootstrap::resetForTesting();
    }
}

// The wait for the splash's first frame ends with the splash, whichever way it goes, and a late
// or repeated frame signal after it ended touches nothing of the finished wait.
TEST(SplashWaitTest, EndsSafelyWhenTheSplashGoesOrSignalsLate) {
    const std::vector<std::pair<const char *, std::function<void(QMainWindow &, BrandSplashScreen *)>>> cases = {
        {"splash freed", [](QMainWindow &window, BrandSplashScreen *) { window.setCentralWidget(new QWidget); }},
        {"signalled twice", [](QMainWindow &, BrandSplashScreen *splash) {
             emit splash->firstPainted();
             emit splash->firstPainted();
         }},
    };
    for (const auto &[name, act] : cases) {
        SCOPED_TRACE(name);
        QMainWindow window;
        placeSplash(&window);
        auto *splash = qobject_cast<BrandSplashScreen *>(window.centralWidget());
        ASSERT_NE(splash, nullptr);
        splash->setUpdatesEnabled(false); // no frame of its own: the case decides what happens
        window.show();
        {
            auto waiting = splashOnScreen(&window);
            act(window, splash);
            EXPECT_TRUE(waitUntil([&] { return waiting.isReady(); }));
        }
        // Whatever the splash still delivers now reaches a finished wait.
        if (auto *left = qobject_cast<BrandSplashScreen *>(window.centralWidget()))
            emit left->firstPainted();
        StartupEnv::flushEvents();
    }
}
