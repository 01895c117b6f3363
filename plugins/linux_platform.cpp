#include "linux_platform.h"

#include "camera/qt_camera_scanner.h"
#include "connectivity/network_information_connectivity.h"
#include "firestore/rest_firestore.h"
#include "haptics/device_vibration.h"
#include "haptics/haptic_feedback.h"
#include "haptics/system_sound.h"
#include "local_notifications/freedesktop_notifications.h"
#include "messaging/desktop_messaging.h"
#include "preferences/preferences_store.h"
#include "remote_config/rest_remote_config.h"
#include "secure_storage/keychain_secure_storage.h"
#include "sign_in/apple_sign_in.h"
#include "sign_in/browser_google_sign_in.h"
#include "storage_rest/rest_cloud_storage.h"
#include "system_appearance/system_appearance.h"
#include "url_launcher/url_launcher.h"

#include <memory>

void registerLinuxPlatform() {
    HapticFeedback::setInstance(std::make_shared<DesktopHapticFeedback>());
    SystemSound::setInstance(std::make_shared<DesktopSystemSound>());
    DeviceVibration::setInstance(std::make_shared<DesktopDeviceVibration>());
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>());
    RemoteConfig::setInstance(std::make_shared<RestRemoteConfig>());
    SecureStorage::setInstance(std::make_shared<KeychainSecureStorage>());
    AppleSignIn::setInstance(std::make_shared<UnsupportedAppleSignIn>());
    GoogleSignIn::setInstance(std::make_shared<BrowserGoogleSignIn>());
    SystemAppearance::setInstance(std::make_shared<PortalSystemAppearance>());
    UrlLauncher::setInstance(std::make_shared<DesktopUrlLauncher>());
    Connectivity::setInstance(std::make_shared<NetworkInformationConnectivity>());
    CameraScanner::setInstance(std::make_shared<QtCameraScanner>());
    CloudStorage::setInstance(std::make_shared<RestCloudStorage>());
    Firestore::setInstance(std::make_shared<RestFirestore>());
    Messaging::setInstance(std::make_shared<DesktopMessaging>());
    LocalNotifications::setInstance(std::make_shared<FreedesktopNotifications>());
}
