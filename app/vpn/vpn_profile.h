#pragma once

#include <QtCore/QString>

#include <optional>

// One runnable node of a subscription: its name, the link (or "xray-json://<position>") it came
// from, and its Xray configuration as converted, before any normalisation.
struct VpnProfile {
    QString id; // "node_<k>" for the k-th extracted link, "json_<i>" for the i-th configuration
    QString remarks;
    QString link;
    QString configJson;
    std::optional<int> delayMs; // the last measured delay (above 0), none until measured
    std::optional<QString> protocolLabel;

    // The trimmed name, or "Сервер" when it is empty.
    QString displayName() const;
    VpnProfile copyWith(std::optional<int> delay) const;

    bool operator==(const VpnProfile &) const = default;
};
