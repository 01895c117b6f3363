/*
 * Checks how a node's configuration becomes the one the core runs: what removingNullValues takes
 * out, and which sections patchConfig replaces, keeps or refuses. Most results are compared as
 * dumped text of ordered JSON, so the order of keys and the form of numbers count as well as the
 * values. Small cases get their outbound from withProxy, while the hostile nodes come from a
 * shared table that carries a verdict and the expected result for each.
 */
#include "final_config_rewrite.h"

#include "shared/hostile_nodes.h"

#include <gtest/gtest.h>

using Json = nlohmann::ordered_json;
using namespace FinalConfigRewrite;

namespace {

const QStringList rewriteNameServers = {"8.8.8.8", "1.1.1.1"};

// A configuration with one proxy outbound added: the rewrite refuses one without.
Json withProxy(const char *config) {
    // Outbounds already in config are overwritten, so cases built with this can vary only the
    // other sections.
    Json value = Json::parse(config);
    value["outbounds"] = Json::parse(R"([{"protocol":"vless","tag":"proxy"}])");
    return value;
}

} // namespace

// Cleaning goes through objects and the arrays directly inside them, but copies an array within an
// array as it is. In the first case b loses its null and {"c": null} shrinks to {}, while the
// inner [null] of d stays. A sendThrough goes when it is a single value, even the number 0; as a
// list or object it stays and is itself cleaned.
TEST(FinalConfigRewrite, RemovingNullValuesCases) {
    struct Case {
        const char *name;
        const char *input;
        const char *output;
    } cases[] = {
        {"nulls go, nulls in nested arrays stay", R"({"a": null, "b": [null, 1, {"c": null}], "d": [[null]]})",
         R"({"b": [1, {}], "d": [[null]]})"},
        {"single sendThrough goes at every depth",
         R"({"sendThrough": "10.0.0.2", "outbounds": [{"sendThrough": "10.0.0.2", "tag": "p"}, {"x": {"sendThrough": 0}}]})",
         R"({"outbounds": [{"tag": "p"}, {"x": {}}]})"},
        {"sendThrough as a list or object stays", R"({"sendThrough": ["10.0.0.2", null], "o": {"sendThrough": {"a": null}}})",
         R"({"sendThrough": ["10.0.0.2"], "o": {"sendThrough": {}}})"},
        {"empty targetStrategy goes, others stay",
         R"({"targetStrategy": "", "a": {"targetStrategy": "UseIPv4"}, "b": {"targetStrategy": 0}, "c": [{"targetStrategy": ""}]})",
         R"({"a": {"targetStrategy": "UseIPv4"}, "b": {"targetStrategy": 0}, "c": [{}]})"},
        {"names compare exactly", R"({"SendThrough": "x", "targetstrategy": ""})", R"({"SendThrough": "x", "targetstrategy": ""})"},
        {"objects in nested arrays are not cleaned", R"({"l": [[{"a": null}]], "e": []})", R"({"l": [[{"a": null}]], "e": []})"},
        {"numbers keep their form", R"({"i": 5, "f": 5.0, "t": true})", R"({"i": 5, "f": 5.0, "t": true})"},
    };
    for (const Case &c : cases) {
        const Json input = Json::parse(c.input);
        const Json before = input;
        // The dumps are compared because JSON equality holds 5 and 5.0 to be the same number, and
        // the last case must tell them apart.
        EXPECT_EQ(removingNullValues(input).dump(), Json::parse(c.output).dump()) << c.name;
        EXPECT_EQ(input, before) << c.name;
    }
}

TEST(FinalConfigRewrite, PatchReplacesEveryInboundWithTheLocalSocksInbound) {
    const Json config = Json::parse(R"({"log": {"loglevel": "warning"},
        "inbounds": [{"protocol": "socks", "port": 10808}, {"protocol": "http", "port": 10809}],
        "outbounds": [{"protocol": "vless", "tag": "proxy"}]})");
    const Json patched = patchConfig(config, 1080, rewriteNameServers, std::nullopt);
    // The log level comes from the input, while the other log keys are the tunnel's own. The port
    // is the argument 1080, with 10808 and 10809 both gone, and dns stands last because the input
    // had none.
    EXPECT_EQ(patched.dump(),
              R"({"log":{"access":"none","error":"","loglevel":"warning","dnsLog":false},)"
              R"("inbounds":[{"listen":"127.0.0.1","port":1080,"protocol":"socks","settings":{"udp":true},"tag":"in_proxy"}],)"
              R"("outbounds":[{"protocol":"vless","tag":"proxy"}],)"
              R"("dns":{"servers":["8.8.8.8","1.1.1.1"],"queryStrategy":"UseIPv4"}})");
    EXPECT_EQ(config["inbounds"].size(), 2u); // the input is untouched
}

