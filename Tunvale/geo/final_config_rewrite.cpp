#include "final_config_rewrite.h"

namespace FinalConfigRewrite {

namespace {

Json cleanedObject(const Json &object) {
    Json result = Json::object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const std::string &key = it.key();
        const Json &value = it.value();
        if (value.is_array()) {
            // Only objects directly in the array are cleaned: nulls in nested arrays stay.
            Json list = Json::array();
            for (const Json &element : value) {
                if (element.is_object())
                    list.push_back(cleanedObject(element));
                else if (!element.is_null())
                    list.push_back(element);
            }
            result[key] = std::move(list);
        } else if (value.is_object()) {
            result[key] = cleanedObject(value);
        } else if (value.is_null()) {
            continue;
        } else if (key == "sendThrough") {
            // A single source address binds outbounds to an interface the tunnel does not have.
            continue;
        } else if (key == "targetStrategy" && value.is_string() && value.get_ref<const std::string &>().empty()) {
            continue;
        } else {
            result[key] = value;
        }
    }
    return result;
}

} // namespace

Json removingNullValues(const Json &config) {
    return config.is_object() ? cleanedObject(config) : config;
}

Json patchConfig(const Json &config, int socks5Port, const QStringList &defaultNameServers,
                 const std::optional<SniffingConfiguration> &sniffing) {
    Json result = config.is_object() ? config : Json::object();
    Json inbound = {{"listen", "127.0.0.1"},
                    {"port", socks5Port},
                    {"protocol", "socks"},
                    {"settings", {{"udp", true}}},
                    {"tag", "in_proxy"}};
    if (sniffing)
        inbound["sniffing"] = sniffing->toJson();
    const auto dns = result.find("dns");
    if (dns == result.end() || !dns->is_object()) {
        Json servers = Json::array();
        for (const QString &server : defaultNameServers)
            servers.push_back(server.toStdString());
        result["dns"] = {{"servers", std::move(servers)}, {"queryStrategy", "UseIPv4"}};
    }
    result["inbounds"] = Json::array({std::move(inbound)});
    return result;
}

} // namespace FinalConfigRewrite
