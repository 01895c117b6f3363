#include "vpn/connection/vpn_tunnel_log.h"

#include "utils/app_log.h"

#include <QtCore/QRegularExpression>

#include <initializer_list>

namespace {

bool tunnelLogContainsAny(const QString &lower, std::initializer_list<const char *> needles) {
    for (const char *needle : needles) {
        if (lower.contains(QString::fromUtf8(needle)))
            return true;
    }
    return false;
}

// A stop the user did not ask for (reason 1 is the user's own).
bool tunnelLogIsForeignStop(const QString &lower) {
    if (!lower.contains(QLatin1String("stoptunnel reason=")))
        return false;
    const auto reason = VpnTunnelLog::stopReason(lower);
    return !reason || *reason != 1;
}

} // namespace

namespace VpnTunnelLog {

QStringList lines(const QString &log) {
    QStringList out;
    for (const QString &raw : log.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (!line.isEmpty())
            out.append(line);
    }
    return out;
}

QString messageOf(const QString &line) {
    static const QRegularExpression stamped(QStringLiteral(R"(^\[[^\]]+\]\s*(.*)$)"));
    const auto match = stamped.match(line);
    return (match.hasMatch() ? match.captured(1) : line).trimmed();
}

bool isBenign(const QString &line) {
    const QString message = messageOf(line).toLower();
    // Only the user's own stop is benign: any other stop line is what ended the tunnel.
    return message.isEmpty() || message == QLatin1String("starttunnel") ||
           (message.startsWith(QLatin1String("stoptunnel reason=")) && stopReason(message) == 1) ||
           tunnelLogContainsAny(message, {"geo: installed", "geo: ready", "geo: already present", "geo: download ok",
                                          "geo: removed stale", "geo: downloading"});
}

std::optional<int> stopReason(const QString &line) {
    static const QRegularExpression reason(QStringLiteral(R"(reason=(\d+))"));
    const auto match = reason.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt; // too many digits: no reason at all
}

bool reportsSuccess(const std::optional<QString> &log) {
    return log && log->toLower().contains(QLatin1String("xray running ok"));
}

bool reportsFailure(const std::optional<QString> &log) {
    if (!log)
        return false;
    const QStringList all = lines(*log);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (isBenign(*it))
            continue;
        const QString lower = it->toLower();
        if (tunnelLogContainsAny(lower, {"tunnel failed", "network settings:", "таймаут загрузки geo",
                                         "geo-файлы не загрузились"}))
            return true;
        if (lower.contains(QLatin1String("failed")) && !lower.contains(QLatin1String("running ok")))
            return true;
        if (tunnelLogIsForeignStop(lower))
            return true;
    }
    return false;
}

QString diagnosticForUi(const QString &log) {
    const QStringList all = lines(log);
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const QString message = messageOf(*it);
        const QString lower = message.toLower();
        if (isBenign(*it) || lower.contains(QLatin1String("xray running ok")))
            continue;
        if (lower.contains(QLatin1String("geo:")) &&
            tunnelLogContainsAny(lower, {"failed", "таймаут", "не загрузились", "missing"}))
            return message;
        if (tunnelLogContainsAny(lower, {"tunnel failed", "network settings:", "failed", "error", "таймаут"}))
            return message;
        if (tunnelLogIsForeignStop(lower))
            return message;
    }
    const QString last = all.isEmpty() ? log : messageOf(all.constLast());
    if (last.toLower().contains(QLatin1String("xray running ok"))) {
        return QStringLiteral("Туннель Xray запущен, но система не направляет трафик в VPN. Проверьте, что "
                              "программа tunvale работает с правом CAP_NET_ADMIN и подняла VPN-интерфейс.");
    }
    if (last.size() <= kDiagnosticMaxChars)
        return last;
    return last.left(kDiagnosticMaxChars) + QStringLiteral("…");
}

std::optional<QString> setupHint(const std::optional<QString> &log, const QString &systemVpnState) {
    if (reportsSuccess(log) && systemVpnState != QLatin1String("CONNECTED"))
        return QStringLiteral("Туннель запущен, но система ещё не направила трафик в VPN. Подождите 5–10 с.");
    if (log) {
        const QString lower = log->toLower();
        if (lower.contains(QLatin1String("tunnel failed")) || lower.contains(QLatin1String("network settings:")) ||
            (lower.contains(QLatin1String("stoptunnel reason=")) && !lower.contains(QLatin1String("reason=1")))) {
            return QStringLiteral("Туннель не поднялся: программе tunvale нужно право CAP_NET_ADMIN "
                                  "(запустите scripts/run из папки приложения: он выдаст это право и откроет tunvale только группе thepelora-vpn). Перезапустите приложение и "
                                  "подключитесь снова.");
        }
    }
    if (systemVpnState == QLatin1String("DISCONNECTED") || systemVpnState == QLatin1String("CONNECTING"))
        return QStringLiteral("Если подключение зависает: проверьте, что программа tunvale установлена и имеет "
                              "право CAP_NET_ADMIN.");
    return std::nullopt;
}

QString hintFromLogs(const QStringList &lines) {
    const QString lower = lines.join(QLatin1Char('\n')).toLower();
    if (lower.contains(QLatin1String("failed to establish vpn")))
        return QStringLiteral("нет VPN-интерфейса");
    if (lower.contains(QLatin1String("execute_no_trans")) || lower.contains(QLatin1String("error=13")))
        return QStringLiteral("tun2socks: Permission denied (SELinux). Для разработчика: очистите сборку и соберите "
                              "приложение заново, чтобы файлы получили верные метки.");
    if (lower.contains(QLatin1String("reality")) &&
        (lower.contains(QLatin1String("real certificate")) || lower.contains(QLatin1String("potential mitm"))))
        return QStringLiteral("ошибка REALITY: неверный ключ/домен в узле подписки");
    if (lower.contains(QLatin1String("xray")) && lower.contains(QLatin1String("started")))
        return QStringLiteral("ядро Xray запущено, но VPN-интерфейс (tun2socks) не поднялся");
    return QStringLiteral("таймаут или узел недоступен");
}

void logConnectFailure(const QStringList &lines, const QString &hint) {
    if (!hint.isEmpty())
        qCDebug(lcVpn).noquote() << hint;
    int written = 0;
    for (const QString &line : lines) {
        if (written == kConnectFailureLogLines)
            break;
        if (tunnelLogContainsAny(line.toLower(), {"libxray", "tun2socks", "sendfd", "vpn", "tunnel", "xray"})) {
            qCDebug(lcVpnNative).noquote() << line;
            ++written;
        }
    }
}

} // namespace VpnTunnelLog
