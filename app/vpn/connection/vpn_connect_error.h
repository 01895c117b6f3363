#pragma once

#include "utils/errors.h"
#include "vpn/connection/vpn_tunnel_log.h"

#include <QtCore/QString>

#include <exception>
#include <optional>

// Why a connect failed, and the sentence the VPN screen shows for it (what happened and what to
// do, in Russian). The engine's and the core's own words go to the log, never into userText.
struct VpnConnectFailure {
    enum class Cause {
        engineUnavailable, // no engine on this device, or it could not be initialised
        nodeRefused,       // the node's configuration cannot run (not valid, or not on this core)
        notReady,          // the engine cannot start a tunnel here (its programs or rights)
        startRefused,      // the engine refused the start and said why
        tunnelFailed,      // the tunnel reported a failure (tunnelCause says which)
        noTraffic,         // the tunnel runs and carries nothing
        notConnected,      // the tunnel never came up, and nothing says why
        timeout,           // the connect ran out of time
        stoppedByUser,     // the user's disconnect ended it before it came up
        other,             // any other failure (its text went to the log)
    };

    Cause cause = Cause::other;
    QString userText;
    // What the tunnel's log told, when it told a failure.
    std::optional<VpnTunnelLog::FailureCause> tunnelCause;

    // What the tunnel's log tells about a connect that did not come up: the cause of its failure,
    // else a running tunnel that carries nothing, else that it did not come up.
    static VpnConnectFailure fromTunnelLog(const QString &log);

    bool operator==(const VpnConnectFailure &) const = default;
};

// A connect's failure as the connection service and the controller throw it.
class VpnConnectException : public AppException {
public:
    explicit VpnConnectException(VpnConnectFailure failure)
        : AppException(failure.userText), failure(std::move(failure)) {}
    VpnConnectException(VpnConnectFailure::Cause cause, QString userText)
        : VpnConnectException(VpnConnectFailure{cause, std::move(userText), std::nullopt}) {}

    VpnConnectFailure failure;
};

class VpnConnectError {
public:
    // The failure of a connect: a VpnConnectException's own, else one of cause other whose text is
    // chosen by the exception's type (the engine's failure, a refused write, a network cause); its
    // own text goes to the log.
    static VpnConnectFailure of(const std::exception &error);
    // The same for the exception being handled (inside a catch block).
    static VpnConnectFailure ofCaught();
    // A connect that ran out of time, told by what the tunnel wrote: the cause of its failure,
    // else a running tunnel whose probes got no answer, else the time-out itself. Blames the
    // tunnel's rights only when tunvale said they are missing.
    static QString timeoutMessage(const std::optional<QString> &tunnelLog, bool probesUnanswered);
};
