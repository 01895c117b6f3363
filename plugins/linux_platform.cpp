/*
 * Puts the Linux implementations in place through their setInstance() calls and settles whether
 * this process carries on as the one instance. claimInstanceOrForward() reduces the command line
 * to at most one link, lets SingleInstance decide the role, and then either registers the quick
 * actions and the link receiver or returns an exit code. As the first instance, the SingleInstance
 * moves into the link receiver, so the lock and the listening socket last as long as that receiver
 * does.
 */
#include "linux_platform.h"

#include "camera/qt_camera_scanner.h"
#include "connectivity/network_information_connectivity.h"
#include "firestore/rest_firestore.h"
#include "haptics/device_vibration.h"
#include "haptics/haptic_feedback.h"
#include "haptics/system_sound.h"
#include "link_receiver/linux_link_receiver.h"
#include "link_receiver/single_instance.h"
#include "local_notifications/freedesktop_notifications.h"
#include "messaging/desktop_messaging.h"
#include "preferences/preferences_store.h"
#include "quick_actions/desktop_quick_actions.h"
#include "quick_actions/quick_actions.h"
#include "remote_config/rest_remote_config.h"
#include "secure_storage/keychain_secure_storage.h"
#include "sign_in/apple_sign_in.h"
#include "sign_in/browser_google_sign_in.h"
#include "storage_rest/rest_cloud_storage.h"
#include "system_appearance/system_appearance.h"
#include "url_launcher/url_launcher.h"

#include <QtCore/QLockFile>

#include <cstdio>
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

std::optional<int> claimInstanceOrForward(const QStringList &arguments, const QString &serverName,
                                          std::chrono::milliseconds handOverTimeout, std::unique_ptr<QLockFile> heldLock) {
    // A .desktop action starts the program with its quick action and no link; it travels as a
    // link of its own scheme.
    auto link = linkFromArguments(arguments);
    // A link on the command line wins: a quick action is looked for only when there is none, so
    // one start hands over one link at most.
    if (!link) {
        if (const auto action = QuickActionLinks::typeFromArguments(arguments))
            link = QuickActionLinks::linkOf(*action);
    }
    // Checked before SingleInstance is built, since it would resolve an empty name against the
    // temporary folder instead of rejecting it.
    if (serverName.isEmpty()) {
        std::fputs("thepelora: не удалось запустить: нет личной папки для сокета запущенной программы "
                   "(подробности в журнале)\n", stderr);
        std::fflush(stderr);
        return 1;
    }
    auto instance = std::make_unique<SingleInstance>(serverName);
    // Must come before start(), whose tryLock() returns at once when the lock is already held.
    // Otherwise start() would compete with the lock this very process holds.
    instance->adoptLock(std::move(heldLock));
    const SingleInstance::StartResult result = instance->start(link, handOverTimeout);
    switch (result.role) {
    case SingleInstance::Role::First: {
        // One object serves both registrations, so a quick-action link that reaches the receiver
        // goes to the same QuickActions the rest of the program sees. Listening may have begun in
        // start(), but connections are accepted from the event loop, so a later start's link waits
        // in the socket's queue meanwhile.
        auto quickActions = std::make_shared<DesktopQuickActions>();
        QuickActions::setInstance(quickActions);
        LinkReceiver::setInstance(std::make_shared<LinuxLinkReceiver>(link, std::move(instance), quickActions));
        return std::nullopt;
    }
    case SingleInstance::Role::HandedOver:
        return 0;
    case SingleInstance::Role::Failed:
        break;
    }
    // Straight to stderr: this is the answer to the user who started the program.
    const QByteArray text = "thepelora: " + result.error.toUtf8() + '\n';
    std::fputs(text.constData(), stderr);
    std::fflush(stderr);
    return 1;
}
