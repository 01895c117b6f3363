#include "test_support.h"

#include "shared/hostile_nodes.h"

#include "vpn/links/vpn_protocol.h"
#include "vpn/links/vpn_share_link_converter.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <QtCore/QUrl>

namespace {

// One link of every kind the client reads.
const char *const kRealityLink =
    "vless://b831381d-6324-4d53-ad4f-8cda48b30811@r.example.com:443?type=tcp&security=reality&sni=www.microsoft.com"
    "&fp=chrome&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc&sid=6ba85179e30d4fc2&spx=%2F&flow=xtls-rprx-vision"
    "#Reality+NL";
const char *const kGrpcLink = "vless://b831381d-6324-4d53-ad4f-8cda48b30811@g.example.com:443?type=grpc&security=tls"
                              "&serviceName=svc&sni=g.example.com";
const char *const kWsLink = "trojan://s3cret-pass@w.example.com:443?type=ws&path=%2Fws&host=cdn.example.com#WS";
const char *const kVmessLink = "vmess://eyJhZGQiOiJ2bS5leGFtcGxlLm5ldCIsInBvcnQiOiI0NDMiLCJpZCI6IjExMTExMTExLTIyMjIt"
                               "MzMzMy00NDQ0LTU1NTU1NTU1NTU1NSIsIm5ldCI6IndzIiwicHMiOiJWTWVzcyJ9";
const char *const kSocksLink = "socks://dXNlcjpwYXNz@s.example.com:1080#SOCKS";
const char *const kHysteriaLink = "hy2://user:hy-pass@hy.example.com#Two+Words";
const char *const kMultiPortHysteriaLink = "hysteria2://pw@hy.example.com:443,5000-6000#Hop";
const char *const kWireGuardLink = "wg://cPrivKey%2F1=@wg.example.com:443?publickey=PeerKey#WG";

// Legacy Shadowsocks: Base64 holding "+" and "/", decoded holding "@" in the password.
QString legacyShadowsocksLink() {
    return QStringLiteral("ss://") + QString::fromLatin1(QByteArray("aes-256-gcm:p@ss>>>w???rd@ss.example.com:8388").toBase64()) +
           QStringLiteral("#Legacy");
}

QString vlessLink(const QString &host, const QString &name = {}) {
    return QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@") + host +
           QStringLiteral(":443?type=tcp&security=tls&sni=") + host + (name.isEmpty() ? QString() : QLatin1Char('#') + name);
}

QString base64Body(const QStringList &lines, QByteArray::Base64Options options = QByteArray::Base64Encoding) {
    return QString::fromLatin1(lines.join(QLatin1Char('\n')).toUtf8().toBase64(options));
}

QString describe(const QList<VpnProfile> &profiles) {
    QStringList rows;
    for (const VpnProfile &p : profiles)
        rows << p.id + QLatin1Char('|') + p.remarks + QLatin1Char('|') + p.protocolLabel.value_or(QStringLiteral("-"));
    return rows.join(QLatin1Char('\n'));
}

QString joined(const QStringList &links) { return links.join(QLatin1Char(' ')); }

} // namespace

TEST(VpnSubscriptionParser, Base64ListOfLinks) {
    const QStringList links = {vlessLink(QStringLiteral("a.example"), QStringLiteral("A")),
                               vlessLink(QStringLiteral("b.example"), QStringLiteral("B")),
                               vlessLink(QStringLiteral("c.example"))};
    const QString expected = QStringLiteral("node_0|A|VLESS\nnode_1|B|VLESS\nnode_2|Узел 3|VLESS");
    EXPECT_EQ(describe(VpnSubscriptionParser::parseProfiles(base64Body(links))), expected);
    // URL-safe alphabet without padding, and Base64 wrapped over lines, decode the same.
    EXPECT_EQ(describe(VpnSubscriptionParser::parseProfiles(
                  base64Body(links, QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))),
              expected);
    QString wrapped = base64Body(links);
    for (qsizetype at = 76; at < wrapped.size(); at += 77)
        wrapped.insert(at, QLatin1String("\r\n"));
    EXPECT_EQ(describe(VpnSubscriptionParser::parseProfiles(QStringLiteral("  ") + wrapped + QStringLiteral("\n"))),
              expected);

    // A refused link keeps its position: the ids skip it and the names count it.
    const QStringList withBad = {links[0], QStringLiteral("vless://b831381d@:443"), links[2]};
    const auto profiles = VpnSubscriptionParser::parseProfiles(base64Body(withBad));
    EXPECT_EQ(describe(profiles), QStringLiteral("node_0|A|VLESS\nnode_2|Узел 3|VLESS"));
    ASSERT_EQ(profiles.size(), 2);
    EXPECT_EQ(profiles[1].link, links[2]);
    EXPECT_FALSE(profiles[1].delayMs);
}

