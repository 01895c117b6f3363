/*
 * Asks the engine anew on every call and keeps nothing between calls, so two answers taken in a
 * row may rest on different states or logs. A failed query leaves a debug line and yields its
 * fallback. The judgements of the log and the hint all go through the same log read.
 */
#include "vpn/connection/vpn_tunnel_observation.h"

#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/errors.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/connection/vpn_tunnel_log.h"

namespace VpnTunnelObservation {

QCoro::Task<VpnEngineState> liveSystemVpnState(VpnEngineStatus last) {
    const auto status = co_await VpnEngine::getSystemVpnState();
    if (status.ok())
        co_return status.value();
    qCDebug(lcVpn).noquote() << "getSystemVpnState failed:" << status.failure().describe();
    // The caller's event may be older than this query, so after a failure the answer is only as
    // fresh as that event.
    co_return last.state;
}

QCoro::Task<bool> isTunnelUpLive(VpnEngineStatus last) {
    co_return co_await liveSystemVpnState(std::move(last)) == VpnEngineState::connected;
}

QCoro::Task<qint64> tunnelDownloadBytes(VpnEngineStatus last) {
    const auto download = co_await VpnEngine::getTunnelTrafficBytes();
    if (download.ok())
        co_return download.value();
    qCDebug(lcVpn).noquote() << "getTunnelTrafficBytes failed:" << download.failure().describe();
    co_return last.download;
}

QCoro::Task<std::optional<QString>> readTunnelLog() {
    const auto log = co_await VpnEngine::readTunnelLog();
    if (!log.ok()) {
        qCDebug(lcVpn).noquote() << "readTunnelLog failed:" << log.failure().describe();
        co_return std::nullopt;
    }
    const QString trimmed = log.value().trimmed();
    if (!trimmed.isEmpty())
        co_return trimmed;
    // A blank log becomes none, so it counts as neither a success nor a failure below.
    co_return std::nullopt;
}

QCoro::Task<bool> tunnelReportsSuccess() { co_return VpnTunnelLog::reportsSuccess(co_await readTunnelLog()); }

QCoro::Task<bool> tunnelReportsFailure() { co_return VpnTunnelLog::reportsFailure(co_await readTunnelLog()); }

QCoro::Task<std::optional<QString>> lastTunnelDiagnosticHint(std::optional<QString> tunnelHint) {
    // A hint that is set wins even when its text is empty, and the log is then not read.
    if (tunnelHint)
        co_return tunnelHint;
    const auto log = co_await readTunnelLog();
    if (!log)
        co_return std::nullopt;
    co_return VpnTunnelLog::diagnosticForUi(*log);
}

} // namespace VpnTunnelObservation
