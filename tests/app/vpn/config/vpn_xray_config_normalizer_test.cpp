/*
 * Checks how an Xray configuration is rewritten and judged before the engine gets it. Most of the
 * work is done by tables: an input text goes through a rewrite and must equal, character for
 * character, an expected text whose repeated parts fill() puts in. What happens depends on whether
 * the configuration is Happ-style, recognised by its local SOCKS inbound on port 10808: such a one
 * keeps its own DNS and routing apart from corrections, others get fixed ones. The remaining tests
 * cover stripped file paths, repeated passes, text that is no object, the verdict messages and the
 * order of the steps before a connection.
 */
#include "test_support.h"
#include "app/vpn/vpn_test_support.h"

#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <functional>

namespace {

// What the normaliser adds, exactly as it writes it.
const char *const kLog = R"("log":{"access":"","error":"","loglevel":"warning","dnsLog":false})";
const char *const kDns = R"("dns":{"servers":["1.1.1.1","8.8.8.8"],"queryStrategy":"UseIP"})";
// Put in front when no inbound worth keeping is left. Its port 10808 makes the result Happ-style,
// which HappStyleAfterOnePass relies on.
const char *const kSocksIn =
    R"({"tag":"socks-in","port":10808,"listen":"127.0.0.1","protocol":"socks","settings":{"auth":"noauth","udp":true,"userLevel":8},"sniffing":{"enabled":true,"destOverride":["http","tls"]}})";

// One rule that sends all TCP and UDP traffic to the tag. The default "proxy" is the tag an
// untagged first outbound receives.
QString fullProxyRouting(const char *tag = "proxy") {
    return QStringLiteral(R"("routing":{"domainStrategy":"AsIs","rules":[{"type":"field","network":"tcp,udp","outboundTag":"%1"}]})")
        .arg(QLatin1String(tag));
}

// None of the inserted texts holds a $ marker, so the order of the replacements does not matter.
// $ROUTING always means the tag "proxy"; cases whose rule names another tag spell the routing out.
QString fill(const char *pattern) {
    return QString::fromUtf8(pattern)
        .replace(QLatin1String("$LOG"), QLatin1String(kLog))
        .replace(QLatin1String("$DNS"), QLatin1String(kDns))
        .replace(QLatin1String("$SOCKS"), QLatin1String(kSocksIn))
        .replace(QLatin1String("$ROUTING"), fullProxyRouting());
}

struct RewriteCase {
    const char *name;
    const char *input;
    const char *expected; // with $LOG, $DNS, $SOCKS, $ROUTING standing for the written objects
};

// Compares text, not parsed values, so the order of members counts. A member that is replaced
// keeps its place and an added one goes to the end: in the first case of NormalizeTable DNS and
// routing stay where they were, and the missing log block comes last.
void expectRewrites(const std::function<QString(const QString &)> &rewrite, const std::vector<RewriteCase> &cases) {
    for (const auto &c : cases)
        EXPECT_EQ(rewrite(QString::fromUtf8(c.input)), fill(c.expected)) << c.name;
}

// normalizeForConnect on a text (it rewrites values as well).
QString normalizedForConnect(const QString &config) { return VpnXrayConfigNormalizer::normalizeForConnect(config); }

// Shared by the connect table and BalancersQuery. It holds the awkward spots at once: a tag with
// spaces round it, a balancer without a selector, one with a selector and fallback to be replaced,
// an entry that is no object, and a strategy other than leastLoad. SOCKS on 10808 makes it
// Happ-style, so its routing is corrected rather than replaced.
const char *const kHappBalancers =
    R"({"inbounds":[{"tag":"socks","protocol":"socks","port":10808}],)"
    R"("outbounds":[{"tag":"a","protocol":"vless","settings":{"vnext":[{"address":"a.example"}]}},)"
    R"({"tag":" b ","protocol":"trojan","settings":{"servers":[{"address":"b.example"}]}},{"tag":"direct","protocol":"freedom"}],)"
    R"("routing":{"balancers":[{"tag":"bal1","strategy":{"type":"leastLoad","settings":{"expected":5}}},)"
    R"({"tag":"bal2","selector":["x"],"fallbackTag":"direct","strategy":{"type":"leastLoad","settings":{"expected":5,"maxRTT":"1s"}}},)"
    R"(7,{"tag":"bal3","strategy":{"type":"random","settings":{"expected":5}}}],)"
    R"("rules":[{"type":"field","network":"tcp,udp","balancerTag":"bal1"}]},)"
    R"("burstObservatory":{"subjectSelector":["x"],"pingConfig":{"destination":"http://e/generate_204","interval":"5m"}}})";

} // namespace

