#include "test_support.h"

#include "vpn/links/vpn_protocol.h"

namespace {

QString labelOrNone(const std::optional<QString> &label) { return label.value_or(QStringLiteral("none")); }

QString configOrNone(const std::optional<QString> &config) { return config.value_or(QStringLiteral("none")); }

} // namespace

TEST(VpnProtocol, LabelsOfLinksAndConfigurations) {
    const struct {
        const char *link;
        const char *label;
        bool supported;
    } links[] = {
        {"vless://x", "VLESS", true},        {"VMess://x", "VMess", true},       {"trojan://x", "Trojan", true},
        {"ss://x", "Shadowsocks", true},     {"socks://x", "SOCKS", true},       {"hysteria2://x", "Hysteria2", true},
        {"HY2://x", "Hysteria2", true},      {"wireguard://x", "WireGuard", true}, {"wg://x", "WireGuard", true},
        {"shadowsocks://x", "none", false},  {"hysteria://x", "none", false},    {"socks5://x", "none", false},
        {"https://x", "none", false},        {"vless:x", "none", false},         {"", "none", false},
    };
    for (const auto &c : links) {
        const QString link = QString::fromLatin1(c.link);
        EXPECT_EQ(labelOrNone(VpnProtocol::fromShareLink(link)), QString::fromLatin1(c.label)) << c.link;
        EXPECT_EQ(VpnProtocol::isShareLinkSupported(link), c.supported) << c.link;
    }

    const struct {
        const char *config;
        const char *label;
    } configs[] = {
        {R"({"outbounds":[{"protocol":"freedom"},{"protocol":"VLESS"}]})", "VLESS"},
        {R"({"outbounds":[{"protocol":"shadowsocks"}]})", "Shadowsocks"},
        {R"({"outbounds":[{"protocol":"ss"}]})", "Shadowsocks"},
        {R"({"outbounds":[{"protocol":"hysteria"}]})", "Hysteria2"},
        {R"({"outbounds":[{"protocol":"wireguard"}]})", "WireGuard"},
        // Link-only scheme names and anything else: the protocol's own name in capitals.
        {R"({"outbounds":[{"protocol":"wg"}]})", "WG"},
        {R"({"outbounds":[{"protocol":"http"}]})", "HTTP"},
        {R"({"outbounds":["x",{"tag":"a"},{"protocol":""},{"protocol":"dns"},{"protocol":"blackhole"},{"protocol":"trojan"}]})",
         "Trojan"},
        {R"({"outbounds":[{"protocol":"freedom"},{"protocol":"dns"}]})", "none"},
        {R"({"outbounds":{}})", "none"},
        {R"([{"outbounds":[{"protocol":"vless"}]}])", "none"},
        {"not json", "none"},
    };
    for (const auto &c : configs)
        EXPECT_EQ(labelOrNone(VpnProtocol::fromConfigJson(QString::fromLatin1(c.config))), QString::fromLatin1(c.label))
            << c.config;
}

