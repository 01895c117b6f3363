#pragma once

#include "utils/json_reader.h"
#include "vpn/vpn_preferences_store.h"

#include <QtCore/QString>

#include <vector>

// The user's routing profile and TLS hello fragmentation, written into a node's configuration.
class VpnRoutingProfileApplier {
public:
    VpnRoutingProfileApplier() = delete;

    // Rewrites "routing" for the profile (subscription leaves everything alone) and makes sure
    // the "direct" and "block" outbounds its rules name exist. A value that is no object is
    // left alone.
    static void apply(Json &config, VpnRoutingProfileId profile);
    // apply() on a configuration text; the text unchanged when it is no JSON object.
    static QString applyToText(const QString &config, VpnRoutingProfileId profile);

    // Fragments the TLS hello of the first outbound that leaves the device (not freedom,
    // blackhole or dns). Disabled, or "outbounds" no list: the text unchanged.
    static QString applyTlsFragmentation(const QString &config, bool enabled);

    // The rules a profile adds that name geosite categories, which only the tunnel can expand.
    static std::vector<Json> geositeRulesOf(VpnRoutingProfileId profile);

    static Json russianDomainsRule();
    static Json russianAddressesRule();
    static Json advertisingRule();
    static Json fragment();
};
