#pragma once

#include "utils/json_reader.h"
#include "vpn/config/vpn_local_addresses.h"

#include <QtCore/QString>

#include <optional>

// One runnable node of a subscription: its name, the link (or "xray-json://<position>") it came
// from, and what the list shows. Its Xray configuration (as converted, before any normalisation)
// is held only for a node that came as a configuration; a node from a share link has it built
// from the link when it is connected, copied or pinged (VpnSubscriptionParser::configurationOf).
struct VpnProfile {
    QString id; // "node_<k>" for the k-th extracted link, "json_<i>" for the i-th configuration
    QString remarks;
    QString link;
    QString configJson; // held configuration; empty for a node from a share link
    std::optional<int> delayMs; // the last measured delay (above 0), none until measured
    std::optional<QString> protocolLabel;
    // Set by the import: what the node may name on the user's own network.
    VpnNodeOrigin origin = VpnNodeOrigin::provider;

    // The trimmed name, or "Сервер" when it is empty.
    QString displayName() const;
    VpnProfile copyWith(std::optional<int> delay) const;

    bool operator==(const VpnProfile &) const = default;
};
