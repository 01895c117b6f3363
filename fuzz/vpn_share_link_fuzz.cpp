// Fuzz entry for one share link: our converter of vless, vmess, trojan, ss and socks links, the
// Hysteria2 and WireGuard converters, the protocol labels and the TCP ping's endpoint. None of
// them throws; a crash, a sanitizer report or a broken promise checked below is a finding.

#include "utils/json_reader.h"
#include "vpn/links/vpn_protocol.h"
#include "vpn/links/vpn_share_link_converter.h"
#include "vpn/connection/vpn_tcp_ping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void shareLinkFuzzCheck(bool condition) {
    if (!condition)
        std::abort();
}

QString shareLinkFuzzText(const Json *value) { return value && value->is_string() ? json::toQString(*value) : QString(); }

// The proxy's server: vnext[0] for vless and vmess, servers[0] for the others.
void checkConvertedProxy(const Json &config) {
    const Json &outbounds = config.at("outbounds");
    shareLinkFuzzCheck(outbounds.is_array() && outbounds.size() == 3);
    const Json &proxy = outbounds.at(0);
    shareLinkFuzzCheck(proxy.at("tag") == "proxy");
    const QString protocol = shareLinkFuzzText(json::find(proxy, "protocol"));
    const bool vnext = protocol == QLatin1String("vless") || protocol == QLatin1String("vmess");
    const Json &server = proxy.at("settings").at(vnext ? "vnext" : "servers").at(0);
    shareLinkFuzzCheck(!shareLinkFuzzText(json::find(server, "address")).isEmpty());
    const Json &port = server.at("port");
    shareLinkFuzzCheck(port.is_number_integer() && port.get<int>() >= 1 && port.get<int>() <= 65535);
    const Json &inbound = config.at("inbounds").at(0);
    shareLinkFuzzCheck(inbound.at("tag") == "in_proxy" && inbound.at("port") == 1080);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString link = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    VpnProtocol::fromShareLink(link);
    VpnProtocol::isShareLinkSupported(link);

    QString configJson;
    if (auto conversion = VpnShareLinkConverter::convert(link)) {
        checkConvertedProxy(conversion->config);
        removeJsonNullEntries(conversion->config);
        // The stored text reads back as the configuration it was written from.
        configJson = json::dumpQ(conversion->config, 2);
        const auto reread = json::tryParse(configJson);
        shareLinkFuzzCheck(reread && *reread == conversion->config);
    }
    for (const auto &converted : {VpnProtocol::hysteria2FromUri(link), VpnProtocol::wireguardFromUri(link)}) {
        if (!converted)
            continue;
        const auto config = json::tryParse(*converted);
        shareLinkFuzzCheck(config && config->is_object() && config->at("outbounds").size() == 2);
        shareLinkFuzzCheck(!shareLinkFuzzText(json::find(*config, "remarks")).isEmpty());
        VpnProtocol::fromConfigJson(*converted);
        if (configJson.isEmpty())
            configJson = *converted;
    }

    if (const auto endpoint = VpnTcpPing::endpointFromProfile(VpnProfile{.link = link, .configJson = configJson}))
        shareLinkFuzzCheck(!endpoint->host.isEmpty() && endpoint->port >= 1 && endpoint->port <= 65535);
    return 0;
}
