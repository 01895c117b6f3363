#pragma once

#include "vpn/engine/vpn_engine_status.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class VpnEngine;

// The connection service's queries of the tunnel, through the engine: the system's VPN state,
// the download counter and the tunnel's log. None of them throws: each falls back to the last
// status event or to none, and a log that cannot be read counts as no log.
namespace VpnTunnelObservation {

// The engine's state, else the last status event's.
QCoro::Task<VpnEngineState> liveSystemVpnState(VpnEngineStatus last);
QCoro::Task<bool> isTunnelUpLive(VpnEngineStatus last);
// The engine's download counter, else the last status event's.
QCoro::Task<qint64> tunnelDownloadBytes(VpnEngineStatus last);
// The tunnel's log trimmed; none when missing, blank or unreadable.
QCoro::Task<std::optional<QString>> readTunnelLog();
QCoro::Task<bool> tunnelReportsSuccess();
QCoro::Task<bool> tunnelReportsFailure();
// tunnelHint when set, else the log's diagnostic line, else none.
QCoro::Task<std::optional<QString>> lastTunnelDiagnosticHint(std::optional<QString> tunnelHint);

} // namespace VpnTunnelObservation
