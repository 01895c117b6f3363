#include "vpn/config/vpn_xray_config_normalizer.h"

#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/subscriptions/vpn_autorouting.h"

QCoro::Task<QString> VpnXrayConfigNormalizer::prepareForConnect(QString config) {
    const VpnRoutingProfileId profile = co_await VpnPreferencesStore::routingProfile();
    const bool tlsFragmentation = co_await VpnPreferencesStore::tlsFragmentationEnabled();
    co_return co_await prepareForConnect(std::move(config), profile, tlsFragmentation);
}

QCoro::Task<QString> VpnXrayConfigNormalizer::prepareForConnect(QString config, VpnRoutingProfileId profile,
                                                                bool tlsFragmentation) {
    QString text = normalizeForConnect(config);
    text = VpnRoutingProfileApplier::applyToText(text, profile);
    text = VpnRoutingProfileApplier::applyTlsFragmentation(text, tlsFragmentation);
    co_return co_await VpnAutorouting::mergeIntoConfig(text);
}
