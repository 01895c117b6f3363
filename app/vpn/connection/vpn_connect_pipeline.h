#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// Turns a node's stored Xray configuration into the text the engine starts, with the user's
// routing profile, TLS fragmentation and the server's routing rules.
class VpnConnectPipeline {
public:
    VpnConnectPipeline() = delete;

    // prepareForConnect, normalizeForConnect again, then the geosite clean-up. The second
    // normalisation gives every configuration that is not Happ-style the full-proxy routing;
    // the routing profile is written again after it, so that a profile reaches such nodes too
    // (share links arrive with a SOCKS inbound on 1080 and are never Happ-style). The geosite
    // categories of the profile's own rules are kept: the tunnel expands them from its geo
    // files. Never fails: a step that cannot work on the text leaves it as it was.
    static QCoro::Task<QString> configForNative(QString config);
};
