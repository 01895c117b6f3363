/*
 * Builds the table of start-up steps with their default actions, and the Firebase options taken
 * from the build settings. Filling the table runs none of the steps: the work begins when a caller
 * invokes one, so the order is the caller's. Steps with no default work get a no-op, which can be
 * called and awaited like the others.
 */
#include "services/startup_steps.h"

#include "config/app_config.h"
#include "config/build_settings.h"
#include "data/app_local_db.h"
#include "features/deeplink/app_deep_link_coordinator.h"
#include "services/app_haptics.h"
#include "services/firebase_bootstrap.h"
#include "theme/theme_mode_store.h"

namespace {

QCoro::Task<> nothing() { co_return; }

} // namespace

FirebaseOptions StartupSteps::firebaseOptions() {
    FirebaseOptions options;
    options.apiKey = QString::fromUtf8(BuildSettings::firebaseApiKey);
    options.appId = QString::fromUtf8(BuildSettings::firebaseAppId);
    options.messagingSenderId = QString::fromUtf8(BuildSettings::firebaseSenderId);
    options.projectId = QString::fromUtf8(BuildSettings::firebaseProjectId);
    options.databaseUrl = QString::fromUtf8(BuildSettings::firebaseDatabaseUrl);
    options.storageBucket = QString::fromUtf8(BuildSettings::firebaseStorageBucket);
    options.bundleId = QStringLiteral("com.vanter.thepelora");
    // Applied after the fields above are filled; when the override is empty the build's own values
    // stay.
    if (const QString dev = devBackendOverride(); !dev.isEmpty())
        options.pointAllHostsAt(dev);
    return options;
}

StartupSteps StartupSteps::defaults() {
    StartupSteps s;
    s.registerBackgroundPushHandler = [] {};
    s.initLocalDb = []() -> QCoro::Task<> { co_await AppLocalDb::instance().init(); };
    s.initHaptics = [] { return AppHaptics::init(); };
    // Each call makes a new store, shared by whoever holds the pointer.
    s.createThemeModeStore = [] { return std::make_shared<ThemeModeStore>(); };
    s.initializeFirebase = [](FirebaseOptions options) { return FirebaseCore::initializeApp(std::move(options)); };
    s.configureFirebaseAuthSettings = nothing;
    s.ensureAuth = [] { return FirebaseBootstrap::ensureAuth(); };
    s.applyHttpApiBase = [] { return applyHttpApiBaseFromRemoteConfig(); };
    // Drops both arguments and finishes at once.
    s.configureCloudSync = [](ThemeReload, Observable<ThemeMode> *) { return nothing(); };
    s.startDeepLinks = [] { return AppDeepLinkCoordinator::instance().start(); };
    s.startVpnAutoConnect = nothing;
    s.startVpnShortcuts = nothing;
    s.initPushAfterFirebase = nothing;
    s.startCloudSync = [](QString) { return nothing(); };
    return s;
}
