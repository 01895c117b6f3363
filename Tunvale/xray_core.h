#pragma once

#include "call_result.h"
#include "tunnel_failure.h"
#include "tunvale_json.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

// Why a call of the core failed: what kind of failure, and the reason in words (the tunnel log
// shows it after "Invalid response from Xray: ").
struct XrayCoreFailure {
    enum class Code {
        noCore,      // no core could be opened, or the file is neither Xray nor V2Ray
        busy,        // a core of this instance runs already
        refused,     // the core cannot run this configuration as written, or not safely here
        startFailed, // the core did not start, exited at once or never opened its inbound
        noFreePort,  // no local port could be reserved
        portTaken,   // another program listens on the core's inbound port
    };
    Code code;
    QString message;
    // What the App tells the user; the place that fails names it.
    TunnelFailureCause cause = TunnelFailureCause::other;

    bool operator==(const XrayCoreFailure &) const = default;
};

// A call's value, or its failure.
template <typename T>
using XrayCoreResult = CallResult<T, XrayCoreFailure>;

using XrayCoreDone = XrayCoreResult<void>;

// The Xray core as the tunnel drives it. One instance drives one core; its calls come from one
// thread (the tunnel actor's) and block until done.
class XrayCore {
public:
    virtual ~XrayCore() = default;

    // count distinct free local TCP ports (possibly fewer, never more than 64).
    virtual XrayCoreResult<QList<qint64>> freePorts(qint64 count) = 0;
    // Runs the core on the final configuration: config as the tunnel built it, configText its text
    // as written to vpn_final_config.json. The core is judged on config and fed exactly
    // configText; it never reads the file, which lies in the user's folder. assetFolder holds the
    // geo files. Returns once the core runs (every local inbound accepting), or failed to.
    virtual XrayCoreDone run(const QString &assetFolder, const TunvaleJson::Json &config, const QByteArray &configText) = 0;
    // Stops the core, if one runs.
    virtual XrayCoreDone stop() = 0;
    // The core's version ("1.8.4").
    virtual XrayCoreResult<QString> version() = 0;
};
