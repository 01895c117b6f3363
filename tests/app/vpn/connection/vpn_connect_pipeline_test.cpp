/*
 * Runs node configurations through the connect pipeline and its separate steps, and compares the
 * resulting JSON text with expected texts. The step tests call the profile applier, the geosite
 * sanitizer and the autorouting merge directly on a parsed value. The pipeline tests first write a
 * profile, fragmentation and server rules into in-memory preferences, which the pipeline reads
 * when it converts a node, so settings have to be stored before the conversion. The fetch tests
 * let a fake HTTP backend serve the rules document and check what reaches those same preferences.
 * The last test follows direct rules through both import and connect. Comparisons are textual, so
 * the order of keys and rules counts as much as their content.
 */
#include "memory_prefs_test.h"
#include "test_support.h"
#include "app/vpn/vpn_test_support.h"
#include "app/identity/identity_test_support.h"

#include "fake_backend.h"
#include "fakes/virtual_clock.h"
#include "net/api_client.h"
#include "vpn/subscriptions/vpn_autorouting.h"
#include "vpn/connection/vpn_connect_pipeline.h"
#include "vpn/config/vpn_geosite_sanitizer.h"
#include "vpn/subscriptions/vpn_hwid.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_routing_profile_applier.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <QtNetwork/QTcpServer>

namespace {

// Pieces of the expected texts, written as the pipeline writes them.
const char *const kRuDomains = R"({"type":"field","domain":["geosite:ru","geosite:su"],"outboundTag":"direct"})";
const char *const kRuAddresses = R"({"type":"field","ip":["geoip:ru","geoip:private"],"outboundTag":"direct"})";
const char *const kAds = R"({"type":"field","domain":["geosite:category-ads-all"],"outboundTag":"block"})";
// This text names the tag "proxy", so it fits only nodes whose outbound is tagged that way. The
// applier's tables use an outbound tagged "p" and therefore spell their catch-all out.
const char *const kProxyAll = R"({"type":"field","network":"tcp,udp","outboundTag":"proxy"})";
// The applier appends this form, with its empty settings, when a node has no matching outbound. A
// node's own direct outbound keeps the form it came in, which is why the JSON node's text has one
// without settings.
const char *const kDirectOut = R"({"tag":"direct","protocol":"freedom","settings":{}})";
const char *const kBlockOut = R"({"tag":"block","protocol":"blackhole","settings":{}})";
// This is a bare member rather than an object: it goes between the braces of a sockopt, alone or
// after a comma behind members already there. Its value must equal the tag in the fragment
// outbound below, or the proxy would dial through an outbound that does not exist.
const char *const kDialer = R"("dialerProxy":"tls-fragment")";
const char *const kFragmentOut =
    R"({"tag":"tls-fragment","protocol":"freedom","settings":{"fragment":{"packets":"tlshello","length":"100-200","interval":"10-20"}}})";

// Each placeholder is replaced wherever it occurs. None is the beginning of another and no
// inserted text holds a placeholder, so the order of the replacements does not matter. Unknown
// ones such as $STREAM and $MORE stay in the text, and shareNodeHead relies on that to fill them
// afterwards.
QString fillPipeline(const char *pattern) {
    return QString::fromUtf8(pattern)
        .replace(QLatin1String("$RUDOM"), QLatin1String(kRuDomains))
        .replace(QLatin1String("$RUIP"), QLatin1String(kRuAddresses))
        .replace(QLatin1String("$ADS"), QLatin1String(kAds))
        .replace(QLatin1String("$PROXYALL"), QLatin1String(kProxyAll))
        .replace(QLatin1String("$DIRECT"), QLatin1String(kDirectOut))
        .replace(QLatin1String("$BLOCK"), QLatin1String(kBlockOut))
        .replace(QLatin1String("$DIALER"), QLatin1String(kDialer))
        .replace(QLatin1String("$FRAGOUT"), QLatin1String(kFragmentOut));
}

// What a rewrite makes of the value a text holds, written compact; a text that is no JSON passes
// as it is.
template <typename Rewrite>
QString rewrittenText(const QString &text, Rewrite rewrite) {
    // Parsing and dumping again evens out whitespace but keeps the order of keys: {"outbounds":
    // [], "routing": 5} comes back as {"outbounds":[],"routing":5}. Expected texts must therefore
    // be compact and list their keys in the order the rewrite leaves them.
    auto value = json::tryParse(text);
    if (!value)
        return text;
    // The rewrite gets the value by reference and may edit it in place or assign a whole new one,
    // as the pipeline's callback does.
    rewrite(*value);
    return json::dumpQ(*value);
}

// Calls the applier alone, with the profile as an argument: no preference is read and no geosite
// token is stripped, so the expected texts show the applier's work only.
QString profileApplied(const char *config, VpnRoutingProfileId profile) {
    return rewrittenText(QString::fromUtf8(config), [profile](Json &value) { VpnRoutingProfileApplier::applyTo(value, profile); });
}

// The configuration the engine would be given for a node's text.
QString pipelineText(const char *config) {
    // The profile, the fragmentation switch and the server rules are not arguments here; they come
    // from the preferences. A caller needs a fixture with in-memory preferences and has to set
    // them before this call.
    return rewrittenText(QString::fromUtf8(config),
                         [](Json &value) { value = runTask(VpnConnectPipeline::configForEngine(std::move(value))); });
}

// A node from a JSON subscription, laid out like Happ's: SOCKS on 10808, its own DNS and rules
// (one of them on a geosite category).
const char *const kJsonNode =
    R"({"remarks":"Happ","log":{"loglevel":"warning"},)"
    R"("inbounds":[{"tag":"socks","port":10808,"listen":"127.0.0.1","protocol":"socks","settings":{"udp":true}}],)"
    R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":443,"users":[{"id":"u"}]}]}},)"
    R"({"tag":"direct","protocol":"freedom"}],"dns":{"servers":["1.1.1.1"]},)"
    R"("routing":{"domainStrategy":"AsIs","rules":[{"type":"field","domain":["geosite:google"],"outboundTag":"proxy"},)"
    R"({"type":"field","ip":["geoip:private"],"outboundTag":"direct"}]}})";

// The JSON node after the pipeline, up to its routing. A block outbound joins behind the node's
// own direct one, while inbounds and DNS stay as they came. The text ends in a comma with the
// outer object still open, so it is only usable through jsonNodeWith.
const char *const kJsonNodeHead =
    R"({"remarks":"Happ","log":{"loglevel":"warning"},)"
    R"("inbounds":[{"tag":"socks","port":10808,"listen":"127.0.0.1","protocol":"socks","settings":{"udp":true}}],)"
    R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"h.example","port":443,"users":[{"id":"u"}]}]}},)"
    R"({"tag":"direct","protocol":"freedom"},$BLOCK],"dns":{"servers":["1.1.1.1"]},)";

// A node converted from a share link: SOCKS inbound on 1080, proxy, direct and block outbounds.
const char *const kShareNode =
    R"({"log":{"loglevel":"warning"},)"
    R"("inbounds":[{"tag":"in_proxy","port":1080,"listen":"127.0.0.1","protocol":"socks","settings":{"auth":"noauth","udp":true}}],)"
    R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"s.example","port":443,"users":[{"id":"u","encryption":"none"}]}]},)"
    R"("streamSettings":{"network":"tcp","security":"tls","sockopt":{"mark":255}}},)"
    R"({"tag":"direct","protocol":"freedom","settings":{}},{"tag":"block","protocol":"blackhole","settings":{}}],)"
    R"("dns":{"servers":["8.8.8.8"]},"routing":{"domainStrategy":"IPIfNonMatch","rules":[]}})";

