#include "linux/linux_tunnel_host.h"

#include "linux/resolved_dns.h"
#include "linux/rt_netlink.h"
#include "linux/tunnel_firewall.h"
#include "linux/tun_packet_flow.h"
#include "tun_vnet.h"
#include "tunvale_log.h"
#include "vpn_app_group.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>
#include <QtNetwork/QHostAddress>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/if_arp.h>
#include <linux/fib_rules.h>
#include <linux/if_tun.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace {

TunnelError tunnelHostError(const QString &description, TunnelFailureCause cause = TunnelFailureCause::other) {
    return TunnelError(TunnelErrorCode::networkSettingsRefused, description, cause);
}

TunnelError tunnelHostError(const TunnelFailure &failure) {
    return tunnelHostError(failure.message, failure.cause);
}

QByteArray tunnelAddressBytes(const QHostAddress &address) {
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        const quint32 ip = qToBigEndian(address.toIPv4Address());
        return QByteArray(reinterpret_cast<const char *>(&ip), sizeof ip);
    }
    const Q_IPV6ADDR ip = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char *>(ip.c), 16);
}

bool kernelHasIPv6(const QString &interfaceName) {
    const int probe = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ::close(probe);
    QFile disabled(QStringLiteral("/proc/sys/net/ipv6/conf/%1/disable_ipv6").arg(interfaceName));
    return !disabled.open(QIODevice::ReadOnly) || disabled.readAll().trimmed() != "1";
}

} // namespace

LinuxTunnelHost::LinuxTunnelHost(Options options) : mOptions(std::move(options)) {
    QObject::connect(&mRouteCheck, &QTimer::timeout, &mHandlerContext, [this] {
        keepFirewall(); // for a change the watch missed
        if (!mRouted || mBroken || !mFlow)
            return;
        if (const auto wayOut = trafficWayOut())
            breakTunnel(*wayOut);
    });
}

LinuxTunnelHost::~LinuxTunnelHost() {
    tearDown();
    if (mAdoptedFd >= 0)
        ::close(mAdoptedFd);
}

void LinuxTunnelHost::adoptDevice(int fd) {
    if (mAdoptedFd >= 0)
        ::close(mAdoptedFd);
    mAdoptedFd = fd;
}

QString LinuxTunnelHost::capabilityAdvice(const QString &programPath) {
    return QStringLiteral("tunvale needs CAP_NET_ADMIN (run scripts/run as a user who may use sudo: it installs %1 for the group thepelora-vpn with the capability)").arg(programPath);
}

bool LinuxTunnelHost::hasNetAdminCapability() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    return data[0].effective & (1u << CAP_NET_ADMIN);
}

TunnelFailureCause LinuxTunnelHost::tunDeviceFailureCause(int error) {
    switch (error) {
    case EACCES:
        return TunnelFailureCause::tunDevicePermission;
    case EPERM:
        return TunnelFailureCause::noCapability;
    default:
        return TunnelFailureCause::tunDeviceMissing;
    }
}

std::optional<TunnelError> LinuxTunnelHost::createDevice(const TunnelDevice &device) {
    if (!hasNetAdminCapability())
        return tunnelHostError(capabilityAdvice(QCoreApplication::applicationFilePath()), TunnelFailureCause::noCapability);
    if (mFlow)
        return std::nullopt;
    return createInterface(device);
}