TEST(VpnSubscriptionParser, EveryLinkKindBecomesANode) {
    const QStringList links = {
        QString::fromLatin1(kRealityLink), QString::fromLatin1(kGrpcLink),      QString::fromLatin1(kWsLink),
        QString::fromLatin1(kVmessLink),   legacyShadowsocksLink(),              QString::fromLatin1(kSocksLink),
        QString::fromLatin1(kHysteriaLink), QString::fromLatin1(kMultiPortHysteriaLink), QString::fromLatin1(kWireGuardLink),
    };
    ASSERT_TRUE(links[4].contains(QLatin1Char('+')) && links[4].contains(QLatin1Char('/')));
    const auto profiles = VpnSubscriptionParser::parseProfiles(QStringLiteral("\n  ") + links.join(QStringLiteral(" \r\n")));
    // The port-hopping Hysteria2 server (position 7) has no single port and is left out.
    EXPECT_EQ(describe(profiles), QStringLiteral("node_0|Reality NL|VLESS\n"
                                                 "node_1|Узел 2|VLESS\n"
                                                 "node_2|WS|Trojan\n"
                                                 "node_3|VMess|VMess\n"
                                                 "node_4|Legacy|Shadowsocks\n"
                                                 "node_5|SOCKS|SOCKS\n"
                                                 "node_6|Two Words|Hysteria2\n"
                                                 "node_8|WG|WireGuard"));
    for (const VpnProfile &p : profiles)
        EXPECT_EQ(p.link, links[p.id.mid(5).toInt()]);
}

TEST(VpnSubscriptionParser, StoresTheConfigurationAsConverted) {
    const auto socks = VpnSubscriptionParser::parseProfiles(QString::fromLatin1(kSocksLink));
    ASSERT_EQ(socks.size(), 1);
    // The share-link converter's configuration, nulls dropped, indented by two; not normalised.
    EXPECT_EQ(VpnSubscriptionParser::configurationOf(socks[0]), QStringLiteral(R"({
  "log": {
    "loglevel": "warning"
  },
  "inbounds": [
    {
      "tag": "in_proxy",
      "port": 1080,
      "listen": "127.0.0.1",
      "protocol": "socks",
      "settings": {
        "auth": "noauth",
        "udp": true
      }
    }
  ],
  "outbounds": [
    {
      "tag": "proxy",
      "protocol": "socks",
      "settings": {
        "servers": [
          {
            "address": "s.example.com",
            "port": 1080,
            "users": [
              {
                "user": "user",
                "pass": "pass",
                "level": 0
              }
            ]
          }
        ]
      },
      "streamSettings": {
        "network": "tcp",
        "security": "none"
      }
    },
    {
      "tag": "direct",
      "protocol": "freedom"
    },
    {
      "tag": "blackhole",
      "protocol": "blackhole"
    }
  ],
  "dns": {
    "servers": [
      "1.1.1.1",
      "8.8.8.8"
    ]
  },
  "routing": {
    "domainStrategy": "AsIs",
    "rules": []
  }
})"));

    // Hysteria2 and WireGuard keep their converters' compact form; the whole user-info is the
    // Hysteria2 password.
    const auto own = VpnSubscriptionParser::parseProfiles(QString::fromLatin1(kHysteriaLink) + QLatin1Char('\n') +
                                                           QString::fromLatin1(kWireGuardLink));
    ASSERT_EQ(own.size(), 2);
    EXPECT_EQ(VpnSubscriptionParser::configurationOf(own[0]),
              QStringLiteral(R"({"remarks":"Two Words","inbounds":[],"outbounds":[{"tag":"proxy","protocol":"hysteria2",)"
                             R"("settings":{"servers":[{"address":"hy.example.com","port":443,"password":"user:hy-pass"}]}},)"
                             R"({"tag":"direct","protocol":"freedom"}]})"));
    EXPECT_EQ(VpnSubscriptionParser::configurationOf(own[1]),
              QStringLiteral(R"({"remarks":"WG","inbounds":[],"outbounds":[{"tag":"proxy","protocol":"wireguard",)"
                             R"("settings":{"secretKey":"cPrivKey/1=","address":["10.0.0.2/32"],"peers":[{"publicKey":"PeerKey",)"
                             R"("endpoint":"wg.example.com:443"}]}},{"tag":"direct","protocol":"freedom"}]})"));
}

