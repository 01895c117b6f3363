#include "linux/tunnel_firewall.h"

#include <QtNetwork/QHostAddress>

#include <cerrno>
#include <linux/netfilter/nfnetlink.h>
#include <linux/netlink.h>
#include <memory>
#include <nftables/libnftables.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// What the local network is when it goes direct: the IPv4 ranges the LAN bypass leaves out of the
// tunnel, and IPv6's link-local and unique local ranges; of multicast only the link-local scope
// (discovery on the link), never a scope routers carry further. Fixed here, whatever the caller
// routes, so no caller can open the public internet past the tunnel.
constexpr const char *kPrivateIPv4 = "10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16";
constexpr const char *kPrivateIPv6 = "fe80::/10, fc00::/7";
constexpr const char *kLinkMulticastIPv4 = "224.0.0.0/24";
constexpr const char *kLinkMulticastIPv6 = "ff02::/16";
// What a provider's node must not make the core reach: the private ranges, the shared address
// space of carrier-grade NAT (which also carries overlay networks), IPv6's unique local range,
// and the same IPv4 ranges written into NAT64's well-known prefix.
constexpr const char *kCoreClosedIPv4 = "10.0.0.0/8, 100.64.0.0/10, 172.16.0.0/12, 192.168.0.0/16";
constexpr const char *kCoreClosedIPv6 =
    "fc00::/7, 64:ff9b::a00:0/104, 64:ff9b::6440:0/106, 64:ff9b::ac10:0/108, 64:ff9b::c0a8:0/112";
// This machine and link-local addresses through NAT64 (0/8, 127/8, 169.254/16): closed for every node.
constexpr const char *kCoreShutNat64 = "64:ff9b::/104, 64:ff9b::7f00:0/104, 64:ff9b::a9fe:0/112";
// Where a DHCP client's unicast renewal may go: a server on a private network. Anything else
// (a public server behind a relay) is left to the broadcast the client falls back to.
constexpr const char *kDhcpServersIPv4 = "10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, 100.64.0.0/10";

using Context = TunnelFirewall::Context;

Context newContext() {
    Context context(nft_ctx_new(NFT_CTX_DEFAULT), nft_ctx_free);
    if (context) {
        nft_ctx_buffer_output(context.get());
        nft_ctx_buffer_error(context.get());
    }
    return context;
}

// Runs commands on context; empty on success, else nft's first error line.
std::optional<QString> runOn(nft_ctx *context, const QString &commands) {
    if (nft_run_cmd_from_buffer(context, commands.toUtf8().constData()) == 0)
        return std::nullopt;
    const QString error = QString::fromUtf8(nft_ctx_get_error_buffer(context)).trimmed();
    return error.section(QLatin1Char('\n'), 0, 0).left(300);
}

std::optional<QString> run(const QString &commands) {
    const Context context = newContext();
    if (!context)
        return QStringLiteral("libnftables could not start");
    return runOn(context.get(), commands);
}

// A device name as nft quotes it: what the kernel allows in one, nothing that ends the string.
bool plainDeviceName(const QString &name) {
    if (name.isEmpty() || name.size() > 15)
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') && c != QLatin1Char('-') && c != QLatin1Char('.'))
            return false;
    }
    return true;
}

// The name servers the redirect may send lookups to: IPv4 only, each in its one spelling.
QStringList ipv4Servers(const TunnelFirewall::Policy &policy) {
    QStringList servers;
    for (const QString &server : policy.dnsServers) {
        const QHostAddress address(server);
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            servers << address.toString();
    }
    return servers;
}

} // namespace

const char *TunnelFirewall::tableName() { return "thepelora_tunvale"; }
const char *TunnelFirewall::guardTableName() { return "thepelora_tunvale_guard"; }

QString TunnelFirewall::ruleset(const Policy &policy, bool withDnsRedirect) { return tableText(policy, withDnsRedirect, false); }

