#pragma once

#include "vpn/vpn_profile.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The delay of a node that is not connected: a timed TCP connect to its server.
class VpnTcpPing {
public:
    VpnTcpPing() = delete;

    struct Endpoint {
        QString host;
        int port = 443;
        bool operator==(const Endpoint &) const = default;
    };

    // Milliseconds (1 to 59999) of one connect to the node's server, or -1 (no server, refused,
    // the platform's connect time-out). Never throws.
    static QCoro::Task<int> measure(VpnProfile profile);

    // The server from the configuration (vnext, servers, a WireGuard peer's endpoint, or the
    // settings themselves), else from the share link; none for neither.
    static std::optional<Endpoint> endpointFromProfile(const VpnProfile &profile);
};