// A node from a link holds no configuration; the one built when it connects, is copied or
// pinged is the converter's, exactly as a parse converted it, whatever the node's place in the
// body or the spaces around its link.
TEST(VpnSubscriptionParser, ConfigurationBuiltFromTheLinkIsTheConvertedOne) {
    const struct {
        QString link;
        std::optional<QString> (*convert)(const QString &);
    } cases[] = {
        {QString::fromLatin1(kRealityLink), nullptr},
        {QString::fromLatin1(kGrpcLink), nullptr}, // no name: "Узел N" is the node's, not the configuration's
        {QString::fromLatin1(kWsLink), nullptr},
        {QString::fromLatin1(kVmessLink), nullptr},
        {QString::fromLatin1(kSocksLink), nullptr},
        {legacyShadowsocksLink(), nullptr},
        {QStringLiteral("VLESS://b831381d-6324-4d53-ad4f-8cda48b30811@caps.example.com:443?security=tls#Caps"), nullptr},
        {QString::fromLatin1(kHysteriaLink), &VpnProtocol::hysteria2FromUri},
        {QString::fromLatin1(kWireGuardLink), &VpnProtocol::wireguardFromUri},
    };
    QStringList lines;
    for (const auto &c : cases)
        lines << QStringLiteral("  ") + c.link + QStringLiteral("\t");
    const QList<VpnProfile> nodes = VpnSubscriptionParser::parseProfiles(lines.join(QLatin1Char('\n')));
    ASSERT_EQ(nodes.size(), qsizetype(std::size(cases)));
    for (qsizetype i = 0; i < nodes.size(); ++i) {
        const auto &c = cases[i];
        SCOPED_TRACE(c.link.toStdString());
        const std::optional<QString> expected =
            c.convert ? c.convert(c.link) : VpnShareLinkConverter::convertToText(c.link).value().configJson;
        ASSERT_TRUE(expected && !expected->isEmpty());
        EXPECT_TRUE(nodes[i].configJson.isEmpty());
        EXPECT_EQ(VpnSubscriptionParser::configurationOf(nodes[i]), *expected);
        EXPECT_EQ(VpnSubscriptionParser::configForLink(c.link), *expected);
    }
    // A node from a configuration keeps its own: there is no link to build it from.
    const QString json = QStringLiteral(R"({"outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"t.example","port":443,"password":"p"}]}}]})");
    const QList<VpnProfile> fromJson = VpnSubscriptionParser::parseProfiles(json);
    ASSERT_EQ(fromJson.size(), 1);
    EXPECT_EQ(VpnSubscriptionParser::configurationOf(fromJson[0]), json);
    EXPECT_EQ(VpnSubscriptionParser::configurationOf(VpnProfile{.link = QStringLiteral("vless://no-host")}), QString());
}

TEST(VpnSubscriptionParser, SchemesInCapitals) {
    // Our converters take their schemes only as written; the share-link converter reads any case.
    const QString body = QStringLiteral("HY2://pw@hy.example.com#A\nWG://k@wg.example.com#B\nWireGuard://k@wg.example.com#C\n"
                                        "VLESS://b831381d@v.example.com:443#D\nTrojan://pw@t.example.com#E");
    EXPECT_EQ(describe(VpnSubscriptionParser::parseProfiles(body)), QStringLiteral("node_3|D|VLESS\nnode_4|E|Trojan"));
}

