/*
 * Readies a configuration for a connect in a fixed order: normalization, routing profile, TLS
 * fragmentation, then the autorouting merge. The two-step form first reads both settings from the
 * preferences store.
 */
#include "vpn/config/vpn_xray_config_normalizer.h"

#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/subscriptions/vpn_autorouting.h"

QCoro::Task<Json> VpnXrayConfigNormalizer::prepareForConnect(Json config) {
    const VpnRoutingProfileId profile = co_await VpnPreferencesStore::routingProfile();
    const bool tlsFragmentation = co_await VpnPreferencesStore::tlsFragmentationEnabled();
    co_return co_await prepareForConnect(std::move(config), profile, tlsFragmentation);
}

QCoro::Task<Json> VpnXrayConfigNormalizer::prepareForConnect(Json config, VpnRoutingProfileId profile,
                                                             bool tlsFragmentation) {
    // Edits config in place, so both appliers below work on the normalized form; the merge then
    // takes config by move, and nothing may read it afterwards.
    normalizeForConnect(config);
    VpnRoutingProfileApplier::applyTo(config, profile);
    VpnRoutingProfileApplier::applyTlsFragmentation(config, tlsFragmentation);
    co_return co_await VpnAutorouting::mergeIntoConfig(std::move(config));
}