// kShareNode after the pipeline, up to its routing ($STREAM: the proxy's sockopt, which loses the
// node's own mark, since the tunnel sets its own; $MORE: outbounds after the block outbound).
const char *const kShareNodeHead =
    R"({"log":{"loglevel":"warning"},)"
    R"("inbounds":[{"tag":"in_proxy","port":1080,"listen":"127.0.0.1","protocol":"socks","settings":{"auth":"noauth","udp":true}}],)"
    R"("outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"s.example","port":443,"users":[{"id":"u","encryption":"none"}]}]},)"
    R"("streamSettings":{"network":"tcp","security":"tls","sockopt":{$STREAM}}},)"
    R"({"tag":"direct","protocol":"freedom","settings":{}},{"tag":"block","protocol":"blackhole","settings":{}}$MORE],)"
    R"("dns":{"servers":["1.1.1.1","8.8.8.8"],"queryStrategy":"UseIP"},)";

// Fills the two placeholders that fillPipeline leaves. Without fragmentation the sockopt becomes
// an empty object, since the node's mark is dropped but the member stays, and no outbound follows
// the block one. With it, the dialer member and the fragment outbound appear together; one without
// the other would describe a broken chain.
QString shareNodeHead(bool fragmented) {
    return fillPipeline(kShareNodeHead)
        .replace(QLatin1String("$STREAM"), fragmented ? QLatin1String(kDialer) : QLatin1String())
        .replace(QLatin1String("$MORE"), fragmented ? QLatin1String(",") + QLatin1String(kFragmentOut) : QString());
}

// The head leaves the outer object open, so the routing has to be a complete "routing":{...}
// member and the last brace is added here. A routing text that brings its own closing brace must
// be joined to shareNodeHead directly.
QString shareNodeWith(const char *routing, bool fragmented = false) {
    return shareNodeHead(fragmented) + fillPipeline(routing) + QLatin1Char('}');
}

// There is no fragmented variant of this node's head, so it describes results with fragmentation
// switched off only.
QString jsonNodeWith(const char *routing) { return fillPipeline(kJsonNodeHead) + fillPipeline(routing) + QLatin1Char('}'); }

// Fixture for tests that go through the stored settings. What choose and storeServerRules write
// stays in force until it is overwritten, so within one test later steps still see the earlier
// settings.
class VpnPipelineTest : public MemoryPrefsTest {
protected:
    // Writes both settings each time. A loop over cases thus never inherits fragmentation from the
    // case before: leaving out the second argument switches it off rather than leaving it alone.
    void choose(VpnRoutingProfileId profile, bool fragmentation = false) {
        runTask(VpnPreferencesStore::setRoutingProfile(profile));
        runTask(VpnPreferencesStore::setTlsFragmentation(fragmentation));
    }
    // Puts the document under the key the fetch would use, without any fetch or check, so a test
    // can also store text that a fetch would not have produced in that form.
    void storeServerRules(const char *document) {
        prefs->setString(QString::fromLatin1(VpnAutorouting::kRulesJsonKey), QString::fromUtf8(document));
    }
    static QString forNative(const char *config) { return pipelineText(config); }
};

} // namespace

TEST(VpnRoutingProfileApplier, ProfilesTable) {
    // The blanks in the tag are deliberate. The outbound keeps its " p " unchanged, while the
    // rules made by the profile name the trimmed "p".
    const char *const happ =
        R"({"outbounds":[{"tag":" p ","protocol":"vless","settings":{"vnext":[{"address":"a"}]}}],)"
        R"("routing":{"domainStrategy":"AsIs","rules":[{"outboundTag":"direct","domain":["x.ru"]}],"balancers":[{"tag":"b"}]}})";
    // Full proxy and ru_direct replace the node's rules and set IPIfNonMatch; block_ads keeps the
    // node's strategy and rules, puts its own rule first and adds a catch-all only if none exists.
    // With the node above this gives ads, then x.ru direct, then all to "p". A network of "tcp,
    // UDP" already counts as a catch-all, despite its blank and capitals. The three rebuild the
    // routing, so balancers are lost in each.
    const struct {
        const char *name;
        const char *config;
        VpnRoutingProfileId profile;
        const char *expected;
    } cases[] = {
        {"subscription changes nothing", R"({"outbounds": [], "routing": 5})", VpnRoutingProfileId::subscription,
         R"({"outbounds":[],"routing":5})"},
        {"full proxy drops the node's rules and balancers", happ, VpnRoutingProfileId::fullProxy,
         R"({"outbounds":[{"tag":" p ","protocol":"vless","settings":{"vnext":[{"address":"a"}]}},$DIRECT,$BLOCK],)"
         R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[{"type":"field","network":"tcp,udp","outboundTag":"p"}]}})"},
        {"Russian destinations direct", happ, VpnRoutingProfileId::ruDirect,
         R"({"outbounds":[{"tag":" p ","protocol":"vless","settings":{"vnext":[{"address":"a"}]}},$DIRECT,$BLOCK],)"
         R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[$RUDOM,$RUIP,{"type":"field","network":"tcp,udp","outboundTag":"p"}]}})"},
        {"ads blocked ahead of the node's rules, a catch-all appended", happ, VpnRoutingProfileId::blockAds,
         R"({"outbounds":[{"tag":" p ","protocol":"vless","settings":{"vnext":[{"address":"a"}]}},$DIRECT,$BLOCK],)"
         R"("routing":{"domainStrategy":"AsIs","rules":[$ADS,{"outboundTag":"direct","domain":["x.ru"]},{"type":"field","network":"tcp,udp","outboundTag":"p"}]}})"},
        {"an existing catch-all is not doubled; no routing means IPIfNonMatch",
         R"({"routing":5,"outbounds":[{"tag":"direct","protocol":"Freedom"},{"tag":"block","protocol":"blackhole"}]})",
         VpnRoutingProfileId::blockAds,
         R"({"routing":{"domainStrategy":"IPIfNonMatch","rules":[$ADS,{"type":"field","network":"tcp,udp","outboundTag":"direct"}]},)"
         R"("outbounds":[{"tag":"direct","protocol":"Freedom"},{"tag":"block","protocol":"blackhole"}]})"},
        {"outbounds named alike with another tag or protocol do not count; no list becomes one",
         R"({"outbounds":{"tag":"direct"},"routing":{"rules":[{"outboundTag":"proxy","network":"tcp, UDP"}]}})",
         VpnRoutingProfileId::blockAds,
         R"({"outbounds":[$DIRECT,$BLOCK],"routing":{"domainStrategy":"IPIfNonMatch","rules":[$ADS,{"outboundTag":"proxy","network":"tcp, UDP"}]}})"},
        {"Direct with a capital is another tag",
         R"({"outbounds":[{"tag":"Direct","protocol":"freedom"},{"tag":"block","protocol":"freedom"}]})",
         VpnRoutingProfileId::fullProxy,
         R"({"outbounds":[{"tag":"Direct","protocol":"freedom"},{"tag":"block","protocol":"freedom"},$DIRECT,$BLOCK],)"
         R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[{"type":"field","network":"tcp,udp","outboundTag":"Direct"}]}})"},
        {"no JSON object: unchanged", "[1]", VpnRoutingProfileId::ruDirect, "[1]"},
    };
    // In the cases where no outbound leaves the device, the catch-all names the first outbound's
    // tag, "direct" or "Direct". Protocols are compared without regard to case, so "Freedom"
    // spares the node a second direct outbound, but tags are compared exactly and "Direct" does
    // not.
    for (const auto &c : cases)
        EXPECT_EQ(profileApplied(c.config, c.profile), fillPipeline(c.expected)) << c.name;
}

