/*
 * Turns the chosen routing profile into Xray "routing" rules and makes the first outbound that
 * leaves the device send its TLS hello in pieces. The rule builders return small JSON objects;
 * apply puts them in order, after the outbounds they name by tag have been added. The public entry
 * points pass a step to rewriteObject, so the steps themselves may edit freely. Fragmentation
 * touches only "outbounds" and the profile replaces "routing", so neither undoes the other's
 * settings.
 */
#include "vpn/config/vpn_routing_profile_applier.h"

#include "vpn/config/vpn_xray_json.h"

#include "core_requirements.h"


using namespace vpnxray;

namespace {

// Both protocol and tag must match, because the rules find an outbound by its tag while the
// protocol decides what it does. Missing ones go to the end: Xray sends traffic that no rule
// matches to the first outbound, so a node's own first entry must stay first. An "outbounds" that
// is missing or no list starts as an empty one.
void ensureDirectAndBlockOutbounds(Json &config) {
    const Json *existing = json::find(config, "outbounds");
    Json outbounds = existing && existing->is_array() ? *existing : Json::array();
    bool hasDirect = false;
    bool hasBlock = false;
    for (const Json &outbound : outbounds) {
        if (!outbound.is_object())
            continue;
        const QString protocol = protocolOf(outbound);
        const QString tag = textOf(outbound, "tag");
        hasDirect = hasDirect || (protocol == QLatin1String("freedom") && tag == QLatin1String("direct"));
        hasBlock = hasBlock || (protocol == QLatin1String("blackhole") && tag == QLatin1String("block"));
    }
    if (!hasDirect)
        outbounds.push_back(Json{{"tag", "direct"}, {"protocol", "freedom"}, {"settings", Json::object()}});
    if (!hasBlock)
        outbounds.push_back(Json{{"tag", "block"}, {"protocol", "blackhole"}, {"settings", Json::object()}});
    put(config, "outbounds", std::move(outbounds));
}

// Advertising is blocked ahead of the node's own rules; what none of them catches still goes
// through the proxy.
Json adBlockingRouting(const Json &config, const QString &proxyTag) {
    // Xray takes the first rule that matches, so the advertising rule has to stand before the
    // copied ones; behind a broad rule of the node it would never be reached.
    Json rules = Json::array({VpnRoutingProfileApplier::advertisingRule()});
    QString domainStrategy = QStringLiteral("IPIfNonMatch");
    if (const Json *routing = json::find(config, "routing"); routing && routing->is_object()) {
        if (const Json *own = json::find(*routing, "rules"); own && own->is_array())
            rules.insert(rules.end(), own->begin(), own->end());
        // The node's own strategy wins over the default set above; a JSON null counts as not set.
        if (const Json *strategy = json::find(*routing, "domainStrategy"); strategy && !strategy->is_null())
            domainStrategy = textOfValue(*strategy);
    }
    // A second catch-all would never be reached, so one is added only when the node has none. It
    // goes last, since rules behind it would be dead.
    bool hasCatchAll = false;
    for (const Json &rule : rules)
        hasCatchAll = hasCatchAll || isCatchAllProxyRule(rule, proxyTag);
    if (!hasCatchAll)
        rules.push_back(proxyAllRule(proxyTag));
    return Json{{"domainStrategy", domainStrategy.toStdString()}, {"rules", std::move(rules)}};
}

} // namespace

Json VpnRoutingProfileApplier::russianDomainsRule() {
    return Json{{"type", "field"}, {"domain", Json::array({"geosite:ru", "geosite:su"})}, {"outboundTag", "direct"}};
}

// geoip:private covers the local network ranges, so under ruDirect printers, routers and the like
// are reached directly as well.
Json VpnRoutingProfileApplier::russianAddressesRule() {
    return Json{{"type", "field"}, {"ip", Json::array({"geoip:ru", "geoip:private"})}, {"outboundTag", "direct"}};
}

Json VpnRoutingProfileApplier::advertisingRule() {
    return Json{{"type", "field"}, {"domain", Json::array({"geosite:category-ads-all"})}, {"outboundTag", "block"}};
}

// Xray takes these as text ranges: only the TLS hello is split, into pieces of 100 to 200 bytes
// sent 10 to 20 ms apart.
Json VpnRoutingProfileApplier::fragment() {
    return Json{{"packets", "tlshello"}, {"length", "100-200"}, {"interval", "10-20"}};
}

// russianAddressesRule is absent although ruDirect adds it too: it names geoip lists, not geosite
// categories.
std::vector<Json> VpnRoutingProfileApplier::geositeRulesOf(VpnRoutingProfileId profile) {
    switch (profile) {
    case VpnRoutingProfileId::ruDirect: return {russianDomainsRule()};
    case VpnRoutingProfileId::blockAds: return {advertisingRule()};
    case VpnRoutingProfileId::subscription:
    case VpnRoutingProfileId::fullProxy: break;
    }
    return {};
}

