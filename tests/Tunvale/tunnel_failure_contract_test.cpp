// What tunvale says about a run and what the user reads for it: tunvale's session reports a
// failure, the engine reads the state line, the App reads the tunnel log the run left. A notice
// (the tunnel stays up) goes from tunvale's host into the log, where the App reads it. Success,
// stops and geo progress are real runs of the provider, read the same way.

#include "linux/linux_tunnel_host.h"
#include "provider_fixture.h"
#include "tunvale_session.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn_app_group.h"
#include "vpn_engine/tunvale_run.h"

#include <QtCore/QSet>

namespace {

// One pair of what goes in and what must come out: the message is handed to the failing or warning
// side together with the cause, and the sentence is compared whole with the text the App shows.
// Changing a single character of the user's text therefore means changing its row here too.
struct ContractRow {
    // Drives the row: it is the code the log must carry, and it marks the cause as covered for the
    // check against allCauses() at the end of the test.
    TunnelFailureCause cause;
    const char *message; // tunvale's (or the engine's) English, for the log only
    const char *sentence;
    // Told by the running tunnel, which stays up: tunvale's host writes it as a notice.
    bool notice = false;
};

// One row per cause, with the sentence exactly as the user reads it.
const ContractRow kContract[] = {
    {TunnelFailureCause::other, "geo-файлы не загрузились",
     "VPN-туннель не поднялся. Выберите другой сервер или подключитесь снова."},
    {TunnelFailureCause::coreRefused, "Invalid response from Xray: the core exited with code 23: unknown protocol",
     "Ядро Xray не приняло настройки этого сервера и остановилось. Выберите другой сервер или обновите подписку."},
    {TunnelFailureCause::coreNoInbound, "Invalid response from Xray: the core did not open its inbound within 15000 ms: ",
     "Ядро Xray запустилось, но не открыло вход для туннеля. Выберите другой сервер или подключитесь снова."},
    {TunnelFailureCause::coreDropsCapability,
     "Invalid response from Xray: the core /usr/bin/v2ray runs without CAP_NET_ADMIN, so its own connections would loop",
     "Ядро Xray теряет право CAP_NET_ADMIN при запуске: у файла ядра свои права (так у v2ray из Debian). Установите "
     "Xray-core в /usr/local/bin/xray или копию ядра без этих прав (sudo install -m 0755 <ядро> "
     "/usr/local/lib/thepelora-core и строка «core = /usr/local/lib/thepelora-core» в /etc/thepelora/tunvale.conf), "
     "затем подключитесь снова."},
    {TunnelFailureCause::noCore, "no Xray core: install xray (or v2ray), or name it as \"core = <path>\" in /etc/thepelora/tunvale.conf",
     "Программа tunvale не нашла ядро Xray, которое ей можно запускать. Установите Xray-core в /usr/local/bin/xray (файл "
     "root, закрытый для записи другим) и подключитесь снова."},
    {TunnelFailureCause::noCapability, "tunvale needs CAP_NET_ADMIN (run scripts/run as a user who may use sudo)",
     "У программы tunvale нет права CAP_NET_ADMIN, и туннель не поднялся. Переустановите пакет командой «sudo apt "
     "install --reinstall thepelora»: он выдаст это право и откроет tunvale только группе thepelora-vpn; затем "
     "подключитесь снова."},
    {TunnelFailureCause::tunDeviceMissing, "cannot open /dev/net/tun: No such file or directory",
     "Система не дала создать VPN-интерфейс: устройства /dev/net/tun нет. Загрузите модуль tun (sudo modprobe tun) и "
     "подключитесь снова."},
    {TunnelFailureCause::tunDevicePermission, "cannot take the tunnel lock: cannot open /dev/net/tun: Permission denied",
     "Права устройства /dev/net/tun не пускают программу tunvale, и VPN-интерфейс не создан. Верните устройству обычные "
     "права (sudo chmod 0666 /dev/net/tun) и подключитесь снова."},
    {TunnelFailureCause::otherTunnel, "another tunnel is running on this machine already (one tunvale at a time): disconnect it first",
     "На этом компьютере уже работает туннель The Pelora, а он может быть только один. Отключите его и подключитесь "
     "снова."},
    {TunnelFailureCause::deviceGone, "the tunnel's interface tunvale0 was set down; the tunnel is down",
     "VPN-интерфейс удалили или отключили (система или другая программа), и туннель остановлен. Подключитесь снова."},
    {TunnelFailureCause::otherVpn, "traffic to 1.1.1.1 leaves by wg0, another VPN's device, not through the tunnel",
     "Трафик пошёл через другой VPN мимо туннеля, поэтому туннель остановлен. Отключите другой VPN и подключитесь "
     "снова."},
    {TunnelFailureCause::routeChanged, "the tunnel's routing rule (priority 21589) was removed; the tunnel is down",
     "Маршруты системы изменились, и трафик пошёл мимо туннеля, поэтому туннель остановлен. Подключитесь снова."},
    {TunnelFailureCause::firewallRefused, "firewall: the table inet thepelora could not be added: Operation not supported",
     "Система не приняла правила брандмауэра (nftables), которые не выпускают трафик мимо туннеля, поэтому туннель не "
     "поднят. Проверьте, что nftables работает, и подключитесь снова."},
    {TunnelFailureCause::dnsNotRedirected,
     "systemd-resolved did not take them: The name org.freedesktop.resolve1 was not provided; the firewall cannot "
     "redirect port 53",
     "VPN работает, но запросы DNS идут мимо туннеля: нет systemd-resolved, и перенаправить порт 53 не удалось. "
     "Включите systemd-resolved (sudo systemctl enable --now systemd-resolved) и подключитесь снова.",
     true},
    {TunnelFailureCause::configRefused, "The file “vpn_active_config.json” couldn’t be read: it is larger than 16777216 bytes",
     "Настройки этого сервера отклонены: они слишком велики, повреждены или небезопасны. Обновите подписку или выберите "
     "другой сервер."},
    {TunnelFailureCause::noUsableOutbound, "the configuration has no outbound the tunnel can use",
     "В настройках этого сервера нет выхода, через который туннель может работать. Обновите подписку или выберите "
     "другой сервер."},
    {TunnelFailureCause::corePortTaken, "the core's port 10808 is held by another user's listener",
     "Порт, нужный ядру Xray, занят другой программой или другим пользователем компьютера. Закройте её и подключитесь "
     "снова."},
    {TunnelFailureCause::coreUnresponsive, "the Xray core has not answered on its local inbound for 10 s (stopped or hung)",
     "Ядро Xray перестало отвечать (его остановили или оно зависло), и туннель остановлен. Подключитесь снова."},
    {TunnelFailureCause::tunvaleUnresponsive, "tunvale has not answered for 10 s (stopped or hung); the tunnel is stopped",
     "Программа туннеля tunvale перестала отвечать (её остановили или она зависла), и туннель остановлен. Подключитесь "
     "снова."},
    {TunnelFailureCause::tunvaleEnded, "tunvale ended unexpectedly (signal 9)",
     "Программа туннеля tunvale неожиданно завершилась. Подключитесь снова; если это повторится, перезапустите "
     "приложение."},
};

} // namespace

