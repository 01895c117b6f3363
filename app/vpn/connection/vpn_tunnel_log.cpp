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

// Where the last run begins: its start line, else the log's first line.
qsizetype tunnelLogRunStart(const QStringList &lines) {
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (VpnTunnelLog::messageOf(lines.at(i)).compare(QLatin1String("startTunnel"), Qt::CaseInsensitive) == 0)
            return i;
    }
    return 0;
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
    return message.isEmpty() || message == QLatin1String("starttunnel") || message.startsWith(QLatin1String("tunnel notice:")) ||
           (message.startsWith(QLatin1String("stoptunnel reason=")) && stopReason(message) == 1) ||
           tunnelLogContainsAny(message, {"geo: installed", "geo: ready", "geo: already present", "geo: download ok",
                                          "geo: removed stale", "geo: downloading", "geo: kept"});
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

const QString kNoTrafficText =
    QStringLiteral("Туннель поднят, но интернет через него не отвечает: сервер не пропускает трафик. Выберите другой "
                   "сервер или проверьте подписку.");

std::optional<FailureCause> failureCause(const std::optional<QString> &log) {
    if (!reportsFailure(log))
        return std::nullopt;
    const QStringList all = lines(*log);
    // Back to the start of the run: a stop line names no cause, the failure before it does.
    for (qsizetype i = all.size() - 1, from = tunnelLogRunStart(all); i >= from; --i) {
        if (const auto failure = TunnelFailure::fromLogMessage(messageOf(all.at(i))))
            return failure->cause;
    }
    return FailureCause::other;
}

QString causeText(FailureCause cause) {
    switch (cause) {
    case FailureCause::coreRefused:
        return QStringLiteral("Ядро Xray не приняло настройки этого сервера и остановилось. Выберите другой сервер или "
                              "обновите подписку.");
    case FailureCause::coreNoInbound:
        return QStringLiteral("Ядро Xray запустилось, но не открыло вход для туннеля. Выберите другой сервер или "
                              "подключитесь снова.");
    case FailureCause::coreDropsCapability:
        return QStringLiteral("Ядро Xray теряет право CAP_NET_ADMIN при запуске: у файла ядра свои права (так у v2ray "
                              "из Debian). Установите Xray-core в /usr/local/bin/xray или копию ядра без этих прав "
                              "(sudo install -m 0755 <ядро> /usr/local/lib/thepelora-core и строка "
                              "«core = /usr/local/lib/thepelora-core» в /etc/thepelora/tunvale.conf), затем "
                              "подключитесь снова.");
    case FailureCause::noCapability:
        return QStringLiteral("У программы tunvale нет права CAP_NET_ADMIN, и туннель не поднялся. Переустановите пакет "
                              "командой «sudo apt install --reinstall thepelora»: он выдаст это право и откроет tunvale "
                              "только группе thepelora-vpn; затем подключитесь снова.");
    case FailureCause::deviceGone:
        return QStringLiteral("VPN-интерфейс удалили или отключили (система или другая программа), и туннель "
                              "остановлен. Подключитесь снова.");
    case FailureCause::otherVpn:
        return QStringLiteral("Трафик пошёл через другой VPN мимо туннеля, поэтому туннель остановлен. Отключите другой "
                              "VPN и подключитесь снова.");
    case FailureCause::routeChanged:
        return QStringLiteral("Маршруты системы изменились, и трафик пошёл мимо туннеля, поэтому туннель остановлен. "
                              "Подключитесь снова.");
    case FailureCause::coreUnresponsive:
        return QStringLiteral("Ядро Xray перестало отвечать (его остановили или оно зависло), и туннель остановлен. "
                              "Подключитесь снова.");
    case FailureCause::tunvaleUnresponsive:
        return QStringLiteral("Программа туннеля tunvale перестала отвечать (её остановили или она зависла), и туннель "
                              "остановлен. Подключитесь снова.");
    case FailureCause::tunDeviceMissing:
        return QStringLiteral("Система не дала создать VPN-интерфейс: устройства /dev/net/tun нет. Загрузите модуль tun "
                              "(sudo modprobe tun) и подключитесь снова.");
    case FailureCause::tunDevicePermission:
        return QStringLiteral("Права устройства /dev/net/tun не пускают программу tunvale, и VPN-интерфейс не создан. "
                              "Верните устройству обычные права (sudo chmod 0666 /dev/net/tun) и подключитесь снова.");
    case FailureCause::firewallRefused:
        return QStringLiteral("Система не приняла правила брандмауэра (nftables), которые не выпускают трафик мимо "
                              "туннеля, поэтому туннель не поднят. Проверьте, что nftables работает, и подключитесь "
                              "снова.");
    case FailureCause::dnsNotRedirected:
        return QStringLiteral("VPN работает, но запросы DNS идут мимо туннеля: нет systemd-resolved, и перенаправить "
                              "порт 53 не удалось. Включите systemd-resolved (sudo systemctl enable --now "
                              "systemd-resolved) и подключитесь снова.");
    case FailureCause::configRefused:
        return QStringLiteral("Настройки этого сервера отклонены: они слишком велики, повреждены или небезопасны. "
                              "Обновите подписку или выберите другой сервер.");
    case FailureCause::noUsableOutbound:
        return QStringLiteral("В настройках этого сервера нет выхода, через который туннель может работать. Обновите "
                              "подписку или выберите другой сервер.");
    case FailureCause::corePortTaken:
        return QStringLiteral("Порт, нужный ядру Xray, занят другой программой или другим пользователем компьютера. "
                              "Закройте её и подключитесь снова.");
    case FailureCause::noCore:
        return QStringLiteral("Программа tunvale не нашла ядро Xray, которое ей можно запускать. Установите Xray-core в "
                              "/usr/local/bin/xray (файл root, закрытый для записи другим) и подключитесь снова.");
    case FailureCause::otherTunnel:
        return QStringLiteral("На этом компьютере уже работает туннель The Pelora, а он может быть только один. "
                              "Отключите его и подключитесь снова.");
    case FailureCause::tunvaleEnded:
        return QStringLiteral("Программа туннеля tunvale неожиданно завершилась. Подключитесь снова; если это "
                              "повторится, перезапустите приложение.");
    case FailureCause::other:
        break;
    }
    return QStringLiteral("VPN-туннель не поднялся. Выберите другой сервер или подключитесь снова.");
}

QList<FailureCause> notices(const std::optional<QString> &log) {
    QList<FailureCause> found;
    if (!log)
        return found;
    const QStringList all = lines(*log);
    // From the run's start line on: an earlier run's notices are not this tunnel's.
    for (qsizetype i = tunnelLogRunStart(all); i < all.size(); ++i) {
        const QString message = messageOf(all.at(i));
        // fromText gives "other" for a code this side does not know: no sentence fits it.
        if (const auto notice = TunnelFailure::fromNoticeLogMessage(message);
            notice && notice->cause != FailureCause::other && !found.contains(notice->cause))
            found.append(notice->cause);
    }
    return found;
}

QString diagnosticForUi(const QString &log) {
    if (const auto cause = failureCause(log))
        return causeText(*cause);
    if (reportsSuccess(log))
        return kNoTrafficText;
    return causeText(FailureCause::other);
}

QString diagnosticLine(const QString &log) {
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
    if (last.size() <= kDiagnosticMaxChars)
        return last;
    return last.left(kDiagnosticMaxChars) + QStringLiteral("…");
}

} // namespace VpnTunnelLog
