/*
 * Names the protocol of a share link or an Xray configuration, and turns Hysteria2 and WireGuard
 * links into configurations. Each conversion is described once, as a run of calls into a
 * VpnConfigSink. The Conversion methods run it against a text sink, and the FromUri methods keep
 * only the text of that result. beginProtocolConfig and endProtocolConfig go around exactly one
 * settings value, because the first leaves the proxy object and the outbounds array open for the
 * second to close.
 */
#include "vpn/links/vpn_protocol.h"

#include "utils/json_reader.h"
#include "vpn/links/vpn_config_sink.h"
#include "vpn/links/vpn_share_link_uri.h"

#include <QtCore/QHash>

namespace {

// The keys are lower case and the lookup is exact, so the caller lowers the name first.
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

// "ss", "hy2" and "wg" name link schemes only, no outbound protocol.
bool isLinkOnlyProtocolName(const QString &name) {
    return name == QLatin1String("hy2") || name == QLatin1String("wg");
}

// A JSON value as text: strings as they are, other scalars in their JSON form.
QString protocolTextOf(const Json &value) {
    if (value.is_string())
        return json::toQString(value);
    // Null reads as an empty text, which fromConfig skips just like a missing protocol.
    if (value.is_null())
        return QString();
    return json::dumpQ(value);
}

// Both converters ask this before their first write, so a result of none means that the sink was
// not touched.
std::optional<VpnShareLinkUri> protocolLinkWithHost(const QString &link) {
    auto uri = VpnShareLinkUri::parse(link);
    if (!uri || uri->host.isEmpty())
        return std::nullopt;
    return uri;
}

// A link without a name after "#" takes the protocol's own name, so "remarks" still gets a text.
QString protocolNodeName(const VpnShareLinkUri &uri, const char *fallback) {
    const QString name = shareLinkFragmentName(uri.fragment);
    return name.isEmpty() ? QString::fromLatin1(fallback) : name;
}

// {"remarks": name, "inbounds": [], "outbounds": [proxy of the protocol, with its "settings" to
// follow ...: the frame up to the proxy's settings.
void beginProtocolConfig(VpnConfigSink &out, const QString &name, QStringView protocol) {
    out.beginObject();
    // A sink that wants no frame gets the proxy outbound alone. endProtocolConfig asks the same
    // question, so the answer must not change between the two calls.
    if (out.wantsFrame()) {
        out.textMember("remarks", name);
        out.key("inbounds");
        out.beginArray();
        out.endArray();
    }
    out.beginProxyOutbound(protocol);
}

// ... }, {"tag": "direct", "protocol": "freedom"}]}
void endProtocolConfig(VpnConfigSink &out) {
    // Closes the proxy object. The settings value inside it has to be closed by the caller
    // already.
    out.endObject();
    if (out.wantsFrame()) {
        out.beginObject();
        out.textMember("tag", u"direct");
        out.textMember("protocol", u"freedom");
        out.endObject();
    }
    out.endArray();
    out.endObject();
}

} // namespace

std::optional<QString> VpnProtocol::fromShareLink(const QString &link) {
    // Asked of every node of a subscription: the schemes' table without building the lower-cased
    // scheme. "shadowsocks" and "hysteria" name no scheme.
    static const struct {
        QLatin1StringView scheme;
        QString label;
    } schemes[] = {
        {QLatin1StringView("vless"), QStringLiteral("VLESS")},
        {QLatin1StringView("vmess"), QStringLiteral("VMess")},
        {QLatin1StringView("trojan"), QStringLiteral("Trojan")},
        {QLatin1StringView("ss"), QStringLiteral("Shadowsocks")},
        {QLatin1StringView("socks"), QStringLiteral("SOCKS")},
        {QLatin1StringView("hysteria2"), QStringLiteral("Hysteria2")},
        {QLatin1StringView("hy2"), QStringLiteral("Hysteria2")},
        {QLatin1StringView("wireguard"), QStringLiteral("WireGuard")},
        {QLatin1StringView("wg"), QStringLiteral("WireGuard")},
    };
    // Text without "://" is compared as a whole, so a bare "vless" also gives "VLESS".
    const qsizetype end = shareLinkSchemeEnd(link);
    const QStringView scheme = end < 0 ? QStringView(link) : QStringView(link).left(end);
    for (const auto &entry : schemes) {
        if (shareLinkLowerEquals(scheme, entry.scheme))
            return entry.label;
    }
    return std::nullopt;
}

