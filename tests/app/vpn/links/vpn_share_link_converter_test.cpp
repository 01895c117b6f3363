#include "test_support.h"

#include "vpn/links/vpn_share_link_converter.h"
#include "vpn/links/vpn_share_link_uri.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <random>

namespace {

const char *const kUuid = "b831381d-6324-4d53-ad4f-8cda48b30811";

QString base64Of(const QByteArray &text) { return QString::fromLatin1(text.toBase64()); }
QString base64UrlOf(const QByteArray &text) {
    return QString::fromLatin1(text.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString vmessLink(const char *jsonText) { return QStringLiteral("vmess://") + base64Of(QByteArray(jsonText)); }

// The converted configuration without its null entries, as the subscription parser stores it.
std::optional<Json> convertedConfig(const QString &link, QString *remark = nullptr) {
    auto conversion = VpnShareLinkConverter::convert(link);
    if (!conversion)
        return std::nullopt;
    removeJsonNullEntries(conversion->config);
    if (remark)
        *remark = conversion->remark;
    return conversion->config;
}

} // namespace

TEST(VpnShareLinkConverter, ConfigurationFrameAroundTheProxy) {
    const QString link = QStringLiteral("vless://") + QLatin1String(kUuid) +
                         QStringLiteral("@Example.COM:443?type=tcp&security=reality&sni=www.microsoft.com&fp=chrome"
                                        "&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=6ba85179e30d4fc2"
                                        "&spx=%2F&flow=xtls-rprx-vision#My+Node%20%D0%B9");
    QString remark;
    const auto config = convertedConfig(link, &remark);
    ASSERT_TRUE(config);
    EXPECT_EQ(remark, QStringLiteral("My Node й"));
    EXPECT_EQ(json::dump(*config),
              std::string(R"({"log":{"loglevel":"warning"},)"
                          R"("inbounds":[{"tag":"in_proxy","port":1080,"listen":"127.0.0.1","protocol":"socks",)"
                          R"("settings":{"auth":"noauth","udp":true}}],)"
                          R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"example.com",)"
                          R"("port":443,"users":[{"id":"b831381d-6324-4d53-ad4f-8cda48b30811","encryption":"none",)"
                          R"("flow":"xtls-rprx-vision","level":0}]}]},"streamSettings":{"network":"tcp","security":"reality",)"
                          R"("realitySettings":{"serverName":"www.microsoft.com","fingerprint":"chrome",)"
                          R"("publicKey":"SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc","shortId":"6ba85179e30d4fc2",)"
                          R"("spiderX":"/"}}},{"tag":"direct","protocol":"freedom"},{"tag":"blackhole","protocol":"blackhole"}],)"
                          R"("dns":{"servers":["1.1.1.1","8.8.8.8"]},"routing":{"domainStrategy":"AsIs","rules":[]}})"));
}

TEST(VpnShareLinkConverter, ProxyOutboundOfEveryLinkKind) {
    // Legacy Shadowsocks: the whole server in Base64 holding "+" and "/" (QUrl refuses those),
    // and, decoded, "@" and ":" inside the password.
    const QString legacyBase64 = base64Of("aes-256-gcm:p@ss>>>w???rd:x@legacy.example.com:8388");
    ASSERT_TRUE(legacyBase64.contains(QLatin1Char('+')) && legacyBase64.contains(QLatin1Char('/'))) << qPrintable(legacyBase64);
    const struct {
        QString link;
        const char *remark;
        const char *proxy;
    } cases[] = {
        {QStringLiteral("vless://id@h.example:443?type=ws&security=tls&path=%2Fws&host=cdn.h.example&sni=cdn.h.example"
                        "&fp=chrome&alpn=h2%2Chttp%2F1.1"),
         "",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":443,"users":[{"id":"id",)"
         R"("encryption":"none","level":0}]}]},"streamSettings":{"network":"ws","security":"tls","tlsSettings":)"
         R"({"serverName":"cdn.h.example","allowInsecure":false,"alpn":["h2","http/1.1"],"fingerprint":"chrome"},)"
         R"("wsSettings":{"path":"/ws","headers":{"Host":"cdn.h.example"}}}})"},
        // REALITY without a fingerprint gets the core's usual one; grpc's service name.
        {QStringLiteral("VLESS://id@h.example?type=grpc&security=reality&pbk=KEY&sni=s.h.example&serviceName=grpc-svc"
                        "&mode=multi&encryption=none#g"),
         "g",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":443,"users":[{"id":"id",)"
         R"("encryption":"none","level":0}]}]},"streamSettings":{"network":"grpc","security":"reality","realitySettings":)"
         R"({"serverName":"s.h.example","fingerprint":"chrome","publicKey":"KEY"},)"
         R"("grpcSettings":{"serviceName":"grpc-svc","multiMode":true}}})"},
        {QStringLiteral("vless://id@h.example:2053?type=xhttp&security=tls&path=%2Fx&host=x.h.example&mode=packet-up"),
         "",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":2053,"users":[{"id":"id",)"
         R"("encryption":"none","level":0}]}]},"streamSettings":{"network":"xhttp","security":"tls","tlsSettings":)"
         R"({"allowInsecure":false},"xhttpSettings":{"path":"/x","host":"x.h.example","mode":"packet-up"}}})"},
        {QStringLiteral("vless://id@h.example:80?type=httpupgrade&path=%2Fu&host=u.h.example&security=none"),
         "",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":80,"users":[{"id":"id",)"
         R"("encryption":"none","level":0}]}]},"streamSettings":{"network":"httpupgrade","security":"none",)"
         R"("httpupgradeSettings":{"path":"/u","host":"u.h.example"}}})"},
        {QStringLiteral("vless://id@h.example:443?type=h2&security=tls&path=%2Fh2&host=a.example,b.example"),
         "",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":443,"users":[{"id":"id",)"
         R"("encryption":"none","level":0}]}]},"streamSettings":{"network":"http","security":"tls","tlsSettings":)"
         R"({"allowInsecure":false},"httpSettings":{"path":"/h2","host":["a.example","b.example"]}}})"},
        {QStringLiteral("vless://id@h.example:443?type=kcp&headerType=wechat-video&seed=abc"),
         "",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":443,"users":[{"id":"id",)"
         R"("encryption":"none","level":0}]}]},"streamSettings":{"network":"kcp","security":"none",)"
         R"("kcpSettings":{"header":{"type":"wechat-video"},"seed":"abc"}}})"},
        {QStringLiteral("vless://id@h.example:443?type=quic&quicSecurity=aes-128-gcm&key=k&headerType=srtp"),
         "",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":443,"users":[{"id":"id",)"
         R"("encryption":"none","level":0}]}]},"streamSettings":{"network":"quic","security":"none",)"
         R"("quicSettings":{"security":"aes-128-gcm","key":"k","header":{"type":"srtp"}}}})"},
        // "raw" is the newer cores' name of tcp; the http header camouflage.
        {QStringLiteral("vless://id@h.example:443?type=raw&headerType=http&path=%2Fp&host=h1.example"),
         "",
         R"({"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":443,"users":[{"id":"id",)"
         R"("encryption":"none","level":0}]}]},"streamSettings":{"network":"tcp","security":"none","tcpSettings":)"
         R"({"header":{"type":"http","request":{"path":["/p"],"headers":{"Host":["h1.example"]}}}}}})"},
        // v2rayN's Base64 JSON, ports and alterId as text or number, grpc's service in "path".
        {vmessLink(R"({"v":"2","ps":"VMess WS","add":"vm.example.net","port":"8443","id":"11111111-2222-3333-4444-555555555555",)"
                   R"("aid":"0","scy":"auto","net":"ws","type":"none","host":"cdn.example.net","path":"/ray?ed=2048",)"
                   R"("tls":"tls","sni":"cdn.example.net","alpn":"h2,http/1.1","fp":"firefox"})"),
         "VMess WS",
         R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"vm.example.net","port":8443,"users":)"
         R"([{"id":"11111111-2222-3333-4444-555555555555","alterId":0,"security":"auto","level":0}]}]},)"
         R"("streamSettings":{"network":"ws","security":"tls","tlsSettings":{"serverName":"cdn.example.net",)"
         R"("allowInsecure":false,"alpn":["h2","http/1.1"],"fingerprint":"firefox"},)"
         R"("wsSettings":{"path":"/ray?ed=2048","headers":{"Host":"cdn.example.net"}}}})"},
        {QStringLiteral("vmess://") +
             base64UrlOf(R"({"ps":"gRPC","add":"g.example.net","port":443,"id":"u-1","aid":2,"net":"grpc","type":"gun",)"
                         R"("path":"svc","tls":"tls","mode":"multi"})"),
         "gRPC",
         R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"g.example.net","port":443,"users":)"
         R"([{"id":"u-1","alterId":2,"security":"auto","level":0}]}]},"streamSettings":{"network":"grpc",)"
         R"("security":"tls","tlsSettings":{"allowInsecure":false},"grpcSettings":{"serviceName":"svc","multiMode":true}}})"},
        // The Xray share-link form of vmess.
        {QStringLiteral("vmess://u-2@u.example.net:10086?type=tcp&headerType=http&host=a.com,b.com&path=%2Fx"
                        "&encryption=aes-128-gcm#uri%20form"),
         "uri form",
         R"({"tag":"proxy","protocol":"vmess","settings":{"vnext":[{"address":"u.example.net","port":10086,"users":)"
         R"([{"id":"u-2","alterId":0,"security":"aes-128-gcm","level":0}]}]},"streamSettings":{"network":"tcp",)"
         R"("security":"none","tcpSettings":{"header":{"type":"http","request":{"path":["/x"],)"
         R"("headers":{"Host":["a.com","b.com"]}}}}}})"},
        // Trojan speaks TLS unless told otherwise; its password percent-decoded.
        {QStringLiteral("trojan://p%40ss%3Aword@t.example.org:443?sni=t.example.org&alpn=h2#Trojan"),
         "Trojan",
         R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"t.example.org","port":443,)"
         R"("password":"p@ss:word","level":0}]},"streamSettings":{"network":"tcp","security":"tls","tlsSettings":)"
         R"({"serverName":"t.example.org","allowInsecure":false,"alpn":["h2"]}}})"},
        {QStringLiteral("trojan://secret@t.example.org?type=grpc&serviceName=tr&security=tls&fp=chrome&allowInsecure=1"),
         "",
         R"({"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"t.example.org","port":443,)"
         R"("password":"secret","level":0}]},"streamSettings":{"network":"grpc","security":"tls","tlsSettings":)"
         R"({"allowInsecure":true,"fingerprint":"chrome"},"grpcSettings":{"serviceName":"tr","multiMode":false}}})"},
        // SIP002 with URL-safe Base64 credentials (padding dropped) and a plugin we cannot run.
        {QStringLiteral("ss://") + base64UrlOf("chacha20-ietf-poly1305:pa ss") +
             QStringLiteral("@ss.example.com:8388/?plugin=obfs-local#SIP002"),
         "SIP002",
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"ss.example.com","port":8388,)"
         R"("method":"chacha20-ietf-poly1305","password":"pa ss","level":0}]},)"
         R"("streamSettings":{"network":"tcp","security":"none"}})"},
        // SIP002 with plain credentials (a 2022 cipher's key holds "+" and "="), IPv6 server.
        {QStringLiteral("ss://2022-blake3-aes-128-gcm:YctPZ6U7xPPcU%2Bgp3u%2BOAAk%3D@[2001:DB8::1]:8388#plain"),
         "plain",
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"2001:db8::1","port":8388,)"
         R"("method":"2022-blake3-aes-128-gcm","password":"YctPZ6U7xPPcU+gp3u+OAAk=","level":0}]},)"
         R"("streamSettings":{"network":"tcp","security":"none"}})"},
        {QStringLiteral("ss://") + legacyBase64 + QStringLiteral("#Legacy"),
         "Legacy",
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"legacy.example.com","port":8388,)"
         R"("method":"aes-256-gcm","password":"p@ss>>>w???rd:x","level":0}]},)"
         R"("streamSettings":{"network":"tcp","security":"none"}})"},
        // The legacy form URL-safe and without padding.
        {QStringLiteral("ss://") + base64UrlOf("aes-128-gcm:pw@10.0.0.1:443"),
         "",
         R"({"tag":"proxy","protocol":"shadowsocks","settings":{"servers":[{"address":"10.0.0.1","port":443,)"
         R"("method":"aes-128-gcm","password":"pw","level":0}]},"streamSettings":{"network":"tcp","security":"none"}})"},
        {QStringLiteral("socks://") + base64Of("user:pa:ss") + QStringLiteral("@s.example.com:1080#Socks"),
         "Socks",
         R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"s.example.com","port":1080,)"
         R"("users":[{"user":"user","pass":"pa:ss","level":0}]}]},"streamSettings":{"network":"tcp","security":"none"}})"},
        {QStringLiteral("socks://user:pass@s.example.com:1080"),
         "",
         R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"s.example.com","port":1080,)"
         R"("users":[{"user":"user","pass":"pass","level":0}]}]},"streamSettings":{"network":"tcp","security":"none"}})"},
        {QStringLiteral("socks://s.example.com:1080"),
         "",
         R"({"tag":"proxy","protocol":"socks","settings":{"servers":[{"address":"s.example.com","port":1080}]},)"
         R"("streamSettings":{"network":"tcp","security":"none"}})"},
    };
    for (const auto &c : cases) {
        QString remark;
        const auto config = convertedConfig(c.link, &remark);
        ASSERT_TRUE(config) << qPrintable(c.link);
        EXPECT_EQ(remark, QString::fromUtf8(c.remark)) << qPrintable(c.link);
        EXPECT_EQ(json::dump(config->at("outbounds").at(0)), std::string(c.proxy)) << qPrintable(c.link);
        EXPECT_EQ(json::dump(config->at("outbounds").at(1)), R"({"tag":"direct","protocol":"freedom"})");
    }
}