std::optional<TunnelError> LinuxTunnelHost::createInterface(const TunnelDevice &device) {
    ifreq request{};
    int fd = std::exchange(mAdoptedFd, -1);
    if (fd >= 0) {
        if (::ioctl(fd, TUNGETIFF, &request) != 0) {
            const int error = errno;
            ::close(fd);
            return tunnelHostError(QStringLiteral("the TUN interface is gone: %1").arg(QString::fromLocal8Bit(std::strerror(error))),
                                   TunnelFailureCause::deviceGone);
        }
    } else {
        fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            const int error = errno;
            return tunnelHostError(QStringLiteral("cannot open /dev/net/tun: %1").arg(QString::fromLocal8Bit(std::strerror(error))),
                                   tunDeviceFailureCause(error));
        }
        // With a virtio-net header the bridge's downloads reach the system as runs of segments
        // the kernel takes whole (GSO).
        request.ifr_flags = IFF_TUN | IFF_NO_PI | IFF_VNET_HDR;
        std::strncpy(request.ifr_name, mOptions.interfaceNamePattern.toLocal8Bit().constData(), IFNAMSIZ - 1);
        if (::ioctl(fd, TUNSETIFF, &request) != 0) {
            const int error = errno;
            ::close(fd);
            return tunnelHostError(QStringLiteral("cannot create the TUN interface: %1").arg(QString::fromLocal8Bit(std::strerror(error))),
                                   tunDeviceFailureCause(error));
        }
    }
    if (!Tun2socks::TunVnet::configure(fd)) {
        const int error = errno;
        ::close(fd);
        return tunnelHostError(QStringLiteral("cannot create the TUN interface: %1").arg(QString::fromLocal8Bit(std::strerror(error))),
                               tunDeviceFailureCause(error));
    }
    // Uploads: the system hands its TCP over in runs of up to 64 KB, one read and one pass
    // through the bridge each instead of one per segment. Without it the tunnel still works.
    if (!Tun2socks::TunVnet::enableReadOffloads(fd))
        qCWarning(lcTunvale).noquote() << QStringLiteral("TUN offloads are off (%1): uploads take one read per segment")
                                              .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // From here on the flow owns the fd: dropping it removes the interface again.
    auto flow = std::make_shared<TunPacketFlow>(fd, true);
    const QString name = QString::fromLocal8Bit(request.ifr_name);
    const int index = int(::if_nametoindex(request.ifr_name));
    const auto fail = [&name](int code, const QString &what) {
        return tunnelHostError(QStringLiteral("%1 of %2: %3").arg(what, name, RtNetlink::describe(code)));
    };
    RtNetlink netlink;
    if (netlink.status() != 0)
        return fail(netlink.status(), QStringLiteral("netlink"));
    const auto isIPv6 = [](const InterfaceAddress &a) {
        return QHostAddress(a.address).protocol() == QAbstractSocket::IPv6Protocol;
    };
    const bool wantsIPv6 = std::any_of(device.addresses.begin(), device.addresses.end(), isIPv6);
    const bool ipv6 = wantsIPv6 && kernelHasIPv6(name);
    if (wantsIPv6 && !ipv6)
        qCWarning(lcTunvale).noquote() << "IPv6 is off on" << name << "- the tunnel carries IPv4 only";
    for (const InterfaceAddress &entry : device.addresses) {
        const QHostAddress address(entry.address);
        const bool v6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        if (v6 && !ipv6)
            continue;
        if ((!v6 && address.protocol() != QAbstractSocket::IPv4Protocol) || entry.prefixLength < 0
            || entry.prefixLength > (v6 ? 128 : 32))
            return tunnelHostError(QStringLiteral("invalid address %1/%2").arg(entry.address).arg(entry.prefixLength));
        if (const int result = netlink.addAddress(index, v6 ? AF_INET6 : AF_INET, tunnelAddressBytes(address),
                                                  entry.prefixLength))
            return fail(result, v6 ? QStringLiteral("IPv6 address") : QStringLiteral("IPv4 address"));
    }
    if (const int result = netlink.setLinkUp(index, device.mtu))
        return fail(result, QStringLiteral("MTU and link state"));

    mFlow = std::move(flow);
    mInterfaceName = name;
    mInterfaceIndex = index;
    mIPv6 = ipv6;
    watchInterface();
    return std::nullopt;
}