QString TunnelFirewall::tableText(const Policy &policy, bool withDnsRedirect, bool guard) {
    const QString table = QStringLiteral("inet ") + QLatin1String(guard ? guardTableName() : tableName());
    const QString mark = QStringLiteral("0x%1").arg(policy.socketMark, 8, 16, QLatin1Char('0'));
    const QStringList servers = ipv4Servers(policy);
    const bool redirect = withDnsRedirect && !servers.isEmpty();
    // "add" then "delete" then the new table, in one transaction: it replaces a table left
    // standing and starts one where none is, with no moment in between. The guard is new each
    // time: it goes with the socket that made it, and no other program may touch it.
    QString text = guard ? QStringLiteral("table %1 {\n flags owner\n").arg(table)
                         : QStringLiteral("add table %1\ndelete table %1\ntable %1 {\n").arg(table);
    // The core's own connections keep the machine's routes, so a node could aim them at this
    // machine's services or the link's metadata address: only the machine's name server is theirs.
    // Nor do they reach the user's networks unless the node is the user's own: a provider's name
    // that resolves to a LAN host is caught here, whichever key named it.
    text += QStringLiteral(" chain core {\n"
                           "  ip daddr 127.0.0.0/8 meta l4proto { tcp, udp } th dport 53 accept\n"
                           "  ip6 daddr ::1 meta l4proto { tcp, udp } th dport 53 accept\n"
                           "  fib daddr type { local, broadcast, multicast } drop\n"
                           "  ip daddr { 0.0.0.0/8, 127.0.0.0/8, 169.254.0.0/16 } drop\n"
                           "  ip6 daddr { ::, ::1, fe80::/10, %1 } drop\n")
                .arg(QLatin1String(kCoreShutNat64));
    if (!policy.coreMayReachLan) {
        text += QStringLiteral("  ip daddr { %1 } drop\n  ip6 daddr { %2 } drop\n")
                    .arg(QLatin1String(kCoreClosedIPv4), QLatin1String(kCoreClosedIPv6));
    }
    text += QStringLiteral("  accept\n"
                           " }\n");
    text += QStringLiteral(" chain output {\n"
                           "  type filter hook output priority filter; policy drop;\n"
                           "  meta mark %1 jump core\n"
                           "  oifname \"lo\" accept\n"
                           "  oifname \"%2\" accept\n"
                           "  udp sport 68 udp dport 67 fib daddr type broadcast accept\n"
                           "  udp sport 68 udp dport 67 ip daddr { %3 } accept\n"
                           "  udp sport 546 udp dport 547 ip6 daddr { ff02::1:2, fe80::/10 } accept\n"
                           "  icmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert, "
                           "mld-listener-report, mld2-listener-report } accept\n")
                .arg(mark, policy.tunnelDevice, QLatin1String(kDhcpServersIPv4));
    if (redirect) {
        // This hook names the device of a lookup's first route even once the redirect has sent it
        // elsewhere: the chain "redirected" judges it by the device it really leaves by.
        text += QStringLiteral("  ct status dnat ip daddr %1 meta l4proto { tcp, udp } th dport 53 accept\n").arg(servers.first());
    }
    if (policy.lanDirect) {
        // A lookup the redirect did not take (IPv6, which it cannot send to an IPv4 server, or a
        // flow older than the table) is refused rather than let out to the LAN's resolver: the
        // resolver then asks by IPv4, which goes to the tunnel's server.
        if (redirect)
            text += QStringLiteral("  meta l4proto { tcp, udp } th dport 53 reject\n");
        text += QStringLiteral("  ip daddr { %1, %2 } accept\n  ip6 daddr { %3, %4 } accept\n")
                    .arg(QLatin1String(kPrivateIPv4), QLatin1String(kLinkMulticastIPv4), QLatin1String(kPrivateIPv6),
                         QLatin1String(kLinkMulticastIPv6));
    }
    text += QStringLiteral(" }\n");
    // What this machine routes for others (containers, virtual machines, a LAN behind it) is held
    // as its own traffic: into the tunnel, or to the LAN when it goes direct, or nowhere.
    text += QStringLiteral(" chain forward {\n"
                           "  type filter hook forward priority filter; policy drop;\n"
                           "  oifname \"%1\" accept\n"
                           "  iifname \"%1\" accept\n")
                .arg(policy.tunnelDevice);
    if (policy.lanDirect) {
        text += QStringLiteral("  ip daddr { %1 } accept\n  ip6 daddr { %2 } accept\n")
                    .arg(QLatin1String(kPrivateIPv4), QLatin1String(kPrivateIPv6));
    }
    text += QStringLiteral(" }\n");
    if (redirect) {
        // Before the filter: a lookup sent to the LAN's resolver leaves through the tunnel to ours.
        if (!guard) {
            text += QStringLiteral(" chain dns {\n"
                                   "  type nat hook output priority -100; policy accept;\n"
                                   "  meta mark %1 return\n"
                                   "  oifname \"lo\" return\n"
                                   "  ip daddr != { %2 } meta l4proto { tcp, udp } th dport 53 dnat ip to %3\n"
                                   " }\n")
                        .arg(mark, servers.join(QStringLiteral(", ")), servers.first());
        }
        text += QStringLiteral(" chain redirected {\n"
                               "  type filter hook postrouting priority filter; policy accept;\n"
                               "  ct status dnat ip daddr %1 meta l4proto { tcp, udp } th dport 53 oifname != \"%2\" drop\n"
                               " }\n")
                    .arg(servers.first(), policy.tunnelDevice);
    }
    text += QStringLiteral("}\n");
    return text;
}