// A hostile subscription or paste: what reaches the core is what a node is known to need, with
// keys read as the core reads them; a document the core could read two ways, or one with nothing
// usable left, is refused.
TEST(FinalConfigRewrite, PatchKeepsOnlyWhatANodeIsKnownToNeed) {
    for (const hostile::Node &node : hostile::nodes) {
        const Json input = hostile::input(node);
        if (node.verdict != hostile::Verdict::kept) {
            // EXPECT_THROW would check only the type of the exception; the catch is needed to look
            // at its code.
            try {
                patchConfig(input, 1080, rewriteNameServers, std::nullopt);
                ADD_FAILURE() << node.name << ": not refused";
            } catch (const TunnelError &error) {
                // Keys that clash by case make the document ambiguous, so the configuration as a
                // whole is refused. The other refusals mean that no outbound was left to use.
                EXPECT_EQ(error.code(), node.verdict == hostile::Verdict::keyCaseClash ? TunnelErrorCode::configRefused
                                                                                       : TunnelErrorCode::noUsableOutbound)
                    << node.name;
            }
            continue;
        }
        const Json patched = patchConfig(input, 1080, rewriteNameServers, std::nullopt);
        // The tunnel's own sections, then exactly the known rest of the document.
        Json expected = hostile::expected(node);
        // The inbounds and the log are taken out of the expected document, since the patch writes
        // its own; of the node's log only the level survives, in lower case, with "warning" when
        // there is none.
        expected.erase("inbounds");
        const std::string level =
            QString::fromStdString(expected.contains("log") ? expected["log"].value("loglevel", "warning") : "warning")
                .toLower()
                .toStdString();
        expected.erase("log");
        // The tunnel's own sections are checked and then removed from this copy, so the last
        // comparison sees only what was carried over from the node.
        Json rest = patched;
        EXPECT_EQ(rest["log"].dump(), R"({"access":"none","error":"","loglevel":")" + level + R"(","dnsLog":false})")
            << node.name;
        EXPECT_EQ(rest["inbounds"].dump(),
                  R"([{"listen":"127.0.0.1","port":1080,"protocol":"socks","settings":{"udp":true},"tag":"in_proxy"}])")
            << node.name;
        rest.erase("log");
        rest.erase("inbounds");
        // A node without dns gets the default one, which would otherwise show up as a difference
        // here.
        if (!expected.contains("dns"))
            rest.erase("dns");
        EXPECT_EQ(rest.dump(), expected.dump()) << node.name;
    }
    // A level that is no level, and no log at all: the tunnel's own.
    EXPECT_EQ(patchConfig(withProxy(R"({"log": {"loglevel": {"a": 1}}})"), 1, rewriteNameServers, std::nullopt)["log"]["loglevel"],
              "warning");
    EXPECT_EQ(patchConfig(withProxy("{}"), 1, rewriteNameServers, std::nullopt)["log"]["access"], "none");
}

// Only an object counts as the node's own DNS. An array, a string or null is replaced by the
// default, while an empty object is kept as it is, without servers being filled in.
TEST(FinalConfigRewrite, PatchAddsDnsOnlyWithoutADnsObject) {
    const Json defaultDns = Json::parse(R"({"servers": ["8.8.8.8", "1.1.1.1"], "queryStrategy": "UseIPv4"})");
    struct Case {
        const char *config;
        Json dns;
    } cases[] = {
        {"{}", defaultDns},
        {R"({"dns": []})", defaultDns},
        {R"({"dns": "x"})", defaultDns},
        {R"({"dns": null})", defaultDns},
        {R"({"dns": {}})", Json::object()},
        {R"({"dns": {"servers": ["9.9.9.9"]}})", Json::parse(R"({"servers": ["9.9.9.9"]})")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(patchConfig(withProxy(c.config), 1, rewriteNameServers, std::nullopt)["dns"], c.dns) << c.config;
}

TEST(FinalConfigRewrite, PatchCarriesSniffingSettings) {
    SniffingConfiguration sniffing;
    sniffing.destOverride = {"http", "tls"};
    sniffing.enabled = true;
    sniffing.routeOnly = false;
    sniffing.domainsExcluded = {"courier.push.apple.com"};
    sniffing.metadataOnly = true;
    const Json inbound = patchConfig(withProxy("{}"), 2000, rewriteNameServers, sniffing)["inbounds"][0];
    EXPECT_EQ(inbound["sniffing"].dump(), R"({"destOverride":["http","tls"],"enabled":true,"routeOnly":false,)"
                                          R"("metadataOnly":true,"domainsExcluded":["courier.push.apple.com"]})");
    // Reading the written JSON back must give an equal value, so a field lost or swapped on either
    // way shows.
    EXPECT_EQ(SniffingConfiguration::fromJson(inbound["sniffing"]), sniffing);
    // Reading is strict. The first text lacks domainsExcluded, the second gives a string where a
    // list belongs, and the third gives 1 for a boolean; each must throw rather than fall back to
    // a default.
    for (const char *bad : {R"({"destOverride": [], "enabled": true, "routeOnly": false, "metadataOnly": false})",
                            R"({"destOverride": "http", "enabled": true, "routeOnly": false, "metadataOnly": false, "domainsExcluded": []})",
                            R"({"destOverride": [], "enabled": 1, "routeOnly": false, "metadataOnly": false, "domainsExcluded": []})"})
        EXPECT_THROW(SniffingConfiguration::fromJson(Json::parse(bad)), nlohmann::json::exception) << bad;
}