TEST(VpnSubscriptionParser, JsonConfigurations) {
    const char *const proxy = R"({"tag":"p1","protocol":"vless","settings":{"vnext":[{"address":"x.example","port":443}]}})";
    const QString one = QStringLiteral(R"({"remarks":"  Named  ","outbounds":[%1]})").arg(QLatin1String(proxy));
    const auto single = VpnSubscriptionParser::parseProfiles(QStringLiteral("\n ") + one + QStringLiteral(" \n"));
    ASSERT_EQ(single.size(), 1);
    EXPECT_EQ(single[0].id, QStringLiteral("json_0"));
    EXPECT_EQ(single[0].link, QStringLiteral("xray-json://0"));
    EXPECT_EQ(single[0].remarks, QStringLiteral("Named"));
    EXPECT_EQ(single[0].configJson, one); // compact as given, not normalised
    EXPECT_EQ(single[0].protocolLabel, QStringLiteral("VLESS"));

    const struct {
        const char *config;
        const char *row;
    } names[] = {
        {R"({"remarks":" ","meta":{"title":" T ","remark":"R"},"outbounds":[%1]})", "T|VLESS"},
        {R"({"meta":{"remark":"R"},"outbounds":[%1]})", "R|VLESS"},
        {R"({"meta":{"title":null,"remark":"R"},"outbounds":[%1]})", "R|VLESS"},
        {R"({"meta":{"title":"","remark":"R"},"outbounds":[%1]})", "p1|VLESS"},
        {R"({"remarks":5,"meta":[1],"outbounds":[%1]})", "p1|VLESS"},
        {R"({"outbounds":[{"protocol":"freedom"},{"protocol":"socks","settings":{"servers":[{"address":"s"}]}}]})",
         "Узел 1|SOCKS"},
        {R"({"outbounds":[{"protocol":"Hysteria","settings":{"servers":[{"address":"h"}]}}]})", "Узел 1|Hysteria2"},
    };
    for (const auto &c : names) {
        const QString body = QString::fromLatin1(c.config).replace(QLatin1String("%1"), QLatin1String(proxy));
        EXPECT_EQ(describe(VpnSubscriptionParser::parseProfiles(body)), QStringLiteral("json_0|") + QString::fromUtf8(c.row))
            << c.config;
    }
}

// A hostile subscription: the node keeps only what a node is known to need, read as the core
// reads keys, and connecting it gives what connecting the kept node gives; a node the core could
// read two ways, or one with nothing usable left, is not imported and cannot be connected.
TEST(VpnSubscriptionParser, JsonNodesKeepOnlyWhatANodeIsKnownToNeed) {
    for (const hostile::Node &node : hostile::nodes) {
        const Json input = hostile::input(node);
        const QString body = json::dumpQ(input);
        const auto profiles = VpnSubscriptionParser::parseProfiles(body);
        if (node.verdict != hostile::Verdict::kept) {
            EXPECT_TRUE(profiles.isEmpty()) << node.name;
            const auto verdict = VpnXrayConfigNormalizer::validateForEngine(input);
            if (node.verdict == hostile::Verdict::keyCaseClash)
                EXPECT_TRUE(verdict && verdict->startsWith(QStringLiteral("В конфиге ключи «"))) << node.name;
            else
                EXPECT_EQ(verdict, QStringLiteral("Не найден адрес VPN-сервера в outbounds")) << node.name;
            continue;
        }
        const Json expected = hostile::expected(node);
        ASSERT_EQ(profiles.size(), 1) << node.name;
        EXPECT_EQ(json::tryParse(profiles[0].configJson).value_or(Json()).dump(), expected.dump()) << node.name;
        EXPECT_EQ(VpnXrayConfigNormalizer::validateForEngine(input), std::nullopt) << node.name;
        Json connected = input;
        Json connectedKept = expected;
        VpnXrayConfigNormalizer::normalizeForConnect(connected);
        VpnXrayConfigNormalizer::normalizeForConnect(connectedKept);
        EXPECT_EQ(connected.dump(), connectedKept.dump()) << node.name;
    }
}

