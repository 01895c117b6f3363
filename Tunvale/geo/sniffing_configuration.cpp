/*
 * Turns the sniffing settings into a JSON object and back. toJson writes one key per field;
 * fromJson checks the shape first, then fills a fresh value key by key, so a failure throws and
 * hands no half-read settings to the caller.
 */
#include "sniffing_configuration.h"

namespace {

nlohmann::ordered_json sniffingTextList(const QStringList &texts) {
    // Made as an array from the start, so no texts give [] rather than null.
    auto list = nlohmann::ordered_json::array();
    for (const QString &text : texts)
        list.push_back(text.toStdString());
    return list;
}

QStringList sniffingTexts(const nlohmann::ordered_json &json, const char *key) {
    QStringList texts;
    for (const auto &item : json.at(key))
        texts.append(QString::fromStdString(item.get<std::string>()));
    return texts;
}

bool sniffingFlag(const nlohmann::ordered_json &json, const char *key) {
    // at() throws for a missing key, so no flag falls back to its default.
    const auto &value = json.at(key);
    if (!value.is_boolean())
        throw nlohmann::json::type_error::create(302, std::string(key) + " must be a boolean", &value);
    return value.get<bool>();
}

} // namespace

nlohmann::ordered_json SniffingConfiguration::toJson() const {
    return {{"destOverride", sniffingTextList(destOverride)},
            {"enabled", enabled},
            {"routeOnly", routeOnly},
            {"metadataOnly", metadataOnly},
            {"domainsExcluded", sniffingTextList(domainsExcluded)}};
}

SniffingConfiguration SniffingConfiguration::fromJson(const nlohmann::ordered_json &json) {
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "sniffing settings must be an object", &json);
    // Checked here because the loop in sniffingTexts would also accept other shapes: a lone text
    // "tls" would pass as a list of one, and null as an empty list.
    for (const char *key : {"destOverride", "domainsExcluded"}) {
        if (!json.at(key).is_array())
            throw nlohmann::json::type_error::create(302, std::string(key) + " must be a list", &json);
    }
    SniffingConfiguration sniffing;
    sniffing.destOverride = sniffingTexts(json, "destOverride");
    sniffing.enabled = sniffingFlag(json, "enabled");
    sniffing.routeOnly = sniffingFlag(json, "routeOnly");
    sniffing.domainsExcluded = sniffingTexts(json, "domainsExcluded");
    sniffing.metadataOnly = sniffingFlag(json, "metadataOnly");
    return sniffing;
}
