#pragma once

#include "linux/tunnel_firewall.h"
#include "tunnel_host.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <memory>
#include <mutex>
#include <optional>

class QSocketNotifier;
class TunPacketFlow;
struct nlmsghdr;

// The tunnel's host on Linux. createDevice makes a TUN device (IFF_TUN | IFF_NO_PI, with a
// virtio-net header) with the addresses and MTU and bring it up. Traffic enters only once the core
// runs: a default route in a table of ours, used through policy rules by every packet that does not
// carry our socket mark (the core marks its own connections, so they keep the machine's routes),
// with the main table still deciding everything but its default route (the LAN stays reachable).
// The name servers are set for the link through systemd-resolved when the process lives in the
// machine's own network namespace; otherwise they are left to whoever set up the namespace.
// While traffic goes into the tunnel, a firewall of ours (TunnelFirewall) drops whatever would
// leave by another device, so what the checks below miss only meets a drop.
// A tunnel whose device goes (or is set down), or whose default route or rules are removed, fails
// at once: it never stays up while the rules fall through to the main table. Beyond those events
// the host judges the outcome: on every change of the namespace's links, addresses, routes or
// rules, and on a slow timer besides, it asks the kernel where an unmarked packet to a few public
// addresses would go, and a way out by another device (a rule before ours, an address taken off
// the device) fails the tunnel with its cause. Our table is asked before the main table, so a
// route of the main table (the LAN's, another VPN's) takes nothing unless the LAN goes direct.
//
// A mark and policy rules rather than a host route to the server: they keep out every connection
// of the core (several servers, balancers, names it resolves itself, the direct outbound of the
// routing profiles), which a route to one address cannot.
class LinuxTunnelHost : public TunnelHost {
public:
    struct Options {
        QString interfaceNamePattern = QStringLiteral("tunvale%d");
        quint32 routingTable = 0x5456; // "TV"
        quint32 socketMark = 0x5456;
        // (priority + 1) is the rule into our table; a run of an older version also left one of
        // priority itself (letting the main table decide first), which a clean-up removes too.
        quint32 rulePriority = 0x5454;
        // The back-stop for changes no event announces.
        int routeCheckIntervalMs = 10'000;
        // The firewall outlives the tunnel, until `tunvale --clean` (or the application's next start).
        bool killSwitch = false;
        // With the kill switch, after the tunnel's end the process stays and keeps the firewall
        // (puts it back, holds the guard) until a stop signal or the application's pipe closes:
        // the engine ends it before its next start or lift. Only where someone is there to end it.
        bool keepFirewallAfterEnd = false;
        // None: all traffic goes into the tunnel, the local network too. Else only these IPv4
        // blocks do, and of IPv6 all but the link-local, unique local and multicast ranges; the
        // private ranges go direct (the firewall lets them).
        std::optional<QStringList> bypassSubnets;
        // The core's own connections may reach the private ranges (a node the user wrote may name
        // a server of their own network); otherwise they meet a drop there.
        bool coreMayReachLan = false;
    };

    explicit LinuxTunnelHost(Options options);
    LinuxTunnelHost() : LinuxTunnelHost(Options()) {}
    ~LinuxTunnelHost() override;

    // The device the tunnel lock made (tunnel_lock.h): the host makes no other, and closing it
    // at the end releases the lock.
    void adoptDevice(int fd);

    // "tunvale needs CAP_NET_ADMIN (run scripts/run … <program> …)"
    static QString capabilityAdvice(const QString &programPath);
    static bool hasNetAdminCapability();
    // The cause of /dev/net/tun refusing an open or an interface with errno error: a refusal by
    // the node's mode or group (EACCES), a missing capability (EPERM), else a missing device.
    static TunnelFailureCause tunDeviceFailureCause(int error);
    // Name lookups cannot be sent into the tunnel (no systemd-resolved for the link, no port-53
    // redirect), for why: logged, and a notice in the tunnel log for the application.
    static void reportDnsNotRedirected(const QString &why);

    std::optional<TunnelError> createDevice(const TunnelDevice &device) override;
    std::shared_ptr<PacketFlow> packetFlow() override;
    quint32 outboundSocketMark() const override { return mOptions.socketMark; }
    std::optional<TunnelError> routeTrafficIntoTunnel(const TunnelRouting &routing) override;
    void tearDown() override;
    void endTrafficGuard() override;
    bool guardsAfterEnd() const override { return mKeepingAfterEnd; }
    void endGuardingAfterEnd() override;
    // The application is gone: nobody would end a process kept for the firewall. The kill switch's
    // table stays (nothing leaves until the application's next start or `tunvale --clean`).
    void applicationGone() { mOptions.keepFirewallAfterEnd = false; }
    bool killSwitch() const { return mOptions.killSwitch; }
    // From another thread (the stop's deadline), before it removes the firewall: from then on the
    // host never puts the firewall back, whatever its own thread is doing.
    void stopKeepingFirewall();
    void setInterfaceLostHandler(InterfaceLostHandler handler) override { mLostHandler = std::move(handler); }

    // Removes rules of our priorities and default routes of our table that a tunnel killed
    // without its clean-up left behind. Only for the holder of the tunnel lock: then no live
    // tunnel owns them. Says what it removed (empty: nothing).
    QString removeStaleRouting();

    QString interfaceName() const { return mInterfaceName; }
    int interfaceIndex() const { return mInterfaceIndex; }

private:
    std::optional<TunnelError> createInterface(const TunnelDevice &device);
    void deleteOurRules();
    void watchInterface();
    void onNetworkEvents();
    // Reads every queued event of the watch; says why the tunnel no longer carries the traffic,
    // or nothing.
    std::optional<TunnelFailure> readNetworkEvents();
    std::optional<TunnelFailure> breakageOf(const nlmsghdr &message) const;
    // Why traffic of a routed family would leave by another device than the tunnel's, or nothing.
    std::optional<TunnelFailure> trafficWayOut() const;
    // Fails the running tunnel for why: its rules go, the lost handler hears it.
    void breakTunnel(const TunnelFailure &why);
    TunnelFailure interfaceRemoved() const;
    // The firewall as installed stands while the tunnel runs: what another program removes or
    // changes of it is put back at once (or, where it cannot be, the tunnel fails).
    void watchFirewall();
    void keepFirewall();

    Options mOptions;
    TunnelRouting mRouting;
    std::shared_ptr<TunPacketFlow> mFlow;
    QString mInterfaceName;
    int mInterfaceIndex = 0;
    bool mIPv6 = false;
    bool mRouted = false;
    QList<int> mRoutedFamilies;
    bool mBroken = false;
    int mAdoptedFd = -1;
    bool mResolvedSet = false;
    bool mFirewallSet = false;
    TunnelFirewall::Policy mFirewallPolicy;
    QString mFirewallListing; // as nft listed it once installed
    std::mutex mKeepFirewallMutex; // a put-back runs whole, or not at all once this is stopped
    bool mKeepFirewall = true;
    TunnelFirewall::Guard mGuard;
    bool mKeepingAfterEnd = false;
    int mFirewallWatchFd = -1;
    std::unique_ptr<QSocketNotifier> mFirewallWatch;
    InterfaceLostHandler mLostHandler;
    int mEventsFd = -1;
    std::unique_ptr<QSocketNotifier> mEvents;
    QObject mHandlerContext; // the watch's and the timer's handlers end with the host
    QTimer mRouteCheck;      // stopped, never deleted, from its own timeout
};