// A dense node is refused while it is read, before a tree of it is built; the nodes beside it
// in the same list keep their places.
TEST(VpnSubscriptionParser, ANodeHoldsNoMoreThanANodeMay) {
    const QString proxy = QStringLiteral(R"({"remarks":"%1","outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"t"}]}}]})");
    QString dense = QStringLiteral(R"({"remarks":"dense","outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"t"}]}}],"x":[)");
    for (int i = 0; i < 200'000; ++i)
        dense += i ? QStringLiteral(",0") : QStringLiteral("0");
    dense += QStringLiteral("]}");
    EXPECT_TRUE(VpnSubscriptionParser::parseProfiles(dense).isEmpty());
    EXPECT_EQ(VpnXrayConfigNormalizer::validateForEngine(dense),
              QStringLiteral("Некорректный JSON конфига: в узле больше 100000 значений"));
    // Many small nodes are no dense node.
    QStringList many;
    for (int i = 0; i < 2'000; ++i)
        many << proxy.arg(i);
    EXPECT_EQ(VpnSubscriptionParser::parseProfiles(QLatin1Char('[') + many.join(QLatin1Char(',')) + QLatin1Char(']')).size(),
              2'000);
}

TEST(VpnSubscriptionParser, ConfigurationThatDoesNotRunLeavesTheLinksInIt) {
    const QString body = QStringLiteral(R"({"outbounds":[{"protocol":"freedom"}],"note":"%1","more":["x %2 y"]})")
                             .arg(vlessLink(QStringLiteral("a.example"), QStringLiteral("A")),
                                  QString::fromLatin1(kWsLink));
    EXPECT_TRUE(VpnSubscriptionParser::parseJsonConfigProfiles(body).isEmpty());
    EXPECT_EQ(describe(VpnSubscriptionParser::parseProfiles(body)), QStringLiteral("node_0|A|VLESS\nnode_1|WS|Trojan"));
}

TEST(VpnSubscriptionParser, BadElementsNeverDropTheOthers) {
    const char *const good = R"({"remarks":"%1","outbounds":[{"protocol":"trojan","settings":{"servers":[{"address":"t"}]}}]})";
    const auto goodConfig = [good](const char *name) { return QString::fromLatin1(good).arg(QLatin1String(name)); };
    const QStringList elements = {
        goodConfig("first"),
        QStringLiteral("5"),
        QStringLiteral(R"("vless://x@h.example:443")"),
        QStringLiteral("null"),
        QStringLiteral(R"({"outbounds":{}})"),
        QStringLiteral(R"({"outbounds":[]})"),
        QStringLiteral(R"({"outbounds":[{"protocol":"freedom"}]})"),                      // nothing to connect to
        QStringLiteral(R"({"outbounds":["x",{"protocol":17,"settings":{"vnext":[{"address":["a"]}]}}]})"),
        QStringLiteral(R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[]}}],"inbounds":7,"routing":[]})"),
        QStringLiteral(R"({"meta":{"title":7},"outbounds":[{"tag":[],"protocol":"vless","settings":{"vnext":[{"address":"v"}]}}]})"),
        QStringLiteral(R"({"outbounds":[{"protocol":"naive","settings":{"servers":[{"address":"h"}]}}]})"), // unknown protocol
        goodConfig("last"),
    };
    const auto profiles = VpnSubscriptionParser::parseProfiles(QLatin1Char('[') + elements.join(QLatin1Char(',')) + QLatin1Char(']'));
    // The meta title that is no text and the tag that is no text are odd but runnable; the rest
    // (a protocol written as a number or unknown among them) are skipped one by one.
    EXPECT_EQ(describe(profiles), QStringLiteral("json_0|first|Trojan\n"
                                                 "json_9|Узел 10|VLESS\n"
                                                 "json_11|last|Trojan"));

    // The same in a list of links: a link that cannot be read leaves its neighbours.
    const QString links = QStringList{vlessLink(QStringLiteral("a.example")), QStringLiteral("vmess://%%%"),
                                      QStringLiteral("ss://not-base64!#x"), QStringLiteral("socks://[::1"),
                                      QStringLiteral("trojan://pw@t.example:99999"), vlessLink(QStringLiteral("b.example"))}
                              .join(QLatin1Char('\n'));
    EXPECT_EQ(describe(VpnSubscriptionParser::parseProfiles(links)), QStringLiteral("node_0|Узел 1|VLESS\nnode_5|Узел 6|VLESS"));
}