// The port test takes a number: 10808.7 passes as 10808, while the text "10808" does not, and that
// case gets the fixed DNS and routing. The protocol name is matched in any case. A blank tag on
// the leading outbound becomes "proxy"; a tag such as " p " stays as written there, but the
// routing rule uses it trimmed, as "p".
TEST(VpnXrayConfigNormalizer, NormalizeTable) {
    expectRewrites(VpnXrayConfigNormalizer::normalize, {
        {"SOCKS on 1080 is not Happ-style: fixed DNS, full-proxy routing, the inbound kept",
         R"({"inbounds":[{"protocol":"socks","port":1080,"listen":"127.0.0.1"}],"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443}]}}],"dns":{"servers":["9.9.9.9"]},"routing":{"domainStrategy":"IPIfNonMatch","rules":[{"type":"field","outboundTag":"direct","domain":["x"]}]}})",
         R"({"inbounds":[{"protocol":"socks","port":1080,"listen":"127.0.0.1"}],"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a.example","port":443}]},"tag":"proxy"}],$DNS,$ROUTING,$LOG})"},
        {"Happ-style keeps DNS and rules but the broad direct ones",
         R"({"log":null,"inbounds":[{"protocol":"SOCKS","port":10808}],"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a.example"}]}},{"tag":"direct","protocol":"freedom"}],"dns":{"servers":["9.9.9.9"]},"routing":{"domainStrategy":"IPOnDemand","rules":[)"
         R"({"outboundTag":"direct","network":"TCP,UDP"},{"outboundTag":"direct","ip":["10.0.0.0/8","0.0.0.0/0"]},)"
         R"({"outboundTag":"direct","protocol":["BitTorrent"],"network":"tcp,udp"},{"outboundTag":"direct","protocol":["bittorrent","http"],"network":"tcp,udp"},)"
         R"({"outboundTag":"direct","domain":["geosite:ru"]},{"outboundTag":"direct ","network":"tcp,udp"},{"outboundTag":"block","network":"tcp,udp"},5]}})",
         R"({"log":null,"inbounds":[{"protocol":"SOCKS","port":10808}],"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a.example"}]}},{"tag":"direct","protocol":"freedom"}],"dns":{"servers":["9.9.9.9"]},"routing":{"domainStrategy":"IPOnDemand","rules":[)"
         R"({"outboundTag":"direct","protocol":["BitTorrent"],"network":"tcp,udp"},)"
         R"({"outboundTag":"direct","domain":["geosite:ru"]},{"outboundTag":"direct ","network":"tcp,udp"},{"outboundTag":"block","network":"tcp,udp"},5]}})"},
        {"Happ-style without routing gets the full-proxy routing",
         R"({"inbounds":[{"protocol":"socks","port":10808.7}],"outbounds":[{"tag":"p","protocol":"","settings":{"vnext":[{"address":"a"}]}}],"routing":[]})",
         R"({"inbounds":[{"protocol":"socks","port":10808.7}],"outbounds":[{"tag":"p","protocol":"","settings":{"vnext":[{"address":"a"}]}}],"routing":{"domainStrategy":"AsIs","rules":[{"type":"field","network":"tcp,udp","outboundTag":"p"}]},$LOG})"},
        {"Happ-style routing without rules gains an empty rule list",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],"routing":{"domainStrategy":"AsIs"}})",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]},"tag":"proxy"}],"routing":{"domainStrategy":"AsIs","rules":[]},$LOG})"},
        {"a port written as text is not Happ's",
         R"({"inbounds":[{"protocol":"socks","port":"10808"}],"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],"routing":{"rules":[]}})",
         R"({"inbounds":[{"protocol":"socks","port":"10808"}],"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],"routing":{"domainStrategy":"AsIs","rules":[{"type":"field","network":"tcp,udp","outboundTag":"proxy"}]},$LOG,$DNS})"},
        {"no inbounds: the local SOCKS inbound becomes the only one",
         R"({"outbounds":[{"tag":" p ","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]})",
         R"({"outbounds":[{"tag":" p ","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],$LOG,$DNS,"routing":{"domainStrategy":"AsIs","rules":[{"type":"field","network":"tcp,udp","outboundTag":"p"}]},"inbounds":[$SOCKS]})"},
        {"tun, mixed, wireguard, http and non-object inbounds go; the SOCKS inbound goes first",
         R"({"inbounds":[{"protocol":"tun"},{"protocol":"Mixed"},{"protocol":"wireguard"},{"protocol":"http"},"x",{"protocol":"dokodemo-door","port":1}],"outbounds":[]})",
         R"({"inbounds":[$SOCKS],"outbounds":[],$LOG,$DNS,$ROUTING})"}, // and every other kind but SOCKS
        {"inbounds that are no list are replaced",
         R"({"inbounds":{"protocol":"socks"},"outbounds":[{"protocol":"freedom"}]})",
         R"({"inbounds":[$SOCKS],"outbounds":[{"protocol":"freedom","tag":"proxy"}],$LOG,$DNS,$ROUTING})"},
        {"the proxy outbound moves to the front and is tagged",
         R"({"inbounds":[{"protocol":"socks","port":1080}],"outbounds":[{"tag":"direct","protocol":"freedom"},{"protocol":"vmess","settings":{"vnext":[{"address":"b"}]}}]})",
         R"({"inbounds":[{"protocol":"socks","port":1080}],"outbounds":[{"protocol":"vmess","settings":{"vnext":[{"address":"b"}]},"tag":"proxy"},{"tag":"direct","protocol":"freedom"}],$LOG,$DNS,$ROUTING})"},
        {"moving drops the outbounds that are no objects",
         R"({"inbounds":[{"protocol":"socks"}],"outbounds":[{"tag":"d","protocol":"freedom"},null,{"tag":"t","protocol":"trojan","settings":{"vnext":[],"servers":[{"address":"c"}]}}]})",
         R"({"inbounds":[{"protocol":"socks"}],"outbounds":[{"tag":"t","protocol":"trojan","settings":{"vnext":[],"servers":[{"address":"c"}]}},{"tag":"d","protocol":"freedom"}],$LOG,$DNS,"routing":{"domainStrategy":"AsIs","rules":[{"type":"field","network":"tcp,udp","outboundTag":"t"}]}})"},
        {"no move when the first object is already the proxy, non-objects kept",
         R"({"inbounds":[{"protocol":"socks"}],"outbounds":[7,{"tag":"x","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]})",
         R"({"inbounds":[{"protocol":"socks"}],"outbounds":[7,{"tag":"x","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],$LOG,$DNS,$ROUTING})"},
        {"a single outbound stays; a freedom one still gets the tag",
         R"({"outbounds":[{"protocol":"freedom","tag":"  "}]})",
         R"({"outbounds":[{"protocol":"freedom","tag":"proxy"}],$LOG,$DNS,$ROUTING,"inbounds":[$SOCKS]})"},
        {"an address only under peers makes no proxy outbound",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":"wg","protocol":"wireguard","settings":{"peers":[{"endpoint":"e:1"}]}}]})",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":"wg","protocol":"wireguard","settings":{"peers":[{"endpoint":"e:1"}],"noKernelTun":true}}],$LOG,$DNS,"routing":{"domainStrategy":"AsIs","rules":[{"type":"field","network":"tcp,udp","outboundTag":"direct"}]}})"},
        {"text, 5.0 and unicode survive as written",
         R"({"remarks":"Узел ✓","outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a","port":443,"users":[{"level":5.0}]}]}}],"inbounds":[{"protocol":"socks","port":10808}]})",
         R"({"remarks":"Узел ✓","outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"a","port":443,"users":[{"level":5.0}]}]}}],"inbounds":[{"protocol":"socks","port":10808}],$LOG,$ROUTING})"},
    });
}

