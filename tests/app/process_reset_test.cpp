/*
 * Checks that process-wide state changed by one test is gone before the next. expectFirstState()
 * reads the singletons, hooks and static settings and expects their start-up values;
 * changeEverything() then alters them and leaves them altered. Both tests run this same pair, so
 * the later one passes only if the earlier one's changes were undone in between. A piece of state
 * added to one helper needs its counterpart in the other, or its reset goes unproved.
 */
#include "fakes/virtual_clock.h"
#include "test_support.h"

#include "accounts/auth_state_notifier.h"
#include "config/app_config.h"
#include "data/local_settings_sync.h"
#include "deeplink/app_deep_link_coordinator.h"
#include "firebase_core/firebase_core.h"
#include "haptics/app_haptics.h"
#include "identity/identity_auth.h"
#include "navigation/app_shell_service.h"
#include "shell/screens/shell_screens.h"
#include "support/shell_service_hooks.h"
#include "identity/firebase_bootstrap.h"
#include "sync/user_cloud_sync_service.h"
#include "theme/app_theme.h"
#include "utils/app_clock.h"
#include "utils/modal_answers.h"
#include "utils/scope_registry.h"
#include "widgets/kit/style/app_theme_applier.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

namespace {

const char *const kProbeScope = "ProcessResetProbe";
bool probeHookCalled = false;
int shieldPaletteRequests = 0;

// Does nothing when called; its type is what the first-state check looks for with dynamic_cast.
class SilentSettingsSync : public LocalSettingsSync {
public:
    QCoro::Task<> bumpSettingsSyncAppliedClock() override { co_return; }
    void scheduleUserCloudPush() override {}
};

// Each test first finds the process as it starts, then changes every piece of it. Whichever of
// the two runs second (in file order or shuffled) sees what the reset registry put back.
class ProcessResetTest : public ::testing::Test {
protected:
    static void expectFirstState() {
        // Only the type is asked about: a backend of another class passes, a VirtualClock left
        // installed fails.
        EXPECT_EQ(dynamic_cast<VirtualClock *>(&AppClock::backend()), nullptr);
        EXPECT_FALSE(FirebaseCore::hasApp());
        EXPECT_FALSE(AppConfig::runtimeApiBaseUrl().has_value());
        EXPECT_FALSE(IdentityAuth::currentSession().has_value());
        EXPECT_FALSE(FirebaseBootstrap::ready());
        EXPECT_FALSE(FirebaseBootstrap::activeUid().has_value());
        EXPECT_EQ(AuthStateNotifier::instance().snapshot(), AuthSnapshot::initial());
        EXPECT_FALSE(AuthStateNotifier::instance().bound());
        EXPECT_FALSE(UserCloudSyncService::instance().uid().has_value());
        EXPECT_EQ(dynamic_cast<SilentSettingsSync *>(&LocalSettingsSync::instance()), nullptr);
        EXPECT_TRUE(AppHaptics::enabled());
        EXPECT_EQ(AppShellService::instance().tab().value(), AppShellService::CatalogTab);
        EXPECT_FALSE(AppShellService::instance().pendingSupportIntent().has_value());
        EXPECT_FALSE(AppDeepLinkCoordinator::instance().started());
        EXPECT_TRUE(ModalAnswers::requests().isEmpty());
        EXPECT_FALSE(ModalAnswers::hasPendingAnswer(QStringLiteral("probe")));
        EXPECT_EQ(ScopeRegistry::find(nullptr, kProbeScope), nullptr);
        // The factory hands over a new widget, and the unique_ptr deletes it when the check ends.
        const std::unique_ptr<QWidget> fab(ShellScreens::instance().subscriptionsFab());
        EXPECT_EQ(qobject_cast<QLabel *>(fab.get()), nullptr); // the real button again, not the probe's
        // This flag, like the counter below, is a plain variable of the test. It is cleared just
        // before the call that could set it, so an old value is not taken for a probe still
        // installed.
        probeHookCalled = false;
        runTask(ShellServiceHooks::instance().refreshSupportUnread());
        EXPECT_FALSE(probeHookCalled);
        EXPECT_FALSE(AppThemeApplier::appliedBrightness().has_value());
        EXPECT_TRUE(qApp->styleSheet().isEmpty());
        shieldPaletteRequests = 0;
        AppTheme::dark();
        EXPECT_EQ(shieldPaletteRequests, 0);
    }

    void changeEverything() {
        AppClock::setBackend(std::make_shared<VirtualClock>());
        FirebaseOptions options;
        options.apiKey = QStringLiteral("key");
        options.projectId = QStringLiteral("project");
        options.pointAllHostsAt(QStringLiteral("http://127.0.0.1:1"));
        runTask(FirebaseCore::initializeApp(options));
        // The variable is there for the one call that sets the URL and is removed straight after,
        // so it does not reach later tests. The assertion below shows that the URL was taken.
        qputenv("THEPELORA_DEV_BACKEND", "http://127.0.0.1:1");
        AppConfig::setRuntimeApiBaseUrl(QStringLiteral("http://127.0.0.1:1"));
        qunsetenv("THEPELORA_DEV_BACKEND");
        ASSERT_TRUE(AppConfig::runtimeApiBaseUrl().has_value());
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setIdentityUid(QStringLiteral("uid-a"));
        AuthStateNotifier::instance().bind();
        AuthStateNotifier::instance().publish(AuthSnapshot::guest());
        // Without a session the sync runs without sending anything.
        runTask(UserCloudSyncService::instance().start(QStringLiteral("uid-a")));
        ASSERT_TRUE(UserCloudSyncService::instance().isRunning());
        LocalSettingsSync::setInstance(std::make_shared<SilentSettingsSync>());
        runTask(AppHaptics::setEnabled(false));
        AppShellService::instance().openSupport({.source = QStringLiteral("probe")});
        runTask(AppDeepLinkCoordinator::instance().start());
        ModalAnswers::setNextAnswer(QStringLiteral("probe"), true);
        ModalAnswers::intercept(QStringLiteral("other"));
        // Static, because the registry still holds this address when the test body has ended; a
        // local object would leave it dangling until the reset.
        static QObject probe;
        ScopeRegistry::publish(kProbeScope, &probe);
        // The real factory does not return a QLabel, so the first-state check can tell the two
        // apart by type.
        ShellScreens::instance().subscriptionsFab = [] { return new QLabel; };
        ShellServiceHooks::instance().refreshSupportUnread = []() -> QCoro::Task<> {
            probeHookCalled = true;
            co_return;
        };
        AppThemeApplier::apply(AppTheme::dark());
        // Set after apply(), so the theme built above is not counted. The provider gives no
        // palette and only counts requests: if it were still installed in the next test, the
        // dark() call in expectFirstState() would raise the counter above 0.
        AppTheme::setVpnShieldPaletteProvider([](ThemeBrightness) {
            ++shieldPaletteRequests;
            return std::shared_ptr<const VpnShieldPalette>();
        });
    }

    TempXdg xdg; // the sync opens the local database
};

} // namespace

TEST_F(ProcessResetTest, FirstFindsAFreshProcessAndChangesIt) {
    expectFirstState();
    changeEverything();
}

TEST_F(ProcessResetTest, SecondFindsAFreshProcessAgain) {
    expectFirstState();
    changeEverything();
}
