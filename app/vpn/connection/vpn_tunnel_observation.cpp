#include "vpn/connection/vpn_tunnel_observation.h"

#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/errors.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/connection/vpn_tunnel_log.h"

namespace VpnTunnelObservation {

QCoro::Task<QString> liveSystemVpnState(VpnEngineStatus last) {
    const auto status = co_await VpnEngine::getSystemVpnState();
    if (!status.ok())
        qCDebug(lcVpn).noquote() << "getSystemVpnState failed:" << status.failure().describe();
    else if (!status.value().isEmpty())
        co_return status.value().toUpper();
    co_return last.state.toUpper();
}

QCoro::Task<bool> isTunnelUpLive(VpnEngineStatus last) {
    co_return co_await liveSystemVpnState(std::move(last)) == QLatin1String("CONNECTED");
}

QCoro::Task<qint64> tunnelDownloadBytes(VpnEngineStatus last) {
    const auto download = co_await VpnEngine::getTunnelTrafficBytes();
    if (download.ok())
        co_return download.value();
    qCDebug(lcVpn).noquote() << "getTunnelTrafficBytes failed:" << download.failure().describe();
    co_return last.download;
}

QCoro::Task<std::optional<QString>> readTunnelLastError() {
    const auto log = co_await VpnEngine::getTunnelLastError();
    if (!log.ok()) {
        qCDebug(lcVpn).noquote() << "getTunnelLastError failed:" << log.failure().describe();
        co_return std::nullopt;
    }
    const QString trimmed = log.value().trimmed();
    if (!trimmed.isEmpty())
        co_return trimmed;
    co_return std::nullopt;
}

QCoro::Task<bool> tunnelReportsSuccess() { co_return VpnTunnelLog::reportsSuccess(co_await readTunnelLastError()); }

QCoro::Task<bool> tunnelReportsFailure() { co_return VpnTunnelLog::reportsFailure(co_await readTunnelLastError()); }

QCoro::Task<std::optional<QString>> lastTunnelDiagnosticHint(std::optional<QString> tunnelHint) {
    if (tunnelHint)
        co_return tunnelHint;
    const auto log = co_await readTunnelLastError();
    if (!log)
        co_return std::nullopt;
    co_return VpnTunnelLog::diagnosticForUi(*log);
}

QCoro::Task<std::optional<QString>> macVpnSetupHint(VpnEngineStatus last) {
    const auto log = co_await readTunnelLastError();
    const QString state = co_await liveSystemVpnState(std::move(last));
    co_return VpnTunnelLog::setupHint(log, state);
}

QCoro::Task<QStringList> readConnectLogSnippet(QPointer<VpnEngine> engine) {
    if (!engine)
        co_return QStringList();
    try {
        auto lines = co_await awaitWithin(engine->getLogs(), kConnectLogSnippetTimeoutMs, lcVpn(),
                                          QStringLiteral("engine log read"));
        if (lines)
            co_return std::move(*lines);
        qCDebug(lcVpn) << "engine log read timed out";
    } catch (const std::exception &e) {
        qCDebug(lcVpn).noquote() << "engine log read failed:" << describeException(e);
    }
    co_return QStringList();
}

} // namespace VpnTunnelObservation
