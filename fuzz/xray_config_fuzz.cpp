// Fuzz entry for a node's Xray configuration as the VPN client rewrites it: the normaliser's
// operations, in the order the parser and the connect pipeline run them, and the pipeline's
// synchronous steps (routing profiles, TLS fragment, server rules, geosite clean-up, directive
// lines, the last look at direct rules, local addresses). They never throw; a crash, a sanitizer
// report or a broken promise checked below is a finding.

#include "utils/json_reader.h"
#include "vpn/subscriptions/vpn_autorouting.h"
#include "vpn/config/vpn_direct_rules.h"
#include "vpn/config/vpn_geosite_sanitizer.h"
#include "vpn/config/vpn_local_addresses.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/config/vpn_xray_config_normalizer.h"
#include "vpn/config/vpn_xray_json.h"

#include "imported_config_filter.h"

#include <QtCore/QSet>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

void xrayFuzzCheck(bool condition) {
    if (!condition)
        std::abort();
}

// Whether an output is one JSON object. Without the reader's depth bound: merging server rules
// may nest an input that was just within it one level deeper.
std::optional<Json> xrayFuzzObject(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    Json value = Json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded() || !value.is_object())
        return std::nullopt;
    return value;
}

// What a filtered configuration may hold, spelled as the core documents it: any other key, in
// any letter case, is one the core would act on without the client knowing it.
const QSet<QString> &xrayFuzzAllowedKeys() {
    static const QSet<QString> keys = {
        "remarks", "log", "loglevel", "access", "error", "dnsLog", "inbounds", "outbounds", "dns", "routing",
        "burstObservatory", "observatory", "tag", "port", "listen", "protocol", "settings", "auth", "udp", "userLevel",
        "sniffing", "enabled", "destOverride", "routeOnly", "metadataOnly", "domainsExcluded", "vnext", "address",
        "users", "id", "encryption", "flow", "level", "alterId", "security", "user", "pass", "servers", "password",
        "method", "uot", "secretKey", "network", "peers", "publicKey", "preSharedKey", "endpoint", "keepAlive",
        "allowedIPs", "mtu", "reserved", "noKernelTun", "domainStrategy", "fragment", "packets", "length", "interval",
        "response", "type", "streamSettings", "targetStrategy", "mux", "concurrency", "xudpConcurrency",
        "xudpProxyUDP443", "tlsSettings", "xtlsSettings", "realitySettings", "serverName", "allowInsecure", "alpn",
        "fingerprint", "shortId", "spiderX", "tcpSettings", "rawSettings", "header", "request", "version", "path",
        "headers", "status", "reason", "wsSettings", "httpupgradeSettings", "httpSettings", "host", "grpcSettings",
        "serviceName", "multiMode", "authority", "xhttpSettings", "splithttpSettings", "mode", "kcpSettings", "seed",
        "quicSettings", "key", "hysteriaSettings", "sockopt", "dialerProxy", "domains", "expectIPs", "skipFallback",
        "queryStrategy", "clientIP", "hosts", "disableCache", "disableFallback", "disableFallbackIfMatch", "clientIp",
        "rules", "domain", "ip", "sourcePort", "source", "attrs", "inboundTag", "domainMatcher", "outboundTag",
        "balancerTag", "ruleTag", "balancers", "selector", "fallbackTag", "strategy", "expected", "maxRTT",
        "tolerance", "baselines", "costs", "regexp", "match", "value", "subjectSelector", "pingConfig", "destination",
        "connectivity", "sampling", "timeout", "probeURL", "probeInterval", "enableConcurrency"};
    return keys;
}

