/*
 * Converts vless, vmess, trojan, ss and socks links into Xray configurations. writeShareLink picks
 * a writer by the scheme; the writer checks the link's parts, opens the frame with
 * beginShareConfig, writes its settings value and ends with endShareConfig, which adds the
 * transport and security. The sink receives a plain stream of calls, so the begin and end helpers
 * must nest exactly. Refusals are thrown as ShareLinkRefusal and caught in writeShareLink alone,
 * which turns them into none and an optional reason. The public conversions differ in the sink
 * they use and in what they hand back.
 */
#include "vpn/links/vpn_share_link_converter.h"

#include "vpn/links/vpn_config_sink.h"
#include "vpn/links/vpn_share_link_uri.h"

#include <QtCore/QUrl>
#include <QtCore/QVarLengthArray>

#include <cmath>

// Each link kind writes its configuration into a sink, in document order: the same description
// gives the ordered_json tree of convert() and the stored text of convertToText(). A refusal may
// come halfway through; the caller then drops what the sink holds.

namespace {

using ShareParams = VpnShareLinkQuery;

// Why a link cannot be converted; never carries the link's secrets.
struct ShareLinkRefusal {
    // The text is not copied, so it has to outlive the throw; the refusals here use string
    // literals.
    const char *why;
};

// What the parser needs besides the configuration: the name, and the proxy's protocol and server.
struct ShareLinkWritten {
    QString remark;
    // A view that leaves the writer's scope, so it may only point to text that lives on; the
    // writers set it to literals.
    QStringView protocol;
    QString server;
};

// The result owns no text. The writers therefore keep their ShareParams alive until endShareConfig
// has returned.
QStringView shareParam(const ShareParams &params, const char *key) { return params.view(QLatin1StringView(key)); }

// The order of the keys is their priority, and an empty value counts as missing: "sni=&peer=a"
// gives "a".
QStringView firstShareParam(const ShareParams &params, std::initializer_list<const char *> keys) {
    for (const char *key : keys) {
        const QStringView value = shareParam(params, key);
        if (!value.isEmpty())
            return value;
    }
    return QStringView();
}

bool shareLower(QStringView text, const char *lowerName) {
    return shareLinkLowerEquals(text, QLatin1StringView(lowerName));
}

// "a, b,,c" → ["a", "b", "c"].
QVarLengthArray<QStringView, 8> shareCommaItems(QStringView text) {
    QVarLengthArray<QStringView, 8> items;
    // A missing last comma is taken to stand at the end of the text, which moves from to size + 1
    // and ends the loop. For "a,b" the items start at 0 and 2, then from becomes 4 and exceeds the
    // size of 3.
    for (qsizetype from = 0; from <= text.size();) {
        qsizetype comma = text.indexOf(QLatin1Char(','), from);
        if (comma < 0)
            comma = text.size();
        if (const QStringView item = text.mid(from, comma - from).trimmed(); !item.isEmpty())
            items.append(item);
        from = comma + 1;
    }
    return items;
}

// The items as a list; null when there are none.
void writeShareCommaListOrNull(VpnConfigSink &out, std::string_view name, QStringView text) {
    const auto items = shareCommaItems(text);
    out.key(name);
    // Null marks a member the link left out; removeJsonNullEntries can strip such members from a
    // tree.
    if (items.isEmpty()) {
        out.null();
        return;
    }
    out.beginArray();
    for (QStringView item : items)
        out.text(item);
    out.endArray();
}

// Anything else, an empty value included, reads as false, so a link has to ask for allowInsecure
// explicitly.
bool shareFlagIsTrue(QStringView value) {
    return value == QLatin1String("1") || value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

QStringView sharePathOrRoot(QStringView path) { return path.isEmpty() ? QStringView(u"/") : path; }

QStringView shareTextOr(QStringView text, QStringView fallback) { return text.isEmpty() ? fallback : text; }

// Writes the object only; its key must have been written just before.
void writeShareTlsSettings(VpnConfigSink &out, const ShareParams &params) {
    out.beginObject();
    out.textOrNullMember("serverName", firstShareParam(params, {"sni", "peer"}));
    // The first key that has a value decides: "allowInsecure=0&insecure=1" gives false, because
    // "0" is not empty.
    out.booleanMember("allowInsecure", shareFlagIsTrue(firstShareParam(params, {"allowInsecure", "insecure"})));
    writeShareCommaListOrNull(out, "alpn", shareParam(params, "alpn"));
    out.textOrNullMember("fingerprint", shareParam(params, "fp"));
    out.endObject();
}

void writeShareRealitySettings(VpnConfigSink &out, const ShareParams &params) {
    // Without the server's public key a REALITY client cannot connect, so the link is refused
    // rather than written with a null.
    const QStringView publicKey = shareParam(params, "pbk");
    if (publicKey.isEmpty())
        throw ShareLinkRefusal{"REALITY without a public key"};
    out.beginObject();
    out.textOrNullMember("serverName", firstShareParam(params, {"sni", "peer"}));
    // The core's REALITY client needs a fingerprint; links often leave it to the client.
    out.textMember("fingerprint", shareTextOr(shareParam(params, "fp"), u"chrome"));
    out.textMember("publicKey", publicKey);
    out.textOrNullMember("shortId", shareParam(params, "sid"));
    out.textOrNullMember("spiderX", shareParam(params, "spx"));
    out.endObject();
}

// The transport as the core names it (the lower-cased type, under its newer names); empty for
// one we cannot configure, which the transport's settings then refuse.
QStringView shareNetworkOf(const ShareParams &params) {
    const QStringView type = shareParam(params, "type");
    // A link that names no transport means plain TCP, and "raw" is a newer name for the same one.
    if (type.isEmpty() || shareLower(type, "raw"))
        return u"tcp";
    if (shareLower(type, "h2"))
        return u"http";
    if (shareLower(type, "splithttp"))
        return u"xhttp";
    // The literal is returned instead of the link's own spelling, so "WS" becomes "ws" and the
    // exact comparisons in writeShareTransportSettings hold.
    for (QStringView known : {u"tcp", u"ws", u"grpc", u"http", u"httpupgrade", u"xhttp", u"kcp", u"quic"}) {
        if (shareLinkLowerEquals(type, known))
            return known;
    }
    return QStringView();
}

// {"type": the lower-cased header type, or "none"}
void writeShareHeaderType(VpnConfigSink &out, QStringView headerType) {
    out.key("header");
    out.beginObject();
    // The lower-cased text needs an owner here, since textMember is given only a view of it.
    const QString lower = headerType.toString().toLower();
    out.textMember("type", lower.isEmpty() ? QStringView(u"none") : QStringView(lower));
    out.endObject();
}

// The transport's settings object under its key in the stream settings.
void writeShareTransportSettings(VpnConfigSink &out, QStringView network, const ShareParams &params) {
    const QStringView path = shareParam(params, "path");
    const QStringView host = shareParam(params, "host");
    const QStringView headerType = shareParam(params, "headerType");
    // The names compared here are the ones shareNetworkOf returns; a transport added there needs a
    // branch here too, or its links end in the refusal at the bottom.
    if (network == u"tcp") {
        // Plain TCP needs no settings object, so the key is left out altogether. Only the HTTP
        // header disguise writes one.
        if (!shareLower(headerType, "http"))
            return;
        out.key("tcpSettings");
        out.beginObject();
        out.key("header");
        out.beginObject();
        out.textMember("type", u"http");
        out.key("request");
        out.beginObject();
        out.key("path");
        out.beginArray();
        // The path goes in as a single item; commas in it do not split it, unlike those in the
        // host.
        out.text(sharePathOrRoot(path));
        out.endArray();
        out.key("headers");
        // Tested on the items rather than on the text, because a host of "," is not empty yet
        // holds no item. Without the test the result would be an object whose "Host" is null.
        if (shareCommaItems(host).isEmpty()) {
            out.null();
        } else {
            out.beginObject();
            writeShareCommaListOrNull(out, "Host", host);
            out.endObject();
        }
        out.endObject();
        out.endObject();
        out.endObject();
    } else if (network == u"ws") {
        out.key("wsSettings");
        out.beginObject();
        out.textMember("path", sharePathOrRoot(path));
        out.key("headers");
        // WebSocket takes one Host header, so the text is written whole and is not split at
        // commas.
        if (host.isEmpty()) {
            out.null();
        } else {
            out.beginObject();
            out.textMember("Host", host);
            out.endObject();
        }
        out.endObject();
    } else if (network == u"grpc") {
        out.key("grpcSettings");
        out.beginObject();
        // The service name may also travel as the path. It is written even when both are empty, as
        // an empty text.
        out.textMember("serviceName", firstShareParam(params, {"serviceName", "path"}));
        // Only "multi", in any case, turns this on; a missing mode or any other value gives false.
        out.booleanMember("multiMode", shareLower(shareParam(params, "mode"), "multi"));
        out.textOrNullMember("authority", shareParam(params, "authority"));
        out.endObject();
    } else if (network == u"http") {
        out.key("httpSettings");
        out.beginObject();
        out.textMember("path", sharePathOrRoot(path));
        // This transport takes a list of hosts, so "a.example,b.example" becomes two items.
        writeShareCommaListOrNull(out, "host", host);
        out.endObject();
    } else if (network == u"httpupgrade") {
        out.key("httpupgradeSettings");
        out.beginObject();
        out.textMember("path", sharePathOrRoot(path));
        out.textOrNullMember("host", host);
        out.endObject();
    } else if (network == u"xhttp") {
        out.key("xhttpSettings");
        out.beginObject();
        out.textMember("path", sharePathOrRoot(path));
        out.textOrNullMember("host", host);
        // The same "mode" parameter that gRPC reads as a flag is passed on here as text.
        out.textMember("mode", shareTextOr(shareParam(params, "mode"), u"auto"));
        out.endObject();
    } else if (network == u"kcp") {
        out.key("kcpSettings");
        out.beginObject();
        writeShareHeaderType(out, headerType);
        out.textOrNullMember("seed", shareParam(params, "seed"));
        out.endObject();
    } else if (network == u"quic") {
        out.key("quicSettings");
        out.beginObject();
        out.textMember("security", shareTextOr(shareParam(params, "quicSecurity"), u"none"));
        out.textOrNullMember("key", shareParam(params, "key"));
        writeShareHeaderType(out, headerType);
        out.endObject();
    } else {
        // Reached when shareNetworkOf gave an empty name, for example for "type=foo". The stream
        // settings are already half written by then, and the throw abandons them.
        throw ShareLinkRefusal{"unknown transport"};
    }
}

void writeShareStreamSettings(VpnConfigSink &out, const ShareParams &params, QStringView defaultSecurity) {
    const QStringView network = shareNetworkOf(params);
    // The lower-cased security, or the default; any other than these three is refused below,
    // before the text could be used.
    const QStringView given = shareParam(params, "security");
    // The default depends on the protocol: trojan passes "tls", the other writers pass "none".
    QStringView security = given.isEmpty() ? defaultSecurity : given;
    // A known name is replaced by its lower-case literal, so "TLS" matches the exact comparisons
    // below. An unknown one stays as it is and meets none of them.
    for (QStringView known : {u"tls", u"reality", u"none"}) {
        if (shareLinkLowerEquals(security, known))
            security = known;
    }
    out.key("streamSettings");
    out.beginObject();
    out.textMember("network", network);
    out.textMember("security", security);
    if (security == u"tls") {
        out.key("tlsSettings");
        writeShareTlsSettings(out, params);
    } else if (security == u"reality") {
        out.key("realitySettings");
        writeShareRealitySettings(out, params);
    } else if (security != u"none") {
        throw ShareLinkRefusal{"unknown security"};
    }
    // "type" and "security" are independent in a link, so the transport is written whichever
    // security was chosen.
    writeShareTransportSettings(out, network, params);
    out.endObject();
}

// The frame up to the proxy outbound's settings: "log", the SOCKS inbound, then the proxy's tag
// and protocol; the caller goes on with the value of "settings".
void beginShareConfig(VpnConfigSink &out, QStringView protocol) {
    out.beginObject();
    // The outer object is opened in both cases because endShareConfig closes it in both. Its own
    // wantsFrame() test has to get the same answer as this one.
    if (!out.wantsFrame()) {
        out.beginProxyOutbound(protocol);
        return;
    }
    out.key("log");
    out.beginObject();
    out.textMember("loglevel", u"warning");
    out.endObject();
    out.key("inbounds");
    out.beginArray();
    out.beginObject();
    out.textMember("tag", u"in_proxy");
    out.numberMember("port", 1080);
    // The inbound asks for no authentication, so it listens on the loopback address, where only
    // this machine reaches it.
    out.textMember("listen", u"127.0.0.1");
    out.textMember("protocol", u"socks");
    out.key("settings");
    out.beginObject();
    out.textMember("auth", u"noauth");
    out.booleanMember("udp", true);
    out.endObject();
    out.endObject();
    out.endArray();
    out.beginProxyOutbound(protocol);
}

// The proxy outbound's stream settings, then the rest of the frame: the direct and blackhole
// outbounds, "dns" and "routing".
void endShareConfig(VpnConfigSink &out, const ShareParams &params, QStringView defaultSecurity) {
    writeShareStreamSettings(out, params, defaultSecurity);
    // Closes the proxy's own object; the outbounds array stays open for the two entries that
    // follow.
    out.endObject();
    if (!out.wantsFrame()) {
        out.endArray();
        out.endObject();
        return;
    }
    for (QStringView tag : {QStringView(u"direct"), QStringView(u"blackhole")}) {
        out.beginObject();
        out.textMember("tag", tag);
        // Xray calls direct sending "freedom", so this tag and its protocol differ, while
        // "blackhole" serves as both.
        out.textMember("protocol", tag == u"direct" ? QStringView(u"freedom") : tag);
        out.endObject();
    }
    out.endArray();
    out.key("dns");
    out.beginObject();
    out.key("servers");
    out.beginArray();
    out.text(u"1.1.1.1");
    out.text(u"8.8.8.8");
    out.endArray();
    out.endObject();
    out.key("routing");
    out.beginObject();
    out.textMember("domainStrategy", u"AsIs");
    // With no rules, Xray sends traffic to the first outbound. The proxy therefore has to stay
    // ahead of "direct" and "blackhole" in the array.
    out.key("rules");
    out.beginArray();
    out.endArray();
    out.endObject();
    out.endObject();
}

// Throws instead of returning none, so that the writers can use the host without a check of their
// own.
VpnShareLinkUri parsedShareLink(const QString &link) {
    auto uri = VpnShareLinkUri::parse(link);
    if (!uri)
        throw ShareLinkRefusal{"not a link"};
    if (uri->host.isEmpty())
        throw ShareLinkRefusal{"no host"};
    return std::move(*uri);
}

// Opens the server's object with its address and port.
void beginShareServer(VpnConfigSink &out, const QString &address, int port) {
    out.beginObject();
    out.textMember("address", address);
    out.numberMember("port", port);
}

// "settings": {"vnext": [{address, port, "users": [{"id": …, …}]}]}: opens the user's object.
void beginShareVnextUser(VpnConfigSink &out, const QString &address, int port, const QString &id) {
    out.beginObject();
    out.key("vnext");
    out.beginArray();
    beginShareServer(out, address, port);
    out.key("users");
    out.beginArray();
    out.beginObject();
    out.textMember("id", id);
}

// Closes, from the inside out, the user, "users", the server, "vnext" and the settings value.
// Members written between beginShareVnextUser and this call land in the user's object.
void endShareVnextUser(VpnConfigSink &out) {
    out.numberMember("level", 0);
    out.endObject();
    out.endArray();
    out.endObject();
    out.endArray();
    out.endObject();
}

// "method:password" or "user:pass", split at the first ":"; written in Base64 or plain.
std::optional<std::pair<QString, QString>> shareCredentialPair(const QString &userInfo) {
    // Percent-decoding comes first, because the "=" padding of Base64 may arrive as "%3D".
    QString text = shareLinkPercentDecoded(userInfo);
    // Base64 has no ":", so a text that holds one is already plain. "YWVzOnB3" holds none and
    // decodes to "aes:pw".
    if (!text.contains(QLatin1Char(':'))) {
        const auto decoded = shareLinkBase64Decoded(text);
        if (!decoded)
            return std::nullopt;
        text = QString::fromUtf8(*decoded);
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return std::nullopt;
    // Later colons stay in the second part: "a:b:c" gives "a" and "b:c".
    return std::make_pair(text.left(colon), text.mid(colon + 1));
}

// The decoded user-info a link cannot go without (user id, password); refused when empty.
QString shareLinkRequiredUserInfo(const VpnShareLinkUri &uri, const char *refusal) {
    // The emptiness test runs on the decoded text, which is also what gets written.
    QString value = shareLinkPercentDecoded(uri.userInfo);
    if (value.isEmpty())
        throw ShareLinkRefusal{refusal};
    return value;
}

ShareLinkWritten writeVless(const QString &link, VpnConfigSink &out) {
    const VpnShareLinkUri uri = parsedShareLink(link);
    // The id is checked before the first write, so a link without one leaves the sink untouched.
    // An unknown transport or security is noticed only in endShareConfig.
    const QString id = shareLinkRequiredUserInfo(uri, "no user id");
    const ShareParams params(uri.query);
    beginShareConfig(out, u"vless");
    beginShareVnextUser(out, uri.host, uri.port.value_or(443), id);
    // The core expects this member on every VLESS user, so a link that omits it gets "none".
    out.textMember("encryption", shareTextOr(shareParam(params, "encryption"), u"none"));
    out.textOrNullMember("flow", shareParam(params, "flow"));
    endShareVnextUser(out);
    endShareConfig(out, params, u"none");
    return {shareLinkFragmentName(uri.fragment), u"vless", uri.host};
}

// A member's text form: null gives "", text itself trimmed, a whole number its digits, anything
// else its compact JSON.
QString vmessTextOf(const Json &value) {
    if (value.is_null())
        return QString();
    if (value.is_string())
        return json::toQString(value).trimmed();
    if (value.is_number_integer() || value.is_number_unsigned())
        return QString::number(value.get<qint64>());
    // A whole number written as a float reads like an integer, so a port of 443.0 gives "443",
    // which vmessPort can parse. Below 1e15 a double holds whole numbers exactly and fits qint64;
    // 443.5 falls through to its JSON text.
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (number == std::floor(number) && std::abs(number) < 1e15)
            return QString::number(qint64(number));
    }
    return json::dumpQ(value);
}

// v2rayN's document as the text forms of its members. Such documents are flat objects of texts
// and numbers, read here without building the tree; any other value sends the reading to the
// whole document.
class VmessFields {
public:
    // None when the link's body is no Base64 or no JSON object.
    static std::optional<VmessFields> read(const QString &link) {
        const auto bytes = vmessLinkBytes(link);
        if (!bytes)
            return std::nullopt;
        VmessFields fields;
        FlatReader reader(fields);
        // The parse returns false both for broken JSON and for a value the flat reader declined;
        // reader.other tells the two apart.
        if (Json::sax_parse(bytes->constBegin(), bytes->constEnd(), &reader))
            return fields;
        if (!reader.other)
            return std::nullopt; // not JSON
        // The second pass starts again from the bytes, because the flat reader stopped partway.
        // Text that turns out broken further on is still rejected here.
        const auto document = json::tryParse(*bytes);
        if (!document || !document->is_object())
            return std::nullopt;
        // Members collected before the flat reader gave up are dropped, or they would appear
        // twice.
        fields.mFields.clear();
        for (auto it = document->begin(); it != document->end(); ++it)
            fields.mFields.append({it.key(), vmessTextOf(it.value())});
        return fields;
    }

    // The member's text form; "" when it is missing.
    QString text(std::string_view key) const {
        for (const auto &field : mFields) {
            if (field.first == key)
                return field.second;
        }
        return QString();
    }

private:
    // The members of a flat object whose values are texts, integers or null, in their text form;
    // a repeated key keeps its first place and takes the last value, as the tree does.
    struct FlatReader final : nlohmann::json_sax<Json> {
        explicit FlatReader(VmessFields &fields) : fields(fields) {}

        bool put(QString text) {
            // At depth 0 the whole body is a bare value such as 5. It goes to the whole-document
            // reading, which rejects it for not being an object.
            if (depth != 1)
                return refuse();
            for (auto &field : fields.mFields) {
                if (field.first == name) {
                    field.second = std::move(text);
                    return true;
                }
            }
            fields.mFields.append({name, std::move(text)});
            return true;
        }
        // Returning false makes the parser stop at once; the flag records that the stop was chosen
        // and was not a syntax error.
        bool refuse() {
            other = true;
            return false;
        }

        bool null() override { return put(QString()); }
        bool boolean(bool) override { return refuse(); }
        bool number_integer(number_integer_t value) override { return put(QString::number(qint64(value))); }
        bool number_unsigned(number_unsigned_t value) override { return put(QString::number(qint64(value))); }
        // Left to vmessTextOf, which knows when a float counts as a whole number.
        bool number_float(number_float_t, const string_t &) override { return refuse(); }
        bool string(string_t &value) override { return put(QString::fromStdString(value).trimmed()); }
        bool binary(binary_t &) override { return refuse(); }
        // The root object raises the depth to 1 and passes; a nested one raises it to 2 and is
        // refused.
        bool start_object(std::size_t) override { return ++depth == 1 || refuse(); }
        bool key(string_t &member) override {
            name = member;
            return true;
        }
        bool end_object() override {
            --depth;
            return true;
        }
        bool start_array(std::size_t) override { return refuse(); }
        bool end_array() override { return refuse(); }
        // Leaves other unset, which is how read() learns that the text is not JSON.
        bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

        VmessFields &fields;
        int depth = 0;
        std::string name; // of the member being read
        bool other = false; // a value the flat reading leaves to the whole document
    };

    // Up to 24 members fit without a heap block for the array. Lookup is a linear search, and each
    // key occurs once.
    QVarLengthArray<std::pair<std::string, QString>, 24> mFields;
};

int vmessPort(const QString &text) {
    // A missing port means 443, but one that is present has to be valid: "0", "70000" and "abc"
    // are refused.
    if (text.isEmpty())
        return 443;
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535)
        throw ShareLinkRefusal{"bad port"};
    return port;
}

// v2rayN's form: Base64 of a JSON object with the server and transport fields.
std::optional<ShareLinkWritten> writeVmessJson(const QString &link, VpnConfigSink &out) {
    // None is returned only here, before anything is written, so writeVmess can still use the same
    // sink for the other form. Once the document has been read, a problem is thrown instead.
    const auto fields = VmessFields::read(link);
    if (!fields)
        return std::nullopt;
    const auto vmessText = [&fields](const char *key) { return fields->text(key); };
    const QString address = vmessText("add");
    const QString id = vmessText("id");
    if (address.isEmpty())
        throw ShareLinkRefusal{"no host"};
    if (id.isEmpty())
        throw ShareLinkRefusal{"no user id"};
    const QString net = vmessText("net").toLower();
    const QString path = vmessText("path");
    const QString host = vmessText("host");
    // The fields as the share-link query would carry them. Only what the query's reading gives a
    // meaning ("&" ends an item, "%" starts an escape) needs escaping; the rest reads back as is.
    QString query;
    query.reserve(256);
    const auto put = [&query](const char *key, const QString &value) {
        // Empty fields are left out so that the query's defaults apply; an empty "tls", for
        // instance, ends up as security "none".
        if (value.isEmpty())
            return;
        if (!query.isEmpty())
            query += QLatin1Char('&');
        query += QLatin1String(key);
        query += QLatin1Char('=');
        // A path of "/a&b" goes in as "%2Fa%26b". Unescaped, the "&" would cut it to "/a" and
        // start a new item.
        if (value.contains(QLatin1Char('&')) || value.contains(QLatin1Char('%')))
            query += QString::fromLatin1(QUrl::toPercentEncoding(value));
        else
            query += value;
    };
    put("type", net);
    // The names cross over here: the document's "type" is the header type, while the query's
    // "type" is the transport, taken from "net".
    put("headerType", vmessText("type"));
    put("host", host);
    put("path", path);
    put("security", vmessText("tls"));
    put("sni", vmessText("sni"));
    put("alpn", vmessText("alpn"));
    put("fp", vmessText("fp"));
    put("pbk", vmessText("pbk"));
    put("sid", vmessText("sid"));
    put("spx", vmessText("spx"));
    // The document has no fields of its own for these transports' extras and reuses "path" and
    // "host" for them. They are copied under the names that writeShareTransportSettings looks for.
    if (net == QLatin1String("grpc")) {
        put("serviceName", path);
        put("mode", vmessText("mode"));
    } else if (net == QLatin1String("kcp")) {
        put("seed", path);
    } else if (net == QLatin1String("quic")) {
        put("key", path);
        put("quicSecurity", host);
    }
    const ShareParams params(std::move(query));
    bool aidOk = false;
    // A text that is no number leaves aidOk false. Such a text and a negative number are both
    // written as 0, while "64" stays 64.
    const int alterId = vmessText("aid").toInt(&aidOk);
    const QString cipher = vmessText("scy");
    // Read before the first write, so a bad port is refused while the sink is still untouched.
    const int port = vmessPort(vmessText("port"));
    beginShareConfig(out, u"vmess");
    beginShareVnextUser(out, address, port, id);
    out.numberMember("alterId", aidOk && alterId > 0 ? alterId : 0);
    out.textMember("security", cipher.isEmpty() ? QStringView(u"auto") : QStringView(cipher));
    endShareVnextUser(out);
    endShareConfig(out, params, u"none");
    return ShareLinkWritten{vmessText("ps"), u"vmess", address};
}

// The Xray share-link form: vmess://id@host:port?type=…&encryption=…#name.
ShareLinkWritten writeVmessUri(const QString &link, VpnConfigSink &out) {
    const VpnShareLinkUri uri = parsedShareLink(link);
    const QString id = shareLinkRequiredUserInfo(uri, "no user id");
    const ShareParams params(uri.query);
    beginShareConfig(out, u"vmess");
    beginShareVnextUser(out, uri.host, uri.port.value_or(443), id);
    // The writer reads no such number from this form, so it is fixed at 0.
    out.numberMember("alterId", 0);
    // The user's cipher comes from "encryption"; the query's "security" belongs to the stream
    // settings, as in the other links.
    out.textMember("security", shareTextOr(shareParam(params, "encryption"), u"auto"));
    endShareVnextUser(out);
    endShareConfig(out, params, u"none");
    return {shareLinkFragmentName(uri.fragment), u"vmess", uri.host};
}

ShareLinkWritten writeVmess(const QString &link, VpnConfigSink &out) {
    // The JSON form is tried first and gives none when the body is no such document. A refusal
    // thrown inside it passes this line, so a document with, say, a bad port is not tried again as
    // a URI.
    if (auto written = writeVmessJson(link, out))
        return std::move(*written);
    return writeVmessUri(link, out);
}

// "settings": {"servers": [{address, port, …: opens the server's object.
void beginShareServers(VpnConfigSink &out, const VpnShareLinkUri &uri) {
    out.beginObject();
    out.key("servers");
    out.beginArray();
    beginShareServer(out, uri.host, uri.port.value_or(443));
}

// Closes the server, "servers" and the settings value; whatever the protocol adds to the server
// has to be written before this call.
void endShareServers(VpnConfigSink &out) {
    out.endObject();
    out.endArray();
    out.endObject();
}

ShareLinkWritten writeTrojan(const QString &link, VpnConfigSink &out) {
    const VpnShareLinkUri uri = parsedShareLink(link);
    // Checked before the first write, like the user id of the other kinds.
    const QString password = shareLinkRequiredUserInfo(uri, "no password");
    const ShareParams params(uri.query);
    beginShareConfig(out, u"trojan");
    beginShareServers(out, uri);
    out.textMember("password", password);
    out.numberMember("level", 0);
    endShareServers(out);
    // A trojan server always speaks TLS unless the link says otherwise.
    endShareConfig(out, params, u"tls");
    return {shareLinkFragmentName(uri.fragment), u"trojan", uri.host};
}

ShareLinkWritten writeShadowsocks(VpnConfigSink &out, const VpnShareLinkUri &server, const QString &method,
                                  const QString &password, const ShareParams &params, const QString &fragment) {
    // Both forms of the link end up here, so the cipher is checked once for the two of them.
    if (method.isEmpty())
        throw ShareLinkRefusal{"no cipher"};
    beginShareConfig(out, u"shadowsocks");
    beginShareServers(out, server);
    out.textMember("method", method);
    out.textMember("password", password);
    out.numberMember("level", 0);
    endShareServers(out);
    endShareConfig(out, params, u"none");
    return {shareLinkFragmentName(fragment), u"shadowsocks", server.host};
}

// ss://Base64(method:password@host:port)#name: the whole server in Base64, which may hold "+",
// "/" and "=" and, once decoded, "@" and ":" in the password.
ShareLinkWritten writeLegacyShadowsocks(QStringView body, const QString &fragment, VpnConfigSink &out) {
    if (const qsizetype question = body.indexOf(QLatin1Char('?')); question >= 0)
        body = body.left(question);
    while (body.endsWith(QLatin1Char('/')))
        body.chop(1);
    const auto bytes = shareLinkBase64Decoded(body.toString());
    if (!bytes)
        throw ShareLinkRefusal{"not Base64"};
    const QString decoded = QString::fromUtf8(*bytes);
    // The last "@" separates the server, because the password may contain one: "aes:p@ss@h:8388"
    // splits into "aes:p@ss" and "h:8388".
    const qsizetype at = decoded.lastIndexOf(QLatin1Char('@'));
    if (at < 0)
        throw ShareLinkRefusal{"no server"};
    const QString credentials = decoded.left(at);
    // The first ":" ends the cipher's name, so any further ones belong to the password.
    const qsizetype colon = credentials.indexOf(QLatin1Char(':'));
    if (colon < 0)
        throw ShareLinkRefusal{"no password"};
    // With the scheme put back in front, the usual parser reads the host and port and refuses an
    // empty host.
    const VpnShareLinkUri server = parsedShareLink(QStringLiteral("ss://") + decoded.mid(at + 1));
    // The empty query makes the stream settings fall back to TCP with security "none".
    return writeShadowsocks(out, server, credentials.left(colon), credentials.mid(colon + 1), ShareParams(QString()),
                            fragment);
}

ShareLinkWritten writeShadowsocksLink(const QString &link, VpnConfigSink &out) {
    QStringView body = QStringView(link).mid(int(sizeof("ss://") - 1));
    QString fragment;
    // The name is split off first, because an "@" in it would make a Base64 link look like the
    // other form.
    if (const qsizetype hash = body.indexOf(QLatin1Char('#')); hash >= 0) {
        fragment = body.mid(hash + 1).toString();
        body = body.left(hash);
    }
    // Base64 has no "@", so its absence means that the server is inside the encoded text.
    if (!body.contains(QLatin1Char('@')))
        return writeLegacyShadowsocks(body, fragment, out);
    // SIP002: ss://Base64url(method:password)@host:port/?plugin=…#name, or the user-info in plain
    // percent-encoded text (the 2022 ciphers' keys).
    const VpnShareLinkUri uri = parsedShareLink(link);
    const auto credentials = shareCredentialPair(uri.userInfo);
    if (!credentials)
        throw ShareLinkRefusal{"no cipher and password"};
    return writeShadowsocks(out, uri, credentials->first, credentials->second, ShareParams(uri.query), uri.fragment);
}

ShareLinkWritten writeSocks(const QString &link, VpnConfigSink &out) {
    const VpnShareLinkUri uri = parsedShareLink(link);
    std::optional<std::pair<QString, QString>> credentials;
    if (!uri.userInfo.isEmpty()) {
        credentials = shareCredentialPair(uri.userInfo);
        // User-info that yields no pair, neither plain nor from Base64, is taken as a user name
        // with an empty password.
        if (!credentials)
            credentials = std::make_pair(shareLinkPercentDecoded(uri.userInfo), QString());
    }
    const ShareParams params(uri.query);
    beginShareConfig(out, u"socks");
    beginShareServers(out, uri);
    out.key("users");
    // "users" is null for a link without user-info, which stands for a server without a login.
    if (credentials) {
        out.beginArray();
        out.beginObject();
        out.textMember("user", credentials->first);
        out.textMember("pass", credentials->second);
        out.numberMember("level", 0);
        out.endObject();
        out.endArray();
    } else {
        out.null();
    }
    endShareServers(out);
    endShareConfig(out, params, u"none");
    return {shareLinkFragmentName(uri.fragment), u"socks", uri.host};
}

std::optional<ShareLinkWritten> writeShareLink(const QString &link, VpnConfigSink &out, QString *why) {
    // Trimmed once for all the writers; writeShadowsocksLink counts its characters from the very
    // start of the text.
    const QString trimmed = link.trimmed();
    const qsizetype schemeEnd = shareLinkSchemeEnd(trimmed);
    // Text with nothing before "://", or without "://" at all, gets an empty scheme, which matches
    // no kind and is refused as unsupported.
    const QStringView scheme = schemeEnd > 0 ? QStringView(trimmed).left(schemeEnd) : QStringView();
    const auto is = [scheme](const char *name) { return shareLower(scheme, name); };
    try {
        if (is("vless"))
            return writeVless(trimmed, out);
        if (is("vmess"))
            return writeVmess(trimmed, out);
        if (is("trojan"))
            return writeTrojan(trimmed, out);
        if (is("ss"))
            return writeShadowsocksLink(trimmed, out);
        if (is("socks"))
            return writeSocks(trimmed, out);
        // Hysteria2 and WireGuard links end here as well; VpnProtocol has the converters for them.
        throw ShareLinkRefusal{"unsupported kind"};
    } catch (const ShareLinkRefusal &refusal) {
        // The reason is optional and is set on refusal only, so on success the caller's text keeps
        // its old value.
        if (why)
            *why = QString::fromLatin1(refusal.why);
    }
    return std::nullopt;
}

} // namespace