TEST(VpnSubscriptionParser, ExtractShareLinks) {
    const QString nested = QString::fromLatin1(
        QByteArray("vless://a@h.example:1#A\ntrojan://b@h.example:2").toBase64().toBase64());
    const struct {
        QString body;
        QString links;
    } cases[] = {
        {QStringLiteral("vless://a@h:1 vless://a@h:1\ttrojan://b@h:2\nnoise ss://c"),
         QStringLiteral("vless://a@h:1 vless://a@h:1 trojan://b@h:2 ss://c")},
        {nested, QStringLiteral("vless://a@h.example:1#A trojan://b@h.example:2")},
        // Text values of a JSON document, in document order, the first link of each text only.
        {QStringLiteral(R"({"a":"see vless://a@h:1 and wg://k@h:2","b":[5,null,{"c":"hy2://p@h:3"}],"d":"x://y","e":"ss://z"})"),
         QStringLiteral("vless://a@h:1 hy2://p@h:3 ss://z")},
        // A document without links in its values is searched as text: links in keys, whole.
        {QStringLiteral(R"({"vless://a@h:1":true})"), QStringLiteral(R"(vless://a@h:1":true})")},
        {QStringLiteral(R"([not json vless://a@h:1])"), QStringLiteral("vless://a@h:1]")},
        // No anchors, any case, a blank (also a Unicode one) ends a link, "scheme://" alone is none.
        {QStringLiteral("xss://a WG://b VLESS://c%1d").arg(QChar(0x00A0)), QStringLiteral("ss://a WG://b VLESS://c")},
        {QStringLiteral("vless://   \nvmess://"), QString()},
        {QStringLiteral("socks5://a@h:1 https://h/x"), QString()},
        {QStringLiteral("!!not base64!!"), QString()},
        {QStringLiteral("aGVsbG8gd29ybGQ="), QString()},
        {QStringLiteral("   "), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(joined(VpnSubscriptionParser::extractShareLinks(c.body)), c.links) << qPrintable(c.body);
}

TEST(VpnSubscriptionParser, NothingUsable) {
    for (const QString &body : {QString(), QStringLiteral("[]"), QStringLiteral("{}"), QStringLiteral("<html>error</html>"),
                                QString(100000, QLatin1Char('[')), QStringLiteral("vless://")})
        EXPECT_TRUE(VpnSubscriptionParser::parseProfiles(body).isEmpty()) << qPrintable(body.left(40));
}

TEST(VpnSubscriptionParser, DroppedNodesAreLoggedWithoutSecrets) {
    LogCapture log;
    const QString body = QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@:443#A\n"
                                        "trojan://s3cret-pass@t.example.com:443?type=pigeon\n"
                                        "hy2://user:hy-pass@hy.example.com:1,2\n");
    EXPECT_TRUE(VpnSubscriptionParser::parseProfiles(body).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("link 0 vless dropped: no host")));
    EXPECT_TRUE(log.contains(QStringLiteral("link 1 trojan dropped: unknown transport")));
    EXPECT_TRUE(log.contains(QStringLiteral("link 2 hy2 dropped")));
    for (const char *secret : {"b831381d", "s3cret", "hy-pass", "t.example.com"})
        EXPECT_FALSE(log.contains(QLatin1String(secret))) << secret;
}

// Nodes the core would refuse are dropped at import, counted by reason; ids of up to 30 bytes that
// are no UUID stay (the core maps them to one).
TEST(VpnSubscriptionParser, NodesTheCoreWouldRefuseAreDroppedWithTheirReason) {
    const auto vless = [](const QString &id, const QString &query = QStringLiteral("type=tcp&security=tls&sni=a.example")) {
        return QStringLiteral("vless://") + id + QStringLiteral("@a.example:443?") + query;
    };
    const auto reality = [&](const QString &key) {
        return vless(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811"),
                     QStringLiteral("type=tcp&security=reality&sni=a.example&fp=chrome&sid=ab&pbk=") + key);
    };
    const QString vmessBadId = QStringLiteral("vmess://") +
        QString::fromLatin1(QByteArray(R"({"add":"vm.example","port":"443","id":"11111111-2222-3333-4444-55555555555z","net":"tcp","ps":"VM"})")
                                .toBase64());
    const struct {
        QString link;
        const char *dropped; // nullptr: kept
    } cases[] = {
        {vless(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811")), nullptr},
        {vless(QStringLiteral("B831381D63244D53AD4F8CDA48B30811")), nullptr},            // 32 hex digits, no dashes
        {vless(QStringLiteral("my-own-name")), nullptr},                                 // mapped by the core
        {vless(QString(30, QLatin1Char('n'))), nullptr},                                 // 30 bytes: still mapped
        {vless(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b3081z")), "id не UUID"},  // 36, one not hex
        {vless(QString(31, QLatin1Char('n'))), "id не UUID"},                            // too long for a name
        {vless(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b308110000")), "id не UUID"}, // 40 bytes
        {vless(QStringLiteral("b831381d6324-4d53ad4f8cda48b30811--")), nullptr},         // dashes anywhere
        {vless(QStringLiteral("b831381d6324d53ad4f8cda48b30811aa")), "id не UUID"},       // 33 hex digits
        // Counted in UTF-8 bytes: 15 Cyrillic letters are 30 bytes, 16 are 32 and no UUID.
        {vless(QString::fromLatin1(QUrl::toPercentEncoding(QString(15, QChar(0x0439))))), nullptr},
        {vless(QString::fromLatin1(QUrl::toPercentEncoding(QString(16, QChar(0x0439))))), "id не UUID"},
        {vmessBadId, "id не UUID"},
        {reality(QStringLiteral("SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc")), nullptr},
        {reality(QStringLiteral("SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnR")), "ключ REALITY не 32 байта"},  // 31 bytes
        {reality(QStringLiteral("SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB+ed4eEE7YnRc")), "ключ REALITY не 32 байта"}, // not URL-safe
        {reality(QStringLiteral("SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRcAAAA")), "ключ REALITY не 32 байта"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link.toStdString());
        LogCapture log;
        VpnDroppedNodes dropped;
        const QList<VpnProfile> nodes = VpnSubscriptionParser::parseProfiles(c.link, &dropped);
        EXPECT_EQ(nodes.size(), c.dropped ? 0 : 1);
        EXPECT_EQ(dropped.total(), c.dropped ? 1 : 0);
        if (c.dropped) {
            EXPECT_TRUE(log.contains(QStringLiteral("dropped, the core would refuse it: ") + QString::fromUtf8(c.dropped)));
            EXPECT_FALSE(log.contains(QStringLiteral("b831381d"))) << "the id is a credential";
        }
    }

    // A body of both: the runnable ones import, the summary counts the others by reason.
    const QStringList body = {vless(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811")),
                              vless(QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b3081z")), vmessBadId,
                              reality(QStringLiteral("c2hvcnQ"))};
    VpnDroppedNodes dropped;
    EXPECT_EQ(VpnSubscriptionParser::parseProfiles(base64Body(body), &dropped).size(), 1);
    EXPECT_EQ(dropped.summary(), QStringLiteral("Пропущено узлов, которые ядро не примет: 3 (id не UUID — 2, ключ REALITY не 32 байта — 1)"));

    // The same in JSON configurations.
    VpnDroppedNodes droppedConfigs;
    const QString json = QStringLiteral(
        R"([{"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443,"users":[{"id":"zz1381d-6324-4d53-ad4f-8cda48b30811x"}]}]}}]},)"
        R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"b.example","port":443,"users":[{"id":"ok-name"}]}]}}]}])");
    EXPECT_EQ(describe(VpnSubscriptionParser::parseProfiles(json, &droppedConfigs)), QStringLiteral("json_1|Узел 2|VLESS"));
    EXPECT_EQ(droppedConfigs.summary(), QStringLiteral("Пропущено узлов, которые ядро не примет: 1 (id не UUID — 1)"));
}

