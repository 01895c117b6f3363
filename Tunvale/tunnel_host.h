#pragma once

#include "packet_flow.h"
#include "tunnel_error.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

// The tunnel's network settings: its interface's addresses, MTU, routes and name servers.
// Routes are CIDR texts; "0.0.0.0/0" and "::/0" are the default routes.
struct TunnelNetworkSettings {
    QString tunnelRemoteAddress;
    int mtu = 0;
    QStringList ipv4Addresses;
    QStringList ipv4SubnetMasks;
    QStringList ipv4IncludedRoutes;
    QStringList ipv6Addresses;
    QList<int> ipv6NetworkPrefixLengths;
    QStringList ipv6IncludedRoutes;
    QStringList dnsServers;
    // One empty domain: these servers answer for every domain.
    QStringList dnsMatchDomains;

    bool operator==(const TunnelNetworkSettings &) const = default;
};

// What the system does for the tunnel process: it applies the network settings (creating the
// tunnel's interface), gives the packet flow of that interface, and routes the system's traffic
// into it. Linux: a TUN device, netlink and systemd-resolved; tests: a fake.
class TunnelHost {
public:
    using SettingsHandler = std::function<void(std::optional<TunnelError>)>;

    virtual ~TunnelHost() = default;
    // Applies settings; handler is called once, later, on the calling thread, with the refusal or
    // none. Traffic does not flow into the tunnel yet (see routeTrafficIntoTunnel).
    virtual void setTunnelNetworkSettings(const TunnelNetworkSettings &settings, SettingsHandler handler) = 0;
    // The flow of the interface the last settings made; null before.
    virtual std::shared_ptr<PacketFlow> packetFlow() = 0;
    // The socket mark the core must put on its own connections so that they bypass the tunnel
    // (0: the host needs none).
    virtual quint32 outboundSocketMark() const { return 0; }
    // Sends the system's traffic and name lookups into the tunnel. Called once the core runs:
    // until then the tunnel process's own downloads (geo files) must still reach the network.
    virtual std::optional<TunnelError> routeTrafficIntoTunnel() { return std::nullopt; }
    // Undoes everything: routes, rules, name servers and the interface. Idempotent. The firewall
    // that keeps traffic from leaving past the tunnel stays until endTrafficGuard.
    virtual void tearDown() {}
    // The tunnel's end: the firewall goes, unless the kill switch keeps it for the application to
    // lift.
    virtual void endTrafficGuard() {}
    // Called (on the host's thread) when the tunnel's interface goes away under a running tunnel,
    // with its cause and a sentence that says so: the tunnel is then broken and must fail.
    using InterfaceLostHandler = std::function<void(const TunnelFailure &why)>;
    virtual void setInterfaceLostHandler(InterfaceLostHandler) {}
};
