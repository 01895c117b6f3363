#include "vpn/connection/vpn_connect_error.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "net/user_failure_text.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/subscriptions/vpn_manual_input.h"

#include <QtCore/QRegularExpression>

const QString VpnConnectError::kUnknownFailure =
    QStringLiteral("VPN не подключился. Выберите другой сервер или попробуйте ещё раз.");

const QString VpnConnectError::kTimeoutText =
    QStringLiteral("VPN не подключился за отведённое время: туннель так и не заработал. Выберите другой сервер или "
                   "подключитесь снова.");

namespace {
const QString kTimeoutMark = QStringLiteral("Таймаут подключения");
}

QString VpnConnectError::format(const std::exception &error, const QStringList &engineLog) {
    return format(describeException(error), engineLog);
}

QString VpnConnectError::format(const QString &errorText, const QStringList &engineLog) {
    static const QRegularExpression badState(QStringLiteral(R"(^Bad state:\s*)"));
    QString text = errorText;
    text.remove(badState);
    const QString disconnected = QStringLiteral("VPN отключился:");
    if (text.startsWith(disconnected))
        return userVisibleText(text.replace(0, disconnected.size(), QStringLiteral("VPN отключился.")).trimmed(),
                               kUnknownFailure);
    if (text.startsWith(QStringLiteral("VPN не подключился:")) || text.startsWith(QStringLiteral("VPN не маршрутизирует")) ||
        text.contains(kTimeoutMark))
        return engineLog.isEmpty() ? userVisibleText(text, kUnknownFailure) : userMessageFromLogs(engineLog);
    if (const QString visible = userVisibleText(text, QString()); !visible.isEmpty())
        return visible;
    // An exception's own text (a class name, the engine's English) stays in the log.
    qCWarning(lcVpn).noquote() << "VPN connect failed:" << VpnImportText::forLog(text);
    return engineLog.isEmpty() ? kUnknownFailure : userMessageFromLogs(engineLog);
}

QString VpnConnectError::userMessageFromLogs(const QStringList &lines) {
    const QString lower = lines.join(QLatin1Char('\n')).toLower();
    if (lower.contains(QLatin1String("tunnel failed")) || lower.contains(QLatin1String("network settings:")))
        return QStringLiteral("Ошибка VPN-туннеля. Выберите другой сервер и подключитесь снова.");
    if (lower.contains(QLatin1String("geo")) && lower.contains(QStringLiteral("таймаут")))
        return QStringLiteral("Таймаут загрузки geo. Перезапустите приложение.");
    return kUnknownFailure;
}

QString VpnConnectError::timeoutMessage(const std::optional<QString> &tunnelLog, bool probesUnanswered) {
    if (const auto cause = VpnTunnelLog::failureCause(tunnelLog))
        return VpnTunnelLog::causeText(*cause);
    if (probesUnanswered || VpnTunnelLog::reportsSuccess(tunnelLog))
        return VpnTunnelLog::kNoTrafficText;
    return kTimeoutText;
}

bool VpnConnectError::isTimeout(const QString &text) { return text.contains(kTimeoutMark); }