// An import checks a link on the members the core's refusal reads, never writing the rest: the
// picked members judge every link as its whole configuration does.
TEST(VpnSubscriptionParser, CheckedMembersJudgeALinkAsItsWholeConfiguration) {
    const auto vless = [](const QString &id, const QString &query) {
        return QStringLiteral("vless://") + id + QStringLiteral("@a.example:443?") + query;
    };
    const QString goodId = QStringLiteral("b831381d-6324-4d53-ad4f-8cda48b30811");
    const QString vmessBadId = QStringLiteral("vmess://") +
        QString::fromLatin1(QByteArray(R"({"add":"vm.example","port":"443","id":"1111-zz","net":"tcp","ps":"VM"})").toBase64());
    const QStringList links = {
        QString::fromLatin1(kRealityLink), QString::fromLatin1(kGrpcLink), QString::fromLatin1(kWsLink),
        QString::fromLatin1(kVmessLink), QString::fromLatin1(kSocksLink), legacyShadowsocksLink(), vmessBadId,
        vless(QString(31, QLatin1Char('n')), QStringLiteral("type=tcp&security=tls")),
        vless(goodId, QStringLiteral("type=ws&security=reality&pbk=c2hvcnQ")),
        vless(goodId, QStringLiteral("type=grpc&serviceName=x&security=reality&pbk=SbVKOEMjK0sIlbwg4akyBg5mL5KZwwB-ed4eEE7YnRc")),
    };
    for (const QString &link : links) {
        SCOPED_TRACE(link.toStdString());
        const auto whole = VpnShareLinkConverter::convert(link);
        ASSERT_TRUE(whole);
        VpnCoreRefusalSink sink;
        ASSERT_TRUE(VpnShareLinkConverter::convertInto(link, sink));
        EXPECT_EQ(sink.rejection(), VpnSubscriptionParser::coreRejection(whole->config));
    }
    // Our own converters' links, as well.
    for (const QString &link : {QStringLiteral("hy2://user:pass@h.example:8443?sni=h.example#H"),
                                QStringLiteral("wg://c2VjcmV0@w.example:51820?publickey=cHVibGlj#W")}) {
        SCOPED_TRACE(link.toStdString());
        const bool hysteria2 = link.startsWith(QLatin1String("hy2"));
        const auto whole = hysteria2 ? VpnProtocol::hysteria2Conversion(link) : VpnProtocol::wireguardConversion(link);
        ASSERT_TRUE(whole);
        VpnCoreRefusalSink sink;
        const auto checked = hysteria2 ? VpnProtocol::hysteria2Into(link, sink) : VpnProtocol::wireguardInto(link, sink);
        ASSERT_TRUE(checked);
        EXPECT_EQ(checked->remarks, whole->remarks);
        EXPECT_EQ(checked->server, whole->server);
        EXPECT_EQ(sink.rejection(), VpnSubscriptionParser::coreRejection(*json::tryParse(whole->configJson)));
    }
}

