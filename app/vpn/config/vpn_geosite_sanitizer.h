#pragma once

#include "utils/json_reader.h"

#include <vector>

// Removes geosite references from a configuration and drops the routing rules they leave
// without a matcher.
class VpnGeositeSanitizer {
public:
    VpnGeositeSanitizer() = delete;

    // Every text starting with "geosite:" (any case) goes: a member holding one is removed, as
    // is a member whose list ends up empty; "geoip:whitelist" becomes "geoip:ru-whitelist".
    // Routing rules without a traffic matcher are then dropped; when none is left, one rule
    // sends everything to the first outbound that leaves the device. Routing rules equal to one
    // of keptRules pass untouched: the tunnel expands their geosite categories from its own geo
    // files. A value that is no object is left alone.
    static void stripGeositeTokens(Json &config, const std::vector<Json> &keptRules = {});
};
