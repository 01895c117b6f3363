// Fuzz entry for a node's Xray configuration as the VPN client rewrites it: the normaliser's
// operations, in the order the parser and the connect pipeline run them, and the pipeline's
// synchronous steps (routing profiles, TLS fragment, server rules, geosite clean-up, directive
// lines). They never throw; a crash, a sanitizer report or a broken promise checked below is a
// finding.

#include "utils/json_reader.h"
#include "vpn/subscriptions/vpn_autorouting.h"
#include "vpn/config/vpn_geosite_sanitizer.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/config/vpn_xray_config_normalizer.h"
#include "vpn/config/vpn_xray_json.h"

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
