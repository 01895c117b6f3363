// Fuzz entry for a node's Xray configuration as the VPN client rewrites it: the normaliser's
// operations, in the order the parser and the connect pipeline run them. They never throw; a
// crash, a sanitizer report or a broken promise checked below is a finding.

#include "utils/json_reader.h"
#include "vpn/vpn_xray_config_normalizer.h"
#include "vpn/vpn_xray_json.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void xrayFuzzCheck(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto decoded = vpnxray::decodeObject(text);

    const QString normalized = VpnXrayConfigNormalizer::normalize(text);
    const QString forConnect = VpnXrayConfigNormalizer::normalizeForConnect(text);
    const auto verdict = VpnXrayConfigNormalizer::validateForAndroidPlugin(forConnect);
    VpnXrayConfigNormalizer::subscriptionHasBalancers(text);
    VpnXrayConfigNormalizer::isHappStyle(text);
    // The connect pipeline normalises a second time.
    const QString again = VpnXrayConfigNormalizer::normalizeForConnect(forConnect);

    if (!decoded) {
        // Text that is no JSON object comes back as it was.
        xrayFuzzCheck(normalized == text && forConnect == text);
        xrayFuzzCheck(verdict.has_value());
        return 0;
    }
    // An object always leaves as an object holding a SOCKS inbound.
    for (const QString &out : {normalized, forConnect, again}) {
        const auto result = vpnxray::decodeObject(out);
        xrayFuzzCheck(result.has_value() && vpnxray::hasSocksInbound(*result));
    }
    xrayFuzzCheck(verdict != QStringLiteral("В конфиге нет SOCKS inbound (нужен для VPN-клиента)"));
    return 0;
}