// Removes null members at any depth but leaves nulls that are array items, so positions do not
// shift. An object emptied this way stays: {"a": {"b": null}, "c": [null]} becomes {"a": {}, "c":
// [null]}.
void removeJsonNullEntries(Json &value) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end();) {
            if (it->is_null()) {
                // erase returns the entry after the removed one, so the iterator must not be
                // advanced again here.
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

// The tree keeps its null members; removing them is a separate step with removeJsonNullEntries.
std::optional<VpnShareLinkConversion> VpnShareLinkConverter::convert(const QString &link, QString *why) {
    VpnConfigJsonSink sink;
    auto written = writeShareLink(link, sink, why);
    if (!written)
        return std::nullopt;
    return VpnShareLinkConversion{sink.take(), std::move(written->remark)};
}

std::optional<VpnShareLinkText> VpnShareLinkConverter::convertToText(const QString &link, QString *why) {
    VpnConfigTextSink sink(2);
    auto written = writeShareLink(link, sink, why);
    if (!written)
        return std::nullopt;
    // The protocol is copied into a string of its own, so the result holds no view.
    return VpnShareLinkText{sink.take(), std::move(written->remark), written->protocol.toString(),
                            std::move(written->server)};
}

// The configuration stays with the caller's sink, whose wantsFrame() decides whether the inbound,
// DNS and routing parts are written at all. Only the name, protocol and server are returned.
std::optional<VpnShareLinkSummary> VpnShareLinkConverter::convertInto(const QString &link, VpnConfigSink &sink, QString *why) {
    auto written = writeShareLink(link, sink, why);
    if (!written)
        return std::nullopt;
    return VpnShareLinkSummary{std::move(written->remark), written->protocol.toString(), std::move(written->server)};
}
