#pragma once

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

} // namespace VpnConnectivityCheck
