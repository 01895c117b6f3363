#include "vpn/connection/vpn_connect_error.h"

#include "utils/app_log.h"
#include "utils/errors.h"
#include "net/user_failure_text.h"
#include "vpn/links/vpn_manual_input.h"

#include <QtCore/QRegularExpression>

const QString VpnConnectError::kUnknownFailure =
    QStringLiteral("VPN не подключился. Выберите другой сервер или попробуйте ещё раз.");

const QString VpnConnectError::kTunnelAdvice =
    QStringLiteral(" В Linux: туннелю нужна программа tunvale с правом CAP_NET_ADMIN "
                   "(запустите scripts/run из папки приложения: он выдаст это право и откроет tunvale только группе thepelora-vpn), затем подключитесь снова.");

QString VpnConnectError::format(const std::exception &error, const QStringList &engineLog) {
    return format(describeException(error), engineLog);
}

QString VpnConnectError::format(const QString &errorText, const QStringList &engineLog) {
    static const QRegularExpression badState(QStringLiteral(R"(^Bad state:\s*)"));
    QString text = errorText;
    text.remove(badState);
    if (text.contains(QLatin1String("OSSystemExtensionErrorDomain")))
        return sysextMessage(text);
    const QString disconnected = QStringLiteral("VPN отключился:");
    if (text.startsWith(disconnected))
        return text.replace(0, disconnected.size(), QStringLiteral("VPN отключился.")).trimmed();
    const QString timeout = QStringLiteral("Таймаут подключения");
    if (text.startsWith(QStringLiteral("VPN не подключился:")) || text.startsWith(QStringLiteral("VPN не маршрутизирует")) ||
        text.contains(timeout)) {
        // The advice goes on once: a text that carries it already is left as it is.
        if (text.contains(timeout) && !text.contains(QLatin1String("CAP_NET_ADMIN")))
            return text + kTunnelAdvice;
        return engineLog.isEmpty() ? text : userMessageFromLogs(engineLog);
    }
    if (const QString visible = userVisibleText(text, QString()); !visible.isEmpty())
        return visible;
    // An exception's own text (a class name, the engine's English) stays in the log.
    qCWarning(lcVpn).noquote() << "VPN connect failed:" << VpnImportText::forLog(text);
    return engineLog.isEmpty() ? kUnknownFailure : userMessageFromLogs(engineLog);
}

QString VpnConnectError::userMessageFromLogs(const QStringList &lines) {
    const QString lower = lines.join(QLatin1Char('\n')).toLower();
    if (lower.contains(QLatin1String("tunnel failed")) || lower.contains(QLatin1String("network settings:")))
        return QStringLiteral("Ошибка VPN-туннеля. Выберите другой сервер или проверьте, что программа tunvale "
                              "имеет право CAP_NET_ADMIN.");
    if (lower.contains(QLatin1String("geo")) && lower.contains(QStringLiteral("таймаут")))
        return QStringLiteral("Таймаут загрузки geo. Перезапустите приложение.");
    return QStringLiteral("VPN не подключился. Выберите другой сервер или проверьте, что программа tunvale имеет "
                          "право CAP_NET_ADMIN.");
}

QString VpnConnectError::sysextMessage(const QString &text) {
    static const QRegularExpression code(QStringLiteral(R"(error (\d+))"));
    const auto match = code.match(text.toLower());
    switch (match.hasMatch() ? match.captured(1).toInt() : -1) {
    case 1:
        return QStringLiteral("Система не запустила VPN-туннель (программу tunvale). Переустановите приложение и "
                              "выдайте tunvale право CAP_NET_ADMIN (запустите scripts/run из папки приложения: он выдаст это право и откроет tunvale только группе thepelora-vpn). "
                              "Если не помогло — перезагрузите компьютер.");
    case 3:
        return QStringLiteral("Запустите The Pelora VPN из установленного пакета: программа tunvale не найдена "
                              "рядом с приложением.");
    case 12:
        return QStringLiteral("Запуск туннеля уже идёт. Подождите 10 с и нажмите «Подключить» снова.");
    case 13:
        return QStringLiteral("Программе tunvale нужно право CAP_NET_ADMIN: запустите scripts/run из папки приложения "
                              "(он выдаст это право и откроет tunvale только группе thepelora-vpn) и перезапустите "
                              "приложение.");
    default:
        return QStringLiteral("Ошибка VPN-туннеля (tunvale). Переустановите приложение и выдайте tunvale право "
                              "CAP_NET_ADMIN.");
    }
}