// Adds nothing to ProviderFixture. It gives these tests a suite name of their own while the rig,
// the container folder and the start and stop helpers come from the base.
class TunnelFailureContractTest : public ProviderFixture {};

// Each row takes one of two paths. A failure row makes the host refuse the device, lets a
// TunvaleSession run to its exit, and then reads both the last state line and the log. A notice
// row starts the provider normally, lets the Linux host add its notice and reads the log alone,
// since there is no failed state to parse.
TEST_F(TunnelFailureContractTest, EveryCauseTunvaleTellsReachesTheUserAsItsOwnSentence) {
    QSet<TunnelFailureCause> covered;
    for (const ContractRow &row : kContract) {
        SCOPED_TRACE(TunnelFailure::code(row.cause).toStdString());
        covered.insert(row.cause);
        // The rig is shared by all rows, so a refusal set by an earlier failure row is still on
        // the host. It has to be cleared first, or this start would be refused as well.
        if (row.notice) {
            // The log of a tunnel that came up and then told the notice.
            rig.host->refusal.reset();
            prepareStart();
            ASSERT_FALSE(startAndWait()->error);
            // Only the message is passed, not the cause, so the host function itself must write
            // the right code. This branch therefore fits dnsNotRedirected alone; a notice with
            // another cause needs its own reporting call here.
            LinuxTunnelHost::reportDnsNotRedirected(QString::fromUtf8(row.message));
            const QString log = QString::fromUtf8(readFile(container() + QStringLiteral("/vpn_tunnel_last_error.txt")));
            // Compared as a list with exactly one entry, so a notice written twice, or a second
            // one beside it, fails just like a missing one.
            ASSERT_EQ(VpnTunnelLog::notices(log), QList<TunnelFailureCause>{row.cause}) << log.toStdString();
            EXPECT_EQ(VpnTunnelLog::causeText(row.cause), QString::fromUtf8(row.sentence));
            // A notice must not turn the log into that of a failed run: success still has to be
            // reported and failure must not be.
            EXPECT_TRUE(VpnTunnelLog::reportsSuccess(log) && !VpnTunnelLog::reportsFailure(log)) << log.toStdString();
            // The tunnel came up in this branch, so it is stopped before the next row prepares its
            // own start.
            stopAndWait();
            continue;
        }
        prepareStart();
        // The error code is the same for every failure row and only the message and cause differ.
        // A sentence that varies from row to row can thus come only from those two, and the last
        // but one test of this file rules out the message.
        rig.host->refusal = TunnelError(TunnelErrorCode::networkSettingsRefused, QString::fromUtf8(row.message), row.cause);
        // Every failure row gets its own provider and session, so nothing of one run is left for
        // the next. The host behind them is shared, and its refusal is overwritten on each pass.
        PacketTunnelProvider runProvider(rig.environment());
        QStringList stateLines;
        // Empty until the session reports its exit, which tells "not ended yet" from an exit with
        // code 0. It and the list of lines are declared before the session, whose callbacks hold
        // references to them, so they are destroyed after it.
        std::optional<int> exitCode;
        TunvaleSession session(runProvider, *rig.host, [&](const QString &line) { stateLines.append(line); },
                               [&](int code) { exitCode = code; });
        session.start();
        // The exit callback marks the end of the run. The state lines and the log are read only
        // after it, when the failure should have been written to both.
        ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }));

        const auto state = TunvaleRun::parseStateLine(stateLines.last());
        // An ASSERT rather than an EXPECT, because the next check dereferences the parsed state.
        ASSERT_TRUE(state && state->report == TunvaleRun::Report::failed) << stateLines.last().toStdString();
        EXPECT_EQ(state->failure.cause, row.cause);
        const QString log = QString::fromUtf8(readFile(container() + QStringLiteral("/vpn_tunnel_last_error.txt")));
        EXPECT_EQ(VpnTunnelLog::diagnosticForUi(log), QString::fromUtf8(row.sentence)) << log.toStdString();
        // The cause travels by two routes, the state line for the engine and the log for the App.
        // Both are checked against the same row, so the two formats cannot drift apart unnoticed.
        EXPECT_EQ(VpnTunnelLog::failureCause(log), row.cause);
    }
    // Closes the table against the enum: a cause added to allCauses() without a row in kContract
    // fails here, with its code in the output.
    for (const TunnelFailureCause cause : TunnelFailure::allCauses())
        EXPECT_TRUE(covered.contains(cause)) << "no row for " << TunnelFailure::code(cause).toStdString();
}