bool VpnProtocol::isShareLinkSupported(const QString &link) {
    static const char *const prefixes[] = {"vmess://",     "vless://", "trojan://",    "ss://", "socks://",
                                           "hysteria2://", "hy2://",   "wireguard://", "wg://"};
    for (const char *prefix : prefixes) {
        // The "://" is part of the comparison, so unlike in fromShareLink a bare "vless" does not
        // pass.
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
    for (const Json &outbound : *outbounds) {
        if (!outbound.is_object())
            continue;
        const Json *protocol = json::find(outbound, "protocol");
        // Lower-casing comes first because both the skipped names and the table's keys are lower
        // case. A protocol that is not a string is judged by its JSON text, so the number 5 gives
        // the label "5".
        const QString name = protocol ? protocolTextOf(*protocol).toLower() : QString();
        if (name.isEmpty() || name == QLatin1String("freedom") || name == QLatin1String("blackhole") ||
            name == QLatin1String("dns"))
            continue;
        // Link-only names bypass the table and fall through to the upper-case form: an outbound
        // "hy2" gives "HY2", while "hysteria2" gives "Hysteria2".
        if (!isLinkOnlyProtocolName(name)) {
            if (auto label = protocolLabelOfName(name))
                return label;
        }
        return name.toUpper();
    }
    // Reached when the list is empty or holds nothing but skipped entries.
    return std::nullopt;
}

std::optional<QString> VpnProtocol::hysteria2FromUri(const QString &link) {
    auto conversion = hysteria2Conversion(link);
    return conversion ? std::optional<QString>(std::move(conversion->configJson)) : std::nullopt;
}

std::optional<QString> VpnProtocol::wireguardFromUri(const QString &link) {
    auto conversion = wireguardConversion(link);
    return conversion ? std::optional<QString>(std::move(conversion->configJson)) : std::nullopt;
}

namespace {

// A conversion into a sink, with the configuration written as text.
std::optional<VpnProtocolConversion> protocolConversionAsText(const QString &link,
                                                              std::optional<VpnProtocolConversion> (*into)(const QString &, VpnConfigSink &)) {
    VpnConfigTextSink out;
    auto written = into(link, out);
    // The writer returns configJson empty. The text is taken only once the writer has closed every
    // object and array, and is left in the local sink when there was no conversion.
    if (written)
        written->configJson = out.take();
    return written;
}

} // namespace

std::optional<VpnProtocolConversion> VpnProtocol::hysteria2Conversion(const QString &link) {
    return protocolConversionAsText(link, &VpnProtocol::hysteria2Into);
}

std::optional<VpnProtocolConversion> VpnProtocol::wireguardConversion(const QString &link) {
    return protocolConversionAsText(link, &VpnProtocol::wireguardInto);
}

std::optional<VpnProtocolConversion> VpnProtocol::hysteria2Into(const QString &link, VpnConfigSink &out) {
    const auto uri = protocolLinkWithHost(link);
    if (!uri)
        return std::nullopt;
    const QString name = protocolNodeName(*uri, "Hysteria2");
    beginProtocolConfig(out, name, u"hysteria2");
    out.beginObject();
    out.key("servers");
    out.beginArray();
    out.beginObject();
    out.textMember("address", uri->host);
    // A link that names no port connects to 443.
    out.numberMember("port", uri->port.value_or(443));
    out.textMember("password", shareLinkPercentDecoded(uri->userInfo));
    out.endObject();
    out.endArray();
    out.endObject();
    endProtocolConfig(out);
    // configJson stays empty because the text, if there is any, belongs to the sink;
    // protocolConversionAsText fills it in. The name goes through readBack so that the remarks
    // equal what a reader of the written configuration would get.
    return VpnProtocolConversion{QString(), VpnConfigTextSink::readBack(name), uri->host};
}

std::optional<VpnProtocolConversion> VpnProtocol::wireguardInto(const QString &link, VpnConfigSink &out) {
    const auto uri = protocolLinkWithHost(link);
    if (!uri)
        return std::nullopt;
    const QString name = protocolNodeName(*uri, "WireGuard");
    // Without a port in the link 51820 is used, so the host "h" gives the endpoint "h:51820".
    const QString endpoint = uri->hostAndPort(uri->port.value_or(51820));
    beginProtocolConfig(out, name, u"wireguard");
    out.beginObject();
    // Decoded: a key holding "/" can only travel percent-encoded, and "%2F" is no key.
    out.textMember("secretKey", shareLinkPercentDecoded(uri->userInfo));
    out.key("address");
    out.beginArray();
    out.text(u"10.0.0.2/32");
    out.endArray();
    out.key("peers");
    out.beginArray();
    out.beginObject();
    out.textMember("publicKey", VpnShareLinkQuery(uri->query).value(QLatin1StringView("publickey")));
    out.textMember("endpoint", endpoint);
    out.endObject();
    out.endArray();
    out.endObject();
    endProtocolConfig(out);
    // Only the reported server is trimmed; the configuration above keeps the endpoint as it was
    // built.
    return VpnProtocolConversion{QString(), VpnConfigTextSink::readBack(name), endpoint.trimmed()};
}
