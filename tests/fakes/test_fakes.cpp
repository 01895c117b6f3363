/*
 * Replaces the process-wide service instances with newly made doubles, so a repeated call leaves
 * the calls and values held by the previous ones behind. Most go in through setInstance, while the
 * VPN engine, camera scanner and haptics have install functions of their own. A test reaches a
 * double later through its slot, as RecordingUrlLauncher::installed() does with a cast.
 */
#include "fakes/test_fakes.h"

#include "fakes/fake_camera_scanner.h"
#include "fakes/fake_cloud_storage.h"
#include "fakes/fake_connectivity.h"
#include "fakes/fake_firestore.h"
#include "fakes/fake_link_receiver.h"
#include "fakes/fake_messaging.h"
#include "fakes/fake_quick_actions.h"
#include "fakes/fake_remote_config.h"
#include "fakes/fake_secure_storage.h"
#include "fakes/fake_sign_in.h"
#include "fakes/fake_system_appearance.h"
#include "fakes/fake_vpn_engine.h"
#include "fakes/memory_preferences_store.h"
#include "fakes/recording_haptics.h"
#include "fakes/recording_local_notifications.h"
#include "fakes/recording_url_launcher.h"
#include "utils/app_clock.h"
#include "vpn/config/vpn_connectivity_check.h"

#include <memory>

void registerTestFakes() {
    PreferencesStore::setInstance(std::make_shared<MemoryPreferencesStore>());
    SecureStorage::setInstance(std::make_shared<FakeSecureStorage>());
    RemoteConfig::setInstance(std::make_shared<FakeRemoteConfig>());
    AppleSignIn::setInstance(std::make_shared<FakeAppleSignIn>());
    GoogleSignIn::setInstance(std::make_shared<FakeGoogleSignIn>());
    LinkReceiver::setInstance(std::make_shared<FakeLinkReceiver>());
    SystemAppearance::setInstance(std::make_shared<FakeSystemAppearance>());
    // A new launcher starts with an empty answer queue and defaultAnswer true, so links count as
    // opened unless a test says otherwise.
    UrlLauncher::setInstance(std::make_shared<RecordingUrlLauncher>());
    FakeVpnEngine::install();
    // The App's own delay probe never leaves the machine: a closed port on loopback refuses it.
    VpnConnectivityCheck::setProbeUrlsForTesting({QStringLiteral("http://127.0.0.1:1/generate_204"),
                                                  QStringLiteral("http://127.0.0.1:1/generate_204?2"),
                                                  QStringLiteral("http://127.0.0.1:1/generate_204?3")});
    Connectivity::setInstance(std::make_shared<FakeConnectivity>());
    QuickActions::setInstance(std::make_shared<FakeQuickActions>());
    FakeCameraScanner::install();
    CloudStorage::setInstance(std::make_shared<FakeCloudStorage>());
    Firestore::setInstance(std::make_shared<FakeFirestore>());
    Messaging::setInstance(std::make_shared<FakeMessaging>());
    LocalNotifications::setInstance(std::make_shared<RecordingLocalNotifications>());
    // The lambda asks AppClock at each event, not once at registration, so a virtual clock
    // installed later by a test also gives the times of recorded events.
    RecordingHaptics::install([] { return AppClock::nowMs(); });
}
