#include "test_support.h"

#include "vpn/vpn_share_link_converter.h"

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
