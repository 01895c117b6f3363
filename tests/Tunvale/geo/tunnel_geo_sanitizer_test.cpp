/*
 * Checks how a core configuration is rewritten when geosite and geoip references must be resolved
 * or removed. The fixture tests go through sanitizeConfigForGeo with a geo folder on disk and also
 * read the tunnel log it leaves. The plain tests call the single steps (routing, DNS, deep
 * expansion, deep removal) with a hand-made category map, so they need no files. Inputs and
 * expected results are JSON texts, compared as whole values where the shape matters.
 */
#include "geo_test_support.h"
#include "test_support.h"
#include "tunnel_geo_support.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace TunnelGeoSupport;

namespace {

// Invalid JSON makes parse throw, so a typo in a test's text fails that test instead of comparing
// an empty value.
Json sanitizerJson(const char *text) {
    return Json::parse(text);
}

// A geo folder in a private container: ready with a geosite.dat of the given entries (padded
// with a field the reader steps over), or not ready when entries is empty.
class GeoSanitizerTest : public ::testing::Test {
protected:
    void SetUp() override { mGeoDir = containerGeoFolder(); }

    // A test that skips this call runs in the not-ready state.
    void installGeo(const QList<QByteArray> &sites) {
        writeGeoFileOfSize(QDir(mGeoDir).filePath("geoip.dat"), 2000);
        // The 1200 padding bytes keep the file above that size however few entries a test gives.
        writeGeoFile(QDir(mGeoDir).filePath("geosite.dat"),
                     GeoWire::list(sites) + GeoWire::bytesField(15, QByteArray(1200, 'p')));
    }

    // Built with the fixture object, so it is already in place when SetUp asks for the container's
    // folder.
    TempXdg mXdg;
    QString mGeoDir;
};

// Keys are lower case and carry no "geosite:" prefix. Values are finished matchers, put in place
// of the reference in this order.
const DomainMap sanitizerMap = {
    {"ru", {"domain:ru", "full:ya.ru"}},
    {"category-ads-all", {"domain:ads.example"}},
};

} // namespace

TEST_F(GeoSanitizerTest, NotReadyDropsEveryGeoReferenceAndSaysSo) {
    const Json config = sanitizerJson(R"({
        "outbounds": [{"tag": "proxy"}, {"tag": "direct"}],
        "routing": {"domainStrategy": "AsIs", "rules": [
            {"type": "field", "domain": ["geosite:ru", "geosite:category-ads-all"], "outboundTag": "direct"},
            {"type": "field", "ip": ["geoip:ru", "geoip:private"], "outboundTag": "direct"},
            {"type": "field", "ip": ["geoip:ru", "10.0.0.0/8"], "outboundTag": "direct"}]}})");
    const Json result = sanitizeConfigForGeo(config, mGeoDir);
    EXPECT_EQ(result["routing"], sanitizerJson(R"({"domainStrategy": "AsIs", "rules": [
        {"type": "field", "ip": ["10.0.0.0/8"], "outboundTag": "direct"}]})"));
    EXPECT_EQ(result["outbounds"], config["outbounds"]);
    // The whole list is compared, so an extra or reordered log line fails too. A missing
    // geosite.dat is reported as -1 bytes, which differs from an empty file.
    EXPECT_EQ(tunnelLogMessages(), (QStringList{"geo: ready=false, datBytes=-1, mapCats=0, whitelistDomains=0",
                                                "geo: geositeRefsAfter=0"}));
}

