#include "startup/startup_steps.h"

#include "config/app_config.h"
#include "config/build_settings.h"
#include "data/app_local_db.h"
#include "deeplink/app_deep_link_coordinator.h"
#include "haptics/app_haptics.h"
#include "accounts/auth_state_notifier.h"
#include "startup/firebase_bootstrap.h"
#include "sync/user_cloud_sync_service.h"
#include "theme/theme_mode_store.h"

namespace {

QCoro::Task<> noStartupWork() { co_return; }

// The cloud sync follows the uid of every new sign-in snapshot.
void syncFollowsSignInState() {
    UserCloudSyncService::setAuthStateSubscriber([](QObject *context, UserCloudSyncService::AuthUidListener listener) {
        AuthStateNotifier *notifier = &AuthStateNotifier::instance();
        QObject::connect(notifier, &ObservableBase::changed, context,
                         [notifier, listener] { listener(notifier->snapshot().uid); });
    });
}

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
    if (const QString dev = devBackendOverride(); !dev.isEmpty())
        options.pointAllHostsAt(dev);
    return options;
}

StartupSteps StartupSteps::defaults() {
    StartupSteps s;
    s.registerBackgroundPushHandler = [] {};
    s.initLocalDb = []() -> QCoro::Task<> { co_await AppLocalDb::instance().init(); };
    s.initHaptics = [] { return AppHaptics::init(); };
    s.createThemeModeStore = [] {
        // A saved theme mode moves the sync clock and arms a push, with or without a session now.
        UserCloudSyncService::installHooks();
        return std::make_shared<ThemeModeStore>();
    };
    s.initializeFirebase = [](FirebaseOptions options) { return FirebaseCore::initializeApp(std::move(options)); };
    s.configureFirebaseAuthSettings = noStartupWork;
    s.ensureAuth = [] { return FirebaseBootstrap::ensureAuth(); };
    s.applyHttpApiBase = [] { return applyHttpApiBaseFromRemoteConfig(); };
    s.configureCloudSync = [](ThemeReload reload, Observable<ThemeMode> *themeMode) {
        UserCloudSyncService::instance().configure(std::move(reload), themeMode);
        return noStartupWork();
    };
    s.startDeepLinks = [] { return AppDeepLinkCoordinator::instance().start(); };
    s.startVpnAutoConnect = noStartupWork;
    s.startVpnShortcuts = noStartupWork;
    s.initPushAfterFirebase = noStartupWork;
    s.startCloudSync = [](QString uid) {
        syncFollowsSignInState();
        return UserCloudSyncService::instance().start(uid);
    };
    return s;
}