std::optional<QString> TunnelFirewall::install(const Policy &policy, bool *dnsRedirected) {
    *dnsRedirected = false;
    if (!plainDeviceName(policy.tunnelDevice))
        return QStringLiteral("the tunnel's device name %1 cannot be named in a rule").arg(policy.tunnelDevice);
    if (!run(ruleset(policy, true))) {
        *dnsRedirected = !ipv4Servers(policy).isEmpty();
        return std::nullopt;
    }
    // A kernel without NAT for nftables still takes the filter.
    return run(ruleset(policy, false));
}

bool TunnelFirewall::remove() {
    const QString table = QStringLiteral("inet ") + QLatin1String(tableName());
    return !run(QStringLiteral("add table %1\ndelete table %1\n").arg(table));
}

bool TunnelFirewall::present() {
    const Context context = newContext();
    return context
           && nft_run_cmd_from_buffer(context.get(), (QByteArray("list table inet ") + tableName()).constData()) == 0;
}

std::optional<QString> TunnelFirewall::listing() {
    const Context context = newContext();
    if (!context || nft_run_cmd_from_buffer(context.get(), (QByteArray("list table inet ") + tableName()).constData()) != 0)
        return std::nullopt;
    return QString::fromUtf8(nft_ctx_get_output_buffer(context.get()));
}

int TunnelFirewall::openChangeWatch() {
    const int watch = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_NETFILTER);
    if (watch < 0)
        return -1;
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups = 1u << (NFNLGRP_NFTABLES - 1);
    if (::bind(watch, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0) {
        ::close(watch);
        return -1;
    }
    return watch;
}

bool TunnelFirewall::takeChanges(int watch) {
    bool changed = false;
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(watch, buffer, sizeof buffer, 0);
        if (n > 0 || (n < 0 && errno == ENOBUFS)) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return changed;
    }
}

TunnelFirewall::Guard::Guard() : mContext(nullptr, nft_ctx_free) {}
TunnelFirewall::Guard::~Guard() = default;

std::optional<QString> TunnelFirewall::Guard::install(const Policy &policy, bool withDnsRedirect) {
    release();
    if (!plainDeviceName(policy.tunnelDevice))
        return QStringLiteral("the tunnel's device name %1 cannot be named in a rule").arg(policy.tunnelDevice);
    Context context = newContext();
    if (!context)
        return QStringLiteral("libnftables could not start");
    // Held open: the kernel ties the table to this context's socket.
    if (auto refused = runOn(context.get(), tableText(policy, withDnsRedirect, true)))
        return refused;
    mContext = std::move(context);
    return std::nullopt;
}

void TunnelFirewall::Guard::release() { mContext.reset(); }