// Category names match without regard to case and the "@cn" attribute is ignored: "GeoSite:RU@cn"
// becomes both entries of RU. An entry of type 2 turns into "domain:" and one of type 3 into
// "full:".
TEST_F(GeoSanitizerTest, ReadyExpandsCategoriesFromTheLocalGeosite) {
    installGeo({GeoWire::site("RU", {GeoWire::domain("ru", 2), GeoWire::domain("ya.ru", 3)}),
                GeoWire::site("WHITELIST", {GeoWire::domain("a.ru", 2), GeoWire::domain("b.ru", 2), GeoWire::domain("c", 0)})});
    // The size depends on the wire encoding, so it is read from the file rather than written into
    // the expected log line.
    const qint64 datBytes = QFileInfo(QDir(mGeoDir).filePath("geosite.dat")).size();
    const Json config = sanitizerJson(R"({
        "remarks": "made from geosite:ru",
        "routing": {"rules": [
            {"type": "field", "domain": ["GeoSite:RU@cn", "example.com", "geosite:absent"], "outboundTag": "direct"},
            {"type": "field", "ip": ["GEOIP:WHITELIST", "geoip:ru", "ext:x.dat:y", "1.1.1.1"], "outboundTag": "direct"}]}})");
    const Json result = sanitizeConfigForGeo(config, mGeoDir);
    EXPECT_EQ(result["routing"]["rules"][0]["domain"], sanitizerJson(R"(["domain:ru", "full:ya.ru", "example.com"])"));
    // With geo data ready, geoip references stay for the core to resolve; only the whitelist is
    // renamed, and the "ext:" reference is dropped.
    EXPECT_EQ(result["routing"]["rules"][1]["ip"], sanitizerJson(R"(["geoip:ru-whitelist", "geoip:ru", "1.1.1.1"])"));
    // A remark that mentions a category is counted but kept: only leading references go.
    EXPECT_EQ(result["remarks"], "made from geosite:ru");
    EXPECT_EQ(tunnelLogMessages(),
              (QStringList{QStringLiteral("geo: ready=true, datBytes=%1, mapCats=2, whitelistDomains=3").arg(datBytes),
                           "geo: geositeRefsAfter=1"}));
}

// Readiness does not depend on geosite.dat being parseable: the log says ready=true with no
// categories. The rule loses its domain list but lives on through its ip list.
TEST_F(GeoSanitizerTest, UnreadableGeositeLeavesAnEmptyMapWhileGeoipStays) {
    writeGeoFileOfSize(QDir(mGeoDir).filePath("geoip.dat"), 2000);
    writeGeoFileOfSize(QDir(mGeoDir).filePath("geosite.dat"), 5000); // garbage, not a geosite list
    const Json result = sanitizeConfigForGeo(sanitizerJson(R"({"routing": {"rules": [
        {"domain": ["geosite:ru"], "ip": ["geoip:ru"], "outboundTag": "direct"}]}})"),
                                             mGeoDir);
    EXPECT_EQ(result["routing"]["rules"], sanitizerJson(R"([{"ip": ["geoip:ru"], "outboundTag": "direct"}])"));
    EXPECT_EQ(tunnelLogMessages().value(0), "geo: ready=true, datBytes=5000, mapCats=0, whitelistDomains=0");
}

// A rule survives only if some known key holds a non-empty text or list. Domain lists are resolved
// first, so one made only of unknown categories counts as no matcher.
TEST(TunnelGeoRouting, RulesKeepOnlyRealMatchers) {
    struct Case {
        const char *name;
        const char *rule;
        bool kept;
    } cases[] = {
        {"port as a number is no matcher", R"({"port": 443, "outboundTag": "direct"})", false},
        {"port as a text is", R"({"port": "443", "outboundTag": "direct"})", true},
        {"empty text", R"({"network": "", "outboundTag": "direct"})", false},
        {"empty list", R"({"inboundTag": [], "outboundTag": "direct"})", false},
        {"list of any values", R"({"user": [1], "outboundTag": "direct"})", true},
        {"object is no matcher", R"({"attrs": {"a": 1}, "outboundTag": "direct"})", false},
        {"boolean is no matcher", R"({"protocol": true, "outboundTag": "direct"})", false},
        {"domainMatcher text", R"({"domainMatcher": "hybrid", "outboundTag": "direct"})", true},
        {"only unknown keys", R"({"balancerTag": "b", "outboundTag": "direct"})", false},
        {"domain of unresolved categories only", R"({"domain": ["geosite:none", "ext:a.dat:b"]})", false},
        {"domain text is left for later", R"({"domain": "geosite:ru"})", true},
        {"domain list with a number is not expanded", R"({"domain": ["geosite:none", 1]})", true},
    };
    for (const Case &c : cases) {
        // The second rule has a source and should survive, so the size is 2 when the tested rule
        // is kept and 1 when it is dropped. Json::array makes the list explicit, since braces
        // alone may be read as an object.
        const Json config = {{"routing", {{"rules", Json::array({Json::parse(c.rule), Json{{"source", "10.0.0.1"}}})}}}};
        const Json rules = filterRouting(config, {}, true)["routing"]["rules"];
        EXPECT_EQ(rules.size(), c.kept ? 2u : 1u) << c.name;
    }
}