// For Happ-style input this path makes sure that traffic has a default way out. A rule to the
// first tag counts as a catch-all only with both networks: "UDP, TCP" does, in any order or case,
// while "tcp" alone does not, so there a default rule is put first. Unlike normalize(), it adds no
// log block to such a configuration.
TEST(VpnXrayConfigNormalizer, NormalizeForConnectTable) {
    // In the balancer case the selectors become ["a","b"], with " b " trimmed and `direct` left
    // out, and the fallback `direct` becomes `a`. `expected` falls from 5 to 2 with two tags
    // selected, and from 3.5 to 1 in the last case with one; the `random` strategy keeps its 5.
    // The observatory takes the same selector as the balancers. Existing ping settings keep their
    // destination and get the 30 s interval; a value that is no object is replaced by a full set
    // with a timeout.
    expectRewrites(normalizedForConnect, {
        {"not Happ-style: the full normalisation",
         R"({"inbounds":[{"protocol":"socks","port":1080}],"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]})",
         R"({"inbounds":[{"protocol":"socks","port":1080}],"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]},"tag":"proxy"}],$LOG,$DNS,$ROUTING})"},
        {"Happ-style: log and DNS untouched, broad direct rules go; the default rule goes first",
         R"({"inbounds":[{"protocol":"tun"},{"protocol":"socks","port":10808}],"outbounds":[{"tag":"p","protocol":"vless","settings":{"vnext":[{"address":"a"}]}},{"tag":"direct","protocol":"freedom"}],"dns":{"servers":["9.9.9.9"]},"routing":{"rules":[{"outboundTag":"direct","network":"tcp,udp"},{"outboundTag":"p","network":"tcp"}]}})",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"tag":"p","protocol":"vless","settings":{"vnext":[{"address":"a"}]}},{"tag":"direct","protocol":"freedom"}],"dns":{"servers":["9.9.9.9"]},"routing":{"rules":[{"type":"field","network":"tcp,udp","outboundTag":"p"},{"outboundTag":"p","network":"tcp"}]}})"},
        {"Happ-style with a catch-all rule to the first tag: unchanged",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"tag":"p","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],"routing":{"rules":[{"outboundTag":"direct","domain":["x"]},{"outboundTag":"p","network":"UDP, TCP"}]}})",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"tag":"p","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],"routing":{"rules":[{"outboundTag":"direct","domain":["x"]},{"outboundTag":"p","network":"UDP, TCP"}]}})"},
        {"Happ-style without routing object",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"tag":"p","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],"routing":"x"})",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"tag":"p","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],"routing":{"domainStrategy":"AsIs","rules":[{"type":"field","network":"tcp,udp","outboundTag":"p"}]}})"},
        {"balancers select every proxy outbound; expected lowered; observatory aligned",
         kHappBalancers,
         R"({"inbounds":[{"tag":"socks","protocol":"socks","port":10808}],)"
         R"("outbounds":[{"tag":"a","protocol":"vless","settings":{"vnext":[{"address":"a.example"}]}},)"
         R"({"tag":" b ","protocol":"trojan","settings":{"servers":[{"address":"b.example"}]}},{"tag":"direct","protocol":"freedom"}],)"
         R"("routing":{"balancers":[{"tag":"bal1","strategy":{"type":"leastLoad","settings":{"expected":2}},"selector":["a","b"]},)"
         R"({"tag":"bal2","selector":["a","b"],"fallbackTag":"a","strategy":{"type":"leastLoad","settings":{"expected":2,"maxRTT":"1s"}}},)"
         R"(7,{"tag":"bal3","strategy":{"type":"random","settings":{"expected":5}},"selector":["a","b"]}],)"
         R"("rules":[{"type":"field","network":"tcp,udp","balancerTag":"bal1"}]},)"
         R"("burstObservatory":{"subjectSelector":["a","b"],"pingConfig":{"destination":"http://e/generate_204","interval":"30s","connectivity":"http"}}})"},
        {"an observatory without ping settings gets the default ones; without proxy tags the selector is proxy",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"protocol":"","settings":{"vnext":[{"address":"a"}]}}],"routing":{"balancers":[{"strategy":{"type":"leastLoad","settings":{"expected":3.5}}}]},"burstObservatory":{"pingConfig":5}})",
         R"({"inbounds":[{"protocol":"socks","port":10808}],"outbounds":[{"protocol":"","settings":{"vnext":[{"address":"a"}]}}],"routing":{"balancers":[{"strategy":{"type":"leastLoad","settings":{"expected":1}},"selector":["proxy"]}]},"burstObservatory":{"pingConfig":{"destination":"http://www.gstatic.com/generate_204","interval":"30s","connectivity":"http","timeout":"5s"},"subjectSelector":["proxy"]}})"},
    });
}

