#pragma once

#include <QtCore/QStringList>

#include <array>
#include <string_view>

// Public plain-HTTP endpoints that answer "/generate_204" with an empty 204, in a fixed order:
// the delay probes try them in turn, and the first is the balancer observatory's default ping.
namespace VpnConnectivityCheck {

inline constexpr std::array<std::string_view, 3> kUrls = {
    "http://www.gstatic.com/generate_204",
    "http://cp.cloudflare.com/generate_204",
    "http://connectivitycheck.gstatic.com/generate_204",
};

// What the delay probes ask for, in order: kUrls, unless tests pointed them at their own
// listeners (the App itself sends a GET to them when the engine's probe gives nothing).
QStringList probeUrls();
// Empty: back to kUrls. The reset registry restores them after every test.
void setProbeUrlsForTesting(QStringList urls);

} // namespace VpnConnectivityCheck
