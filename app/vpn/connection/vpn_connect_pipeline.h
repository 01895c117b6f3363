#pragma once

#include "utils/json_reader.h"

#include <qcoro/qcorotask.h>

// Turns a node's Xray configuration into the one the engine starts, with the user's routing
// profile, TLS fragmentation and the server's routing rules. Works on the parsed value: the text
// is written once, where the engine hands it to the tunnel.
class VpnConnectPipeline {
public:
    VpnConnectPipeline() = delete;

    // prepareForConnect, normalizeForConnect again, then the geosite clean-up. The second
    // normalisation gives every configuration that is not Happ-style the full-proxy routing;
    // the routing profile is written again after it, so that a profile reaches such nodes too
    // (share links arrive with a SOCKS inbound on 1080 and are never Happ-style). The geosite
    // categories of the profile's own rules are kept: the tunnel expands them from its geo
    // files. Direct rules that cover too much go last of all (VpnDirectRules). Never fails: a
    // step that cannot work on the value leaves it as it was.
    static QCoro::Task<Json> configForEngine(Json config);
};