TEST(VpnProfile, DisplayNameAndDelay) {
    const VpnProfile profile{.id = QStringLiteral("node_0"), .remarks = QStringLiteral("  NL  ")};
    EXPECT_EQ(profile.displayName(), QStringLiteral("NL"));
    EXPECT_EQ(VpnProfile{.remarks = QStringLiteral(" ")}.displayName(), QStringLiteral("Сервер"));
    const VpnProfile measured = profile.copyWith(42);
    EXPECT_EQ(measured.delayMs, 42);
    EXPECT_EQ(measured.copyWith(std::nullopt), profile);
}

TEST(VpnSubscriptionParser, ConnectVerdictAgreesWithNormalisingAndValidating) {
    // The parser asks the normaliser's shortcut; it must say what the full road says.
    const char *const configs[] = {
        R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]})",
        R"({"inbounds":[{"protocol":"socks","port":1080}],"outbounds":[{"protocol":"freedom"},{"protocol":"vmess","settings":{"vnext":[{"address":"v"}]}}]})",
        R"({"inbounds":[{"protocol":"tun"},{"protocol":"mixed"}],"outbounds":["x",{"protocol":"trojan","settings":{"servers":[{"address":"t"}]}}]})",
        R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"tag":"a","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],"routing":{"balancers":[{"tag":"b","selector":["x"],"fallbackTag":"direct","strategy":{"type":"leastLoad","settings":{"expected":5}}}],"rules":[{"outboundTag":"direct","network":"tcp,udp"}]},"burstObservatory":{}})",
        R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"protocol":"freedom","settings":{"vnext":[{"address":"a"}]}}],"routing":7})",
        R"({"outbounds":[{"protocol":"wireguard","settings":{"peers":[{"endpoint":"e:1"}]}}]})",
        R"({"outbounds":[{"protocol":"wireguard","settings":{"peers":[{"endpoint":""}]}}]})",
        R"({"outbounds":[{"protocol":"","settings":{"servers":[{"address":"a"}]}}]})",
        R"({"outbounds":[{"protocol":7,"settings":{"servers":[{"address":[1]}]}}]})",
        R"({"outbounds":{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}},"inbounds":"x"})",
        R"({"outbounds":[]})",
        R"({})",
        R"([{"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]}])",
        R"("text")",
    };
    for (const char *text : configs) {
        const QString config = QString::fromUtf8(text);
        const auto decoded = json::tryParse(config);
        ASSERT_TRUE(decoded) << text;
        EXPECT_EQ(VpnXrayConfigNormalizer::connectVerdict(config, *decoded),
                  VpnXrayConfigNormalizer::validateForEngine(VpnXrayConfigNormalizer::normalizeForConnect(config)))
            << text;
    }
}
