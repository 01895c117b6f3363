#pragma once

#include <QtCore/QStringList>

#include <nlohmann/json.hpp>

// The inbound sniffing settings of the tunnel's local SOCKS inbound.
struct SniffingConfiguration {
    QStringList destOverride;
    bool enabled = false;
    bool routeOnly = false;
    QStringList domainsExcluded;
    bool metadataOnly = false;

    // Keys in the order destOverride, enabled, routeOnly, metadataOnly, domainsExcluded.
    nlohmann::ordered_json toJson() const;
    // Every key is required with its type; throws nlohmann::json::exception otherwise.
    static SniffingConfiguration fromJson(const nlohmann::ordered_json &json);

    bool operator==(const SniffingConfiguration &) const = default;
};