// Events of the namespace's links, addresses, routes and rules: a tunnel whose device is deleted or set down,
// or whose default route or rules someone removes, would otherwise stay "connected" while the
// rules fall through to the main table and traffic leaves past it.
void LinuxTunnelHost::watchInterface() {
    if (mEvents)
        return;
    mEventsFd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    // Addresses too: the kernel drops a device's routes with its last address and announces no
    // route's removal for it.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE
                      | (1u << (RTNLGRP_IPV4_RULE - 1)) | (1u << (RTNLGRP_IPV6_RULE - 1));
    if (mEventsFd < 0 || ::bind(mEventsFd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        qCWarning(lcTunvale) << "cannot watch the tunnel's interface:" << std::strerror(errno);
        if (mEventsFd >= 0)
            ::close(mEventsFd);
        mEventsFd = -1;
        return;
    }
    mEvents = std::make_unique<QSocketNotifier>(mEventsFd, QSocketNotifier::Read);
    QObject::connect(mEvents.get(), &QSocketNotifier::activated, &mHandlerContext, [this] { onNetworkEvents(); });
}

namespace {

std::optional<quint32> netlinkU32(const rtattr *attribute) {
    if (RTA_PAYLOAD(attribute) < sizeof(quint32))
        return std::nullopt;
    quint32 value;
    std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

} // namespace

std::optional<TunnelFailure> LinuxTunnelHost::breakageOf(const nlmsghdr &message) const {
    const auto payloadLength = [&message](size_t fixed) { return int(message.nlmsg_len) - int(NLMSG_LENGTH(fixed)); };
    switch (message.nlmsg_type) {
    case RTM_DELLINK:
    case RTM_NEWLINK: {
        if (payloadLength(sizeof(ifinfomsg)) < 0)
            return std::nullopt;
        const auto *link = static_cast<const ifinfomsg *>(NLMSG_DATA(&message));
        if (mInterfaceIndex <= 0 || link->ifi_index != mInterfaceIndex)
            return std::nullopt;
        // A device being removed is first set down, and is out of the index before its removal
        // is announced.
        char name[IF_NAMESIZE];
        if (message.nlmsg_type == RTM_DELLINK || ::if_indextoname(unsigned(mInterfaceIndex), name) == nullptr)
            return interfaceRemoved();
        if (!(link->ifi_flags & IFF_UP))
            return TunnelFailure{TunnelFailureCause::deviceGone,
                                 QStringLiteral("the tunnel's interface %1 was set down; the tunnel is down").arg(mInterfaceName)};
        return std::nullopt;
    }
    case RTM_DELROUTE: {
        // Ours only once traffic goes through them; the table is ours alone.
        if (!mRouted || payloadLength(sizeof(rtmsg)) < 0)
            return std::nullopt;
        const auto *route = static_cast<const rtmsg *>(NLMSG_DATA(&message));
        if (route->rtm_dst_len != 0 || !mRoutedFamilies.contains(route->rtm_family))
            return std::nullopt;
        quint32 table = route->rtm_table;
        int remaining = payloadLength(sizeof(rtmsg));
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
        for (auto *attribute = RTM_RTA(route); RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
#pragma clang diagnostic pop
            if (attribute->rta_type == RTA_TABLE)
                table = netlinkU32(attribute).value_or(table);
        }
        if (table != mOptions.routingTable)
            return std::nullopt;
        return TunnelFailure{TunnelFailureCause::routeChanged,
                             QStringLiteral("the tunnel's default route (table %1) was removed; the tunnel is down")
                                 .arg(mOptions.routingTable)};
    }
    case RTM_DELRULE: {
        if (!mRouted || payloadLength(sizeof(fib_rule_hdr)) < 0)
            return std::nullopt;
        const auto *rule = static_cast<const fib_rule_hdr *>(NLMSG_DATA(&message));
        if (!mRoutedFamilies.contains(rule->family))
            return std::nullopt;
        int remaining = payloadLength(sizeof(fib_rule_hdr));
        const auto *attribute = reinterpret_cast<const rtattr *>(reinterpret_cast<const char *>(rule) + NLMSG_ALIGN(sizeof(fib_rule_hdr)));
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
        for (; RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
#pragma clang diagnostic pop
            if (attribute->rta_type != FRA_PRIORITY)
                continue;
            const auto priority = netlinkU32(attribute);
            if (priority == mOptions.rulePriority || priority == mOptions.rulePriority + 1)
                return TunnelFailure{TunnelFailureCause::routeChanged,
                                     QStringLiteral("the tunnel's routing rule (priority %1) was removed; the tunnel is down")
                                         .arg(*priority)};
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<TunnelFailure> LinuxTunnelHost::readNetworkEvents() {
    alignas(nlmsghdr) char buffer[16384];
    std::optional<TunnelFailure> broken;
    for (;;) {
        const ssize_t n = ::recv(mEventsFd, buffer, sizeof buffer, 0);
        if (n < 0) {
            // ENOBUFS: events were dropped; look whether the device is still there and up.
            if (errno == ENOBUFS && mInterfaceIndex > 0) {
                char name[IF_NAMESIZE];
                if (!broken && ::if_indextoname(unsigned(mInterfaceIndex), name) == nullptr)
                    broken = interfaceRemoved();
                continue;
            }
            break;
        }
        int remaining = int(n);
        // NLMSG_OK compares the header's unsigned length with the signed remainder.
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wsign-compare"
        for (auto *header = reinterpret_cast<nlmsghdr *>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
#pragma clang diagnostic pop
            // A device removed is first set down: the removal is the better reason.
            if (auto why = breakageOf(*header); why && (!broken || header->nlmsg_type == RTM_DELLINK))
                broken = std::move(why);
        }
    }
    return broken;
}

void LinuxTunnelHost::onNetworkEvents() {
    auto broken = readNetworkEvents();
    if (!mFlow || mBroken)
        return;
    // Whatever the event was, what counts is where traffic goes now.
    if (!broken && mRouted) {
        broken = trafficWayOut();
        if (!broken)
            qCInfo(lcTunvale).noquote() << "the network changed; traffic still goes through" << mInterfaceName;
    }
    if (broken)
        breakTunnel(*broken);
}

TunnelFailure LinuxTunnelHost::interfaceRemoved() const {
    return {TunnelFailureCause::deviceGone,
            QStringLiteral("the tunnel's interface %1 was removed; the tunnel is down").arg(mInterfaceName)};
}

void LinuxTunnelHost::breakTunnel(const TunnelFailure &why) {
    mBroken = true;
    qCWarning(lcTunvale).noquote() << why.message;
    // The rules would only send traffic into a table that no longer leads into the tunnel.
    if (mRouted) {
        deleteOurRules();
        mRouted = false;
    }
    mRouteCheck.stop();
    if (mLostHandler)
        mLostHandler(why);
}

namespace {

// Public addresses the tunnel must carry: name servers of several operators, in both halves of
// the IPv4 space (another VPN's pair 0.0.0.0/1 and 128.0.0.0/1 beats any default route).
constexpr const char *kProbeAddresses[] = {"1.1.1.1",          "8.8.8.8",           "149.112.112.112",
                                           "208.67.222.222",   "2606:4700:4700::1111", "2001:4860:4860::8888",
                                           "2620:fe::fe"};

// A device of another VPN: a point-to-point or tunnel link (WireGuard, OpenVPN's tun, PPP, GRE).
bool isVpnLikeDevice(const char *name) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, name, IFNAMSIZ - 1);
    bool vpn = ::ioctl(probe, SIOCGIFFLAGS, &request) == 0 && (request.ifr_flags & IFF_POINTOPOINT);
    if (!vpn && ::ioctl(probe, SIOCGIFHWADDR, &request) == 0) {
        switch (request.ifr_hwaddr.sa_family) {
        case ARPHRD_NONE:
        case ARPHRD_PPP:
        case ARPHRD_TUNNEL:
        case ARPHRD_TUNNEL6:
        case ARPHRD_SIT:
        case ARPHRD_IPGRE:
            vpn = true;
            break;
        default:
            break;
        }
    }
    ::close(probe);
    return vpn;
}

} // namespace

std::optional<TunnelFailure> LinuxTunnelHost::trafficWayOut() const {
    RtNetlink netlink;
    for (const char *text : kProbeAddresses) {
        const QHostAddress address{QLatin1String(text)};
        const int family = address.protocol() == QAbstractSocket::IPv4Protocol ? AF_INET : AF_INET6;
        if (!mRoutedFamilies.contains(family))
            continue;
        RtNetlink::RouteLookup route;
        // No route at all, a blackhole or a local address: nothing leaves the machine.
        if (netlink.lookupRoute(family, tunnelAddressBytes(address), route) != 0 || route.type != RTN_UNICAST
            || route.outputInterface <= 0 || route.outputInterface == mInterfaceIndex)
            continue;
        char name[IF_NAMESIZE] = "?";
        ::if_indextoname(unsigned(route.outputInterface), name);
        if (isVpnLikeDevice(name))
            return TunnelFailure{TunnelFailureCause::otherVpn,
                                 QStringLiteral("traffic to %1 leaves by %2, another VPN's device, not through the tunnel; "
                                                "the tunnel is down")
                                     .arg(QLatin1String(text), QString::fromLocal8Bit(name))};
        return TunnelFailure{TunnelFailureCause::routeChanged,
                             QStringLiteral("traffic to %1 leaves by %2 past the tunnel: a route, rule or address of the "
                                            "system changed; the tunnel is down")
                                 .arg(QLatin1String(text), QString::fromLocal8Bit(name))};
    }
    return std::nullopt;
}

QString LinuxTunnelHost::removeStaleRouting() {
    RtNetlink netlink;
    QStringList removed;
    for (const int family : {AF_INET, AF_INET6}) {
        int rules = 0;
        for (const quint32 priority : {mOptions.rulePriority, mOptions.rulePriority + 1}) {
            for (int i = 0; i < 16 && netlink.deleteRule(family, priority) == 0; ++i)
                ++rules;
        }
        int routes = 0;
        for (int i = 0; i < 16 && netlink.deleteDefaultRoute(family, mOptions.routingTable) == 0; ++i)
            ++routes;
        if (rules + routes > 0) {
            removed << QStringLiteral("%1: %2 rule(s) of priorities %3/%4, %5 route(s) of table %6")
                           .arg(family == AF_INET ? QStringLiteral("IPv4") : QStringLiteral("IPv6"))
                           .arg(rules)
                           .arg(mOptions.rulePriority)
                           .arg(mOptions.rulePriority + 1)
                           .arg(routes)
                           .arg(mOptions.routingTable);
        }
    }
    if (removed.isEmpty())
        return {};
    return QStringLiteral("removed what a tunnel that ended without its clean-up left behind (") + removed.join(QStringLiteral("; "))
           + QLatin1Char(')');
}

std::shared_ptr<PacketFlow> LinuxTunnelHost::packetFlow() { return mFlow; }

void LinuxTunnelHost::deleteOurRules() {
    RtNetlink netlink;
    for (const int family : {AF_INET, AF_INET6}) {
        for (const quint32 priority : {mOptions.rulePriority, mOptions.rulePriority + 1}) {
            // A crashed run may have left several; a missing one ends the loop.
            for (int i = 0; i < 16 && netlink.deleteRule(family, priority) == 0; ++i) {
            }
        }
    }
}

namespace {

// A TCP connection routed into the tunnel ends at the bridge on this machine, so its congestion
// control has no path to control (the core's connection to the server has its own). A pacing
// algorithm (a system may default to BBR) still sends each 64 KB run on a timer of its own: the
// sending application paid about 40 % more CPU per byte and uploads stayed near 62 % of what the
// core's SOCKS port takes. Cubic (reno where it is missing) sends as the window allows.
// Connections that choose their own algorithm keep it.
int addTunnelDefaultRoute(RtNetlink &netlink, int ifindex, int family, std::uint32_t table) {
    int result = -EINVAL;
    for (const char *algorithm : {"cubic", "reno"}) {
        result = netlink.addDefaultRoute(ifindex, family, table, algorithm);
        if (result != -EINVAL)
            return result;
    }
    qCWarning(lcTunvale).noquote() << "routes: the kernel takes no congestion control on a route:" << RtNetlink::describe(result);
    return netlink.addDefaultRoute(ifindex, family, table);
}

} // namespace

namespace {

QByteArray blockBytes(const QString &block, int *prefixLength) {
    *prefixLength = block.section(QLatin1Char('/'), 1).toInt();
    return tunnelAddressBytes(QHostAddress(block.section(QLatin1Char('/'), 0, 0)));
}

// IPv6 as IPv4 when the LAN goes direct: all of the space but the link-local (fe80::/10), unique
// local (fc00::/7) and multicast (ff00::/8) ranges goes into the tunnel; those three are what the
// firewall then lets out by the other links.
const QStringList &ipv6BlocksWithLanDirect() {
    static const QStringList blocks{QStringLiteral("::/1"),     QStringLiteral("8000::/2"), QStringLiteral("c000::/3"),
                                    QStringLiteral("e000::/4"), QStringLiteral("f000::/5"), QStringLiteral("f800::/6"),
                                    QStringLiteral("fe00::/9"), QStringLiteral("fec0::/10")};
    return blocks;
}

} // namespace

std::optional<TunnelError> LinuxTunnelHost::routeTrafficIntoTunnel(const TunnelRouting &routing) {
    if (!mFlow)
        return tunnelHostError(QStringLiteral("routes: the tunnel has no interface"), TunnelFailureCause::deviceGone);
    if (mRouted)
        return std::nullopt;
    mRouting = routing;
    const auto routesFamily = [&routing](bool v6) {
        return std::any_of(routing.routes.begin(), routing.routes.end(), [v6](const QString &block) {
            return block.contains(QLatin1Char(':')) == v6;
        });
    };
    deleteOurRules();
    // The firewall before the first route: from then on nothing leaves past the tunnel.
    TunnelFirewall::Policy policy;
    policy.tunnelDevice = mInterfaceName;
    policy.socketMark = mOptions.socketMark;
    policy.lanDirect = mOptions.bypassSubnets.has_value();
    policy.coreMayReachLan = mOptions.coreMayReachLan;
    policy.dnsServers = mRouting.dnsServers;
    bool dnsRedirected = false;
    // Watched from before it stands: no change slips in between.
    watchFirewall();
    if (const auto refused = TunnelFirewall::install(policy, &dnsRedirected)) {
        return tunnelHostError(QStringLiteral("the tunnel's firewall could not be set up (%1); nothing was routed "
                                              "into the tunnel")
                                   .arg(*refused),
                               TunnelFailureCause::firewallRefused);
    }
    mFirewallSet = true;
    mFirewallPolicy = policy;
    mFirewallListing = TunnelFirewall::listing().value_or(QString());
    if (const auto refused = mGuard.install(policy, dnsRedirected))
        qCWarning(lcTunvale).noquote() << "the guard table could not be set up (" + *refused
                                              + "): a table another program removes is put back, but only after a few milliseconds";
    RtNetlink netlink;
    QList<int> families{AF_INET};
    if (mIPv6 && routesFamily(true))
        families.append(AF_INET6);
    if (!routesFamily(false))
        families.removeOne(AF_INET);
    for (const int family : families) {
        const QString name = family == AF_INET ? QStringLiteral("IPv4") : QStringLiteral("IPv6");
        const auto fail = [&](int code, const QString &what) {
            deleteOurRules();
            return tunnelHostError(QStringLiteral("routes: %1 %2: %3").arg(name, what, RtNetlink::describe(code)));
        };
        if (mOptions.bypassSubnets) {
            for (const QString &block : family == AF_INET ? *mOptions.bypassSubnets : ipv6BlocksWithLanDirect()) {
                int length = 0;
                const QByteArray destination = blockBytes(block, &length);
                if (const int result = netlink.addRoute(mInterfaceIndex, family, mOptions.routingTable, destination, length, "cubic");
                    result && netlink.addRoute(mInterfaceIndex, family, mOptions.routingTable, destination, length) != 0)
                    return fail(result, QStringLiteral("route to ") + block);
            }
        } else if (const int result = addTunnelDefaultRoute(netlink, mInterfaceIndex, family, mOptions.routingTable)) {
            return fail(result, QStringLiteral("default route"));
        }
        // Our table before the main one: a route of the main table (a LAN's, a public prefix's)
        // takes nothing from the tunnel; what our table has no route for goes on to main.
        if (const int result = netlink.addUnmarkedToTableRule(family, mOptions.rulePriority + 1, mOptions.socketMark,
                                                              mOptions.routingTable))
            return fail(result, QStringLiteral("tunnel rule"));
    }
    // What came before the routes (a device set down meanwhile) fails the start; what comes after
    // them fails the tunnel.
    if (mEventsFd >= 0) {
        if (const auto broken = readNetworkEvents()) {
            deleteOurRules();
            return tunnelHostError(*broken);
        }
    }
    // Judged by the outcome too: another VPN's routes would take the traffic from the start.
    mRoutedFamilies = families;
    if (const auto wayOut = trafficWayOut()) {
        deleteOurRules();
        mRoutedFamilies.clear();
        return tunnelHostError(*wayOut);
    }
    mRouted = true;
    mRouteCheck.start(mOptions.routeCheckIntervalMs);
    // The core's answers carry no mark, so a strict reverse-path check finds their way back
    // through the tunnel and drops them (net.ipv4.conf.all.src_valid_mark would not change that:
    // it looks at the answers' mark); the loose check (Debian's default) lets them in.
    QFile reversePath(QStringLiteral("/proc/sys/net/ipv4/conf/all/rp_filter"));
    if (reversePath.open(QIODevice::ReadOnly) && reversePath.readAll().trimmed() == "1") {
        qCWarning(lcTunvale) << "strict reverse-path filtering (net.ipv4.conf.all.rp_filter=1) drops the core's"
                                " answers; set it to 2 (loose)";
    }

    if (mRouting.dnsServers.isEmpty())
        return std::nullopt;
    std::optional<QString> resolvedFailure;
    if (!ResolvedDns::inInitialNetworkNamespace(mInterfaceName))
        resolvedFailure = QStringLiteral("tunvale runs in a network namespace of its own");
    else if ((resolvedFailure = ResolvedDns::setLinkDns(mInterfaceIndex, mRouting.dnsServers, {QString()} /* every domain */)))
        resolvedFailure = QStringLiteral("systemd-resolved did not take them: ") + *resolvedFailure;
    else
        mResolvedSet = true;
    if (dnsRedirected) {
        qCInfo(lcTunvale).noquote() << "DNS: lookups sent to other name servers go to"
                                    << mRouting.dnsServers.first() << "through the tunnel";
    } else if (resolvedFailure) {
        reportDnsNotRedirected(*resolvedFailure + QStringLiteral("; the firewall cannot redirect port 53"));
    }
    return std::nullopt;
}

void LinuxTunnelHost::watchFirewall() {
    if (mFirewallWatch)
        return;
    mFirewallWatchFd = TunnelFirewall::openChangeWatch();
    if (mFirewallWatchFd < 0) {
        qCWarning(lcTunvale) << "cannot watch the tunnel's firewall:" << std::strerror(errno)
                             << "- it is checked every" << mOptions.routeCheckIntervalMs / 1000 << "s instead";
        return;
    }
    mFirewallWatch = std::make_unique<QSocketNotifier>(mFirewallWatchFd, QSocketNotifier::Read);
    QObject::connect(mFirewallWatch.get(), &QSocketNotifier::activated, &mHandlerContext, [this] {
        if (TunnelFirewall::takeChanges(mFirewallWatchFd))
            keepFirewall();
    });
}

void LinuxTunnelHost::stopKeepingFirewall() {
    const std::lock_guard lock(mKeepFirewallMutex);
    mKeepFirewall = false;
}

void LinuxTunnelHost::keepFirewall() {
    std::optional<TunnelFailure> lost;
    {
        const std::lock_guard lock(mKeepFirewallMutex);
        if (!mKeepFirewall || !mFirewallSet || mFirewallListing.isEmpty() || TunnelFirewall::listing() == mFirewallListing)
            return;
        bool dnsRedirected = false;
        if (const auto refused = TunnelFirewall::install(mFirewallPolicy, &dnsRedirected)) {
            lost = TunnelFailure{TunnelFailureCause::firewallRefused,
                                 QStringLiteral("another program removed or changed the tunnel's firewall and it could not "
                                                "be put back (%1); the tunnel is down")
                                     .arg(*refused)};
        } else {
            mFirewallListing = TunnelFirewall::listing().value_or(QString());
            qCWarning(lcTunvale) << "another program removed or changed the tunnel's firewall: the tunnel's firewall is put back";
            return;
        }
    }
    // Outside the lock: the failure's handlers start the stop.
    if (mFlow && !mBroken)
        breakTunnel(*lost);
    else
        qCWarning(lcTunvale).noquote() << lost->message;
}

void LinuxTunnelHost::reportDnsNotRedirected(const QString &why) {
    // Not a failure: the tunnel carries everything else, and the user is told once.
    const TunnelFailure notice{TunnelFailureCause::dnsNotRedirected,
                               QStringLiteral("DNS: name lookups are not redirected to the tunnel's name servers (") + why
                                   + QLatin1Char(')')};
    qCWarning(lcTunvale).noquote() << notice.message;
    VpnAppGroup::TunnelLog::append(notice.noticeLogLine());
}

void LinuxTunnelHost::tearDown() {
    mRouteCheck.stop();
    mEvents.reset();
    if (mEventsFd >= 0) {
        ::close(mEventsFd);
        mEventsFd = -1;
    }
    // The firewall itself stays until endTrafficGuard; nothing runs to keep it after this.
    mFirewallWatch.reset();
    if (mFirewallWatchFd >= 0) {
        ::close(mFirewallWatchFd);
        mFirewallWatchFd = -1;
    }
    if (mResolvedSet) {
        ResolvedDns::revertLink(mInterfaceIndex);
        mResolvedSet = false;
    }
    if (mRouted) {
        deleteOurRules();
        mRouted = false;
    }
    // Closing the device removes its addresses and the routes through it.
    if (mFlow) {
        mFlow->close();
        mFlow.reset();
    }
    mInterfaceName.clear();
    mInterfaceIndex = 0;
    mRoutedFamilies.clear();
    mBroken = false;
}

void LinuxTunnelHost::endTrafficGuard() {
    // A start that never set one may still find one a kill switch kept: without the kill switch
    // now, it goes too.
    if (mOptions.killSwitch) {
        if (mFirewallSet || TunnelFirewall::present())
            qCInfo(lcTunvale) << "the kill switch keeps the firewall: nothing leaves past the tunnel until the application lifts it";
        // Between the application's reconnect attempts a reload of the system's firewall would
        // remove the kept table: it is watched and put back, the guard held, until we are told.
        if (mOptions.keepFirewallAfterEnd && mFirewallSet && mKeepFirewall) {
            mKeepingAfterEnd = true;
            watchFirewall();
            mRouteCheck.start(mOptions.routeCheckIntervalMs);
            keepFirewall();
            return;
        }
        mGuard.release();
        return;
    }
    mGuard.release();
    if (hasNetAdminCapability() && TunnelFirewall::present() && !TunnelFirewall::remove())
        qCWarning(lcTunvale) << "the tunnel's firewall could not be removed";
    mFirewallSet = false;
}

void LinuxTunnelHost::endGuardingAfterEnd() {
    if (!mKeepingAfterEnd)
        return;
    mKeepingAfterEnd = false;
    mRouteCheck.stop();
    mFirewallWatch.reset();
    if (mFirewallWatchFd >= 0) {
        ::close(mFirewallWatchFd);
        mFirewallWatchFd = -1;
    }
    // The kept table stays for the next start (which takes it over) or the lift.
    keepFirewall();
    mGuard.release();
}
