#pragma once

#include "utils/json_reader.h"

#include <QtCore/QString>

#include <optional>

// The engine's last status event as the client keeps it. The initial value, and the value after
// every stop, is download 0 and state "DISCONNECTED".
struct VpnEngineStatus {
    qint64 download = 0;                            // bytes the tunnel delivered
    QString state = QStringLiteral("DISCONNECTED"); // "CONNECTED", "CONNECTING", "DISCONNECTING", ...

    bool operator==(const VpnEngineStatus &) const = default;
};

// One status event: a list of exactly six texts, items 1 to 4 decimal integers (an optional
// sign and digits, within 64 bits), item 4 the download counter and item 5 the state; item 0 is
// not read beyond being a text. none for a null event and for any other shape.
std::optional<VpnEngineStatus> parseVpnEngineStatusEvent(const Json &event);