TEST(VpnShareLinkConverter, RefusesWhatItCannotRead) {
    const struct {
        QString link;
        const char *why;
    } cases[] = {
        {QStringLiteral("hysteria2://pw@h.example:443"), "unsupported kind"},
        {QStringLiteral("http://h.example"), "unsupported kind"},
        {QStringLiteral("vless:/id@h.example"), "unsupported kind"},
        {QStringLiteral("vless://id@:443"), "no host"},
        {QStringLiteral("vless://id@h.example:0"), "not a link"},
        {QStringLiteral("vless://id@h.example:65536"), "not a link"},
        {QStringLiteral("vless://id@h.example:443,8443"), "not a link"},
        {QStringLiteral("vless://id@[2001:db8::1:443"), "not a link"},
        {QStringLiteral("vless://id@h<x>.example:443"), "not a link"},
        {QStringLiteral("vless://h.example:443"), "no user id"},
        {QStringLiteral("vless://id@h.example:443?security=reality&sni=a.example"), "REALITY without a public key"},
        {QStringLiteral("vless://id@h.example:443?security=xtls"), "unknown security"},
        {QStringLiteral("vless://id@h.example:443?type=carrier-pigeon"), "unknown transport"},
        {vmessLink(R"({"ps":"x","port":443,"id":"u"})"), "no host"},
        {vmessLink(R"({"add":"h.example","port":443})"), "no user id"},
        {vmessLink(R"({"add":"h.example","port":"70000","id":"u"})"), "bad port"},
        {vmessLink(R"({"add":"h.example","port":"https","id":"u"})"), "bad port"},
        {QStringLiteral("vmess://bm90IGpzb24"), "no user id"}, // Base64 of no JSON, and no URI form either
        {QStringLiteral("trojan://@t.example:443"), "no password"},
        {QStringLiteral("ss://bm90IGEgc2VydmVy#x"), "no server"},
        {QStringLiteral("ss://!!!#x"), "not Base64"},
        {QStringLiteral("ss://") + base64Of("aes-128-gcm@h.example:443"), "no password"},
        {QStringLiteral("ss://") + base64Of(":pw@h.example:443"), "no cipher"},
        {QStringLiteral("ss://") + base64Of("aes-128-gcm") + QStringLiteral("@h.example:443"), "no cipher and password"},
    };
    for (const auto &c : cases) {
        QString why;
        EXPECT_FALSE(VpnShareLinkConverter::convert(c.link, &why)) << qPrintable(c.link);
        EXPECT_EQ(why, QString::fromLatin1(c.why)) << qPrintable(c.link);
    }
}

