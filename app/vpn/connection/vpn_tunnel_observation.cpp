#include "vpn/connection/vpn_tunnel_observation.h"

#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/errors.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/connection/vpn_tunnel_log.h"

namespace VpnTunnelObservation {

QCoro::Task<QString> liveSystemVpnState(VpnEngineStatus last) {
    try {
        const auto status = co_await VpnEngine::getSystemVpnState();
        if (status && !status->isEmpty())
            co_return status->toUpper();
    } catch (const std::exception &e) {
        qCDebug(lcVpn).noquote() << "getSystemVpnState failed:" << describeException(e);
    }
    co_return last.state.toUpper();
}

QCoro::Task<bool> isTunnelUpLive(VpnEngineStatus last) {
    co_return co_await liveSystemVpnState(std::move(last)) == QLatin1String("CONNECTED");
}

QCoro::Task<qint64> tunnelDownloadBytes(VpnEngineStatus last) {
    try {
        if (const auto download = co_await VpnEngine::getTunnelTrafficBytes())
            co_return *download;
    } catch (const std::exception &e) {
        qCDebug(lcVpn).noquote() << "getTunnelTrafficBytes failed:" << describeException(e);
    }
    co_return last.download;
}

QCoro::Task<std::optional<QString>> readTunnelLastError() {
    try {
        const auto log = co_await VpnEngine::getTunnelLastError();
        if (log) {
            const QString trimmed = log->trimmed();
            if (!trimmed.isEmpty())
                co_return trimmed;
        }
    } catch (const std::exception &e) {
        qCDebug(lcVpn).noquote() << "getTunnelLastError failed:" << describeException(e);
    }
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
