/*
 * Takes "geosite:" texts out of a configuration and renames one geoip list, then repairs the
 * routing rules that this leaves without a condition. Two mutually recursive walkers, one for
 * objects and one for lists, edit the tree in place, and the level passed down tells them when
 * they have reached the top-level routing.rules. Pruning has to come second, since it judges rules
 * by what the walk left in them.
 */
#include "vpn/config/vpn_geosite_sanitizer.h"

#include "vpn/config/vpn_xray_json.h"

#include <algorithm>
#include <array>

using namespace vpnxray;

namespace {

enum class GeositeWalkLevel { top, routing, inside };

struct GeositeTextVerdict {
    bool remove = false;
    bool rename = false;
};

// Both tests ignore case, but removal goes by prefix while renaming needs the whole text to match.
// Values that are not strings are left alone.
GeositeTextVerdict geositeVerdictFor(const Json &value) {
    if (!value.is_string())
        return {};
    const QString lower = json::toQString(value).toLower();
    if (lower.startsWith(QLatin1String("geosite:")))
        return {true, false};
    if (lower == QLatin1String("geoip:whitelist"))
        return {false, true};
    return {};
}

const char *const kRenamedWhitelist = "geoip:ru-whitelist";

void geositeWalkObject(Json &object, GeositeWalkLevel level, const std::vector<Json> &keptRules);

void geositeWalkList(Json &list, const std::vector<Json> *keptRules) {
    // Rebuilds the list instead of erasing in place, so the surviving elements keep their order.
    Json kept = Json::array();
    for (Json &element : list) {
        const GeositeTextVerdict verdict = geositeVerdictFor(element);
        if (verdict.remove)
            continue;
        if (verdict.rename) {
            kept.push_back(kRenamedWhitelist);
            continue;
        }
        // Kept rules are recognized by equality of their whole content, not by position, and go
        // through with their geosite entries intact. The pointer is null for lists other than
        // routing.rules.
        const bool passesUntouched =
            keptRules && std::find(keptRules->begin(), keptRules->end(), element) != keptRules->end();
        if (!passesUntouched) {
            if (element.is_object())
                geositeWalkObject(element, GeositeWalkLevel::inside, {});
            else if (element.is_array())
                geositeWalkList(element, nullptr); // lists inside lists stay, even when emptied
        }
        kept.push_back(std::move(element));
    }
    list = std::move(kept);
}

void geositeWalkObject(Json &object, GeositeWalkLevel level, const std::vector<Json> &keptRules) {
    // The keys are copied first because erasing members during iteration would invalidate the
    // iterator.
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    for (const std::string &key : keys) {
        Json &value = object[key];
        const GeositeTextVerdict verdict = geositeVerdictFor(value);
        if (verdict.remove) {
            object.erase(key);
            continue;
        }
        if (verdict.rename) {
            value = kRenamedWhitelist;
            continue;
        }
        if (value.is_object()) {
            const bool routing = level == GeositeWalkLevel::top && key == "routing";
            geositeWalkObject(value, routing ? GeositeWalkLevel::routing : GeositeWalkLevel::inside, keptRules);
        } else if (value.is_array()) {
            const bool rules = level == GeositeWalkLevel::routing && key == "rules" && !keptRules.empty();
            geositeWalkList(value, rules ? &keptRules : nullptr);
            // An emptied list goes together with its key, so {"domain": ["geosite:x"],
            // "outboundTag": "direct"} keeps only its tag and is pruned later. Lists that were
            // empty from the start are erased as well.
            if (value.empty())
                object.erase(key);
        }
    }
}

// An empty list or empty text does not count as a condition, so a key being present is not enough.
bool hasTrafficMatcher(const Json &rule) {
    static const std::array<const char *, 11> matcherKeys = {"domain", "ip", "port", "sourcePort",
                                                             "network", "source", "protocol", "attrs",
                                                             "inboundTag", "user", "domainMatcher"};
    for (const char *key : matcherKeys) {
        const Json *value = json::find(rule, key);
        if (!value)
            continue;
        if (value->is_array() && !value->empty())
            return true;
        if (value->is_string() && !value->get_ref<const std::string &>().empty())
            return true;
    }
    return false;
}

// The first outbound that leaves the device and has a tag; "proxy" when none has.
QString geositeFallbackTag(const Json &config) {
    if (const Json *outbounds = json::find(config, "outbounds"); outbounds && outbounds->is_array())
        for (const Json &outbound : *outbounds)
            if (outbound.is_object() && !isLocalProtocol(protocolOf(outbound)))
                if (const QString tag = textOf(outbound, "tag").trimmed(); !tag.isEmpty())
                    return tag;
    return QStringLiteral("proxy");
}

void pruneRulesWithoutMatcher(Json &config) {
    const Json *routingValue = json::find(config, "routing");
    if (!routingValue || !routingValue->is_object())
        return;
    const Json *rulesValue = json::find(*routingValue, "rules");
    // A routing section without a rules list is left as it is; the fallback rule below is added
    // only when a list exists and nothing in it survives.
    if (!rulesValue || !rulesValue->is_array())
        return;
    Json rules = Json::array();
    for (const Json &rule : *rulesValue)
        if (rule.is_object() && hasTrafficMatcher(rule))
            rules.push_back(rule);
    // If pruning removes everything, one rule for all traffic takes its place, aimed at the first
    // tagged outbound that is not local, or at "proxy".
    if (rules.empty())
        rules.push_back(proxyAllRule(geositeFallbackTag(config)));
    config["routing"]["rules"] = std::move(rules);
}

} // namespace

void VpnGeositeSanitizer::stripGeositeTokens(Json &config, const std::vector<Json> &keptRules) {
    rewriteObject(config, [&keptRules](Json &work) {
        geositeWalkObject(work, GeositeWalkLevel::top, keptRules);
        pruneRulesWithoutMatcher(work);
    });
}