// Imported documents: their log files, control blocks, file paths and certificates (a client
// node verifies servers by the system's roots) go on both paths; a log level stays.
TEST(VpnXrayConfigNormalizer, ImportedFilesAndControlBlocksGo) {
    // Mixes what must go with what may stay: the access log is a path, while the error log is
    // "none", which names no file. The certificate entry holds file paths and inline text
    // together.
    const QString hostile = QStringLiteral(
        R"({"log":{"access":"/home/u/.profile","error":"none","loglevel":"debug"},"api":{"tag":"api"},"stats":{},)"
        R"("inbounds":[{"tag":"socks","protocol":"socks","port":10808}],)"
        R"("outbounds":[{"tag":"proxy","protocol":"trojan","settings":{"servers":[{"address":"a.example"}]},)"
        R"("streamSettings":{"tlsSettings":{"certificates":[{"certificateFile":"/etc/passwd","keyFile":"/k","certificate":["c"]}]}}}]})");
    // The wrapper stands in for normalizeForConnect because an overloaded name gives the list no
    // single function type to deduce.
    for (const auto &rewrite : {VpnXrayConfigNormalizer::normalize, normalizedForConnect}) {
        const QString out = rewrite(hostile);
        // The block names are searched with their quotes, so a longer word that merely contains
        // "api" or "stats" would not count.
        for (const char *gone : {"/home/u/.profile", "\"api\"", "\"stats\"", "/etc/passwd", "keyFile"})
            EXPECT_FALSE(out.contains(QLatin1String(gone))) << gone << " in " << out.toStdString();
        // Nor does the core log every name it looks up.
        EXPECT_TRUE(out.contains(QLatin1String(R"("log":{"error":"none","loglevel":"warning"})"))) << out.toStdString();
        // The whole certificate list is gone, the inline certificate too, while the emptied
        // tlsSettings object stays in place.
        EXPECT_TRUE(out.contains(QLatin1String(R"("streamSettings":{"tlsSettings":{}})"))) << out.toStdString();
    }
}