void VpnRoutingProfileApplier::apply(Json &config, VpnRoutingProfileId profile) {
    if (profile == VpnRoutingProfileId::subscription || !config.is_object())
        return;
    // Read before the two outbounds are appended, so the tag comes from the node's own outbounds.
    const QString proxyTag = proxyTagOrDefault(config);
    ensureDirectAndBlockOutbounds(config);
    switch (profile) {
    case VpnRoutingProfileId::fullProxy:
        put(config, "routing",
            Json{{"domainStrategy", "IPIfNonMatch"}, {"rules", Json::array({proxyAllRule(proxyTag)})}});
        break;
    case VpnRoutingProfileId::ruDirect:
        // The catch-all must stay last, or neither direct rule would be reached. The whole
        // "routing" object is replaced, so the node's own rules and balancers go with it.
        put(config, "routing",
            Json{{"domainStrategy", "IPIfNonMatch"},
                 {"rules", Json::array({russianDomainsRule(), russianAddressesRule(), proxyAllRule(proxyTag)})}});
        break;
    case VpnRoutingProfileId::blockAds: put(config, "routing", adBlockingRouting(config, proxyTag)); break;
    case VpnRoutingProfileId::subscription: break;
    }
}

void VpnRoutingProfileApplier::applyTo(Json &config, VpnRoutingProfileId profile) {
    if (profile == VpnRoutingProfileId::subscription)
        return;
    rewriteObject(config, [profile](Json &work) { apply(work, profile); });
}

Json VpnRoutingProfileApplier::fragmentOutbound() {
    return Json{{"tag", kFragmentTag}, {"protocol", "freedom"}, {"settings", Json{{"fragment", fragment()}}}};
}

namespace {

void fragmentTlsHello(Json &config) {
    // The lookup comes first because operator[] on a non-const object would insert a null
    // "outbounds" where there was none.
    if (!json::find(config, "outbounds") || !config["outbounds"].is_array())
        return;
    Json &outbounds = config["outbounds"];
    bool dialsThroughFragment = false;
    for (Json &outbound : outbounds) {
        if (!outbound.is_object() || isLocalProtocol(protocolOf(outbound)))
            continue;
        const Json *stream = json::find(outbound, "streamSettings");
        // The nested objects are copied, changed and put back, which keeps the node's other stream
        // and socket settings; a value that is no object gives way to an empty one.
        Json streamSettings = stream && stream->is_object() ? *stream : Json::object();
        // A foreign dialer ends the whole function, so no later outbound is fragmented in its
        // place. A dialer that already carries kFragmentTag passes, which lets the step run twice
        // with the same result.
        const Json *sockopt = json::find(streamSettings, "sockopt");
        Json sockoptCopy = sockopt && sockopt->is_object() ? *sockopt : Json::object();
        // A node that already dials through another outbound keeps its own chain.
        if (const Json *dialer = json::find(sockoptCopy, "dialerProxy");
            dialer && !textOfValue(*dialer).trimmed().isEmpty() &&
            textOfValue(*dialer) != QLatin1String(VpnRoutingProfileApplier::kFragmentTag))
            return;
        // Xray fragments only in a freedom outbound: the proxy dials its server through it.
        sockoptCopy["dialerProxy"] = VpnRoutingProfileApplier::kFragmentTag;
        streamSettings["sockopt"] = std::move(sockoptCopy);
        outbound["streamSettings"] = std::move(streamSettings);
        dialsThroughFragment = true;
        break;
    }
    if (!dialsThroughFragment)
        return;
    // Replacing an entry with this tag avoids two outbounds of one name, and refreshes a fragment
    // left by an earlier run.
    for (Json &outbound : outbounds) {
        if (outbound.is_object() && textOf(outbound, "tag") == QLatin1String(VpnRoutingProfileApplier::kFragmentTag)) {
            outbound = VpnRoutingProfileApplier::fragmentOutbound();
            return;
        }
    }
    outbounds.push_back(VpnRoutingProfileApplier::fragmentOutbound());
}

} // namespace

void VpnRoutingProfileApplier::applyTlsFragmentation(Json &config, bool enabled) {
    if (enabled)
        rewriteObject(config, fragmentTlsHello);
}

std::optional<QString> VpnRoutingProfileApplier::fragmentationCoreNote(const std::optional<QString> &coreVersion) {
    const auto core = coreVersion ? CoreRequirements::identify(*coreVersion) : std::nullopt;
    // A version line that cannot be identified gives no note, just like a missing one.
    if (!core || CoreRequirements::canFragment(*core))
        return std::nullopt;
    return QStringLiteral("Ядро VPN (%1) не умеет фрагментировать TLS: пока «Обход DPI» включён, узлы не подключатся. "
                          "Нужен Xray-core %2 или новее.")
        .arg(core->describe(), CoreRequirements::tlsFragmentation().xrayFrom.toString());
}
