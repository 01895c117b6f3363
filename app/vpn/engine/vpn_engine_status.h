#pragma once

#include <QtCore/QString>

// The engine's last status event as the client keeps it. The initial value, and the value after
// every stop, is download 0 and state "DISCONNECTED".
struct VpnEngineStatus {
    qint64 download = 0;                            // bytes the tunnel delivered
    QString state = QStringLiteral("DISCONNECTED"); // "CONNECTED", "CONNECTING", "DISCONNECTING", ...

    bool operator==(const VpnEngineStatus &) const = default;
};
