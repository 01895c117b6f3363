/*
 * Finds the server a node points at and times one TCP connect to it. The endpoint is looked for in
 * the node's configuration first, and in its share link only when the configuration yields none.
 * The helpers share no state: each narrows JSON or link text down to a host and a port, filling in
 * a default port where none is usable. The measurement then lets the connect run against a
 * deadline and reports failures as -1.
 */
#include "vpn/connection/vpn_tcp_ping.h"

#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/json_reader.h"
#include "vpn/links/vpn_share_link_uri.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpSocket>

#include <qcoro/qcorosignal.h>

#include <cmath>

namespace {

using Endpoint = VpnTcpPing::Endpoint;

constexpr int kPingDefaultPort = 443;
constexpr int kWireGuardDefaultPort = 51820;

// A value that is neither text nor null comes back as its JSON text, so the number 1234 reads as
// "1234". Null gives an empty string, which the callers take for a missing host.
QString pingTextOf(const Json &value) {
    if (value.is_string())
        return json::toQString(value);
    if (value.is_null())
        return QString();
    return json::dumpQ(value);
}

// Ports arrive as numbers or text depending on who wrote the configuration; anything unusable
// falls back to the default.
int pingPortOf(const Json *value, int fallback) {
    // Callers pass the result of json::find unchecked, so a missing key arrives here as null.
    if (!value)
        return fallback;
    if (value->is_number_integer() || value->is_number_unsigned()) {
        // The range is checked in 64 bits before narrowing to int: 4294967739 gives the fallback
        // instead of wrapping round to 443.
        const qint64 port = value->get<qint64>();
        return port > 0 && port <= 65535 ? int(port) : fallback;
    }
    if (value->is_number_float()) {
        // The fraction goes before the range check, so 443.9 gives 443, while 0.5 becomes 0 and
        // gives the fallback.
        const double port = std::trunc(value->get<double>());
        return port > 0 && port <= 65535 ? int(port) : fallback;
    }
    if (value->is_string()) {
        bool ok = false;
        // The whole text has to be a number: " 8443 " gives 8443, but "443/tcp" gives the
        // fallback.
        const int port = json::toQString(*value).trimmed().toInt(&ok);
        return ok && port > 0 && port <= 65535 ? port : fallback;
    }
    return fallback;
}

std::optional<Endpoint> pingEndpointOfServer(const Json &server) {
    const Json *address = json::find(server, "address");
    const QString host = address ? pingTextOf(*address).trimmed() : QString();
    if (host.isEmpty())
        return std::nullopt;
    return Endpoint{host, pingPortOf(json::find(server, "port"), kPingDefaultPort)};
}

// A WireGuard peer's "host:port" or "[v6]:port".
std::optional<Endpoint> pingEndpointOfPeer(const Json &peer) {
    const Json *value = json::find(peer, "endpoint");
    const QString endpoint = value && value->is_string() ? json::toQString(*value).trimmed() : QString();
    if (endpoint.isEmpty())
        return std::nullopt;
    // The bare endpoint has no scheme, so one is put in front to let the share link parser split
    // host from port.
    const auto uri = VpnShareLinkUri::parse(QStringLiteral("wg://") + endpoint);
    if (!uri || uri->host.isEmpty())
        return std::nullopt;
    return Endpoint{uri->host, uri->port.value_or(kWireGuardDefaultPort)};
}

// Only the first entry counts, and an empty list is treated like a missing one. The pointer leads
// into settings and is valid only as long as that object lives unchanged.
const Json *pingFirstOfList(const Json &settings, const char *key) {
    const Json *list = json::find(settings, key);
    return list && list->is_array() && !list->empty() ? &list->front() : nullptr;
}

std::optional<Endpoint> pingEndpointOfOutbound(const Json &outbound) {
    const Json *settings = json::find(outbound, "settings");
    if (!settings || !settings->is_object())
        return std::nullopt;
    // The first non-empty list decides: if its first entry has no address, the outbound has no
    // endpoint and the later forms are not tried.
    if (const Json *server = pingFirstOfList(*settings, "vnext"))
        return pingEndpointOfServer(*server);
    if (const Json *server = pingFirstOfList(*settings, "servers"))
        return pingEndpointOfServer(*server);
    // WireGuard names its server only under its peers; its own "address" is the tunnel's.
    if (const Json *peer = pingFirstOfList(*settings, "peers"))
        return pingEndpointOfPeer(*peer);
    // Reached only when none of the three lists has an entry; address and port then stand directly
    // in the settings.
    return pingEndpointOfServer(*settings);
}

std::optional<Endpoint> pingEndpointFromConfig(const QString &configJson) {
    const auto config = json::tryParse(configJson);
    if (!config)
        return std::nullopt;
    const Json *outbounds = json::find(*config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return std::nullopt;
    for (const Json &outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        const Json *protocolValue = json::find(outbound, "protocol");
        const QString protocol = protocolValue ? pingTextOf(*protocolValue).toLower() : QString();
        // These outbounds lead to no proxy server, so an address in their settings must not be
        // pinged as the node's. The first remaining outbound that yields an endpoint wins.
        if (protocol == QLatin1String("freedom") || protocol == QLatin1String("blackhole") ||
            protocol == QLatin1String("dns") || protocol == QLatin1String("block"))
            continue;
        if (auto endpoint = pingEndpointOfOutbound(outbound))
            return endpoint;
    }
    return std::nullopt;
}

std::optional<Endpoint> pingEndpointFromVmessLink(const QString &link) {
    const auto document = vmessLinkDocument(link);
    if (!document)
        return std::nullopt;
    QString host;
    // The first key with a non-null value decides, even if its text is blank: with an empty "add",
    // "host" is not consulted and the link has no endpoint.
    for (const char *key : {"add", "host", "address"}) {
        const Json *value = json::find(*document, key);
        if (value && !value->is_null()) {
            host = pingTextOf(*value).trimmed();
            break;
        }
    }
    if (host.isEmpty())
        return std::nullopt;
    return Endpoint{host, pingPortOf(json::find(*document, "port"), kPingDefaultPort)};
}

std::optional<Endpoint> pingEndpointFromLink(const QString &link) {
    const QString lower = link.toLower();
    // A vmess link carries an encoded JSON document instead of host and port in URI form, so it
    // takes its own path.
    if (lower.startsWith(QLatin1String("vmess://")))
        return pingEndpointFromVmessLink(link);
    static const char *const uriSchemes[] = {"vless://", "trojan://", "socks://", "ss://", "hysteria2://", "hy2://"};
    // Zero stands for an unknown scheme. The loop needs no break, because a link can start with
    // only one of these prefixes.
    int defaultPort = 0;
    for (const char *scheme : uriSchemes) {
        if (lower.startsWith(QLatin1String(scheme)))
            defaultPort = kPingDefaultPort;
    }
    if (lower.startsWith(QLatin1String("wireguard://")) || lower.startsWith(QLatin1String("wg://")))
        defaultPort = kWireGuardDefaultPort;
    if (defaultPort == 0)
        return std::nullopt;
    // The lower-case copy serves only to match the scheme; the link itself is parsed with its case
    // kept.
    const auto uri = VpnShareLinkUri::parse(link);
    if (!uri || uri->host.trimmed().isEmpty())
        return std::nullopt;
    return Endpoint{uri->host.trimmed(), uri->port.value_or(defaultPort)};
}

} // namespace

std::optional<VpnTcpPing::Endpoint> VpnTcpPing::endpointFromProfile(const VpnProfile &profile) {
    if (auto endpoint = pingEndpointFromConfig(VpnSubscriptionParser::configurationOf(profile)))
        return endpoint;
    const QString link = profile.link.trimmed();
    // A link with this prefix is not searched for a server, so such a node gets its endpoint from
    // the configuration or not at all.
    if (link.isEmpty() || link.startsWith(QLatin1String("xray-json://")))
        return std::nullopt;
    return pingEndpointFromLink(link);
}

QCoro::Task<int> VpnTcpPing::measure(VpnProfile profile) {
    const auto endpoint = endpointFromProfile(profile);
    if (!endpoint)
        co_return -1;
    try {
        QTcpSocket socket;
        QElapsedTimer timer;
        // Started before the host name is resolved, so the lookup counts towards the measured
        // delay.
        timer.start();
        // The bound aborts the socket, which ends the wait below in the unconnected state; it
        // dies with the socket, so it never fires into a finished ping.
        const ClockTimer deadline =
            AppClock::singleShot(kConnectTimeoutMs, &socket, [socket = &socket] { socket->abort(); });
        // Returns at once. The state then moves through lookup and connecting, with a signal for
        // each change, which is why the wait below is a loop and not a single await.
        socket.connectToHost(endpoint->host, quint16(endpoint->port));
        // Not QCoro's connectToHost: it waits out its own time-out on a refused connection.
        // A refusal or the bound ends in the unconnected state.
        while (socket.state() != QAbstractSocket::ConnectedState &&
               socket.state() != QAbstractSocket::UnconnectedState)
            co_await qCoro(&socket, &QAbstractSocket::stateChanged);
        AppClock::cancel(deadline);
        const qint64 elapsed = timer.elapsed();
        // Read before the abort below, which puts the socket back into the unconnected state
        // whatever the outcome was.
        const bool connected = socket.state() == QAbstractSocket::ConnectedState;
        // The fired flag tells a connect that ran out of time from one that was refused earlier;
        // only the former is logged here.
        if (!connected && deadline->fired)
            qCDebug(lcVpn) << "tcp ping: no connection within" << kConnectTimeoutMs << "ms";
        socket.abort();
        // A connect that rounds down to 0 ms also ends as -1, since results start at 1.
        if (!connected || elapsed < 1 || elapsed > 59999)
            co_return -1;
        co_return int(elapsed);
    } catch (const std::exception &error) {
        qCWarning(lcVpn).noquote() << "tcp ping failed:" << error.what();
    }
    co_return -1;
}