// Xray fragments TLS hellos only in a freedom outbound: the first outbound that leaves the device
// dials its server through one (a "fragment" beside its sockopt would be read by nobody).
TEST(VpnRoutingProfileApplier, FragmentIsAFreedomOutboundTheProxyDialsThrough) {
    // The search for the outbound to fragment passes over entries that are no objects and over
    // freedom, blackhole and dns, in whatever case. In [7, BlackHole, dns, x] it therefore lands
    // on x, whose text "tcp" gives way to an object that can hold the sockopt. Later leaving
    // outbounds such as "q" stay untouched. Applying the step twice must not lengthen the list,
    // hence the replacement in place.
    const struct {
        const char *name;
        const char *config;
        const char *expected;
    } cases[] = {
        {"only the vless outbound dials through it, its sockopt kept",
         R"({"outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":"p","protocol":"vless","streamSettings":{"network":"ws","sockopt":{"mark":1}}},{"tag":"q","protocol":"vmess"}]})",
         R"({"outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":"p","protocol":"vless","streamSettings":{"network":"ws","sockopt":{"mark":1,$DIALER}}},{"tag":"q","protocol":"vmess"},$FRAGOUT]})"},
        {"stream settings and sockopt created; a missing protocol counts as leaving",
         R"({"outbounds":[7,{"protocol":"BlackHole"},{"protocol":"dns"},{"tag":"x","streamSettings":"tcp"}]})",
         R"({"outbounds":[7,{"protocol":"BlackHole"},{"protocol":"dns"},{"tag":"x","streamSettings":{"sockopt":{$DIALER}}},$FRAGOUT]})"},
        {"a fragment outbound of an earlier pass is replaced in its place",
         R"({"outbounds":[{"protocol":"trojan","streamSettings":{"sockopt":{"dialerProxy":"tls-fragment"}}},{"tag":"tls-fragment","protocol":"freedom"},{"tag":"direct","protocol":"freedom"}]})",
         R"({"outbounds":[{"protocol":"trojan","streamSettings":{"sockopt":{$DIALER}}},$FRAGOUT,{"tag":"direct","protocol":"freedom"}]})"},
        {"a node that dials through its own chain keeps it",
         R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":{"dialerProxy":"hop"}}},{"tag":"hop","protocol":"trojan"}]})",
         R"({"outbounds":[{"protocol":"vless","streamSettings":{"sockopt":{"dialerProxy":"hop"}}},{"tag":"hop","protocol":"trojan"}]})"},
        {"nothing to fragment: no fragment outbound", R"({"outbounds": [{"protocol": "freedom"}]})",
         R"({"outbounds":[{"protocol":"freedom"}]})"},
        {"outbounds that are no list: unchanged", R"({"outbounds": {}})", R"({"outbounds":{}})"},
        {"no object: unchanged", "[1]", "[1]"},
    };
    // The switch is passed in directly, so neither the preferences nor a routing profile take part
    // in these results.
    const auto fragmented = [](const char *config, bool enabled) {
        return rewrittenText(QString::fromUtf8(config),
                             [enabled](Json &value) { VpnRoutingProfileApplier::applyTlsFragmentation(value, enabled); });
    };
    for (const auto &c : cases)
        EXPECT_EQ(fragmented(c.config, true), fillPipeline(c.expected)) << c.name;
    // An outbound without a protocol would count as leaving and get the dialer if the switch were
    // on. Here only the switch keeps the configuration as it was.
    EXPECT_EQ(fragmented(R"({"outbounds": [{}]})", false), QStringLiteral(R"({"outbounds":[{}]})"));
}

