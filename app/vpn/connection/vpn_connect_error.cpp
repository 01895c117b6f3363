#include "vpn/connection/vpn_connect_error.h"

#include "net/user_failure_text.h"
#include "utils/app_log.h"
#include "vpn/subscriptions/vpn_manual_input.h"

const QString VpnConnectError::kUnknownFailure =
    QStringLiteral("VPN не подключился. Выберите другой сервер или попробуйте ещё раз.");

const QString VpnConnectError::kTimeoutText =
    QStringLiteral("VPN не подключился за отведённое время: туннель так и не заработал. Выберите другой сервер или "
                   "подключитесь снова.");

VpnConnectFailure VpnConnectFailure::fromTunnelLog(const QString &log) {
    VpnConnectFailure failure;
    failure.userText = VpnTunnelLog::diagnosticForUi(log);
    failure.tunnelCause = VpnTunnelLog::failureCause(log);
    if (failure.tunnelCause)
        failure.cause = Cause::tunnelFailed;
    else if (VpnTunnelLog::reportsSuccess(log))
        failure.cause = Cause::noTraffic;
    else
        failure.cause = Cause::notConnected;
    return failure;
}

VpnConnectFailure VpnConnectError::of(const std::exception &error) {
    if (const auto *connect = dynamic_cast<const VpnConnectException *>(&error))
        return connect->failure;
    const QString visible = userFailureText(error, QString());
    if (visible.isEmpty()) {
        // An exception's own text (a class name, the engine's English) stays in the log.
        qCWarning(lcVpn).noquote() << "VPN connect failed:" << VpnImportText::forLog(describeException(error));
        return {VpnConnectFailure::Cause::other, kUnknownFailure, std::nullopt};
    }
    return {VpnConnectFailure::Cause::other, visible, std::nullopt};
}

VpnConnectFailure VpnConnectError::ofCaught() {
    try {
        throw;
    } catch (const std::exception &error) {
        return of(error);
    } catch (...) {
        qCWarning(lcVpn) << "VPN connect failed with a non-standard exception";
    }
    return {VpnConnectFailure::Cause::other, kUnknownFailure, std::nullopt};
}

QString VpnConnectError::timeoutMessage(const std::optional<QString> &tunnelLog, bool probesUnanswered) {
    if (const auto cause = VpnTunnelLog::failureCause(tunnelLog))
        return VpnTunnelLog::causeText(*cause);
    if (probesUnanswered || VpnTunnelLog::reportsSuccess(tunnelLog))
        return VpnTunnelLog::kNoTrafficText;
    return kTimeoutText;
}
