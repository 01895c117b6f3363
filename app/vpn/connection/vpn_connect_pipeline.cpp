#include "vpn/connection/vpn_connect_pipeline.h"

#include "utils/app_log.h"
#include "vpn/config/vpn_direct_rules.h"
#include "vpn/config/vpn_geosite_sanitizer.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/config/vpn_xray_config_normalizer.h"
#include "vpn/subscriptions/vpn_autorouting.h"

QCoro::Task<Json> VpnConnectPipeline::configForEngine(Json config) {
    const VpnRoutingProfileId profile = co_await VpnPreferencesStore::routingProfile();
    const bool tlsFragmentation = co_await VpnPreferencesStore::tlsFragmentationEnabled();
    VpnAutoroutingRules serverRules;
    Json native = co_await VpnXrayConfigNormalizer::prepareForConnect(std::move(config), profile, tlsFragmentation,
                                                                      serverRules);
    // Only a Happ-style configuration keeps its routing through that normalisation; any other
    // comes back with the full-proxy routing, so the profile goes on again.
    const bool routingReplaced = !VpnXrayConfigNormalizer::isHappStyle(native);
    VpnXrayConfigNormalizer::normalizeForConnect(native);
    if (routingReplaced)
        VpnRoutingProfileApplier::applyTo(native, profile);
    VpnGeositeSanitizer::stripGeositeTokens(native, VpnRoutingProfileApplier::geositeRulesOf(profile));
    // Last: the server's rules came in after the first look, and a rule that lost its categories
    // above may now match everything.
    if (const QStringList removed = VpnDirectRules::removeBroad(native); !removed.isEmpty())
        qCInfo(lcVpn).noquote() << "Connect config: removed direct rules" << removed.join(QStringLiteral(", "));
    if (VpnDirectRules::putServerOutboundFirst(native))
        qCInfo(lcVpn) << "Connect config: a server's outbound put ahead of the direct one";
    qCInfo(lcVpn).noquote() << QStringLiteral("Connect config: routing profile %1, TLS fragmentation %2, node %3")
                                   .arg(VpnRoutingProfiles::storageId(profile),
                                        tlsFragmentation ? QStringLiteral("on") : QStringLiteral("off"),
                                        routingReplaced ? QStringLiteral("with full-proxy base routing")
                                                        : QStringLiteral("with its own routing"));
    co_return native;
}