TEST(VpnXrayConfigNormalizer, HappStyleAfterOnePass) {
    // A node without a SOCKS inbound gains the local one on 10808, after which it is Happ-style:
    // the next pass keeps its routing.
    const QString once = VpnXrayConfigNormalizer::normalize(
        QStringLiteral(R"({"outbounds":[{"tag":"p","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]})"));
    EXPECT_TRUE(VpnXrayConfigNormalizer::isHappStyle(once));
    // The first pass has already written the catch-all rule to "p", so neither function finds
    // anything to add: the result is a fixed point, equal down to the character.
    EXPECT_EQ(VpnXrayConfigNormalizer::normalizeForConnect(once), once);
    EXPECT_EQ(VpnXrayConfigNormalizer::normalize(once), once);
}

// Covers valid JSON of another kind, broken JSON and an object with text after it. Each comes back
// exactly as given; the spaces in "  [ ]  " show that it is not parsed and written out again.
TEST(VpnXrayConfigNormalizer, TextThatIsNoObjectStaysAsItIs) {
    for (const char *text : {"[1,2]", "  [ ]  ", "not json", "", "\"x\"", "{\"a\":", "{\"a\":1} x"}) {
        const QString input = QString::fromUtf8(text);
        EXPECT_EQ(VpnXrayConfigNormalizer::normalize(input), input) << text;
        EXPECT_EQ(VpnXrayConfigNormalizer::normalizeForConnect(input), input) << text;
        EXPECT_FALSE(VpnXrayConfigNormalizer::subscriptionHasBalancers(input)) << text;
    }
    // Nesting past the parser's bound is not decoded at all.
    const QString deep = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
    EXPECT_EQ(VpnXrayConfigNormalizer::normalize(deep), deep);
    // The rewrite passes such text through without a word, so it is the validation that tells the
    // user about the bound of 32 levels.
    EXPECT_EQ(VpnXrayConfigNormalizer::validateForEngine(deep),
              QStringLiteral("Некорректный JSON конфига: вложенность глубже 32 уровней"));
}