// Every key outside the free maps (HTTP headers, DNS hosts, rule attributes) is allowed; every
// inbound is a SOCKS one, on the loopback when it names an address; a socket option is only the
// fragment's dialer; the log names no file.
void xrayFuzzOnlyKnown(const Json &value, const std::string &key = {}) {
    if (key == "headers" || key == "hosts" || key == "attrs")
        return;
    if (value.is_array()) {
        for (const Json &item : value)
            xrayFuzzOnlyKnown(item, key == "inbounds" || key == "outbounds" ? key + "[]" : std::string());
        return;
    }
    if (!value.is_object())
        return;
    if (key == "inbounds[]")
        xrayFuzzCheck(vpnxray::isSocksInbound(value) && (!value.contains("listen") || value["listen"] == "127.0.0.1"));
    if (key == "sockopt")
        xrayFuzzCheck(value.size() <= 1 && (value.empty() || value.contains("dialerProxy")));
    if (key == "log")
        for (const char *target : {"access", "error"})
            xrayFuzzCheck(!value.contains(target) || value[target] == "" || value[target] == "none");
    for (auto it = value.begin(); it != value.end(); ++it) {
        xrayFuzzCheck(xrayFuzzAllowedKeys().contains(QString::fromStdString(it.key())));
        xrayFuzzOnlyKnown(it.value(), it.key());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto decoded = vpnxray::decodeObject(text);

    const QString normalized = VpnXrayConfigNormalizer::normalize(text);
    const QString forConnect = VpnXrayConfigNormalizer::normalizeForConnect(text);
    const auto verdict = VpnXrayConfigNormalizer::validateForEngine(forConnect);
    VpnXrayConfigNormalizer::subscriptionHasBalancers(text);
    VpnXrayConfigNormalizer::isHappStyle(text);
    // The connect pipeline normalises a second time.
    const QString again = VpnXrayConfigNormalizer::normalizeForConnect(forConnect);

    // The pipeline's steps on the normalised value, the way a connect runs them.
    Json forConnectValue = decoded.value_or(Json());
    VpnXrayConfigNormalizer::normalizeForConnect(forConnectValue);
    QList<Json> stepped;
    for (VpnRoutingProfileId profile : VpnRoutingProfiles::all) {
        Json step = forConnectValue;
        VpnRoutingProfileApplier::applyTo(step, profile);
        VpnRoutingProfileApplier::applyTlsFragmentation(step, true);
        VpnAutorouting::mergeRulesDocument(step, text); // the input doubles as a rules document
        VpnXrayConfigNormalizer::normalizeForConnect(step);
        VpnGeositeSanitizer::stripGeositeTokens(step, VpnRoutingProfileApplier::geositeRulesOf(profile));
        // The last look at direct rules leaves nothing a second look would remove.
        VpnDirectRules::removeBroad(step);
        xrayFuzzCheck(VpnDirectRules::removeBroad(step).isEmpty());
        // The user's own node is refused no more than a provider's.
        if (!VpnLocalAddresses::find(step, VpnNodeOrigin::provider))
            xrayFuzzCheck(!VpnLocalAddresses::find(step, VpnNodeOrigin::user));
        stepped << std::move(step);
    }
    Json stripped = decoded.value_or(Json());
    VpnGeositeSanitizer::stripGeositeTokens(stripped);
    stepped << std::move(stripped);
    VpnAutorouting::rulesDocumentFromAnswer(text);
    if (const auto url = VpnAutorouting::extractUrlFromSubscriptionBody(text))
        xrayFuzzCheck(!url->trimmed().isEmpty());

    if (!decoded) {
        // Text that is no JSON object comes back as it was, as does a value that is none.
        xrayFuzzCheck(normalized == text && forConnect == text);
        xrayFuzzCheck(verdict.has_value());
        for (const Json &out : stepped)
            xrayFuzzCheck(out.is_null());
        return 0;
    }
    xrayFuzzCheck(json::dumpQ(forConnectValue) == forConnect);
    // What the client hands the engine holds only known keys, whatever the node held (a node the
    // filter refuses is refused by the validation too, and never reaches the engine).
    Json known = *decoded;
    if (ImportedConfigFilter::keepKnown(known).refusal) {
        xrayFuzzCheck(verdict.has_value() && ImportedConfigFilter::caseClash(*decoded).has_value());
    } else {
        xrayFuzzOnlyKnown(known);
        xrayFuzzOnlyKnown(forConnectValue);
        // Server rules merge in after the first filter: a clash they bring is refused at connect.
        for (qsizetype i = 0; i + 1 < stepped.size(); ++i) {
            if (ImportedConfigFilter::caseClash(stepped[i]))
                xrayFuzzCheck(VpnXrayConfigNormalizer::validateForEngine(stepped[i]).has_value());
            else
                xrayFuzzOnlyKnown(stepped[i]);
        }
    }
    for (const Json &out : stepped)
        xrayFuzzCheck(xrayFuzzObject(json::dumpQ(out)).has_value());
    // An object always leaves as an object holding a SOCKS inbound.
    for (const QString &out : {normalized, forConnect, again}) {
        const auto result = xrayFuzzObject(out);
        xrayFuzzCheck(result.has_value() && vpnxray::hasSocksInbound(*result));
    }
    xrayFuzzCheck(verdict != QStringLiteral("В конфиге нет SOCKS inbound (нужен для VPN-клиента)"));
    return 0;
}
