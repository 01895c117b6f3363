/*
 * Chooses the Russian sentence a user reads for a failure. engineFailure() looks at the failure's
 * code first and hands the less specific codes to engineProblem(), which looks at the problem and,
 * for an unwritten configuration, at the reason the write failed. tunnel() stands apart from that
 * chain and maps a tunnel failure's cause. tunnel() ends in a general sentence when no case fits,
 * while the other two may return an empty string, which the caller has to handle. The functions
 * keep no state, so a result depends on the arguments, the constants and, in one case, the USER
 * environment variable.
 */
#include "vpn/connection/vpn_failure_text.h"

#include <QtCore/QtGlobal>

namespace VpnFailureText {

// A const at namespace scope is private to its file unless it was declared extern before; the
// header's declarations give these constants external linkage, so the include above has to stay.
// Another file's global initializer must not count on them being built already, as the order
// between files is not fixed.
const QString kEngineUnavailable = QStringLiteral("VPN-движок недоступен на этом устройстве.");
const QString kEngineNotInitialized = QStringLiteral("VPN-движок не инициализирован");
// The 120 seconds are part of the text and come from no constant, so the sentence does not follow
// a changed time bound by itself.
const QString kTimeout = QStringLiteral("Таймаут подключения (120 с). Проверьте узел и сеть.");
const QString kNotReady =
    QStringLiteral("VPN-движок не ответил, готов ли туннель к запуску. Перезапустите приложение и нажмите «Подключить» "
                   "снова.");
const QString kStoppedByUser = QStringLiteral("Подключение прервано: VPN отключён.");
const QString kNoTraffic =
    QStringLiteral("Туннель поднят, но интернет через него не отвечает: сервер не пропускает трафик. Выберите другой "
                   "сервер или проверьте подписку.");
const QString kNotRouting =
    QStringLiteral("VPN не маршрутизирует трафик. Отключите другие VPN на этом компьютере и попробуйте снова.");
const QString kPermissionDenied =
    QStringLiteral("Нет прав на создание VPN-туннеля. Переустановите пакет командой «sudo apt install --reinstall "
                   "thepelora», войдите в систему заново и нажмите «Подключить».");
const QString kBadConfig = QStringLiteral("Некорректный конфиг узла. Импортируйте подписку заново.");
const QString kUnknown = QStringLiteral("VPN не подключился. Выберите другой сервер или попробуйте ещё раз.");

QString tunnel(TunnelFailureCause cause) {
    using Cause = TunnelFailureCause;
    // Without a default label a compiler can warn when a new cause has no case here; until it gets
    // one, that cause falls through to the general sentence after the switch.
    switch (cause) {
    case Cause::coreRefused:
        return QStringLiteral("Ядро Xray не приняло настройки этого сервера и остановилось. Выберите другой сервер или "
                              "обновите подписку.");
    case Cause::coreNoInbound:
        return QStringLiteral("Ядро Xray запустилось, но не открыло вход для туннеля. Выберите другой сервер или "
                              "подключитесь снова.");
    // On Linux, running a file that has capabilities of its own clears the ambient set passed on
    // by the parent process. A copy made with install does not carry the file's capabilities over,
    // which is why the text offers a copy as a remedy.
    case Cause::coreDropsCapability:
        return QStringLiteral("Ядро Xray теряет право CAP_NET_ADMIN при запуске: у файла ядра свои права (так у v2ray "
                              "из Debian). Установите Xray-core в /usr/local/bin/xray или копию ядра без этих прав "
                              "(sudo install -m 0755 <ядро> /usr/local/lib/thepelora-core и строка "
                              "«core = /usr/local/lib/thepelora-core» в /etc/thepelora/tunvale.conf), затем "
                              "подключитесь снова.");
    case Cause::noCapability:
        return QStringLiteral("У программы tunvale нет права CAP_NET_ADMIN, и туннель не поднялся. Переустановите пакет "
                              "командой «sudo apt install --reinstall thepelora»: он выдаст это право и откроет tunvale "
                              "только группе thepelora-vpn; затем подключитесь снова.");
    case Cause::deviceGone:
        return QStringLiteral("VPN-интерфейс удалили или отключили (система или другая программа), и туннель "
                              "остановлен. Подключитесь снова.");
    case Cause::otherVpn:
        return QStringLiteral("Трафик пошёл через другой VPN мимо туннеля, поэтому туннель остановлен. Отключите другой "
                              "VPN и подключитесь снова.");
    case Cause::routeChanged:
        return QStringLiteral("Маршруты системы изменились, и трафик пошёл мимо туннеля, поэтому туннель остановлен. "
                              "Подключитесь снова.");
    case Cause::coreUnresponsive:
        return QStringLiteral("Ядро Xray перестало отвечать (его остановили или оно зависло), и туннель остановлен. "
                              "Подключитесь снова.");
    case Cause::tunvaleUnresponsive:
        return QStringLiteral("Программа туннеля tunvale перестала отвечать (её остановили или она зависла), и туннель "
                              "остановлен. Подключитесь снова.");
    // This cause and the next concern the same device but need different remedies: here the node
    // is absent and the module has to be loaded, there it exists and its mode keeps the program
    // out.
    case Cause::tunDeviceMissing:
        return QStringLiteral("Система не дала создать VPN-интерфейс: устройства /dev/net/tun нет. Загрузите модуль tun "
                              "(sudo modprobe tun) и подключитесь снова.");
    case Cause::tunDevicePermission:
        return QStringLiteral("Права устройства /dev/net/tun не пускают программу tunvale, и VPN-интерфейс не создан. "
                              "Верните устройству обычные права (sudo chmod 0666 /dev/net/tun) и подключитесь снова.");
    case Cause::firewallRefused:
        return QStringLiteral("Система не приняла правила брандмауэра (nftables), которые не выпускают трафик мимо "
                              "туннеля, поэтому туннель не поднят. Проверьте, что nftables работает, и подключитесь "
                              "снова.");
    // Unlike the neighbouring sentences, this one says the VPN is working: only the DNS requests
    // pass outside the tunnel, so the wording must not claim that the tunnel stopped.
    case Cause::dnsNotRedirected:
        return QStringLiteral("VPN работает, но запросы DNS идут мимо туннеля: нет systemd-resolved, и перенаправить "
                              "порт 53 не удалось. Включите systemd-resolved (sudo systemctl enable --now "
                              "systemd-resolved) и подключитесь снова.");
    case Cause::configRefused:
        return QStringLiteral("Настройки этого сервера отклонены: они слишком велики, повреждены или небезопасны. "
                              "Обновите подписку или выберите другой сервер.");
    case Cause::noUsableOutbound:
        return QStringLiteral("В настройках этого сервера нет выхода, через который туннель может работать. Обновите "
                              "подписку или выберите другой сервер.");
    case Cause::corePortTaken:
        return QStringLiteral("Порт, нужный ядру Xray, занят другой программой или другим пользователем компьютера. "
                              "Закройте её и подключитесь снова.");
    case Cause::noCore:
        return QStringLiteral("Программа tunvale не нашла ядро Xray, которое ей можно запускать. Установите Xray-core в "
                              "/usr/local/bin/xray (файл root, закрытый для записи другим) и подключитесь снова.");
    case Cause::otherTunnel:
        return QStringLiteral("На этом компьютере уже работает туннель The Pelora, а он может быть только один. "
                              "Отключите его и подключитесь снова.");
    case Cause::tunvaleEnded:
        return QStringLiteral("Программа туннеля tunvale неожиданно завершилась. Подключитесь снова; если это "
                              "повторится, перезапустите приложение.");
    // Leaves the switch for the general sentence, so a cause without words of its own still gives
    // the user something to read and the result is not empty.
    case Cause::other:
        break;
    }
    return QStringLiteral("VPN-туннель не поднялся. Выберите другой сервер или подключитесь снова.");
}

// The meaning of subject depends on the problem: a program's path in some sentences, a group's
// name in another, and unused in the rest. writeFailure is read only for configNotWritten.
QString engineProblem(VpnEngineProblem problem, const QString &subject, std::optional<PrivateFiles::WriteFailure> writeFailure) {
    switch (problem) {
    case VpnEngineProblem::none:
        return {};
    case VpnEngineProblem::tunvaleMissing:
        return QStringLiteral("Не найдена программа туннеля tunvale (%1). Переустановите приложение или укажите путь к "
                              "ней в THEPELORA_TUNVALE.")
            .arg(subject);
    // Both values go into one arg() call, which replaces the markers in a single pass, so a
    // percent sign inside the group's name is not taken for a marker. With the subject "vpnusers"
    // and USER set to "user1", the command reads "sudo usermod -aG vpnusers user1". The
    // placeholder for the user stands in only when USER is not set; a USER that is set but empty
    // is inserted as it is.
    case VpnEngineProblem::tunvaleForGroupOnly:
        return QStringLiteral("Подключать VPN на этом компьютере могут только участники группы %1. Попросите "
                              "администратора выполнить «sudo usermod -aG %1 %2», затем выйдите из системы и войдите "
                              "снова.")
            .arg(subject.isEmpty() ? QStringLiteral("thepelora-vpn") : subject,
                 qEnvironmentVariable("USER", QStringLiteral("<пользователь>")));
    case VpnEngineProblem::coreMissing:
        // Where tunvale looks first. No piped installer script: the user checks what runs as root.
        return QStringLiteral("Не найдено ядро Xray-core, без него VPN не подключается. Установите Xray-core в "
                              "/usr/local/bin/xray (архив Xray-linux-64.zip со страницы выпусков "
                              "github.com/XTLS/Xray-core, сверив его контрольную сумму с опубликованной) и перезапустите "
                              "приложение (или укажите путь к ядру строкой «core = <путь>» в /etc/thepelora/tunvale.conf).");
    case VpnEngineProblem::tunvaleLacksCapability:
        // The installed package's step; a source tree's own (scripts/run) is in docs/tunnel.md.
        return QStringLiteral("Разрешите VPN: программе tunvale (%1) нужно право CAP_NET_ADMIN. Переустановите пакет "
                              "командой «sudo apt install --reinstall thepelora»: он выдаст право программе, открытой "
                              "только группе thepelora-vpn; затем нажмите «Подключить» снова.")
            .arg(subject);
    case VpnEngineProblem::coreDropsCapability:
        // The marker %1 occurs twice, as the name of the refused core and as the source of the
        // copy command; one arg() call fills both, so subject has to be a path that works in a
        // shell command.
        return QStringLiteral("Ядро %1 не подойдёт: у файла свои права (так у v2ray из Debian), и при запуске из tunvale "
                              "оно теряет право CAP_NET_ADMIN. Установите Xray-core в /usr/local/bin/xray или копию "
                              "ядра без этих прав: «sudo install -m 0755 %1 /usr/local/lib/thepelora-core» и строка "
                              "«core = /usr/local/lib/thepelora-core» в /etc/thepelora/tunvale.conf; затем нажмите "
                              "«Подключить».")
            .arg(subject);
    case VpnEngineProblem::configNotWritten:
        // A missing reason is treated as unknown, so a caller that passes no writeFailure gets the
        // general sentence about a write error.
        switch (writeFailure.value_or(PrivateFiles::WriteFailure::unknown)) {
        case PrivateFiles::WriteFailure::noSpace:
            return QStringLiteral("Не удалось записать конфигурацию VPN: на диске нет места. Освободите место и нажмите "
                                  "«Подключить» снова.");
        case PrivateFiles::WriteFailure::readOnly:
            return QStringLiteral("Не удалось записать конфигурацию VPN: диск доступен только для чтения.");
        case PrivateFiles::WriteFailure::noPermission:
            return QStringLiteral("Не удалось записать конфигурацию VPN: нет прав на запись в папку приложения.");
        case PrivateFiles::WriteFailure::unknown:
            // This break leaves only the inner switch; the return right after it keeps control
            // from running on into the tunvaleNotStarted case.
            break;
        }
        return QStringLiteral("Не удалось записать конфигурацию VPN: ошибка записи на диск. Нажмите «Подключить» снова.");
    case VpnEngineProblem::tunvaleNotStarted:
        return QStringLiteral("Программа туннеля tunvale не запустилась. Переустановите приложение и нажмите "
                              "«Подключить» снова.");
    }
    // Each case above returns, so control gets here only with a value that has no case; the result
    // is then empty, the same as for none.
    return {};
}

QString engineFailure(const VpnEngineFailure &failure) {
    // The code outranks the problem: a failure with badConfig gives kBadConfig even if it also
    // carries a problem. A code that should show the problem's details therefore belongs in the
    // group that breaks.
    switch (failure.code) {
    case VpnEngineFailure::Code::permissionDenied:
        return kPermissionDenied;
    case VpnEngineFailure::Code::badConfig:
        return kBadConfig;
    case VpnEngineFailure::Code::unavailable:
        return kEngineUnavailable;
    case VpnEngineFailure::Code::timeout:
        return kTimeout;
    // These codes say little beyond the fact that the call failed, so the problem decides. For
    // example, startFailed with configNotWritten and noSpace gives the sentence about the full
    // disk, while startFailed with the problem none gives an empty string.
    case VpnEngineFailure::Code::startFailed:
    case VpnEngineFailure::Code::invalidArgument:
    case VpnEngineFailure::Code::failed:
        break;
    }
    return engineProblem(failure.problem, failure.subject, failure.writeFailure);
}

} // namespace VpnFailureText
