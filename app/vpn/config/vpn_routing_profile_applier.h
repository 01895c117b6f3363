#pragma once

#include "utils/json_reader.h"
#include "vpn/config/vpn_preferences_store.h"

#include <QtCore/QString>

#include <optional>
#include <vector>

// The user's routing profile and TLS hello fragmentation, written into a node's configuration.
class VpnRoutingProfileApplier {
public:
    VpnRoutingProfileApplier() = delete;

    // Rewrites "routing" for the profile (subscription leaves everything alone) and makes sure
    // the "direct" and "block" outbounds its rules name exist. A value that is no object is
    // left alone.
    static void apply(Json &config, VpnRoutingProfileId profile);
    // apply(), which leaves the configuration as it was should it fail halfway.
    static void applyTo(Json &config, VpnRoutingProfileId profile);

    // Fragments the TLS hello of the first outbound that leaves the device (not freedom,
    // blackhole or dns) the way Xray does it: that outbound dials its server through a freedom
    // outbound tagged kFragmentTag whose settings carry the fragment (streamSettings.sockopt.
    // dialerProxy); the fragment outbound is appended, or replaces one of that tag. An outbound
    // that already dials through another keeps its chain. Disabled, or "outbounds" no list: the
    // configuration unchanged.
    static void applyTlsFragmentation(Json &config, bool enabled);
    // What the settings page says under "Обход DPI" when the core in use (its "-version" line)
    // cannot fragment; none when it can, or when there is no core to judge.
    static std::optional<QString> fragmentationCoreNote(const std::optional<QString> &coreVersion);

    // The rules a profile adds that name geosite categories, which only the tunnel can expand.
    static std::vector<Json> geositeRulesOf(VpnRoutingProfileId profile);

    static Json russianDomainsRule();
    static Json russianAddressesRule();
    static Json advertisingRule();
    static Json fragment();
    static constexpr const char *kFragmentTag = "tls-fragment";
    // {"tag": kFragmentTag, "protocol": "freedom", "settings": {"fragment": fragment()}}
    static Json fragmentOutbound();
};
