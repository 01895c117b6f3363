/*
 * Names the protocol of a node for display, and builds Xray configurations for Hysteria2 and
 * WireGuard links. Links are judged by their scheme and configurations by their outbounds, but
 * both end in the same label table, with small filters for names that belong to one side. The two
 * builders parse the link, need a host, and return JSON text with the proxy outbound first and a
 * direct one after it.
 */
#include "vpn/vpn_protocol.h"

#include "utils/json_reader.h"
#include "vpn/vpn_share_link_uri.h"

#include <QtCore/QHash>

namespace {

// Expects a lower-case name, since the lookup is exact; callers lower it first. Several names may
// share a label: "hy2", "hysteria2" and "hysteria" give "Hysteria2".
std::optional<QString> protocolLabelOfName(const QString &lowerName) {
    static const QHash<QString, QString> labels = {
        {QStringLiteral("vless"), QStringLiteral("VLESS")},
        {QStringLiteral("vmess"), QStringLiteral("VMess")},
        {QStringLiteral("trojan"), QStringLiteral("Trojan")},
        {QStringLiteral("ss"), QStringLiteral("Shadowsocks")},
        {QStringLiteral("shadowsocks"), QStringLiteral("Shadowsocks")},
        {QStringLiteral("socks"), QStringLiteral("SOCKS")},
        {QStringLiteral("hysteria2"), QStringLiteral("Hysteria2")},
        {QStringLiteral("hy2"), QStringLiteral("Hysteria2")},
        {QStringLiteral("hysteria"), QStringLiteral("Hysteria2")},
        {QStringLiteral("wireguard"), QStringLiteral("WireGuard")},
        {QStringLiteral("wg"), QStringLiteral("WireGuard")},
    };
    const auto it = labels.constFind(lowerName);
    return it == labels.constEnd() ? std::nullopt : std::optional<QString>(*it);
}

// Names that only one side of the table knows: "shadowsocks" and "hysteria" name outbound
// protocols, "ss", "hy2" and "wg" name link schemes.
bool isLinkOnlyProtocolName(const QString &name) {
    return name == QLatin1String("hy2") || name == QLatin1String("wg");
}
bool isConfigOnlyProtocolName(const QString &name) {
    return name == QLatin1String("shadowsocks") || name == QLatin1String("hysteria");
}

// A JSON value as text: strings as they are, other scalars in their JSON form.
QString protocolTextOf(const Json &value) {
    if (value.is_string())
        return json::toQString(value);
    if (value.is_null())
        return QString();
    return json::dumpQ(value);
}

// Checks that there is a host, not which scheme the link has, so the caller must choose the
// builder that fits.
std::optional<VpnShareLinkUri> protocolLinkWithHost(const QString &link) {
    auto uri = VpnShareLinkUri::parse(link);
    if (!uri || uri->host.isEmpty())
        return std::nullopt;
    return uri;
}

QString protocolNodeName(const VpnShareLinkUri &uri, const char *fallback) {
    const QString name = shareLinkFragmentName(uri.fragment);
    return name.isEmpty() ? QString::fromLatin1(fallback) : name;
}

const Json &protocolDirectOutbound() {
    static const Json direct = {{"tag", "direct"}, {"protocol", "freedom"}};
    return direct;
}

} // namespace

std::optional<QString> VpnProtocol::fromShareLink(const QString &link) {
    const qsizetype end = link.indexOf(QLatin1String("://"));
    const QString scheme = (end < 0 ? link : link.left(end)).toLower();
    if (isConfigOnlyProtocolName(scheme))
        return std::nullopt;
    return protocolLabelOfName(scheme);
}

