#include "final_config_rewrite.h"

#include "imported_config_filter.h"

#include <QtCore/QLoggingCategory>

namespace FinalConfigRewrite {

namespace {

Q_LOGGING_CATEGORY(lcConfigRewrite, "tunnel")

// The tunnel decides where the core logs: errors on its own output, which the tunnel reads, and
// no access log (it would list every site visited). Only the level is taken from the document.
Json tunnelLog(const Json &imported) {
    std::string level = "warning";
    if (const auto given = imported.find("loglevel"); imported.is_object() && given != imported.end() && given->is_string()) {
        // The core reads the level without regard to letter case.
        const std::string text = ImportedConfigFilter::foldedKey(given->get_ref<const std::string &>());
        if (text == "debug" || text == "info" || text == "warning" || text == "error" || text == "none")
            level = text;
    }
    return {{"access", "none"}, {"error", ""}, {"loglevel", level}, {"dnsLog", false}};
}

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
    const ImportedConfigFilter::Outcome outcome = ImportedConfigFilter::keepKnown(result);
    if (outcome.refusal)
        throw TunnelError(TunnelErrorCode::configRefused, QStringLiteral("Configuration refused: ") + outcome.refusalDetail,
                          TunnelFailureCause::configRefused);
    if (!outcome.removed.isEmpty())
        qCWarning(lcConfigRewrite).noquote() << "configuration: removed" << outcome.removed.join(QStringLiteral(", "));
    if (!ImportedConfigFilter::hasUsableOutbound(result))
        throw TunnelError(TunnelErrorCode::noUsableOutbound,
                          QStringLiteral("Configuration refused: no usable outbound is left once unknown fields are removed"),
                          TunnelFailureCause::noUsableOutbound);
    const auto log = result.find("log");
    result["log"] = tunnelLog(log != result.end() ? *log : Json());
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