TEST(VpnXrayConfigNormalizer, Validation) {
    // No message means the configuration can run. An address counts only in an outbound that leads
    // to a server: freedom and dns are passed over even when they carry one. For WireGuard the
    // first peer decides, so a blank endpoint there is refused although the second peer has "e:1".
    const struct {
        const char *input;
        std::optional<QString> message;
    } cases[] = {
        {R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]})", std::nullopt},
        {R"({"inbounds":[{"protocol":"socks","port":1080}],"outbounds":[{"protocol":"shadowsocks","settings":{"servers":[{"address":"1.2.3.4"}]}}]})",
         std::nullopt},
        // A numeric address has a text form too.
        {R"({"outbounds":[{"protocol":"socks","settings":{"servers":[{"address":17}]}}]})", std::nullopt},
        // WireGuard names its server only as a peer's endpoint, and runs.
        {R"({"outbounds":[{"tag":"proxy","protocol":"wireguard","settings":{"secretKey":"k","peers":[{"endpoint":"e:51820"}]}},{"protocol":"freedom"}]})",
         std::nullopt},
        {R"({"outbounds":[{"protocol":"wireguard","settings":{"peers":[{"endpoint":" "},{"endpoint":"e:1"}]}}]})",
         QStringLiteral("Не найден адрес VPN-сервера в outbounds")},
        {R"({"outbounds":[{"protocol":"wireguard","settings":{"peers":[]}}]})",
         QStringLiteral("Не найден адрес VPN-сервера в outbounds")},
        {R"({"outbounds":[{"protocol":"freedom","settings":{"vnext":[{"address":"a"}]}},{"protocol":"dns","settings":{"servers":[{"address":"a"}]}}]})",
         QStringLiteral("Не найден адрес VPN-сервера в outbounds")},
        {R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":""}]}}]})",
         QStringLiteral("Не найден адрес VPN-сервера в outbounds")},
        {R"({})", QStringLiteral("Не найден адрес VPN-сервера в outbounds")},
        {R"([{"outbounds":[]}])", QStringLiteral("Некорректный JSON конфига: ожидается объект, а не массив")},
        {R"("text")", QStringLiteral("Некорректный JSON конфига: ожидается объект, а не строка")},
        {"{\n\"a\":}", QStringLiteral("Некорректный JSON конфига: ошибка в строке 2, позиция 5")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnXrayConfigNormalizer::validateForEngine(QString::fromUtf8(c.input)), c.message) << c.input;
}

TEST(VpnXrayConfigNormalizer, BalancersQuery) {
    // The query needs a non-empty list at routing.balancers. The texts below miss it in one way
    // each: an empty list, an object instead of a list, routing that is itself a list, and
    // balancers at the top level.
    EXPECT_TRUE(VpnXrayConfigNormalizer::subscriptionHasBalancers(QString::fromUtf8(kHappBalancers)));
    for (const char *text : {R"({"routing":{"balancers":[]}})", R"({"routing":{"balancers":{"a":1}}})",
                             R"({"routing":[{"balancers":[1]}]})", R"({"balancers":[1]})"})
        EXPECT_FALSE(VpnXrayConfigNormalizer::subscriptionHasBalancers(QString::fromUtf8(text))) << text;
}