// The tag is the first one other than "direct" and "block", else the first tag, else "proxy". One
// entry that is no object spoils the whole list: "a" is not used although it is a valid tag.
TEST(TunnelGeoRouting, FallbackRuleGoesToTheProxyOutbound) {
    struct Case {
        const char *name;
        const char *outbounds; // nullptr: no "outbounds" key
        const char *tag;
    } cases[] = {
        {"first tag that is neither direct nor block", R"([{"tag": "direct"}, {"tag": "vless-1"}, {"tag": "x"}])", "vless-1"},
        {"only direct and block: the first", R"([{"tag": "direct"}, {"tag": "block"}])", "direct"},
        {"no outbounds", nullptr, "proxy"},
        {"empty outbounds", "[]", "proxy"},
        {"outbounds not all objects", R"([{"tag": "a"}, "b"])", "proxy"},
        {"tags that are not texts", R"([{"tag": 1}, {"protocol": "freedom"}])", "proxy"},
        {"case-sensitive names", R"([{"tag": "Direct"}])", "Direct"},
    };
    for (const Case &c : cases) {
        // The category map passed below is empty, so the only rule loses its only matcher and the
        // fallback has to step in.
        Json config = {{"routing", {{"rules", Json::array({Json{{"domain", Json::array({"geosite:gone"})}}})}}}};
        if (c.outbounds)
            config["outbounds"] = Json::parse(c.outbounds);
        const Json rules = filterRouting(config, {}, true)["routing"]["rules"];
        EXPECT_EQ(rules, Json::array({Json{{"type", "field"}, {"network", "tcp,udp"}, {"outboundTag", c.tag}}})) << c.name;
    }
}

TEST(TunnelGeoRouting, RoutingShapesThatAreLeftAlone) {
    const Json emptyRules = sanitizerJson(R"({"routing": {"domainStrategy": "IPIfNonMatch", "rules": []}, "x": 1})");
    // An empty rules list is not left alone: it gets the fallback rule, with "proxy" because there
    // are no outbounds.
    EXPECT_EQ(filterRouting(emptyRules, {}, true),
              sanitizerJson(R"({"routing": {"domainStrategy": "IPIfNonMatch", "rules": [
                  {"type": "field", "network": "tcp,udp", "outboundTag": "proxy"}]}, "x": 1})"));
    // A rules value that is no list, or a list with an entry that is no object, stops the
    // filtering. {"port": 1} would be dropped on its own, but the "x" beside it keeps both.
    for (const char *unchanged : {R"({"outbounds": []})", R"({"routing": {}})", R"({"routing": []})",
                                  R"({"routing": {"rules": {}}})", R"({"routing": {"rules": [{"port": 1}, "x"]}})",
                                  R"({"routing": {"balancers": []}})", "{}"}) {
        const Json config = Json::parse(unchanged);
        EXPECT_EQ(filterRouting(config, {}, false), config) << unchanged;
    }
}