TEST(VpnProtocol, Hysteria2Links) {
    const struct {
        const char *link;
        const char *config;
    } cases[] = {
        // The password is the whole user-info: servers with user-and-password authentication
        // take "user:pass" as one string.
        {"hy2://user:p%40ss@hy.example.com#Two+Words",
         R"({"remarks":"Two Words","inbounds":[],"outbounds":[{"tag":"proxy","protocol":"hysteria2","settings":)"
         R"({"servers":[{"address":"hy.example.com","port":443,"password":"user:p@ss"}]}},)"
         R"({"tag":"direct","protocol":"freedom"}]})"},
        // Query parameters play no part; IPv6 servers keep their address without brackets.
        {"hysteria2://pw@[2001:db8::2]:8443/?sni=x.example&insecure=1",
         R"({"remarks":"Hysteria2","inbounds":[],"outbounds":[{"tag":"proxy","protocol":"hysteria2","settings":)"
         R"({"servers":[{"address":"2001:db8::2","port":8443,"password":"pw"}]}},{"tag":"direct","protocol":"freedom"}]})"},
        {"hy2://hy.example.com:8443#%D0%A3%D0%B7%D0%B5%D0%BB",
         R"({"remarks":"Узел","inbounds":[],"outbounds":[{"tag":"proxy","protocol":"hysteria2","settings":)"
         R"({"servers":[{"address":"hy.example.com","port":8443,"password":""}]}},{"tag":"direct","protocol":"freedom"}]})"},
        // A port-hopping list is no port.
        {"hysteria2://pw@hy.example.com:443,5000-6000?sni=x#multi", "none"},
        {"hy2://pw@:443", "none"},
        {"hy2://", "none"},
        {"hy2:pw@h.example", "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(configOrNone(VpnProtocol::hysteria2FromUri(QString::fromUtf8(c.link))), QString::fromUtf8(c.config))
            << c.link;
}

TEST(VpnProtocol, WireGuardLinks) {
    const struct {
        const char *link;
        const char *config;
    } cases[] = {
        {"wg://cPrivKey%2F1=@wg.example.com:443?publickey=Peer+Key%3D&address=10.7.0.2#WG",
         R"({"remarks":"WG","inbounds":[],"outbounds":[{"tag":"proxy","protocol":"wireguard","settings":)"
         R"({"secretKey":"cPrivKey/1=","address":["10.0.0.2/32"],"peers":[{"publicKey":"Peer+Key=",)"
         R"("endpoint":"wg.example.com:443"}]}},{"tag":"direct","protocol":"freedom"}]})"},
        {"wireguard://k@wg.example.com",
         R"({"remarks":"WireGuard","inbounds":[],"outbounds":[{"tag":"proxy","protocol":"wireguard","settings":)"
         R"({"secretKey":"k","address":["10.0.0.2/32"],"peers":[{"publicKey":"","endpoint":"wg.example.com:51820"}]}},)"
         R"({"tag":"direct","protocol":"freedom"}]})"},
        {"wg://k@[2001:db8::3]:51000?publickey=P",
         R"({"remarks":"WireGuard","inbounds":[],"outbounds":[{"tag":"proxy","protocol":"wireguard","settings":)"
         R"({"secretKey":"k","address":["10.0.0.2/32"],"peers":[{"publicKey":"P","endpoint":"[2001:db8::3]:51000"}]}},)"
         R"({"tag":"direct","protocol":"freedom"}]})"},
        {"wg://k@:51820", "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(configOrNone(VpnProtocol::wireguardFromUri(QString::fromUtf8(c.link))), QString::fromUtf8(c.config))
            << c.link;
}

TEST(VpnProtocol, ConversionsNameTheirNodesAsTheirConfigurationsRead) {
    // Names that UTF-8 carries as they are, and surrogates without their other half, which it
    // cannot: the name given is the one the stored configuration reads back.
    const QStringList links = {
        QStringLiteral("hy2://pw@hy.example.com#Two+Words"),
        QStringLiteral("hy2://pw@hy.example.com#%F0%9F%98%80%E2%82"),
        QStringLiteral("hysteria2://pw@hy.example.com:8443#a") + QChar(0xD83D),
        QStringLiteral("wg://k@wg.example.com?publickey=P#") + QChar(0xDE00) + QStringLiteral("b"),
        QStringLiteral("wireguard://k@[2001:db8::3]:51000"),
    };
    for (const QString &link : links) {
        const bool hysteria = link.startsWith(QLatin1String("hy"));
        const auto conversion = hysteria ? VpnProtocol::hysteria2Conversion(link) : VpnProtocol::wireguardConversion(link);
        ASSERT_TRUE(conversion) << qPrintable(link);
        EXPECT_EQ(conversion->configJson, hysteria ? VpnProtocol::hysteria2FromUri(link) : VpnProtocol::wireguardFromUri(link));
        const auto config = json::tryParse(conversion->configJson);
        ASSERT_TRUE(config) << qPrintable(link);
        EXPECT_EQ(conversion->remarks, json::toQString(config->at("remarks"))) << qPrintable(link);
        const Json &settings = config->at("outbounds").at(0).at("settings");
        EXPECT_EQ(conversion->server, json::toQString(hysteria ? settings.at("servers").at(0).at("address")
                                                               : settings.at("peers").at(0).at("endpoint")))
            << qPrintable(link);
    }
}
