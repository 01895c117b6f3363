#pragma once

#include "private_files.h"
#include "tunnel_failure.h"
#include "vpn_engine/vpn_engine_platform.h"

#include <QtCore/QString>

#include <optional>

// Every sentence a VPN failure shows, chosen by what the failure carries (a connect's cause, the
// tunnel's failure code, the engine's problem). The engine and tunvale only name what happened;
// the words the user reads are all here, so one situation reads the same wherever it is caught.
namespace VpnFailureText {

extern const QString kEngineUnavailable;
extern const QString kEngineNotInitialized;
// A connect that ran out of time, whoever's bound ran out.
extern const QString kTimeout;
// The engine could not say whether it can start a tunnel.
extern const QString kNotReady;
extern const QString kStoppedByUser;
// The tunnel runs and the probes through it got no answer.
extern const QString kNoTraffic;
// The system VPN came up but carries no traffic, and nothing says why.
extern const QString kNotRouting;
extern const QString kPermissionDenied;
extern const QString kBadConfig;
// A failure that names nothing the user can act on (its own text went to the log).
extern const QString kUnknown;

// What the user reads for a tunnel failure's cause (the general sentence for "other").
QString tunnel(TunnelFailureCause cause);
// What the user reads for what the engine found in the way of a tunnel; empty for none.
QString engineProblem(VpnEngineProblem problem, const QString &subject,
                      std::optional<PrivateFiles::WriteFailure> writeFailure = std::nullopt);
// What the user reads for an engine call's failure; empty when it names nothing the user can act
// on (the caller's own sentence stands).
QString engineFailure(const VpnEngineFailure &failure);

} // namespace VpnFailureText
