#include "vpn/connection/vpn_connect_pipeline.h"

#include "utils/app_log.h"
#include "vpn/subscriptions/vpn_autorouting.h"
#include "vpn/config/vpn_geosite_sanitizer.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

namespace {

struct VpnConnectChoices {
    VpnRoutingProfileId profile = VpnRoutingProfileId::subscription;
    bool tlsFragmentation = false;
};

QCoro::Task<VpnConnectChoices> readVpnConnectChoices() {
    VpnConnectChoices choices;
    choices.profile = co_await VpnPreferencesStore::routingProfile();
    choices.tlsFragmentation = co_await VpnPreferencesStore::tlsFragmentationEnabled();
    co_return choices;
}

QCoro::Task<QString> prepareWithChoices(QString config, VpnConnectChoices choices) {
    QString text = VpnXrayConfigNormalizer::normalizeForConnect(config);
    text = VpnRoutingProfileApplier::applyToText(text, choices.profile);
    text = VpnRoutingProfileApplier::applyTlsFragmentation(text, choices.tlsFragmentation);
    co_return co_await VpnAutorouting::mergeIntoConfig(text);
}

} // namespace

QCoro::Task<QString> VpnXrayConfigNormalizer::prepareForConnect(QString config) {
    co_return co_await prepareWithChoices(std::move(config), co_await readVpnConnectChoices());
}

QCoro::Task<QString> VpnConnectPipeline::configForNative(QString config) {
    const VpnConnectChoices choices = co_await readVpnConnectChoices();
    const QString prepared = co_await prepareWithChoices(std::move(config), choices);
    QString native = VpnXrayConfigNormalizer::normalizeForConnect(prepared);
    // Only a Happ-style configuration keeps its routing through that normalisation; any other
    // came back with the full-proxy routing, so the profile goes on again.
    const bool routingReplaced = !VpnXrayConfigNormalizer::isHappStyle(prepared);
    if (routingReplaced)
        native = VpnRoutingProfileApplier::applyToText(native, choices.profile);
    native = VpnGeositeSanitizer::stripGeositeTokens(native, VpnRoutingProfileApplier::geositeRulesOf(choices.profile));
    qCInfo(lcVpn).noquote() << QStringLiteral("Connect config: routing profile %1, TLS fragmentation %2, node %3")
                                   .arg(VpnRoutingProfiles::storageId(choices.profile),
                                        choices.tlsFragmentation ? QStringLiteral("on") : QStringLiteral("off"),
                                        routingReplaced ? QStringLiteral("with full-proxy base routing")
                                                        : QStringLiteral("with its own routing"));
    co_return native;
}
