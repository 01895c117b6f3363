// Fuzz entry for the TCP ping's choice of server: the first line is the node's share link, the
// rest its configuration text (an input without a line feed is tried as both). Nothing connects;
// a crash, a sanitizer report or a broken promise checked below is a finding.

#include "vpn/connection/vpn_tcp_ping.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void tcpPingFuzzCheck(bool condition) {
    if (!condition)
        std::abort();
}

void tcpPingFuzzCheckEndpoint(const std::optional<VpnTcpPing::Endpoint> &endpoint) {
    if (!endpoint)
        return;
    tcpPingFuzzCheck(!endpoint->host.isEmpty() && endpoint->host == endpoint->host.trimmed());
    tcpPingFuzzCheck(endpoint->port >= 1 && endpoint->port <= 65535);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype split = input.indexOf(QLatin1Char('\n'));
    const QString link = split < 0 ? input : input.left(split);
    const QString config = split < 0 ? input : input.mid(split + 1);

    const auto fromBoth = VpnTcpPing::endpointFromProfile(VpnProfile{.link = link, .configJson = config});
    const auto fromConfig = VpnTcpPing::endpointFromProfile(VpnProfile{.configJson = config});
    const auto fromLink = VpnTcpPing::endpointFromProfile(VpnProfile{.link = link});
    // The link read on its own, as it stands in for a configuration that names no server (a node
    // with no configuration at all has the link's converted one instead: fromLink).
    const auto linkStandIn = VpnTcpPing::endpointFromProfile(VpnProfile{.link = link, .configJson = QStringLiteral("{}")});
    tcpPingFuzzCheckEndpoint(fromBoth);
    tcpPingFuzzCheckEndpoint(fromConfig);
    tcpPingFuzzCheckEndpoint(fromLink);
    tcpPingFuzzCheckEndpoint(linkStandIn);
    // The configuration's server wins; the link only stands in for a configuration without one.
    if (config.isEmpty())
        tcpPingFuzzCheck(fromBoth == fromLink);
    else
        tcpPingFuzzCheck(fromBoth == (fromConfig ? fromConfig : linkStandIn));
    if (link.trimmed().startsWith(QLatin1String("xray-json://")))
        tcpPingFuzzCheck(!fromLink);
    return 0;
}