TEST(TunnelGeoDns, ServersDomainsAreExpandedInPlace) {
    // A server whose domains all go loses the "domains" key but stays in the list. A plain text
    // under "domains" and entries that are no objects pass through untouched.
    const Json config = sanitizerJson(R"({"dns": {"servers": [
        "1.1.1.1",
        {"address": "8.8.8.8", "domains": ["geosite:absent", "GEOSITE:absent@ads"]},
        {"address": "77.88.8.8", "domains": ["geosite:ru", "ext:geo.dat:x", "corp.local"]},
        {"address": "9.9.9.9", "domains": "geosite:ru"},
        {},
        42], "queryStrategy": "UseIPv4"}})");
    EXPECT_EQ(filterDns(config, sanitizerMap), sanitizerJson(R"({"dns": {"servers": [
        "1.1.1.1",
        {"address": "8.8.8.8"},
        {"address": "77.88.8.8", "domains": ["domain:ru", "full:ya.ru", "corp.local"]},
        {"address": "9.9.9.9", "domains": "geosite:ru"},
        {},
        42], "queryStrategy": "UseIPv4"}})"));
    for (const char *unchanged : {R"({"dns": {}})", R"({"dns": {"servers": {}}})", R"({"dns": "1.1.1.1"})"}) {
        const Json other = Json::parse(unchanged);
        EXPECT_EQ(filterDns(other, sanitizerMap), other) << unchanged;
    }
}

// Under the exact key "ip" entries are only renamed, so "ext:kept" stays, while "ip2" is treated
// like any other list and ends up empty. A number in a list does not prevent expansion here,
// unlike in a routing rule's domain list.
TEST(TunnelGeoDeep, EveryTextListIsExpandedButForeignIpListsOnlyRenamed) {
    const Json config = sanitizerJson(R"({
        "balancers": [{"selector": ["geosite:ru", "ext:x"]}],
        "mixed": ["geosite:category-ads-all", 5, {"ip": ["geoip:whitelist", "ext-ip:a"]}, "ext-ip:b", "keep"],
        "nested": {"ip": ["ext:kept", "GeoIP:Whitelist"], "ip2": ["ext:gone"]}})");
    EXPECT_EQ(deepExpandGeosite(config, sanitizerMap), sanitizerJson(R"({
        "balancers": [{"selector": ["domain:ru", "full:ya.ru"]}],
        "mixed": ["domain:ads.example", 5, {"ip": ["geoip:ru-whitelist", "ext-ip:a"]}, "keep"],
        "nested": {"ip": ["ext:kept", "geoip:ru-whitelist"], "ip2": []}})"));
}

TEST(TunnelGeoDeep, RemovalDropsLeadingReferencesAndEmptiedDomainLists) {
    const Json config = sanitizerJson(R"({
        "routing": {"rules": [{"domain": "geosite:ru", "outboundTag": "direct"},
                              {"domain": ["GEOSITE:x"], "port": "443"}]},
        "dns": {"servers": [{"domains": ["geosite:y"], "address": "1.1.1.1"}]},
        "other": ["geosite:z"],
        "note": "see geosite:ru"})");
    // Counting ignores case and looks inside texts: the four references and the mention in "note"
    // make 5.
    EXPECT_EQ(countGeositeReferences(config), 5);
    // Emptied "domain" and "domains" keys disappear, but "other" stays as an empty list. Rules are
    // not judged at this step, so one with only an outboundTag remains.
    EXPECT_EQ(deepRemoveGeosite(config), sanitizerJson(R"({
        "routing": {"rules": [{"outboundTag": "direct"}, {"port": "443"}]},
        "dns": {"servers": [{"address": "1.1.1.1"}]},
        "other": [],
        "note": "see geosite:ru"})"));
}

TEST_F(GeoSanitizerTest, InputIsLeftUnchangedAndKeyOrderKept) {
    installGeo({GeoWire::site("ru", {GeoWire::domain("ru", 2)})});
    const Json config = sanitizerJson(R"({"z": 1, "routing": {"rules": [{"domain": ["geosite:ru"], "b": 1, "a": 2}]}, "a": 5.0})");
    const Json copy = config;
    const Json result = sanitizeConfigForGeo(config, mGeoDir);
    EXPECT_EQ(config, copy);
    // Comparing the dumped text pins what a value comparison could miss: the keys stay in the
    // order z, routing, a, and 5.0 is not shortened to 5.
    EXPECT_EQ(result.dump(), R"({"z":1,"routing":{"rules":[{"domain":["domain:ru"],"b":1,"a":2}]},"a":5.0})");
}