bool VpnProtocol::isShareLinkSupported(const QString &link) {
    // The "://" is part of each prefix, so a bare name or a link with leading spaces does not
    // match. Each scheme here also has a label in fromShareLink(); keep the two in step when
    // adding one.
    static const char *const prefixes[] = {"vmess://",     "vless://", "trojan://",    "ss://", "socks://",
                                           "hysteria2://", "hy2://",   "wireguard://", "wg://"};
    for (const char *prefix : prefixes) {
        if (link.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

std::optional<QString> VpnProtocol::fromConfigJson(const QString &configJson) {
    const auto config = json::tryParse(configJson);
    return config ? fromConfig(*config) : std::nullopt;
}

std::optional<QString> VpnProtocol::fromConfig(const Json &config) {
    const Json *outbounds = json::find(config, "outbounds");
    if (!outbounds || !outbounds->is_array())
        return std::nullopt;
    // The first outbound that is not a helper decides and later ones are not looked at: freedom,
    // vmess, trojan gives "VMess".
    for (const Json &outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        const Json *protocol = json::find(outbound, "protocol");
        // A missing or null protocol becomes empty text and the outbound is skipped below.
        const QString name = protocol ? protocolTextOf(*protocol).toLower() : QString();
        if (name.isEmpty() || name == QLatin1String("freedom") || name == QLatin1String("blackhole") ||
            name == QLatin1String("dns"))
            continue;
        if (!isLinkOnlyProtocolName(name)) {
            if (auto label = protocolLabelOfName(name))
                return label;
        }
        // A protocol the table does not know still gets a label, its own name in capitals: "http"
        // gives "HTTP". Link-only names come here too, so "hy2" gives "HY2".
        return name.toUpper();
    }
    return std::nullopt;
}

std::optional<QString> VpnProtocol::hysteria2FromUri(const QString &link) {
    const auto uri = protocolLinkWithHost(link);
    if (!uri)
        return std::nullopt;
    Json server = Json::object();
    server["address"] = json::fromQString(uri->host);
    server["port"] = uri->port.value_or(443);
    // The whole user-info is the password, including a ":" if it has one; decoding restores
    // characters that had to be escaped in the link.
    server["password"] = json::fromQString(shareLinkPercentDecoded(uri->userInfo));
    Json proxy = {{"tag", "proxy"}, {"protocol", "hysteria2"}};
    // Json::array is spelled out because a bare brace list may be read as an object or a nested
    // value, depending on its contents.
    proxy["settings"] = {{"servers", Json::array({std::move(server)})}};
    Json config = Json::object();
    config["remarks"] = json::fromQString(protocolNodeName(*uri, "Hysteria2"));
    config["inbounds"] = Json::array();
    config["outbounds"] = Json::array({std::move(proxy), protocolDirectOutbound()});
    return json::dumpQ(config);
}

std::optional<QString> VpnProtocol::wireguardFromUri(const QString &link) {
    const auto uri = protocolLinkWithHost(link);
    if (!uri)
        return std::nullopt;
    Json peer = Json::object();
    // The key is matched exactly, in lower case; a link without it gives an empty string here, not
    // a refusal.
    peer["publicKey"] = json::fromQString(VpnShareLinkQuery(uri->query).value(QLatin1StringView("publickey")));
    peer["endpoint"] = json::fromQString(uri->hostAndPort(uri->port.value_or(51820)));
    Json settings = Json::object();
    // Decoded: a key holding "/" can only travel percent-encoded, and "%2F" is no key.
    settings["secretKey"] = json::fromQString(shareLinkPercentDecoded(uri->userInfo));
    settings["address"] = Json::array({"10.0.0.2/32"});
    settings["peers"] = Json::array({std::move(peer)});
    Json proxy = {{"tag", "proxy"}, {"protocol", "wireguard"}};
    proxy["settings"] = std::move(settings);
    Json config = Json::object();
    config["remarks"] = json::fromQString(protocolNodeName(*uri, "WireGuard"));
    config["inbounds"] = Json::array();
    config["outbounds"] = Json::array({std::move(proxy), protocolDirectOutbound()});
    return json::dumpQ(config);
}