// The settings page's word on "Обход DPI" for the core in use.
TEST(VpnRoutingProfileApplier, TheSettingsSayWhenTheCoreCannotFragment) {
    // The core's own version line, or nothing when it is not known. A note appears only for a core
    // recognised as unable to fragment; no answer and an unreadable one both stay silent. The name
    // is weighed before the number: V2Ray 4.34.0 gets the note although 4 is above 1, while for
    // Xray 1.8.0 falls below the limit of 1.8.1 and 1.8.4 does not. The note repeats name and
    // number and drops the rest of the line.
    const struct {
        std::optional<QString> core;
        std::optional<QString> note;
    } cases[] = {
        {QStringLiteral("V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)"),
         QStringLiteral("Ядро VPN (V2Ray 4.34.0) не умеет фрагментировать TLS: пока «Обход DPI» включён, узлы не "
                        "подключатся. Нужен Xray-core 1.8.1 или новее.")},
        {QStringLiteral("Xray 1.8.0 (Xray, Penetrates Everything.)"),
         QStringLiteral("Ядро VPN (Xray 1.8.0) не умеет фрагментировать TLS: пока «Обход DPI» включён, узлы не "
                        "подключатся. Нужен Xray-core 1.8.1 или новее.")},
        {QStringLiteral("Xray 1.8.4 (Xray, Penetrates Everything.)"), std::nullopt},
        {std::nullopt, std::nullopt},
        {QStringLiteral("unknown"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnRoutingProfileApplier::fragmentationCoreNote(c.core), c.note) << c.core.value_or(QStringLiteral("(none)")).toStdString();
}

TEST(VpnGeositeSanitizer, StripTable) {
    // Stripping works from the inside out: tokens leave their lists, members emptied by that leave
    // their objects, and rules without a matcher leave the routing. In the second case the first
    // rule loses both domains and keeps only type and outboundTag, so it goes; nothing else in the
    // list counts, and one fallback rule takes its place. Its target skips the freedom outbound
    // and the blank tag and becomes " out ", trimmed to "out".
    const struct {
        const char *name;
        const char *config;
        // The third case shows how far the emptying reaches. The list [["geosite:a"],[]] turns
        // into [[],[]], which still has two elements and so keeps its rule, whereas "y":[] is
        // removed as an empty member and leaves "x":{}. The empty object itself stays.
        const char *expected;
    } cases[] = {
        {"an empty rule list is removed and gets no fallback rule",
         R"({"routing":{"domainStrategy":"AsIs","rules":[]},"outbounds":[{"tag":"p","protocol":"vless"}]})",
         R"({"routing":{"domainStrategy":"AsIs"},"outbounds":[{"tag":"p","protocol":"vless"}]})"},
        {"a rule left without matcher goes; with none left, the fallback to the first leaving outbound",
         R"({"outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":" ","protocol":"vless"},{"tag":" out ","protocol":"trojan"}],)"
         R"("routing":{"rules":[{"type":"field","domain":["geosite:ru","GEOSITE:su@cn"],"outboundTag":"direct"},{"type":"field","port":443,"outboundTag":"x"},"text"]}})",
         R"({"outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":" ","protocol":"vless"},{"tag":" out ","protocol":"trojan"}],)"
         R"("routing":{"rules":[{"type":"field","network":"tcp,udp","outboundTag":"out"}]}})"},
        {"matchers that count: a non-empty list or text; whitelist renamed; members holding geosite removed",
         R"({"remarks":"geosite:x","dns":{"servers":[{"address":"1.1.1.1","domains":["geosite:ru"]},"geosite:cn","8.8.8.8"]},)"
         R"("routing":{"rules":[{"port":"443","outboundTag":"a"},{"ip":["geoip:WhiteList","geosite:ru"],"outboundTag":"b"},)"
         R"({"inboundTag":[],"user":"","outboundTag":"c"},{"domain":[["geosite:a"],[]],"outboundTag":"d"},{"protocol":"geosite:bt","outboundTag":"e"}]},"x":{"y":[]}})",
         R"({"dns":{"servers":[{"address":"1.1.1.1"},"8.8.8.8"]},)"
         R"("routing":{"rules":[{"port":"443","outboundTag":"a"},{"ip":["geoip:ru-whitelist"],"outboundTag":"b"},{"domain":[[],[]],"outboundTag":"d"}]},"x":{}})"},
        {"no routing: no fallback rule", R"({"a":["geoip:whitelist"]})", R"({"a":["geoip:ru-whitelist"]})"},
        {"no JSON object", R"(["geosite:ru"])", R"(["geosite:ru"])"},
    };
    // No rules to keep are passed, so the geosite tokens of a profile's own rules would be
    // stripped here as well.
    for (const auto &c : cases)
        EXPECT_EQ(rewrittenText(QString::fromUtf8(c.config), [](Json &value) { VpnGeositeSanitizer::stripGeositeTokens(value); }),
                  QString::fromUtf8(c.expected))
            << c.name;
}

TEST(VpnGeositeSanitizer, KeptRulesPassUntouchedOnlyAsRoutingRules) {
    // The same advertising category appears three times: in the kept rule, in a rule to another
    // outbound, and in a list outside the routing. Being kept depends on the whole rule and its
    // place, not on the category. The second rule loses its domain and with it its only matcher,
    // so it disappears; the copy under "other" loses its domain too, but its object stays.
    const QString config = fillPipeline(
        R"({"routing":{"rules":[$ADS,{"type":"field","domain":["geosite:category-ads-all"],"outboundTag":"proxy"},$PROXYALL]},)"
        R"("other":[$ADS]})");
    EXPECT_EQ(rewrittenText(config,
                            [](Json &value) {
                                // The rule to keep is taken from the applier that inserts it, so
                                // the two cannot drift apart. If they differed, the block_ads rule
                                // would lose its category on the way to the engine.
                                VpnGeositeSanitizer::stripGeositeTokens(value, {VpnRoutingProfileApplier::advertisingRule()});
                            }),
              fillPipeline(R"({"routing":{"rules":[$ADS,$PROXYALL]},"other":[{"type":"field","outboundTag":"block"}]})"));
}

TEST(VpnAutorouting, DirectiveLinesOfASubscriptionBody) {
    // Standard Base64 with its padding; the next one covers the other alphabet and a text without
    // padding.
    const QString b64 = QString::fromLatin1(QByteArray("https://r.example/a?b=1").toBase64());
    // The path is chosen for its bytes: "r~~" encodes to "cn5-", whose last character would be "+"
    // in the standard alphabet, and the 23 bytes would need one "=" at the end. A decoder that
    // knows only the standard form would fail on both.
    const QString b64Url = QString::fromLatin1(QByteArray("https://r.example/r~~?>").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // A directive counts only at the very start of a line, whatever its case; blanks and a
    // carriage return after the value are cut off. For #routing-profile the value, plain or
    // decoded, has to look like a lower-case http or https URL, otherwise the search moves on to
    // the next line. #routing-profile-url is taken without a look at the scheme, so a file URL is
    // returned here and refused only later, before any request.
    const struct {
        QString body;
        std::optional<QString> url;
    } cases[] = {
        {QStringLiteral("vless://a@b:1#x\n#routing-profile-url: https://r.example/rules \nvless://c@d:1"),
         QStringLiteral("https://r.example/rules")},
        {QStringLiteral("#ROUTING-PROFILE: ") + b64, QStringLiteral("https://r.example/a?b=1")},
        {QStringLiteral("#Routing-Profile-Url:") + b64Url + QStringLiteral("\r\n"), QStringLiteral("https://r.example/r~~?>")},
        // Neither a URL nor Base64 of one: the search goes on.
        {QStringLiteral("#routing-profile: not a url\n#routing-profile: ") + b64 + QStringLiteral("\n"),
         QStringLiteral("https://r.example/a?b=1")},
        {QStringLiteral("#routing-profile: HTTPS://r.example\n#routing-profile: ftp://r.example"), std::nullopt},
        {QStringLiteral("#routing-profile: ") + QString::fromLatin1(QByteArray("httpx").toBase64()), std::nullopt},
        // The URL directive ends the search, also when it names nothing.
        {QStringLiteral("#routing-profile-url:   \n#routing-profile: https://r.example"), std::nullopt},
        {QStringLiteral("#routing-profile-url: file:///etc/passwd"), QStringLiteral("file:///etc/passwd")},
        // Base64 that is no UTF-8 stays as written.
        {QStringLiteral("#routing-profile-url: ") + QString::fromLatin1(QByteArray("\xff\xfe http").toBase64()),
         QString::fromLatin1(QByteArray("\xff\xfe http").toBase64())},
        {QStringLiteral("  # routing-profile-url: https://r.example\nvless://x#routing-profile: https://r.example"),
         std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(VpnAutorouting::extractUrlFromSubscriptionBody(c.body), c.url) << qPrintable(c.body);
}

TEST(VpnAutorouting, RulesDocumentShapes) {
    const struct {
        // A "routing" object wins over "rules" beside it and is taken whole, balancers included
        // and without a strategy being added. Only when there is none is a document built from the
        // top-level rules: strategy first, IPIfNonMatch if the answer names none, then the rules.
        // This is why {"rules":[],"domainStrategy":"AsIs"} comes out with its keys swapped. A
        // "rules" that is no list gives no document.
        const char *answer;
        const char *document; // nullptr: no document
    } cases[] = {
        {R"({"routing":{"rules":[{"domain":["x"],"outboundTag":"direct"}],"balancers":[]},"rules":[1]})",
         R"({"rules":[{"domain":["x"],"outboundTag":"direct"}],"balancers":[]})"},
        {"\n {\"rules\":[{\"ip\":[\"1.2.3.4\"],\"outboundTag\":\"block\"}]} \n",
         R"({"domainStrategy":"IPIfNonMatch","rules":[{"ip":["1.2.3.4"],"outboundTag":"block"}]})"},
        {R"({"rules":[],"domainStrategy":"AsIs"})", R"({"domainStrategy":"AsIs","rules":[]})"},
        {R"({"routing":[],"rules":{}})", nullptr},
        {R"([{"rules":[]}])", nullptr},
        {"<html>", nullptr},
    };
    for (const auto &c : cases) {
        const auto document = VpnAutorouting::rulesDocumentFromAnswer(QString::fromUtf8(c.answer));
        // An absent document is turned into an empty string in the second branch, so a missing
        // result shows up as a failed comparison instead of a dereferenced empty optional.
        if (!c.document)
            EXPECT_FALSE(document) << c.answer;
        else
            EXPECT_EQ(document ? json::dumpQ(*document) : QString(), QString::fromUtf8(c.document)) << c.answer;
    }
}

TEST(VpnAutorouting, ServerRulesGoFirst) {
    const char *const document = R"({"domainStrategy":"IPOnDemand","rules":[{"ip":["1.1.1.1"],"outboundTag":"direct"}]})";
    const struct {
        const char *name;
        const char *config;
        const char *stored;
        const char *expected;
    } cases[] = {
        {"nothing stored: unchanged", R"({"routing": {}})", "", R"({"routing":{}})"},
        {"server rules ahead, other routing keys dropped",
         R"({"routing":{"domainStrategy":"AsIs","rules":[{"port":"53"}],"balancers":[{"tag":"b"}]},"log":{}})", document,
         R"({"routing":{"domainStrategy":"IPOnDemand","rules":[{"ip":["1.1.1.1"],"outboundTag":"direct"},{"port":"53"}]},"log":{}})"},
        {"the node's strategy when the server names none",
         R"({"routing":{"domainStrategy":"AsIs","rules":"x"}})", R"({"rules":[{"port":"1"}],"balancers":[]})",
         R"({"routing":{"domainStrategy":"AsIs","rules":[{"port":"1"}]}})"},
        {"no routing: appended with IPIfNonMatch", R"({"log":{}})", R"({"rules":"x"})",
         R"({"log":{},"routing":{"domainStrategy":"IPIfNonMatch","rules":[]}})"},
        {"a stored document that is no object: unchanged", R"({"log": {}})", "[1]", R"({"log":{}})"},
        {"a configuration that is no object: unchanged", "[]", document, "[]"},
    };
    // The stored document is passed as text, just as it lies in the preferences, with an empty
    // text for nothing stored. No preference is read, so this runs without a fixture.
    for (const auto &c : cases)
        EXPECT_EQ(rewrittenText(QString::fromUtf8(c.config),
                                [&c](Json &value) { VpnAutorouting::mergeRulesDocument(value, QString::fromUtf8(c.stored)); }),
                  QString::fromUtf8(c.expected))
            << c.name;
}

// Routing profiles reach the engine for every kind of node, and keep the geosite categories of
// their own rules for the tunnel's geo step.
TEST_F(VpnPipelineTest, RuDirectAndBlockAdsReachTheEngineForJsonAndShareLinkNodes) {
    // For the share-link node the strategies show that its routing is first reset to a full-proxy
    // one with AsIs, although the node itself says IPIfNonMatch. The profile then works on that:
    // block_ads keeps AsIs and only adds its rule, while ru_direct and full_proxy set IPIfNonMatch
    // again. Changing the order of these two steps would change the expected strategy.
    const struct {
        const char *name;
        const char *node;
        VpnRoutingProfileId profile;
        bool fragmentation;
        QString expected;
    } cases[] = {
        {"JSON node, ru_direct", kJsonNode, VpnRoutingProfileId::ruDirect, false,
         jsonNodeWith(R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[$RUDOM,$RUIP,$PROXYALL]})")},
        // The node's own geosite rule is still stripped; the advertising rule is kept.
        {"JSON node, block_ads", kJsonNode, VpnRoutingProfileId::blockAds, false,
         jsonNodeWith(R"("routing":{"domainStrategy":"AsIs","rules":[$ADS,$PROXYALL,{"type":"field","ip":["geoip:private"],"outboundTag":"direct"}]})")},
        {"share-link node, ru_direct, fragmented", kShareNode, VpnRoutingProfileId::ruDirect, true,
         shareNodeWith(R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[$RUDOM,$RUIP,$PROXYALL]})", true)},
        {"share-link node, block_ads", kShareNode, VpnRoutingProfileId::blockAds, false,
         shareNodeWith(R"("routing":{"domainStrategy":"AsIs","rules":[$ADS,$PROXYALL]})")},
        {"share-link node, full_proxy", kShareNode, VpnRoutingProfileId::fullProxy, false,
         shareNodeWith(R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[$PROXYALL]})")},
        {"share-link node, subscription: the full-proxy routing", kShareNode, VpnRoutingProfileId::subscription, false,
         shareNodeWith(R"("routing":{"domainStrategy":"AsIs","rules":[$PROXYALL]})")},
    };
    // The settings have to be written before the conversion, which reads them anew each time.
    for (const auto &c : cases) {
        choose(c.profile, c.fragmentation);
        EXPECT_EQ(forNative(c.node), c.expected) << c.name;
    }
}

// The same through the subscription parser: a share link's node as it is stored, then connected.
TEST_F(VpnPipelineTest, AParsedShareLinkNodeGetsTheProfile) {
    // A link whose parameters ask for TCP with TLS; the parser builds the outbounds and routing
    // around it, so this test also covers the form in which such nodes are stored.
    const QList<VpnProfile> nodes = VpnSubscriptionParser::parseProfiles(
        QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@node.example:443?type=tcp&security=tls&sni=node.example#N"));
    // The loop below takes the first node, which an empty list does not have, so the test must
    // stop here.
    ASSERT_EQ(nodes.size(), 1);
    const struct {
        VpnRoutingProfileId profile;
        const char *routing;
    } cases[] = {
        {VpnRoutingProfileId::ruDirect, R"({"domainStrategy":"IPIfNonMatch","rules":[$RUDOM,$RUIP,$PROXYALL]})"},
        {VpnRoutingProfileId::blockAds, R"({"domainStrategy":"AsIs","rules":[$ADS,$PROXYALL]})"},
    };
    for (const auto &c : cases) {
        choose(c.profile);
        const auto config = std::make_optional(runTask(VpnConnectPipeline::configForEngine(VpnSubscriptionParser::configurationValueOf(nodes.first()))));
        ASSERT_TRUE(config->is_object());
        // An empty result means the validator has no complaint; otherwise it holds one.
        EXPECT_EQ(VpnXrayConfigNormalizer::validateForEngine(*config), std::nullopt);
        EXPECT_EQ(json::dumpQ((*config)["routing"]), fillPipeline(c.routing)) << VpnRoutingProfiles::storageId(c.profile).toStdString();
        QStringList tags;
        for (const Json &outbound : (*config)["outbounds"])
            tags << json::stringOr(outbound, "tag");
        // The parser already gives the node a blackhole outbound, but under the tag "blackhole".
        // The profile's rules send ads to the tag "block", so an outbound with exactly that tag is
        // added at the end instead of reusing the other.
        EXPECT_EQ(tags.join(QLatin1Char(',')), QStringLiteral("proxy,direct,blackhole,block"));
    }
}

TEST_F(VpnPipelineTest, TheSocksInboundOn1080IsTheOnlyInbound) {
    choose(VpnRoutingProfileId::ruDirect);
    const auto result = json::tryParse(forNative(kShareNode));
    ASSERT_TRUE(result);
    // The whole list is compared, so an inbound added by the pipeline would fail the test as
    // surely as a changed port.
    EXPECT_EQ(json::dumpQ((*result)["inbounds"]),
              QStringLiteral(R"([{"tag":"in_proxy","port":1080,"listen":"127.0.0.1","protocol":"socks","settings":{"auth":"noauth","udp":true}}])"));
    // This overload takes the configuration as text, where the parsed share-link test above passes
    // a JSON value.
    EXPECT_EQ(VpnXrayConfigNormalizer::validateForEngine(forNative(kShareNode)), std::nullopt);
}

TEST_F(VpnPipelineTest, ServerRulesComeFirstForHappStyleNodesOnly) {
    // The first rule depends on a category and the second on a plain domain, so the two show which
    // server rules outlive the stripping. The strategy differs from every profile's, which makes
    // its origin visible in the result.
    storeServerRules(R"({"domainStrategy":"IPOnDemand","rules":[{"type":"field","domain":["geosite:netflix"],"outboundTag":"proxy"},)"
                     R"({"type":"field","domain":["domain:example.ru"],"outboundTag":"direct"}]})");
    choose(VpnRoutingProfileId::ruDirect);
    // The server's netflix rule is gone, because its category is not one of the profile's own and
    // nothing else was left to match. The ru_direct rules behind it keep theirs. The strategy is
    // the server's, as the merge comes after the profile.
    EXPECT_EQ(forNative(kJsonNode),
              jsonNodeWith(R"("routing":{"domainStrategy":"IPOnDemand","rules":[{"type":"field","domain":["domain:example.ru"],"outboundTag":"direct"},$RUDOM,$RUIP,$PROXYALL]})"));
    // The stored rules are still there but do not touch this node: neither they nor their strategy
    // show up.
    EXPECT_EQ(forNative(kShareNode), shareNodeWith(R"("routing":{"domainStrategy":"IPIfNonMatch","rules":[$RUDOM,$RUIP,$PROXYALL]})"));

    // prepareForConnect alone: the profile, then the server rules ahead of it.
    choose(VpnRoutingProfileId::fullProxy, true);
    // At this step the categories have not been stripped yet, so the netflix rule is still
    // present. The head is already in its final form, with DNS, the dropped mark and the fragment
    // outbound, so those changes belong to this step. This call merges the server rules for a
    // share-link node too; the pipeline is what holds them back.
    EXPECT_EQ(rewrittenText(QString::fromUtf8(kShareNode),
                            [](Json &value) {
                                // A freshly built object: the rules in the result come from the
                                // preferences, not from the caller. It has to outlive the
                                // coroutine, which it does because runTask returns only with the
                                // finished value.
                                VpnAutoroutingRules serverRules;
                                value = runTask(VpnXrayConfigNormalizer::prepareForConnect(std::move(value), serverRules));
                            }),
              shareNodeHead(true) +
                  fillPipeline(R"("routing":{"domainStrategy":"IPOnDemand","rules":[{"type":"field","domain":["geosite:netflix"],"outboundTag":"proxy"},)"
                               R"({"type":"field","domain":["domain:example.ru"],"outboundTag":"direct"},$PROXYALL]}})"));
}

TEST_F(VpnPipelineTest, AValueThatIsNoConfigurationPassesThrough) {
    // Profile, fragmentation and server rules are all switched on, so the steps that would change
    // a configuration have something to do and must still let an array, a number, null and a
    // string by.
    choose(VpnRoutingProfileId::blockAds, true);
    storeServerRules(R"({"rules":[]})");
    for (const char *text : {"[1,2]", "5", "null", "\"text\""})
        EXPECT_EQ(forNative(text), QString::fromUtf8(text)) << text;
}

namespace {

// Fixture for the download of the rules. GoogleTest builds a new one for each test, so request
// counts start at zero and no stored URL, rules or time carry over.
class VpnAutoroutingFetchTest : public MemoryPrefsTest {
protected:
    void SetUp() override {
        MemoryPrefsTest::SetUp();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test goes on
        // without a server to talk to.
        ASSERT_TRUE(backend.listen());
        // A device id already stored: the engine is not asked.
        prefs->setString(QString::fromLatin1(VpnHwid::kStoredKey), QStringLiteral("device-0123456789"));
    }

    // The default path stands for a URL that carries a secret, so a test can search the log for
    // that piece of text.
    QString rulesUrl(const char *path = "/rules/secret-token") const { return backend.baseUrl() + QString::fromUtf8(path); }
    // Reads the preference directly rather than through the code under test; an empty optional
    // means that nothing is stored.
    std::optional<QString> storedRules() const { return prefs->getString(QString::fromLatin1(VpnAutorouting::kRulesJsonKey)); }
    std::optional<qint64> fetchedAt() const { return prefs->getInt(QString::fromLatin1(VpnAutorouting::kFetchedAtKey)); }

    // refresh() as a task with a value, so that Running can watch it.
    static QCoro::Task<bool> refreshed() {
        // An exception thrown by refresh passes through this co_await and ends up as the error
        // that Running reports, which is how the tests tell a failure from a quiet return.
        co_await VpnAutorouting::refresh();
        co_return true;
    }

    FakeBackend backend;
};

} // namespace

TEST_F(VpnAutoroutingFetchTest, StoresTheRulesOfASuccessfulAnswer) {
    // Freezes the time at a known millisecond, so the stored time of the fetch can be compared
    // exactly.
    ScopedVirtualClock clock(1'750'000'000'000);
    backend.setAnswer("GET", "/rules/secret-token",
                      FakeResponse::text(QStringLiteral(R"( {"routing":{"domainStrategy":"AsIs","rules":[{"domain":["domain:example.ru"],"outboundTag":"direct"}]}} )")));
    // Capture starts before the URL is stored, so the check for the token below covers that step
    // as well as the download.
    LogCapture log;
    // The blanks around the URL are trimmed when it is stored, as the next check shows; left in,
    // they would be part of the address requested later.
    runTask(VpnAutorouting::setUrl(QStringLiteral("  ") + rulesUrl() + QStringLiteral(" ")));
    EXPECT_EQ(runTask(VpnAutorouting::storedUrl()), rulesUrl());
    Running<bool> refresh(refreshed());
    // finish only tells that the task came to an end. Whether it ended with an exception is a
    // separate question, so both are checked before the stored values are trusted.
    ASSERT_TRUE(refresh.finish());
    ASSERT_FALSE(refresh.error());

    // The answer's outer "routing" and its surrounding blanks are gone: what is stored is the
    // inner document, written compact, in the form the merge expects.
    EXPECT_EQ(storedRules(), QStringLiteral(R"({"domainStrategy":"AsIs","rules":[{"domain":["domain:example.ru"],"outboundTag":"direct"}]})"));
    EXPECT_EQ(fetchedAt(), 1'750'000'000'000);
    const auto request = backend.lastRequest("GET", "/rules/secret-token");
    ASSERT_TRUE(request);
    // The device id stored in SetUp goes out under two header names. Asking for the identity
    // encoding means asking for an uncompressed body.
    const struct {
        const char *name;
        const char *value;
    } headers[] = {{"Accept", "*/*"},
                   {"Accept-Encoding", "identity"},
                   {"User-Agent", "ThePelora/1.0"},
                   {"X-HWID", "device-0123456789"},
                   {"X-Device-ID", "device-0123456789"}};
    for (const auto &h : headers)
        EXPECT_EQ(request->header(h.name), QByteArray(h.value)) << h.name;
    EXPECT_FALSE(request->hasHeader("X-Device-OS"));
    // The log names the server, never the path that holds the token.
    EXPECT_TRUE(log.contains(QStringLiteral("Autorouting: rules stored from ") + backend.baseUrl() + QStringLiteral(" (1 rules)"))) << qPrintable(log.lines().join('\n'));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("secret-token"))) << qPrintable(line);

    // The connect pipeline now puts them ahead of a Happ-style node's rules.
    EXPECT_TRUE(pipelineText(kJsonNode)
                    .contains(fillPipeline(R"("rules":[{"domain":["domain:example.ru"],"outboundTag":"direct"},$PROXYALL)")));
}

TEST_F(VpnAutoroutingFetchTest, FailuresKeepTheStoredRules) {
    const QString previous = QStringLiteral(R"({"domainStrategy":"AsIs","rules":[{"port":"1"}]})");
    // The flag separates two ways to fail. A bad status or an unusable body is dropped quietly,
    // while a refused redirect or a broken connection surfaces as an exception. The 404 carries a
    // valid document with an empty rule list on purpose, so only the status can be the reason it
    // is not stored.
    const struct {
        const char *name;
        FakeResponse answer;
        bool throws;
    } cases[] = {
        {"404", FakeResponse::text(QStringLiteral("{\"rules\":[]}"), 404), false},
        {"500", FakeResponse::empty(500), false},
        {"no rules document", FakeResponse::text(QStringLiteral("{\"rules\":{}}")), false},
        {"not JSON", FakeResponse::text(QStringLiteral("#routing-profile: x")), false},
        {"a redirect to another origin", FakeResponse::redirect(302, QStringLiteral("http://localhost:1/rules")), true},
        {"a redirect to a file", FakeResponse::redirect(302, QStringLiteral("file:///etc/passwd")), true},
        {"connection closed", FakeResponse::closeConnection(), true},
    };
    runTask(VpnAutorouting::setUrl(rulesUrl()));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both values are set again for each case, so a case cannot hide behind the one before.
        // The 7 is a time no real fetch would write, which makes even a refresh of the time alone
        // visible.
        prefs->setString(QString::fromLatin1(VpnAutorouting::kRulesJsonKey), previous);
        prefs->setInt(QString::fromLatin1(VpnAutorouting::kFetchedAtKey), 7);
        // Removes the previous case's answer first, leaving this case's as the only one the
        // backend can give.
        backend.clearAnswers();
        backend.setAnswer("GET", "/rules/secret-token", c.answer);
        Running<bool> refresh(refreshed());
        ASSERT_TRUE(refresh.finish());
        // The type is part of the check: for the cases that throw, an exception of another type
        // would leave this empty and fail the comparison.
        EXPECT_EQ(refresh.errorAs<HttpClientException>().has_value(), c.throws);
        EXPECT_EQ(storedRules(), previous);
        EXPECT_EQ(fetchedAt(), 7);
    }
    // The connect goes on with the rules it had.
    runTask(VpnPreferencesStore::setRoutingProfile(VpnRoutingProfileId::subscription));
    // Under the subscription profile the node's own rules follow, hence the comma at the end of
    // the expected piece. The strategy AsIs is the stored document's.
    EXPECT_TRUE(pipelineText(kJsonNode)
                    .contains(QLatin1String(R"("routing":{"domainStrategy":"AsIs","rules":[{"port":"1"},)")));
}

TEST_F(VpnAutoroutingFetchTest, ASilentServerFailsAfterThirtySeconds) {
    ScopedVirtualClock clock;
    backend.setAnswer("GET", "/rules/secret-token", FakeResponse::silence());
    runTask(VpnAutorouting::setUrl(rulesUrl()));
    Running<bool> refresh(refreshed());
    // Waits until the request has arrived before moving the clock. Advancing earlier could pass
    // the moment before the time-out was even set, and the task would then wait on.
    ASSERT_TRUE(backend.waitForRequests("GET", "/rules/secret-token"));
    clock->advance(VpnAutorouting::kRefreshTimeout.count() - 1);
    // The next timer is due in exactly one millisecond, which pins the time-out to its constant.
    // Checking only that the task is unfinished would also accept a longer one.
    EXPECT_EQ(clock->msUntilNext(), 1) << "the time-out is still ahead";
    EXPECT_FALSE(refresh.done());
    clock->advance(1);
    ASSERT_TRUE(refresh.finish());
    const auto error = refresh.errorAs<HttpClientException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason, HttpClientException::Reason::timeout);
    // The time-out leaves the rules as they were, which here means that there are still none.
    EXPECT_FALSE(storedRules());
}

TEST_F(VpnAutoroutingFetchTest, OnlyHttpAndHttpsUrlsAreFetched) {
    // A file a local server would answer for: the scheme alone refuses it.
    for (const QString &url : {QStringLiteral("file:///etc/passwd"), QStringLiteral("data:application/json,{\"rules\":[]}"),
                               QStringLiteral("qrc:/rules.json"), QStringLiteral("ftp://127.0.0.1/rules"),
                               QStringLiteral("javascript:alert(1)"), QStringLiteral("http:///rules")}) {
        SCOPED_TRACE(qPrintable(url));
        // A new capture for each URL, so a refusal logged for an earlier one cannot satisfy the
        // check for this one.
        LogCapture log;
        runTask(VpnAutorouting::setUrl(url));
        Running<bool> refresh(refreshed());
        ASSERT_TRUE(refresh.finish());
        EXPECT_FALSE(refresh.error());
        EXPECT_FALSE(storedRules());
        EXPECT_TRUE(log.contains(QStringLiteral("Autorouting: rules URL refused"))) << qPrintable(log.lines().join('\n'));
    }
    // Counted once for the whole loop and for all paths, so a single request by any of the URLs
    // would show.
    EXPECT_EQ(backend.requestCount(), 0);
}

TEST_F(VpnAutoroutingFetchTest, ASubscriptionBodyDirectiveStoresAndFetches) {
    // The answer names no strategy, so the one found in the stored document further down is the
    // default.
    backend.setAnswer("GET", "/rules/secret-token", FakeResponse::text(QStringLiteral("{\"rules\":[{\"port\":\"1\"}]}")));
    runTask(VpnAutorouting::applyFromSubscriptionBody(QStringLiteral("vless://a@b:1\n#routing-profile: ") +
                                                      QString::fromLatin1(rulesUrl().toUtf8().toBase64())));
    // Applying the body has already fetched when it returns: the URL and the rules are both in
    // place without a separate refresh.
    EXPECT_EQ(runTask(VpnAutorouting::storedUrl()), rulesUrl());
    EXPECT_EQ(storedRules(), QStringLiteral(R"({"domainStrategy":"IPIfNonMatch","rules":[{"port":"1"}]})"));

    // A body without a directive leaves everything as it was.
    runTask(VpnAutorouting::applyFromSubscriptionBody(QStringLiteral("vless://a@b:1")));
    // Still the one request from before. A body without a directive neither fetches again nor
    // clears the URL.
    EXPECT_EQ(backend.requestCount("GET", "/rules/secret-token"), 1);

    // Forgetting the URL forgets the rules with it.
    runTask(VpnAutorouting::setUrl(QStringLiteral("   ")));
    // A blank URL trims to nothing and removes the keys themselves rather than storing empty
    // values. If the rules stayed, connects would go on using them with no URL left to renew them.
    for (const char *key : {VpnAutorouting::kUrlKey, VpnAutorouting::kRulesJsonKey, VpnAutorouting::kFetchedAtKey})
        EXPECT_FALSE(prefs->contains(QString::fromLatin1(key))) << key;
    EXPECT_EQ(runTask(VpnAutorouting::storedUrl()), std::nullopt);
    runTask(VpnAutorouting::refresh());
    // With no URL stored, refresh returns without a request, so the total does not move.
    EXPECT_EQ(backend.requestCount(), 1);
}

namespace {

// A Happ-style node (its own routing kept) whose rules are these, then a catch-all to the proxy;
// "out" is a freedom outbound under another tag.
Json nodeWithRules(const Json &rules) {
    Json node = Json::parse(R"({"inbounds":[{"tag":"socks-in","port":10808,"listen":"127.0.0.1","protocol":"socks"}],
      "outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.5","port":443,
        "users":[{"id":"5783a3e7-e373-51cd-8642-c83782b807c5"}]}]}},{"tag":"direct","protocol":"freedom"},
        {"tag":"out","protocol":"freedom"}],"routing":{"rules":[]}})");
    // A reference into the node, so the rules pushed below land in the value that is returned.
    Json &list = node["routing"]["rules"];
    for (const Json &rule : rules)
        list.push_back(rule);
    // Goes last because the first matching rule decides: ahead of the given rules it would take
    // all traffic and leave them without effect.
    list.push_back(Json::parse(R"({"type":"field","network":"tcp,udp","outboundTag":"proxy"})"));
    return node;
}

