#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <array>
#include <optional>

// The routing profiles the user picks in the VPN settings, in the order the settings list them.
enum class VpnRoutingProfileId { subscription, fullProxy, ruDirect, blockAds };

namespace VpnRoutingProfiles {

inline constexpr std::array<VpnRoutingProfileId, 4> all = {VpnRoutingProfileId::subscription,
                                                            VpnRoutingProfileId::fullProxy,
                                                            VpnRoutingProfileId::ruDirect,
                                                            VpnRoutingProfileId::blockAds};

// "subscription", "full_proxy", "ru_direct", "block_ads": what the preferences keep.
QString storageId(VpnRoutingProfileId id);
// The profile whose storage id equals text exactly (case and blanks count); subscription for
// none, an empty text or no match.
VpnRoutingProfileId fromStorage(const std::optional<QString> &text);
// The settings picker's entry and the hint under it.
QString title(VpnRoutingProfileId id);
QString hint(VpnRoutingProfileId id);
// "VpnRoutingProfileId." followed by the value's name, e.g. "VpnRoutingProfileId.ruDirect".
QString textForm(VpnRoutingProfileId id);

} // namespace VpnRoutingProfiles

// The VPN client's choices and two remembered identifiers in the preferences store. Nothing is
// cached: every call reads or writes the store, so a change is seen by the next read anywhere.
// A key that is missing, or holds a value of another kind, reads as its default. Writes throw
// PreferencesException when the store cannot be written, and end once the change is on disk.
class VpnPreferencesStore {
public:
    VpnPreferencesStore() = delete;

    static constexpr const char *kLastSubscriptionUrlKey = "vpn_last_subscription_url";
    static constexpr const char *kLanBypassKey = "vpn_lan_bypass";
    static constexpr const char *kRoutingProfileKey = "vpn_routing_profile";
    static constexpr const char *kTlsFragmentationKey = "vpn_tls_fragmentation";
    static constexpr const char *kAutoConnectKey = "vpn_auto_connect";
    static constexpr const char *kKillSwitchKey = "vpn_kill_switch";
    static constexpr const char *kBlockedAppsKey = "vpn_blocked_apps";
    static constexpr const char *kLastProfileIdKey = "vpn_last_profile_id";

    static QCoro::Task<std::optional<QString>> lastSubscriptionUrl();
    // Stores the trimmed text; none or a blank text removes the key.
    static QCoro::Task<> setLastSubscriptionUrl(std::optional<QString> url);

    static QCoro::Task<bool> lanBypassEnabled();
    static QCoro::Task<bool> tlsFragmentationEnabled();
    static QCoro::Task<bool> autoConnectEnabled();
    static QCoro::Task<bool> killSwitchEnabled();
    static QCoro::Task<> setLanBypass(bool on);
    static QCoro::Task<> setTlsFragmentation(bool on);
    static QCoro::Task<> setAutoConnect(bool on);
    static QCoro::Task<> setKillSwitch(bool on);

    static QCoro::Task<VpnRoutingProfileId> routingProfile();
    static QCoro::Task<> setRoutingProfile(VpnRoutingProfileId profile);

    // The JSON list of application ids, each element in its text form, empty ones dropped;
    // empty for a missing value, text that is no JSON, or JSON that is no list.
    static QCoro::Task<QStringList> blockedApps();

    static QCoro::Task<std::optional<QString>> lastProfileId();
    // Stored as given: no trimming, and an empty text is kept.
    static QCoro::Task<> setLastProfileId(QString id);
};

// The rule of blockedApps for a stored text (none when the key is missing).
QStringList parseVpnBlockedApps(const std::optional<QString> &stored);