// What a run that came up leaves in the log, read by the App: a tunnel that runs (and carries
// nothing, since the App asks only then) whatever geo progress came before, the user's own stop,
// and a stop the tunnel did not ask for.
TEST_F(TunnelFailureContractTest, RealRunsReadAsRunningOrStopped) {
    using Reason = PacketTunnelProvider::StopReason;
    // An empty stop means that the log is read while the tunnel is still up. The failure flag is
    // what reportsFailure() must say, and it also selects the expected text.
    const struct {
        const char *name;
        bool geoStored;                 // false: a stale merged geosite is removed and the files fetched
        std::optional<Reason> stop;     // the stop after the success, if any
        bool failure;
    } rows[] = {
        {"running, geo files stored", true, std::nullopt, false},
        {"running, stale geo replaced and fetched", false, std::nullopt, false},
        {"the user's own stop", true, Reason::userRequested, false},
        {"stopped by the tunnel's failure", true, Reason::providerFailed, true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        prepareStart();
        // Done after prepareStart(), so these sizes replace whatever geo files are there by then.
        // The geoip file, at 2000 bytes, is above the fake's minimum of 1000, which leaves the
        // geosite size, one byte over the provider's limit, as the reason to fetch.
        if (!row.geoStored)
            writeGeoFiles(geoDir(), 2000, PacketTunnelProvider::staleGeositeBytes + 1);
        ASSERT_FALSE(startAndWait()->error);
        if (row.stop)
            stopAndWait(*row.stop);
        const QString log = QString::fromUtf8(readFile(container() + QStringLiteral("/vpn_tunnel_last_error.txt")));
        // Holds for all four rows, the failed one included: the success line of a run stays
        // readable after its stop. A log can therefore report success and failure at once, and
        // success alone does not mean that the tunnel is still running.
        EXPECT_TRUE(VpnTunnelLog::reportsSuccess(log)) << log.toStdString();
        EXPECT_EQ(VpnTunnelLog::reportsFailure(log), row.failure) << log.toStdString();
        // A stop with providerFailed names no cause, so the general sentence is expected. The
        // other three rows expect the no-traffic text, even after the user's own stop.
        EXPECT_EQ(VpnTunnelLog::diagnosticForUi(log), row.failure ? VpnTunnelLog::causeText(TunnelFailureCause::other)
                                                                  : VpnFailureText::kNoTraffic)
            << log.toStdString();
        EXPECT_TRUE(VpnTunnelLog::notices(log).isEmpty());
        // Rows with a stop of their own have already stopped above; the others are stopped here,
        // so that no row leaves a running tunnel to the next.
        if (!row.stop)
            stopAndWait();
    }
}

// The sentence comes from the code alone: tunvale may reword its English freely, and a line
// without a code this App knows (an older or newer tunvale) reads as the general failure.
TEST_F(TunnelFailureContractTest, TheSentenceFollowsTheCodeNotTheWording) {
    const QString general = VpnTunnelLog::causeText(TunnelFailureCause::other);
    // The first two rows have a known code with wording that is arbitrary or suits another cause,
    // and the code must win. The last three have no code, an unknown one and an empty one. Their
    // wording would fit a specific cause, yet the general sentence must come out.
    const struct {
        const char *line;
        QString sentence;
    } rows[] = {
        {"tunnel failed: [tun-device-permission] anything at all", VpnTunnelLog::causeText(TunnelFailureCause::tunDevicePermission)},
        {"tunnel failed: [route-changed] the tunnel's interface tunvale0 was removed",
         VpnTunnelLog::causeText(TunnelFailureCause::routeChanged)},
        {"tunnel failed: cannot open /dev/net/tun: Permission denied", general},
        {"tunnel failed: [cause-of-a-later-tunvale] another VPN's device", general},
        {"tunnel failed: [] the core exited with code 1", general},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line);
        // The failure line is placed between a start and a stop line, as in the log of a whole
        // run, so the reader has to find it although it is not the last line.
        const QString log = QStringLiteral("[t] startTunnel\n[t] ") + QString::fromUtf8(row.line) + QStringLiteral("\n[t] stopTunnel reason=2\n");
        EXPECT_EQ(VpnTunnelLog::diagnosticForUi(log), row.sentence);
    }
}

// Each code stands for one cause, and reads back as it.
TEST(TunnelFailureCodeTest, CodesAreDistinctAndReadBack) {
    QSet<QString> codes;
    for (const TunnelFailureCause cause : TunnelFailure::allCauses()) {
        const QString code = TunnelFailure::code(cause);
        // Two causes sharing one code could not both read back, and the user would get the wrong
        // sentence for one of them.
        EXPECT_FALSE(codes.contains(code)) << code.toStdString();
        codes.insert(code);
        EXPECT_EQ(TunnelFailure::causeOfCode(code), cause);
        // The message has a colon and a bracketed word of its own, the same marks that surround
        // the code in a log line such as "tunnel failed: [route-changed] ...". A parser that
        // splits at the wrong one returns a different cause or message.
        const TunnelFailure failure{cause, QStringLiteral("why: [x] y")};
        // Compares whole failures, so the message has to survive the round trip as well as the
        // cause, both through the plain text and through the log line.
        EXPECT_EQ(TunnelFailure::fromText(failure.text()), failure);
        EXPECT_EQ(TunnelFailure::fromLogMessage(failure.logLine()), failure);
    }
}
