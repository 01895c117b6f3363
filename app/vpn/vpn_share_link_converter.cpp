/*
 * Turns vless, vmess, trojan, ss and socks links into complete Xray configurations, each returned
 * with the node's name. convert() picks a builder by scheme; the builder parses the link, makes
 * the server settings and stream settings, and places the resulting outbound in a fixed frame.
 * Query parameters are the common input for the transport and security parts, and the JSON form of
 * vmess is rewritten as such a query to share that code. A link that cannot be used raises a
 * ShareLinkRefusal, which convert() catches and turns into an empty result. Optional values that
 * the link lacks are left as JSON nulls, which removeJsonNullEntries() can strip.
 */
#include "vpn/vpn_share_link_converter.h"

#include "vpn/vpn_share_link_uri.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <algorithm>
#include <cmath>

namespace {

using ShareParams = VpnShareLinkQuery;

// Why a link cannot be converted; never carries the link's secrets.
struct ShareLinkRefusal {
    // Points at a string literal in each throw, so it stays valid while the exception travels to
    // convert().
    const char *why;
};

// A JSON string of the text; most values of a link are ASCII, which skips the UTF-8 encoder.
Json shareJsonText(QStringView text) {
    const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
    if (!ascii)
        return Json(text.toUtf8().toStdString());
    // Sized in advance because the transform writes in place. The narrowing to char loses nothing,
    // as each unit was found to be below 0x80.
    std::string bytes(size_t(text.size()), '\0');
    std::transform(text.begin(), text.end(), bytes.begin(), [](QChar c) { return char(c.unicode()); });
    return Json(std::move(bytes));
}

// Null marks an optional field the link did not give, as opposed to an empty string, which would
// stay in the configuration as a value.
Json shareTextOrNull(const QString &text) { return text.isEmpty() ? Json() : shareJsonText(text); }

QString shareParam(const ShareParams &params, const char *key) { return params.value(QLatin1StringView(key)); }

// The order of keys is their priority. An empty value counts as absent, so "sni=&peer=a.com" gives
// "a.com".
QString firstShareParam(const ShareParams &params, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QString value = shareParam(params, key);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// "a, b,,c" → ["a", "b", "c"]; null when nothing is left.
Json shareCommaListOrNull(const QString &text) {
    Json list = Json::array();
    for (QStringView item : QStringView(text).split(QLatin1Char(','))) {
        const QStringView trimmed = item.trimmed();
        if (!trimmed.isEmpty())
            list.push_back(shareJsonText(trimmed));
    }
    return list.empty() ? Json() : list;
}

// Everything else, including empty text and "yes", counts as false.
bool shareFlagIsTrue(const QString &value) {
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QString sharePathOrRoot(const QString &path) { return path.isEmpty() ? QStringLiteral("/") : path; }

Json shareTlsSettings(const ShareParams &params) {
    Json tls = Json::object();
    tls["serverName"] = shareTextOrNull(firstShareParam(params, {"sni", "peer"}));
    // The first non-empty spelling wins even when it says no: "allowInsecure=0&insecure=1" reads
    // "0" and gives false.
    tls["allowInsecure"] = shareFlagIsTrue(firstShareParam(params, {"allowInsecure", "insecure"}));
    tls["alpn"] = shareCommaListOrNull(shareParam(params, "alpn"));
    tls["fingerprint"] = shareTextOrNull(shareParam(params, "fp"));
    return tls;
}

Json shareRealitySettings(const ShareParams &params) {
    // Checked before anything is built: without the server's public key the whole link is refused.
    const QString publicKey = shareParam(params, "pbk");
    if (publicKey.isEmpty())
        throw ShareLinkRefusal{"REALITY without a public key"};
    // The core's REALITY client needs a fingerprint; links often leave it to the client.
    const QString fingerprint = shareParam(params, "fp");
    Json reality = Json::object();
    reality["serverName"] = shareTextOrNull(firstShareParam(params, {"sni", "peer"}));
    reality["fingerprint"] = shareJsonText(fingerprint.isEmpty() ? QStringLiteral("chrome") : fingerprint);
    reality["publicKey"] = shareJsonText(publicKey);
    reality["shortId"] = shareTextOrNull(shareParam(params, "sid"));
    reality["spiderX"] = shareTextOrNull(shareParam(params, "spx"));
    return reality;
}

// Maps older or alternative transport names to the ones used below, so "h2" becomes "http" and a
// missing type becomes "tcp". Unknown names pass through unchanged and are refused in
// addShareTransportSettings().
QString shareNetworkOf(const ShareParams &params) {
    const QString type = shareParam(params, "type").toLower();
    if (type.isEmpty() || type == QLatin1String("raw"))
        return QStringLiteral("tcp");
    if (type == QLatin1String("h2"))
        return QStringLiteral("http");
    if (type == QLatin1String("splithttp"))
        return QStringLiteral("xhttp");
    return type;
}

// The transport's settings object under its key in shareStreamSettings.
void addShareTransportSettings(Json &stream, const QString &network, const ShareParams &params) {
    const QString path = shareParam(params, "path");
    const QString host = shareParam(params, "host");
    const QString headerType = shareParam(params, "headerType").toLower();
    if (network == QLatin1String("tcp")) {
        // Plain TCP needs no settings object; only the HTTP-like header adds one.
        if (headerType != QLatin1String("http"))
            return;
        Json request = Json::object();
        request["path"] = Json::array({shareJsonText(sharePathOrRoot(path))});
        Json hosts = shareCommaListOrNull(host);
        // Here the host is a list, so "a.com, b.com" gives two Host values, while the WebSocket
        // branch keeps the text as one string.
        request["headers"] = hosts.is_null() ? Json() : Json({{"Host", std::move(hosts)}});
        stream["tcpSettings"] = {{"header", {{"type", "http"}, {"request", std::move(request)}}}};
    } else if (network == QLatin1String("ws")) {
        Json ws = Json::object();
        ws["path"] = shareJsonText(sharePathOrRoot(path));
        ws["headers"] = host.isEmpty() ? Json() : Json({{"Host", shareJsonText(host)}});
        stream["wsSettings"] = std::move(ws);
    } else if (network == QLatin1String("grpc")) {
        Json grpc = Json::object();
        // An explicit serviceName wins; otherwise the path serves as the service name. With
        // neither, the field is an empty string, not null.
        grpc["serviceName"] = shareJsonText(firstShareParam(params, {"serviceName", "path"}));
        // Only "multi", in any letter case, turns this on; a missing mode means false.
        grpc["multiMode"] = shareParam(params, "mode").toLower() == QLatin1String("multi");
        grpc["authority"] = shareTextOrNull(shareParam(params, "authority"));
        stream["grpcSettings"] = std::move(grpc);
    } else if (network == QLatin1String("http")) {
        Json http = Json::object();
        http["path"] = shareJsonText(sharePathOrRoot(path));
        http["host"] = shareCommaListOrNull(host);
        stream["httpSettings"] = std::move(http);
    } else if (network == QLatin1String("httpupgrade")) {
        Json upgrade = Json::object();
        upgrade["path"] = shareJsonText(sharePathOrRoot(path));
        upgrade["host"] = shareTextOrNull(host);
        stream["httpupgradeSettings"] = std::move(upgrade);
    } else if (network == QLatin1String("xhttp")) {
        const QString mode = shareParam(params, "mode");
        Json xhttp = Json::object();
        xhttp["path"] = shareJsonText(sharePathOrRoot(path));
        xhttp["host"] = shareTextOrNull(host);
        // Unlike the gRPC mode, this one is passed on with its letter case as written, and a
        // missing mode becomes "auto".
        xhttp["mode"] = shareJsonText(mode.isEmpty() ? QStringLiteral("auto") : mode);
        stream["xhttpSettings"] = std::move(xhttp);
    } else if (network == QLatin1String("kcp")) {
        Json kcp = Json::object();
        // The header object is always written, with type "none" when the link names no disguise,
        // so the type is never null here.
        kcp["header"] = {{"type", shareJsonText(headerType.isEmpty() ? QStringLiteral("none") : headerType)}};
        kcp["seed"] = shareTextOrNull(shareParam(params, "seed"));
        stream["kcpSettings"] = std::move(kcp);
    } else if (network == QLatin1String("quic")) {
        const QString security = shareParam(params, "quicSecurity");
        Json quic = Json::object();
        quic["security"] = shareJsonText(security.isEmpty() ? QStringLiteral("none") : security);
        quic["key"] = shareTextOrNull(shareParam(params, "key"));
        quic["header"] = {{"type", shareJsonText(headerType.isEmpty() ? QStringLiteral("none") : headerType)}};
        stream["quicSettings"] = std::move(quic);
    } else {
        throw ShareLinkRefusal{"unknown transport"};
    }
}

// Builds the part of the outbound that says how to reach the server: transport plus security. The
// caller's default applies only when the link has no security parameter, so a trojan link with
// "security=none" stays without TLS. Throws for a security or transport it does not know, so
// callers must run inside convert()'s try block.
Json shareStreamSettings(const ShareParams &params, const char *defaultSecurity) {
    const QString network = shareNetworkOf(params);
    QString security = shareParam(params, "security").toLower();
    if (security.isEmpty())
        security = QLatin1String(defaultSecurity);
    Json stream = Json::object();
    stream["network"] = shareJsonText(network);
    stream["security"] = shareJsonText(security);
    if (security == QLatin1String("tls"))
        stream["tlsSettings"] = shareTlsSettings(params);
    else if (security == QLatin1String("reality"))
        stream["realitySettings"] = shareRealitySettings(params);
    else if (security != QLatin1String("none"))
        throw ShareLinkRefusal{"unknown security"};
    // Runs after the security part, so a link with both an unknown security and an unknown
    // transport is refused for its security.
    addShareTransportSettings(stream, network, params);
    return stream;
}

// The "proxy" tag matches the one used by the Hysteria2 and WireGuard builders in VpnProtocol.
Json shareProxyOutbound(const char *protocol, Json settings, Json stream) {
    Json proxy = Json::object();
    proxy["tag"] = "proxy";
    proxy["protocol"] = protocol;
    proxy["settings"] = std::move(settings);
    proxy["streamSettings"] = std::move(stream);
    return proxy;
}

Json shareConfigAround(Json proxy) {
    static const Json frame = [] {
        Json config = Json::object();
        config["log"] = {{"loglevel", "warning"}};
        config["inbounds"] = Json::array({{{"tag", "in_proxy"},
                                           {"port", 1080},
                                           {"listen", "127.0.0.1"},
                                           {"protocol", "socks"},
                                           {"settings", {{"auth", "noauth"}, {"udp", true}}}}});
        // The null holds the place at index 0, which is filled in each copy below. The proxy has
        // to be first because Xray sends traffic that no routing rule matches to the first
        // outbound, and the rules are empty.
        config["outbounds"] = Json::array({nullptr,
                                           {{"tag", "direct"}, {"protocol", "freedom"}},
                                           {{"tag", "blackhole"}, {"protocol", "blackhole"}}});
        // The inner list holds plain strings, not name and value pairs, so it becomes an array
        // without Json::array.
        config["dns"] = {{"servers", {"1.1.1.1", "8.8.8.8"}}};
        config["routing"] = {{"domainStrategy", "AsIs"}, {"rules", Json::array()}};
        return config;
    }();
    // A copy, since the static frame is shared by all conversions and must keep its placeholder.
    Json config = frame;
    config["outbounds"][0] = std::move(proxy);
    return config;
}

// Guarantees its callers a link that parsed and has a host. The parser itself accepts an empty
// host, so that is tested separately here.
VpnShareLinkUri parsedShareLink(const QString &link) {
    auto uri = VpnShareLinkUri::parse(link);
    if (!uri)
        throw ShareLinkRefusal{"not a link"};
    if (uri->host.isEmpty())
        throw ShareLinkRefusal{"no host"};
    return std::move(*uri);
}

// The caller adds the protocol's own fields to this object. A link without a port gets 443,
// whatever its protocol.
Json shareServerEntry(const VpnShareLinkUri &uri) {
    Json server = Json::object();
    server["address"] = shareJsonText(uri.host);
    server["port"] = uri.port.value_or(443);
    return server;
}

// "method:password" or "user:pass", split at the first ":"; written in Base64 or plain.
std::optional<std::pair<QString, QString>> shareCredentialPair(const QString &userInfo) {
    QString text = shareLinkPercentDecoded(userInfo);
    // ":" is not in the Base64 alphabet, so its presence shows plain text. "aes:pw" is split as it
    // stands, while "YWVzOnB3" is first decoded to the same "aes:pw".
    if (!text.contains(QLatin1Char(':'))) {
        const auto decoded = shareLinkBase64Decoded(text);
        if (!decoded)
            return std::nullopt;
        text = QString::fromUtf8(*decoded);
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    // Later colons stay in the second part: "a:b:c" gives "a" and "b:c". Either part may be empty;
    // callers that need one must check it.
    return std::make_pair(text.left(colon), text.mid(colon + 1));
}

// The decoded user-info a link cannot go without (user id, password); refused when empty.
QString shareLinkRequiredUserInfo(const VpnShareLinkUri &uri, const char *refusal) {
    QString value = shareLinkPercentDecoded(uri.userInfo);
    if (value.isEmpty())
        throw ShareLinkRefusal{refusal};
    return value;
}

VpnShareLinkConversion vlessConversion(const QString &link) {
    const VpnShareLinkUri uri = parsedShareLink(link);
    const QString id = shareLinkRequiredUserInfo(uri, "no user id");
    const ShareParams params(uri.query);
    const QString encryption = shareParam(params, "encryption");
    Json user = Json::object();
    user["id"] = shareJsonText(id);
    // The encryption field is always written, as "none" when the link leaves it out.
    user["encryption"] = shareJsonText(encryption.isEmpty() ? QStringLiteral("none") : encryption);
    user["flow"] = shareTextOrNull(shareParam(params, "flow"));
    user["level"] = 0;
    Json server = shareServerEntry(uri);
    server["users"] = Json::array({std::move(user)});
    Json settings = {{"vnext", Json::array({std::move(server)})}};
    return {shareConfigAround(shareProxyOutbound("vless", std::move(settings), shareStreamSettings(params, "none"))),
            shareLinkFragmentName(uri.fragment)};
}

// Reads a field that may be written as a string or a number, so "443", 443 and 443.0 all give
// "443". A missing or null field gives empty text, which callers treat as not set.
QString vmessText(const Json &object, const char *key) {
    const Json *value = json::find(object, key);
    if (!value || value->is_null())
        return QString();
    if (value->is_string())
        return json::toQString(*value).trimmed();
    if (value->is_number_integer() || value->is_number_unsigned())
        return QString::number(value->get<qint64>());
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // Whole values below 1e15 convert to qint64 exactly; fractions and larger values fall
        // through to their JSON form.
        if (number == std::floor(number) && std::abs(number) < 1e15)
            return QString::number(qint64(number));
    }
    return json::dumpQ(*value);
}

// A missing port means 443, but a written one must be a number from 1 to 65535: "0", "70000" and
// "abc" refuse the link instead of falling back.
int vmessPort(const QString &text) {
    if (text.isEmpty())
        return 443;
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw ShareLinkRefusal{"bad port"};
    return port;
}

// v2rayN's form: Base64 of a JSON object with the server and transport fields.
std::optional<VpnShareLinkConversion> vmessJsonConversion(const QString &link) {
    const auto document = vmessLinkDocument(link);
    // An empty result means the link is not in this form and the URI form may be tried. Once the
    // JSON object is read, a missing field throws instead, so vmessConversion() does not go on to
    // the other form.
    if (!document)
        return std::nullopt;
    const Json &v = *document;
    const QString address = vmessText(v, "add");
    const QString id = vmessText(v, "id");
    if (address.isEmpty())
        throw ShareLinkRefusal{"no host"};
    if (id.isEmpty())
        throw ShareLinkRefusal{"no user id"};
    const QString net = vmessText(v, "net").toLower();
    const QString path = vmessText(v, "path");
    const QString host = vmessText(v, "host");
    // The fields as the share-link query would carry them.
    QString query;
    const auto put = [&query](const char *key, const QString &value) {
        // Leaving out empty values lets the defaults of the query code apply, for example an empty
        // "net" becomes "tcp".
        if (value.isEmpty())
            return;
        if (!query.isEmpty())
            query += QLatin1Char('&');
        // Encoding keeps "&", "=" and "%" inside a value from splitting the query;
        // VpnShareLinkQuery::value() undoes it. A path "/a&b" travels as "%2Fa%26b" and comes back
        // whole.
        query += QLatin1String(key) + QLatin1Char('=') + QString::fromLatin1(QUrl::toPercentEncoding(value));
    };
    put("type", net);
    // The JSON field "type" is the header type, while the query parameter "type" is the transport,
    // taken from "net" above.
    put("headerType", vmessText(v, "type"));
    put("host", host);
    put("path", path);
    put("security", vmessText(v, "tls"));
    put("sni", vmessText(v, "sni"));
    put("alpn", vmessText(v, "alpn"));
    put("fp", vmessText(v, "fp"));
    put("pbk", vmessText(v, "pbk"));
    put("sid", vmessText(v, "sid"));
    put("spx", vmessText(v, "spx"));
    // The JSON form reuses "path" and "host" for other transports' values, so they are put again
    // under the names addShareTransportSettings() reads: for kcp the path is the seed, for quic
    // the path is the key and the host the security.
    if (net == QLatin1String("grpc")) {
        put("serviceName", path);
        put("mode", vmessText(v, "mode"));
    } else if (net == QLatin1String("kcp")) {
        put("seed", path);
    } else if (net == QLatin1String("quic")) {
        put("key", path);
        put("quicSecurity", host);
    }
    const ShareParams params(std::move(query));
    bool aidOk = false;
    const int alterId = vmessText(v, "aid").toInt(&aidOk);
    const QString cipher = vmessText(v, "scy");
    Json user = Json::object();
    user["id"] = shareJsonText(id);
    // Text that is not a number, such as a missing field, and negative numbers all become 0.
    user["alterId"] = aidOk && alterId > 0 ? alterId : 0;
    user["security"] = shareJsonText(cipher.isEmpty() ? QStringLiteral("auto") : cipher);
    user["level"] = 0;
    Json server = Json::object();
    server["address"] = shareJsonText(address);
    server["port"] = vmessPort(vmessText(v, "port"));
    server["users"] = Json::array({std::move(user)});
    Json settings = {{"vnext", Json::array({std::move(server)})}};
    return VpnShareLinkConversion{
        shareConfigAround(shareProxyOutbound("vmess", std::move(settings), shareStreamSettings(params, "none"))),
        vmessText(v, "ps")};
}

// The Xray share-link form: vmess://id@host:port?type=…&encryption=…#name.
VpnShareLinkConversion vmessUriConversion(const QString &link) {
    const VpnShareLinkUri uri = parsedShareLink(link);
    const QString id = shareLinkRequiredUserInfo(uri, "no user id");
    const ShareParams params(uri.query);
    const QString cipher = shareParam(params, "encryption");
    Json user = Json::object();
    user["id"] = shareJsonText(id);
    user["alterId"] = 0;
    user["security"] = shareJsonText(cipher.isEmpty() ? QStringLiteral("auto") : cipher);
    user["level"] = 0;
    Json server = shareServerEntry(uri);
    server["users"] = Json::array({std::move(user)});
    Json settings = {{"vnext", Json::array({std::move(server)})}};
    return {shareConfigAround(shareProxyOutbound("vmess", std::move(settings), shareStreamSettings(params, "none"))),
            shareLinkFragmentName(uri.fragment)};
}

VpnShareLinkConversion vmessConversion(const QString &link) {
    // The JSON form is tried first. A URI-form body such as "id@host:443" cannot be mistaken for
    // it, because "@" and ":" make the Base64 decoder fail.
    if (auto conversion = vmessJsonConversion(link))
        return std::move(*conversion);
    return vmessUriConversion(link);
}

VpnShareLinkConversion trojanConversion(const QString &link) {
    const VpnShareLinkUri uri = parsedShareLink(link);
    const QString password = shareLinkRequiredUserInfo(uri, "no password");
    const ShareParams params(uri.query);
    Json server = shareServerEntry(uri);
    server["password"] = shareJsonText(password);
    server["level"] = 0;
    Json settings = {{"servers", Json::array({std::move(server)})}};
    // A trojan server always speaks TLS unless the link says otherwise.
    return {shareConfigAround(shareProxyOutbound("trojan", std::move(settings), shareStreamSettings(params, "tls"))),
            shareLinkFragmentName(uri.fragment)};
}

Json shadowsocksProxyOutbound(const VpnShareLinkUri &server, const QString &method, const QString &password,
                         const ShareParams &params) {
    if (method.isEmpty())
        throw ShareLinkRefusal{"no cipher"};
    Json entry = shareServerEntry(server);
    entry["method"] = shareJsonText(method);
    entry["password"] = shareJsonText(password);
    entry["level"] = 0;
    Json settings = {{"servers", Json::array({std::move(entry)})}};
    return shareProxyOutbound("shadowsocks", std::move(settings), shareStreamSettings(params, "none"));
}

// ss://Base64(method:password@host:port)#name: the whole server in Base64, which may hold "+",
// "/" and "=" and, once decoded, "@" and ":" in the password.
VpnShareLinkConversion legacyShadowsocksConversion(QStringView body, const QString &fragment) {
    // Parameters after "?" are dropped, and the outbound is built with an empty query, so this
    // form gives plain TCP without TLS.
    if (const qsizetype question = body.indexOf(QLatin1Char('?')); question >= 0)
        body = body.left(question);
    // "/" is also a Base64 character, so a slash left before "?" would otherwise be decoded as
    // data.
    while (body.endsWith(QLatin1Char('/')))
        body.chop(1);
    const auto bytes = shareLinkBase64Decoded(body.toString());
    if (!bytes)
        throw ShareLinkRefusal{"not Base64"};
    const QString decoded = QString::fromUtf8(*bytes);
    const qsizetype at = decoded.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        throw ShareLinkRefusal{"no server"};
    const QString credentials = decoded.left(at);
    const qsizetype colon = credentials.indexOf(QLatin1Char(':'));
    if (colon < 0)
        throw ShareLinkRefusal{"no password"};
    // The prefix lets the ordinary parser split host and port and apply its checks.
    const VpnShareLinkUri server = parsedShareLink(QStringLiteral("ss://") + decoded.mid(at + 1));
    return {shareConfigAround(shadowsocksProxyOutbound(server, credentials.left(colon), credentials.mid(colon + 1),
                                             ShareParams(QString()))),
            shareLinkFragmentName(fragment)};
}

VpnShareLinkConversion shadowsocksConversion(const QString &link) {
    QStringView body = QStringView(link).mid(int(sizeof("ss://") - 1));
    QString fragment;
    // The name is cut off before the search for "@", since an "@" in the name would make a legacy
    // link look like the newer form.
    if (const qsizetype hash = body.indexOf(QLatin1Char('#')); hash >= 0) {
        fragment = body.mid(hash + 1).toString();
        body = body.left(hash);
    }
    if (!body.contains(QLatin1Char('@')))
        return legacyShadowsocksConversion(body, fragment);
    // SIP002: ss://Base64url(method:password)@host:port/?plugin=…#name, or the user-info in plain
    // percent-encoded text (the 2022 ciphers' keys).
    const VpnShareLinkUri uri = parsedShareLink(link);
    const auto credentials = shareCredentialPair(uri.userInfo);
    if (!credentials)
        throw ShareLinkRefusal{"no cipher and password"};
    return {shareConfigAround(shadowsocksProxyOutbound(uri, credentials->first, credentials->second, ShareParams(uri.query))),
            shareLinkFragmentName(uri.fragment)};
}

VpnShareLinkConversion socksConversion(const QString &link) {
    const VpnShareLinkUri uri = parsedShareLink(link);
    Json server = shareServerEntry(uri);
    // Stays null for a server without login; replaced below when the link has user-info.
    server["users"] = Json();
    if (!uri.userInfo.isEmpty()) {
        auto credentials = shareCredentialPair(uri.userInfo);
        if (!credentials)
            credentials = std::make_pair(shareLinkPercentDecoded(uri.userInfo), QString());
        Json user = Json::object();
        user["user"] = shareJsonText(credentials->first);
        user["pass"] = shareJsonText(credentials->second);
        user["level"] = 0;
        server["users"] = Json::array({std::move(user)});
    }
    Json settings = {{"servers", Json::array({std::move(server)})}};
    return {shareConfigAround(shareProxyOutbound("socks", std::move(settings), shareStreamSettings(ShareParams(uri.query), "none"))),
            shareLinkFragmentName(uri.fragment)};
}

} // namespace

// Removes null members from objects at any depth. Nulls that are array elements stay, so positions
// in arrays do not shift, and an object left without members is kept as an empty one.
void removeJsonNullEntries(Json &value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (it->is_null()) {
                // erase() returns the next entry, so the iterator must not be advanced again on
                // this path.
                it = value.erase(it);
            } else {
                removeJsonNullEntries(*it);
                ++it;
            }
        }
    } else if (value.is_array()) {
        for (Json &item : value)
            removeJsonNullEntries(item);
    }
}

// The entry point, and the place where refusals stop: the caller gets an empty result, with the
// reason in why if that is not null. On success why is left as it was, so test the result and not
// the text. Other exception types are not caught here.
std::optional<VpnShareLinkConversion> VpnShareLinkConverter::convert(const QString &link, QString *why) {
    const QString trimmed = link.trimmed();
    const qsizetype schemeEnd = trimmed.indexOf(QLatin1String("://"));
    const QString scheme = schemeEnd > 0 ? trimmed.left(schemeEnd).toLower() : QString();
    try {
        if (scheme == QLatin1String("vless"))
            return vlessConversion(trimmed);
        if (scheme == QLatin1String("vmess"))
            return vmessConversion(trimmed);
        if (scheme == QLatin1String("trojan"))
            return trojanConversion(trimmed);
        if (scheme == QLatin1String("ss"))
            return shadowsocksConversion(trimmed);
        if (scheme == QLatin1String("socks"))
            return socksConversion(trimmed);
        throw ShareLinkRefusal{"unsupported kind"};
    } catch (const ShareLinkRefusal &refusal) {
        if (why)
            *why = QString::fromLatin1(refusal.why);
    }
    return std::nullopt;
}
