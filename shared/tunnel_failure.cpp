/*
 * Turns a tunnel failure into one line of text and back, so that its cause survives a trip through
 * a log. The shared form is "[code] message", made by text() and read by fromText(); the log and
 * notice lines put their own prefix before it. One table serves both directions between cause and
 * code.
 */
#include "tunnel_failure.h"

#include <utility>

namespace {

using Cause = TunnelFailureCause;

// Append only: a shipped code never changes.
constexpr std::pair<Cause, const char *> kCodes[] = {
    {Cause::other, "other"},
    {Cause::coreRefused, "core-refused"},
    {Cause::coreNoInbound, "core-no-inbound"},
    {Cause::coreDropsCapability, "core-drops-capability"},
    {Cause::noCore, "no-core"},
    {Cause::noCapability, "no-capability"},
    {Cause::tunDeviceMissing, "tun-device-missing"},
    {Cause::tunDevicePermission, "tun-device-permission"},
    {Cause::otherTunnel, "other-tunnel"},
    {Cause::deviceGone, "device-gone"},
    {Cause::otherVpn, "other-vpn"},
    {Cause::routeChanged, "route-changed"},
    {Cause::firewallRefused, "firewall-refused"},
    {Cause::dnsNotRedirected, "dns-not-redirected"},
    {Cause::configRefused, "config-refused"},
    {Cause::noUsableOutbound, "no-usable-outbound"},
    {Cause::corePortTaken, "core-port-taken"},
    {Cause::coreUnresponsive, "core-unresponsive"},
    {Cause::tunvaleUnresponsive, "tunvale-unresponsive"},
    {Cause::tunvaleEnded, "tunvale-ended"},
};

// Written and matched by the same constant. The two prefixes must stay distinct, or a notice would
// be read back as a failure.
constexpr QStringView kLogPrefix = u"tunnel failed:";
constexpr QStringView kNoticePrefix = u"tunnel notice:";

} // namespace

QString TunnelFailure::code(TunnelFailureCause cause) {
    for (const auto &[known, code] : kCodes) {
        if (known == cause)
            return QString::fromLatin1(code);
    }
    // A cause without a row in kCodes is written as "other" and reads back as Cause::other.
    return QStringLiteral("other");
}

std::optional<TunnelFailureCause> TunnelFailure::causeOfCode(QStringView code) {
    for (const auto &[cause, known] : kCodes) {
        if (code == QLatin1StringView(known))
            return cause;
    }
    // Kept apart from Cause::other, so that fromText can tell an unknown code from a written
    // "other".
    return std::nullopt;
}

QList<TunnelFailureCause> TunnelFailure::allCauses() {
    QList<TunnelFailureCause> causes;
    for (const auto &[cause, code] : kCodes)
        causes.append(cause);
    return causes;
}

QString TunnelFailure::text() const { return QLatin1Char('[') + code(cause) + QStringLiteral("] ") + message; }

QString TunnelFailure::stateLine() const { return QStringLiteral("state: failed: ") + text(); }

QString TunnelFailure::logLine() const { return kLogPrefix.toString() + QLatin1Char(' ') + text(); }

// "[no-core] not found" has its first "]" at 8, so the code is the 7 characters from 1 and the
// message is "not found". Without a known code, as in "[abc] x" or "[] x", the cause is other and
// the whole trimmed text stays as the message, brackets included.
TunnelFailure TunnelFailure::fromText(QStringView text) {
    const QStringView trimmed = text.trimmed();
    if (trimmed.startsWith(u'[')) {
        const qsizetype end = trimmed.indexOf(u']');
        if (end > 0) {
            if (const auto cause = causeOfCode(trimmed.mid(1, end - 1)))
                return {*cause, trimmed.mid(end + 1).trimmed().toString()};
        }
    }
    return {Cause::other, trimmed.toString()};
}

std::optional<TunnelFailure> TunnelFailure::fromLogMessage(QStringView message) {
    const QStringView trimmed = message.trimmed();
    if (!trimmed.startsWith(kLogPrefix))
        return std::nullopt;
    // The space after the prefix is left to fromText, which trims it.
    return fromText(trimmed.mid(kLogPrefix.size()));
}

QString TunnelFailure::noticeLogLine() const { return kNoticePrefix.toString() + QLatin1Char(' ') + text(); }

std::optional<TunnelFailure> TunnelFailure::fromNoticeLogMessage(QStringView message) {
    const QStringView trimmed = message.trimmed();
    if (!trimmed.startsWith(kNoticePrefix))
        return std::nullopt;
    return fromText(trimmed.mid(kNoticePrefix.size()));
}
