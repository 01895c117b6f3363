#include "linux_platform.h"

#include "haptics/device_vibration.h"
#include "haptics/haptic_feedback.h"
#include "haptics/system_sound.h"
#include "preferences/preferences_store.h"
#include "remote_config/rest_remote_config.h"
#include "secure_storage/keychain_secure_storage.h"
#include "sign_in/apple_sign_in.h"
#include "sign_in/google_sign_in.h"
#include "system_appearance/system_appearance.h"
#include "url_launcher/url_launcher.h"

#include <memory>

namespace {

// Until the browser flow is built, Google Sign-In behaves as if the user closed it.
class NoGoogleSignIn : public GoogleSignIn {
public:
    QCoro::Task<std::optional<GoogleSignInAccount>> signIn(const QStringList &, const QString &) override {
        co_return std::nullopt;
    }
    QCoro::Task<GoogleSignInAuthentication> authentication(const GoogleSignInAccount &) override {
        co_return GoogleSignInAuthentication{};
    }
    QCoro::Task<> signOut() override { co_return; }
};

} // namespace

void registerLinuxPlatform() {
    HapticFeedback::setInstance(std::make_shared<DesktopHapticFeedback>());
    SystemSound::setInstance(std::make_shared<DesktopSystemSound>());
    DeviceVibration::setInstance(std::make_shared<DesktopDeviceVibration>());
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>());
    RemoteConfig::setInstance(std::make_shared<RestRemoteConfig>());
    SecureStorage::setInstance(std::make_shared<KeychainSecureStorage>());
    AppleSignIn::setInstance(std::make_shared<UnsupportedAppleSignIn>());
    GoogleSignIn::setInstance(std::make_shared<NoGoogleSignIn>());
    SystemAppearance::setInstance(std::make_shared<PortalSystemAppearance>());
    UrlLauncher::setInstance(std::make_shared<DesktopUrlLauncher>());
}