// The rules of a configuration that do not go to the proxy, compact.
QString rulesPastTheProxy(const Json &config) {
    // Starts as an array, so a configuration without routing or without a rule list gives "[]"
    // just like one whose remaining rules all go to the proxy. Rules to a block outbound are
    // listed as well, since only the tag "proxy" is left out.
    Json out = Json::array();
    if (const Json *routing = json::find(config, "routing"); routing && routing->is_object())
        if (const Json *rules = json::find(*routing, "rules"); rules && rules->is_array())
            for (const Json &rule : *rules)
                if (json::stringOr(rule, "outboundTag") != QLatin1String("proxy"))
                    out.push_back(rule);
    return json::dumpQ(out);
}

} // namespace

// A direct rule is judged by what it covers, at import and again at every connect (where the
// server's rules join and categories are stripped): broad ones go, narrow ones stay.
TEST_F(VpnPipelineTest, BroadDirectRulesGoAtImportAndAtConnect) {
    // With this profile the node's own rules reach the filter. A profile such as full_proxy would
    // replace them and leave nothing to judge.
    choose(VpnRoutingProfileId::subscription);
    const struct {
        const char *name;
        // Name patterns are judged by how much they match: "regexp:^" fits every name, and the
        // bare letters "a", "e" and "o" fit most. A port, a network or an inbound's tag alone says
        // nothing about the destination, so such rules go even for a single port. A broad matcher
        // beside a narrow one stays, because all matchers of a rule must hold at once: "regexp:.*"
        // with geoip:ru reaches only that country's addresses.
        const char *rules;
        const char *kept;                // at import; "=" for all of them
        const char *connected = nullptr; // at connect, when it differs
    } cases[] = {
        {"two halves of IPv4", R"([{"ip":["0.0.0.0/1","128.0.0.0/1"],"outboundTag":"direct"}])", "[]"},
        {"two halves of IPv6", R"([{"ip":["::/1","8000::/1"],"outboundTag":"direct"}])", "[]"},
        {"IPv6 global unicast", R"([{"ip":["2000::/3"],"outboundTag":"direct"}])", "[]"},
        {"all IPv4 as mapped IPv6", R"([{"ip":["::ffff:0:0/96"],"outboundTag":"direct"}])", "[]"},
        {"ranges in one text", R"([{"ip":"0.0.0.0/2,64.0.0.0/2,128.0.0.0/1","outboundTag":"direct"}])", "[]"},
        {"a range split over rules", R"([{"ip":["0.0.0.0/5"],"outboundTag":"direct"},{"ip":["8.0.0.0/5"],"outboundTag":"direct"}])",
         R"([{"ip":["0.0.0.0/5"],"outboundTag":"direct"}])"},
        {"a network alone", R"([{"network":"tcp","outboundTag":"direct"}])", "[]"},
        {"every port", R"([{"port":"1-65535","outboundTag":"direct"},{"port":"0-65535","outboundTag":"direct"}])", "[]"},
        {"one port", R"([{"port":443,"outboundTag":"direct"},{"port":"53","network":"udp","outboundTag":"direct"}])", "[]"},
        {"an inbound's tag", R"([{"inboundTag":["socks-in"],"outboundTag":"direct"}])", "[]"},
        {"patterns of every name",
         R"([{"domain":["regexp:.*"],"outboundTag":"direct"},{"domain":["regexp:^"],"outboundTag":"direct"},)"
         R"({"domain":["regexp:."],"outboundTag":"direct"},{"domain":["keyword:"],"outboundTag":"direct"},)"
         R"({"domain":["domain:"],"outboundTag":"direct"},{"domain":["a","e","o"],"outboundTag":"direct"},)"
         R"({"domain":["domain:com"],"outboundTag":"direct"}])",
         "[]"},
        {"a negated country", R"([{"ip":["geoip:!ru"],"outboundTag":"direct"},{"domain":["geosite:geolocation-!cn"],"outboundTag":"direct"}])",
         "[]"},
        {"another freedom outbound's tag", R"([{"network":"tcp,udp","outboundTag":"out"}])", "[]"},
        {"a country, private ranges, a few sites", R"([{"ip":["geoip:ru","geoip:private"],"outboundTag":"direct"},)"
                                                   R"({"ip":["10.0.0.0/8","172.16.0.0/12","192.168.0.0/16","fc00::/7"],"outboundTag":"direct"},)"
                                                   R"({"domain":["domain:example.ru","full:bank.example","domain:ru"],"outboundTag":"direct"}])",
         "="},
        {"private ranges for every network", R"([{"ip":["geoip:private"],"network":"tcp,udp","outboundTag":"direct"}])", "="},
        {"a broad pattern narrowed by a country", R"([{"domain":["regexp:.*"],"ip":["geoip:ru"],"outboundTag":"direct"}])", "="},
        {"torrents", R"([{"protocol":["bittorrent"],"outboundTag":"direct"}])", "="},
        {"blocking everything is no bypass", R"([{"network":"tcp,udp","outboundTag":"block"}])", "="},
        // The category goes at connect (the tunnel expands only the profile's own), and what is left
        // of the rule sends all TCP direct.
        {"a category that leaves a network", R"([{"domain":["geosite:category-ru"],"network":"tcp","outboundTag":"direct"}])", "=",
         "[]"},
    };
    for (const auto &c : cases) {
        const Json rules = Json::parse(c.rules);
        const QString all = json::dumpQ(rules);
        // The marker "=" stands for the full list, and both sides pass through the same dump, so
        // spacing in the table cannot cause a difference.
        const QString kept = QString::fromUtf8(c.kept) == QLatin1String("=") ? all : json::dumpQ(Json::parse(c.kept));
        const Json node = nodeWithRules(rules);

        // Import goes through the parser as a whole JSON text, the way a subscription body
        // arrives, and the filtered result is read back from the stored profile.
        const QList<VpnProfile> nodes = VpnSubscriptionParser::parseProfiles(json::dumpQ(node));
        ASSERT_EQ(nodes.size(), 1) << c.name;
        EXPECT_EQ(rulesPastTheProxy(*json::tryParse(nodes.front().configJson)), kept) << c.name << ": at import";

        const QString connected = c.connected ? json::dumpQ(Json::parse(c.connected)) : kept;
        // Connect is given the original node, not the imported one. The filter there has to do the
        // work by itself, and a gap in it cannot be covered by the import having removed the rule
        // already.
        EXPECT_EQ(rulesPastTheProxy(runTask(VpnConnectPipeline::configForEngine(node))), connected) << c.name << ": at connect";
    }

    // What no rule catches goes to the first outbound: never a direct one while a server's follows,
    // as with a WireGuard node whose routing (to its first outbound) went above.
    const Json direct = runTask(VpnConnectPipeline::configForEngine(Json::parse(
        R"({"outbounds":[{"tag":"direct","protocol":"freedom"},{"tag":"wg","protocol":"wireguard",)"
        R"("settings":{"secretKey":"k","peers":[{"endpoint":"203.0.113.9:51820","publicKey":"p"}]}}]})")));
    // The outbounds went in as direct, then wg; the server's outbound now stands first, where
    // traffic that matches no rule ends up.
    EXPECT_EQ(json::stringOr(direct["outbounds"][0], "tag"), QStringLiteral("wg"));
    EXPECT_EQ(rulesPastTheProxy(direct), QStringLiteral("[]"));

    // A balancer's fallback to any freedom outbound goes to the proxies, as one to "direct" does.
    Json balanced = nodeWithRules(Json::array());
    // The fallback names the freedom outbound tagged "out", so recognising it takes a look at the
    // outbound's protocol; a comparison with the tag "direct" would miss it.
    balanced["routing"]["balancers"] = Json::parse(R"([{"tag":"b","selector":["proxy"],"fallbackTag":"out"}])");
    EXPECT_EQ(json::stringOr(runTask(VpnConnectPipeline::configForEngine(balanced))["routing"]["balancers"][0], "fallbackTag"),
              QStringLiteral("proxy"));

    // The server's rules join only at connect.
    storeServerRules(R"({"rules":[{"type":"field","ip":["0.0.0.0/1","128.0.0.0/1"],"outboundTag":"direct"},)"
                     R"({"type":"field","domain":["domain:example.ru"],"outboundTag":"direct"}]})");
    // The node brings no direct rules of its own, so what is left can only come from the server.
    // Its two halves of IPv4 are gone and the single domain stays, which shows that the filter
    // runs after the merge.
    EXPECT_EQ(rulesPastTheProxy(runTask(VpnConnectPipeline::configForEngine(nodeWithRules(Json::array())))),
              QStringLiteral(R"([{"type":"field","domain":["domain:example.ru"],"outboundTag":"direct"}])"));
}
