#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <optional>

// Why a tunnel failed, as tunvale (and the engine for it) tells the App. The cause travels as a
// code of its own beside the English message, so the App chooses what the user reads by the code
// and never by the message's wording. Codes are stable: a code once shipped keeps its meaning.
enum class TunnelFailureCause {
    other,               // none of the below (the general sentence)
    coreRefused,         // the core exited, crashed or refused to run the configuration
    coreNoInbound,       // the core ran but never opened its local inbound
    coreDropsCapability, // the core's own file capabilities dropped CAP_NET_ADMIN
    noCore,              // no core tunvale may run
    noCapability,        // tunvale itself runs without CAP_NET_ADMIN
    tunDeviceMissing,    // /dev/net/tun is missing (no device node or no tun module)
    tunDevicePermission, // /dev/net/tun exists, but its mode or group refuses tunvale
    otherTunnel,         // another tunvale holds the machine's tunnel
    deviceGone,          // the tunnel's interface was removed or set down under it
    otherVpn,            // another VPN's device took the traffic past the tunnel
    routeChanged,        // a route, rule or address changed so that traffic went past the tunnel
    firewallRefused,     // the tunnel's nftables table could not be installed
    dnsNotRedirected,    // neither systemd-resolved nor a port-53 redirect takes name lookups (a notice: the tunnel stays up)
    configRefused,       // the node's configuration is refused (oversized, malformed, unsafe)
    noUsableOutbound,    // the configuration leaves no outbound the tunnel can use
    corePortTaken,       // the core's local port is held by another user or a listener not the core's
    coreUnresponsive,    // the core stopped answering (stopped or hung) while its process lived
    tunvaleUnresponsive, // tunvale stopped answering (stopped or hung) while its process lived
    tunvaleEnded,        // tunvale died without a word
};

// A failure as it crosses the process boundary: its cause and the message for the log.
struct TunnelFailure {
    TunnelFailureCause cause = TunnelFailureCause::other;
    QString message;

    // The stable code of a cause ("tun-device-permission"), and back; none for a code this side
    // does not know (a newer tunvale's).
    static QString code(TunnelFailureCause cause);
    static std::optional<TunnelFailureCause> causeOfCode(QStringView code);
    // Every cause, in the order of the enumeration.
    static QList<TunnelFailureCause> allCauses();

    // "[<code>] <message>": what follows "state: failed: " on tunvale's state line and "tunnel
    // failed: " in the tunnel log.
    QString text() const;
    // tunvale's state line for this failure.
    QString stateLine() const;
    // The tunnel log's line for this failure.
    QString logLine() const;
    // A failure's text as text() writes it. A text without a code, or with one this side does not
    // know, is a failure of cause other with the whole text as its message.
    static TunnelFailure fromText(QStringView text);
    // The failure a tunnel log message (time stamp cut off) tells; none for a line that is no
    // failure line.
    static std::optional<TunnelFailure> fromLogMessage(QStringView message);

    // The same cause and message as a notice: something the running tunnel cannot do, said once
    // while it stays up ("tunnel notice: [<code>] <message>" in the tunnel log).
    QString noticeLogLine() const;
    // The notice a tunnel log message tells; none for a line that is no notice line.
    static std::optional<TunnelFailure> fromNoticeLogMessage(QStringView message);

    bool operator==(const TunnelFailure &) const = default;
};