// connectVerdictOfProxy() answers from a protocol and an address alone, without building a
// configuration. This test holds it to the long way round, normalising and validating the whole
// document, so a change to either rule that the other does not follow fails here.
TEST(VpnXrayConfigNormalizer, VerdictOfTheProxyIsTheWholeConfigurationsVerdict) {
    // Configurations as the link converters write them: one outbound to the server, then local ones.
    const struct {
        // Includes upper-case spellings and protocols that lead to no server, since both ways must
        // treat the name alike.
        const char *protocol;
        const char *server;
        bool peer; // a WireGuard peer's endpoint rather than an address
    } cases[] = {
        {"vless", "h.example", false}, {"VLESS", "h.example", false}, {"freedom", "h.example", false},
        {"Blackhole", "h.example", false}, {"dns", "h.example", false}, {"", "h.example", false},
        {"trojan", "", false},         {"trojan", "  ", false},       {"wireguard", "h.example:51820", true},
        {"wireguard", "  ", true},     {"hysteria2", "h.example", false},
    };
    for (const auto &c : cases) {
        // WireGuard gets its server as a peer's endpoint and the others as an address under
        // `servers`, the places where Validation shows the engine check looking.
        const Json server = c.peer ? Json{{"peers", Json::array({{{"endpoint", c.server}}})}}
                                   : Json{{"servers", Json::array({{{"address", c.server}}})}};
        // The two local outbounds have no address, so the verdict rests on the first outbound
        // alone.
        const Json config = {{"inbounds", Json::array()},
                             {"outbounds", Json::array({{{"tag", "proxy"}, {"protocol", c.protocol}, {"settings", server}},
                                                        {{"tag", "direct"}, {"protocol", "freedom"}},
                                                        {{"tag", "blackhole"}, {"protocol", "blackhole"}}})}};
        const QString text = json::dumpQ(config);
        // An endpoint is handed over trimmed and an address as written. Two spaces thus reach the
        // short check as an empty string for WireGuard but unchanged for trojan, and the verdicts
        // must match in both cases.
        const QString given = c.peer ? QString::fromUtf8(c.server).trimmed() : QString::fromUtf8(c.server);
        // Compares optional messages, so the two sides must agree on the wording of a refusal as
        // well as on whether there is one.
        EXPECT_EQ(VpnXrayConfigNormalizer::connectVerdictOfProxy(QString::fromUtf8(c.protocol), given),
                  VpnXrayConfigNormalizer::validateForEngine(VpnXrayConfigNormalizer::normalizeForConnect(text)))
            << c.protocol << " " << c.server;
    }
}

// The server's rules are whatever the caller hands down, and they come last: they see the
// configuration as far as the profile and TLS fragmentation took it, and their answer is the result.
TEST(VpnXrayConfigNormalizer, PrepareForConnectEndsWithTheRulesHandedDown) {
    struct Rules final : VpnServerRoutingRules {
        std::optional<Json> seen;
        std::optional<QString> strategy;
        QCoro::Task<Json> mergeIntoConfig(Json config) override {
            // Copied before the change below, so `seen` shows the input and not the answer.
            seen = config;
            if (strategy)
                config["routing"]["domainStrategy"] = strategy->toStdString();
            co_return config;
        }
    };
    const Json node = Json::parse(R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"a"}]}}]})");
    Rules unchanged;
    const Json prepared = runTask(VpnXrayConfigNormalizer::prepareForConnect(node, VpnRoutingProfileId::ruDirect, true, unchanged));
    ASSERT_TRUE(unchanged.seen);
    // With rules that change nothing, what they saw equals the final result: no step runs after
    // them.
    EXPECT_EQ(*unchanged.seen, prepared);

    Rules fromServer;
    fromServer.strategy = QStringLiteral("IPOnDemand");
    const Json merged = runTask(VpnXrayConfigNormalizer::prepareForConnect(node, VpnRoutingProfileId::ruDirect, true, fromServer));
    ASSERT_TRUE(fromServer.seen);
    // The input to the rules is the same as in the first run, so it does not depend on what they
    // will answer.
    EXPECT_EQ(*fromServer.seen, prepared);
    Json expected = prepared;
    expected["routing"]["domainStrategy"] = "IPOnDemand";
    // The result differs from the first run in that one member only: the server's value is neither
    // overwritten nor followed by further changes.
    EXPECT_EQ(merged, expected);
    // Guards the comparisons above: if the preparation did nothing to the node, they would all
    // still hold.
    EXPECT_NE(prepared.dump(), node.dump());
}
