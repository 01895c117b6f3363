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

const QString kNoTrafficText =
    QStringLiteral("Туннель поднят, но интернет через него не отвечает: сервер не пропускает трафик. Выберите другой "
                   "сервер или проверьте подписку.");

namespace {

// The cause one failure line names, or none when it names none of the known ones.
std::optional<FailureCause> causeOfLine(const QString &lower) {
    if (lower.contains(QLatin1String("runs without cap_net_admin")))
        return FailureCause::coreDropsCapability;
    if (lower.contains(QLatin1String("needs cap_net_admin")) ||
        (lower.contains(QLatin1String("cannot create the tun interface")) &&
         lower.contains(QLatin1String("not permitted"))))
        return FailureCause::noCapability;
    if (lower.contains(QLatin1String("interface")) &&
        tunnelLogContainsAny(lower, {"was removed", "was set down"}))
        return FailureCause::deviceGone;
    if (lower.contains(QLatin1String("another vpn's device")))
        return FailureCause::otherVpn;
    if (tunnelLogContainsAny(lower, {"past the tunnel", "the tunnel's default route", "the tunnel's routing rule"}))
        return FailureCause::routeChanged;
    if (lower.contains(QLatin1String("core has not answered")))
        return FailureCause::coreUnresponsive;
    if (lower.contains(QLatin1String("tunvale has not answered")))
        return FailureCause::tunvaleUnresponsive;
    if (tunnelLogContainsAny(lower, {"cannot open /dev/net/tun", "cannot create the tun interface"}))
        return FailureCause::noTunDevice;
    if (lower.contains(QLatin1String("did not open its inbound")))
        return FailureCause::coreNoInbound;
    if (tunnelLogContainsAny(lower, {"no xray core", "cannot open the core", "is no executable file", "is refused: it must",
                                     "only root may name the core", "must be named by an absolute path"}))
        return FailureCause::noCore;
    if (tunnelLogContainsAny(lower, {"core exited with code", "xray core crashed", "invalid xray configuration",
                                     "cannot start /"}))
        return FailureCause::coreRefused;
    if (tunnelLogContainsAny(lower, {"another tunnel is running", "cannot take the tunnel lock"}))
        return FailureCause::otherTunnel;
    if (lower.contains(QStringLiteral("tunvale завершился неожиданно")))
        return FailureCause::tunvaleEnded;
    return std::nullopt;
}

} // namespace

std::optional<FailureCause> failureCause(const std::optional<QString> &log) {
    if (!reportsFailure(log))
        return std::nullopt;
    const QStringList all = lines(*log);
    // Back to the start of the run: a stop line names no cause, the failure before it does.
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        const QString lower = messageOf(*it).toLower();
        if (const auto cause = causeOfLine(lower))
            return cause;
        if (lower == QLatin1String("starttunnel"))
            break;
    }
    return FailureCause::unknown;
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
    case FailureCause::noTunDevice:
        return QStringLiteral("Система не дала создать VPN-интерфейс: устройство /dev/net/tun недоступно. Проверьте, "
                              "что модуль tun загружен (sudo modprobe tun), и подключитесь снова.");
    case FailureCause::noCore:
        return QStringLiteral("Программа tunvale не нашла ядро Xray, которое ей можно запускать. Установите Xray-core в "
                              "/usr/local/bin/xray (файл root, закрытый для записи другим) и подключитесь снова.");
    case FailureCause::otherTunnel:
        return QStringLiteral("На этом компьютере уже работает туннель The Pelora, а он может быть только один. "
                              "Отключите его и подключитесь снова.");
    case FailureCause::tunvaleEnded:
        return QStringLiteral("Программа туннеля tunvale неожиданно завершилась. Подключитесь снова; если это "
                              "повторится, перезапустите приложение.");
    case FailureCause::unknown:
        break;
    }
    return QStringLiteral("VPN-туннель не поднялся. Выберите другой сервер или подключитесь снова.");
}

QString diagnosticForUi(const QString &log) {
    if (const auto cause = failureCause(log))
        return causeText(*cause);
    if (reportsSuccess(log))
        return kNoTrafficText;
    return causeText(FailureCause::unknown);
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
