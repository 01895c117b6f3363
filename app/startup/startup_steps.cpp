/*
 * Builds the table of start-up steps for the running application, tying the steps to the services
 * that do their work. Building the table starts nothing: the lambdas look up their singletons when
 * a step is called, so a service comes into being no earlier than its step. The order of the calls
 * is the caller's business, not this table's.
 */
#include "startup/startup_steps.h"

#include "launch/startup_timeline.h"
#include "config/app_config.h"
#include "config/build_settings.h"
#include "data/app_local_db.h"
#include "deeplink/app_deep_link_coordinator.h"
#include "haptics/app_haptics.h"
#include "identity/firebase_bootstrap.h"
#include "support/push_notification_service.h"
#include "sync/user_cloud_sync_service.h"
#include "theme/theme_mode_store.h"
#include "vpn/connection/vpn_auto_connect.h"
#include "vpn/vpn_shortcuts_service.h"

namespace {

// An already finished task, for steps that have nothing to wait for.
QCoro::Task<> noStartupWork() { co_return; }

} // namespace

StartupSteps StartupSteps::defaults() {
    StartupSteps s;
    s.record = [](const QString &step) { startupStep(step); };
    s.registerBackgroundPushHandler = [] { registerPushServices(); };
    s.initLocalDb = []() -> QCoro::Task<> { co_await AppLocalDb::instance().init(); };
    s.initHaptics = [] { return AppHaptics::init(); };
    s.createThemeModeStore = [] { return std::make_shared<ThemeModeStore>(); };
    s.initializeFirebase = [](FirebaseOptions options) { return FirebaseCore::initializeApp(std::move(options)); };
    s.configureFirebaseAuthSettings = noStartupWork;
    s.ensureAuth = [] { return FirebaseBootstrap::ensureAuth(); };
    s.applyHttpApiBase = [] { return applyHttpApiBaseFromRemoteConfig(); };
    s.configureCloudSync = [](ThemeReload reload, Observable<ThemeMode> *themeMode) {
        // Configuring happens during the call itself; the task returned is there only to fit the
        // step's signature. Both the reload function and the observable are handed on to the
        // service.
        UserCloudSyncService::instance().configure(std::move(reload), themeMode);
        return noStartupWork();
    };
    s.startDeepLinks = [] { return AppDeepLinkCoordinator::instance().start(); };
    s.startVpnAutoConnect = [] { return VpnAutoConnect::instance().start(); };
    s.startVpnShortcuts = [] { return VpnShortcutsService::instance().start(); };
    s.initPushAfterFirebase = [] { return PushNotificationService::instance().initAfterFirebase(); };
    s.startCloudSync = [](QString uid) { return UserCloudSyncService::instance().start(uid); };
    return s;
}
