#pragma once

#include "vpn_engine/vpn_engine_platform.h"

// The engine's last status event as the client keeps it. The initial value, and the value after
// every stop, is download 0 and disconnected.
struct VpnEngineStatus {
    qint64 download = 0; // bytes the tunnel delivered
    VpnEngineState state = VpnEngineState::disconnected;

    bool operator==(const VpnEngineStatus &) const = default;
};
