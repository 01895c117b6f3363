#pragma once

#include "vpn/subscriptions/vpn_profile.h"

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

    // Bound of one connect on the App's clock: the kernel alone would keep an unanswered
    // connect going for minutes, and the server list waits for the ping.
    static constexpr qint64 kConnectTimeoutMs = 10'000;

    // Milliseconds (1 to 59999) of one connect to the node's server, or -1 (no server, refused,
    // no connection within kConnectTimeoutMs). Never throws.
    static QCoro::Task<int> measure(VpnProfile profile);

    // The server from the configuration (vnext, servers, a WireGuard peer's endpoint, or the
    // settings themselves), else from the share link; none for neither.
    static std::optional<Endpoint> endpointFromProfile(const VpnProfile &profile);
};
