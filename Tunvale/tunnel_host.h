#pragma once

#include "packet_flow.h"
#include "tunnel_error.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

// An address of the tunnel's device with its prefix length ("198.18.0.1", 16).
struct InterfaceAddress {
    QString address;
    int prefixLength = 0;

    bool operator==(const InterfaceAddress &) const = default;
};

// The tunnel's device: its addresses (IPv4 and IPv6) and MTU.
struct TunnelDevice {
    int mtu = 0;
    QList<InterfaceAddress> addresses;

    bool operator==(const TunnelDevice &) const = default;
};

// What goes into the tunnel once the core runs: routes as CIDR blocks ("0.0.0.0/0" and "::/0" are
// the default routes), and the name servers that answer for every domain.
struct TunnelRouting {
    QStringList routes;
    QStringList dnsServers;

    bool operator==(const TunnelRouting &) const = default;
};

// What the system does for the tunnel process, in plain operations: it makes the tunnel's device,
// gives the packet flow of that device, and routes the system's traffic and name lookups into it.
// Every call answers at once, on the calling thread. Linux: a TUN device, netlink, nftables and
// systemd-resolved; tests: a fake.
class TunnelHost {
public:
    virtual ~TunnelHost() = default;
    // Makes the device with its addresses and MTU and brings it up; the refusal or none. Once a
    // device is made, another call changes nothing. Traffic does not flow into it yet.
    virtual std::optional<TunnelError> createDevice(const TunnelDevice &device) = 0;
    // The flow of the device; null before it is made.
    virtual std::shared_ptr<PacketFlow> packetFlow() = 0;
    // The socket mark the core must put on its own connections so that they bypass the tunnel
    // (0: the host needs none).
    virtual quint32 outboundSocketMark() const { return 0; }
    // Sends the system's traffic and name lookups into the tunnel. Called once the core runs:
    // until then the tunnel process's own downloads (geo files) must still reach the network.
    virtual std::optional<TunnelError> routeTrafficIntoTunnel(const TunnelRouting &routing) = 0;
    // Undoes everything: routes, rules, name servers and the device. Idempotent. The firewall
    // that keeps traffic from leaving past the tunnel stays until endTrafficGuard.
    virtual void tearDown() {}
    // The tunnel's end: the firewall goes, unless the kill switch keeps it for the application to
    // lift.
    virtual void endTrafficGuard() {}
    // After endTrafficGuard: the kill switch's firewall is kept by this process until
    // endGuardingAfterEnd (a stop signal, the application's pipe closing), so it stays alive.
    virtual bool guardsAfterEnd() const { return false; }
    virtual void endGuardingAfterEnd() {}
    // Called (on the host's thread) when the tunnel's device goes away under a running tunnel,
    // with its cause and a sentence that says so: the tunnel is then broken and must fail.
    using InterfaceLostHandler = std::function<void(const TunnelFailure &why)>;
    virtual void setInterfaceLostHandler(InterfaceLostHandler) {}
};