namespace {

// Links of every kind assembled at random, most of them readable: transports, securities
// and their parameters in any case, escapes, repeated and escaped keys, text the JSON escaping
// must handle, vmess documents with values of every JSON kind.
QStringList generatedShareLinks() {
    std::mt19937 random(7);
    const auto pick = [&random](const auto &list) {
        return list[std::uniform_int_distribution<qsizetype>(0, qsizetype(std::size(list)) - 1)(random)];
    };
    const auto chance = [&random](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    const QStringList schemes = {"vless", "VLESS", "vmess", "trojan", "Trojan", "ss", "socks"};
    const QStringList users = {"b831381d-6324-4d53-ad4f-8cda48b30811", "", "p%40ss%3Aword", "user:pass", "dXNlcjpwYXNz",
                               "Y2hhY2hhMjAtaWV0Zi1wb2x5MTMwNTpwYSBzcw", "2022-blake3-aes-128-gcm:YctPZ6U7xPPcU%2Bgp3u%2BOAAk%3D",
                               "a%22b%5Cc%0A", "aes-128-gcm:", ":pw"};
    const QStringList hosts = {"h.example", "H.Example.COM", "[2001:DB8::1]", "10.0.0.1", "", "h<x>.example"};
    const QStringList ports = {"", ":443", ":8388", ":0", ":443,8443"};
    const QStringList keys = {"type", "security", "sni", "peer", "fp", "alpn", "allowInsecure", "insecure", "pbk", "sid",
                              "spx", "flow", "encryption", "path", "host", "serviceName", "mode", "authority",
                              "headerType", "seed", "key", "quicSecurity", "s%6Ei", "TYPE"};
    const QStringList values = {"", "tls", "TLS", "reality", "none", "xtls", "ws", "WS", "grpc", "h2", "raw", "splithttp",
                                "xhttp", "kcp", "quic", "httpupgrade", "http", "HTTP", "tcp", "carrier", "multi", "MULTI",
                                "a,b,,c", " , ", "%2Fpath%3Fx%3D1", "%22quote%22", "back%5Cslash",
                                "%0A%0D%09%01%1F%7F%08%0C", "%F0%9F%87%B3%F0%9F%87%B1", "%ED%A0%80", "%zz", "%", "1", "True",
                                "%D1%87%D0%B0%D0%B9", "a+b", "x=y", "KEY", "chrome", "h2%2Chttp%2F1.1", "wechat-video"};
    const QStringList fragments = {"", "#", "#Name", "#A+B", "#%F0%9F%98%80%20x", "#%E2%82", QStringLiteral("#й"), "#a%22b"};
    QStringList links;
    for (int i = 0; i < 400; ++i) {
        QStringList items;
        for (int n = std::uniform_int_distribution<int>(0, 9)(random); n > 0; --n)
            items << (chance(10) ? pick(keys) : pick(keys) + QLatin1Char('=') + pick(values));
        const QString query = items.isEmpty() ? QString() : QLatin1Char('?') + items.join(QLatin1Char('&'));
        links << pick(schemes) + QStringLiteral("://") + pick(users) + QLatin1Char('@') + (chance(85) ? hosts[0] : pick(hosts)) +
                     pick(ports) + (chance(20) ? QStringLiteral("/") : QString()) + query + pick(fragments);
    }
    const std::vector<Json> vmessValues = {"x", " spaced ", "", "443", 443, 443.0, 443.5, -1, 70000, true, nullptr,
                                           Json::array({"a"}), Json{{"k", "v"}}, "tls", "ws", "grpc", "kcp", "quic", "h2",
                                           "/ray?ed=2048", "a&b", "100%", "\xd0\xb9", "\xf0\x9f\x98\x80", "multi", "\n\t"};
    for (int i = 0; i < 150; ++i) {
        Json document = Json::object();
        for (const char *key : {"v", "ps", "port", "aid", "scy", "net", "type", "host", "path", "tls", "sni", "alpn", "fp",
                                "pbk", "sid", "spx", "mode"}) {
            if (chance(60))
                document[key] = pick(vmessValues);
        }
        document["add"] = chance(90) ? Json("vm.example.net") : pick(vmessValues);
        document["id"] = chance(90) ? Json("11111111-2222-3333-4444-555555555555") : pick(vmessValues);
        std::string text = json::dump(document);
        if (chance(10))
            text.insert(text.size() - 1, R"(,"add":"dup.example")");
        links << QStringLiteral("vmess://") + QString::fromLatin1(QByteArray::fromStdString(text).toBase64()) +
                     (chance(30) ? QStringLiteral("#frag") : QString());
    }
    for (const char *server : {"aes-256-gcm:p@ss>>>w???rd:x@legacy.example.com:8388", "aes-128-gcm:pw@[2001:db8::1]:443",
                               ":pw@h.example:1", "aes-128-gcm@h.example", "chacha:pa ss@H.EXAMPLE"})
        links << QStringLiteral("ss://") + QString::fromLatin1(QByteArray(server).toBase64()) + QStringLiteral("#Legacy");
    // Text a QString can hold and UTF-8 cannot: surrogates without their other half.
    for (qsizetype i = 0; i < 60; i += 3) {
        links << links[i] + QChar(0xD83D);
        links << QString(links[i]).insert(links[i].size() / 2, QChar(0xDC00));
    }
    return links;
}

} // namespace

TEST(VpnShareLinkConverter, TextIsTheConvertedTreeDumped) {
    QStringList links = {
        QStringLiteral("vless://id@Example.COM:443?type=tcp&security=reality&sni=www.microsoft.com&fp=chrome&pbk=K&sid=6b"
                       "&spx=%2F&flow=xtls-rprx-vision#My+Node%20%D0%B9"),
        QStringLiteral("vless://id@h.example:443?type=raw&headerType=http&path=%2Fp&host=h1.example,h2.example"),
        QStringLiteral("vless://id@h.example:443?type=kcp&headerType=WeChat-Video&seed=abc"),
        QStringLiteral("vless://id@h.example:443?type=quic&quicSecurity=aes-128-gcm&key=k&headerType=srtp"),
        QStringLiteral("trojan://secret@t.example.org?type=grpc&serviceName=tr&security=tls&fp=chrome&allowInsecure=1"),
        QStringLiteral("socks://s.example.com:1080"),
        QStringLiteral("ss://2022-blake3-aes-128-gcm:YctPZ6U7xPPcU%2Bgp3u%2BOAAk%3D@[2001:DB8::1]:8388#plain"),
    };
    links << generatedShareLinks();
    qsizetype converted = 0;
    for (const QString &link : links) {
        QString treeWhy;
        QString textWhy;
        auto tree = VpnShareLinkConverter::convert(link, &treeWhy);
        const auto text = VpnShareLinkConverter::convertToText(link, &textWhy);
        ASSERT_EQ(bool(tree), bool(text)) << qPrintable(link);
        if (!tree) {
            EXPECT_EQ(textWhy, treeWhy) << qPrintable(link);
            continue;
        }
        ++converted;
        removeJsonNullEntries(tree->config);
        ASSERT_EQ(text->configJson, json::dumpQ(tree->config, 2)) << qPrintable(link);
        EXPECT_EQ(text->remark, tree->remark) << qPrintable(link);
        // The parser's verdict from the proxy alone is the normaliser's on the whole text.
        EXPECT_EQ(VpnXrayConfigNormalizer::connectVerdictOfProxy(text->protocol, text->server),
                  VpnXrayConfigNormalizer::connectVerdict(text->configJson, tree->config))
            << qPrintable(link);
    }
    // Many generated links are readable: the comparison is not over refusals alone.
    EXPECT_GT(converted, links.size() / 3);
}

TEST(VpnShareLinkQuery, DecodedValues) {
    const VpnShareLinkQuery query(QStringLiteral("a=1&&b&s%6Ei=x.example&path=%2Fp%3Fq&a=2&bad=%zz%4&u=%D1%87&e=&=v&"
                                                 "plus=a+b&nul=%00x"));
    const struct {
        const char *key;
        QString value;
    } cases[] = {
        {"a", QStringLiteral("1")}, // the first of repeated keys
        {"b", QString()},
        {"sni", QStringLiteral("x.example")}, // an escaped key
        {"path", QStringLiteral("/p?q")},
        {"path", QStringLiteral("/p?q")}, // asked again, from the decoded copy
        {"bad", QStringLiteral("%zz%4")},
        {"u", QStringLiteral("ч")},
        {"e", QString()},
        {"missing", QString()},
        {"plus", QStringLiteral("a+b")},
        {"nul", QString(QChar(0)) + QLatin1Char('x')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(query.value(QLatin1StringView(c.key)), c.value) << c.key;
    // A view stays valid while later values are decoded.
    const QStringView path = query.view(QLatin1StringView("path"));
    for (const char *key : {"u", "nul", "bad"})
        query.view(QLatin1StringView(key));
    EXPECT_EQ(path, QStringLiteral("/p?q"));
}

TEST(VpnShareLinkQuery, PercentDecodingAndLowerCase) {
    const struct {
        QString text;
        QString decoded;
    } escapes[] = {
        {QStringLiteral("a%41b"), QStringLiteral("aAb")},
        {QStringLiteral("%4"), QStringLiteral("%4")},
        {QStringLiteral("%E2%82"), QString::fromUtf8("\xE2\x82")}, // bytes that are no UTF-8
        {QStringLiteral("й%D0%B9"), QStringLiteral("йй")}, // text beyond ASCII with escapes
        {QStringLiteral("%F0%9F%98%80"), QStringLiteral("\U0001F600")},
        {QStringLiteral("no escapes"), QStringLiteral("no escapes")},
    };
    for (const auto &c : escapes) {
        EXPECT_EQ(shareLinkPercentDecoded(c.text), c.decoded) << qPrintable(c.text);
        EXPECT_EQ(shareLinkPercentDecoded(QStringView(c.text)), c.decoded) << qPrintable(c.text);
    }
    // As QString::toLower() compares, beyond ASCII too.
    const struct {
        QString text;
        const char *name;
        bool equal;
    } lower[] = {
        {QStringLiteral("VLESS"), "vless", true},
        {QStringLiteral("vles"), "vless", false},
        {QStringLiteral("vle") + QChar(0x017F) + QLatin1Char('s'), "vless", false}, // long s stays itself
        {QStringLiteral("soc") + QChar(0x212A) + QLatin1Char('s'), "socks", true},  // Kelvin sign lowers to k
        {QString(), "", true},
    };
    for (const auto &c : lower)
        EXPECT_EQ(shareLinkLowerEquals(c.text, QLatin1StringView(c.name)), c.equal) << qPrintable(c.text);
}
