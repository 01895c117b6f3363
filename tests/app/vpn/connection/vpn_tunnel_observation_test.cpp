#include "test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "utils/errors.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/engine/vpn_engine.h"
#include "app/vpn/vpn_test_support.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/connection/vpn_tunnel_observation.h"

#include <optional>

namespace {

using TunnelAnswer = FakeVpnEngine::Answer;

// A log as tunvale writes it: one stamped line per message.
QString tunnelLogOf(std::initializer_list<const char *> messages) {
    QString log;
    int second = 0;
    for (const char *message : messages)
        log += QStringLiteral("[2026-12-14T21:00:%1Z] %2\n").arg(second++, 2, 10, QLatin1Char('0')).arg(QString::fromUtf8(message));
    return log;
}

QString failureAndDiagnostic(const QString &log) {
    return QStringLiteral("%1 | %2").arg(VpnTunnelLog::reportsFailure(log) ? QStringLiteral("failure") : QStringLiteral("ok"),
                                         VpnTunnelLog::diagnosticLine(log));
}

} // namespace

TEST(VpnTunnelLogTest, FailureAndDiagnosticLine) {
    const QString longLine = QString(250, QLatin1Char('x'));
    struct Row {
        const char *name;
        QString log;
        QString expected;
    } rows[] = {
        {"failed start after geo",
         tunnelLogOf({"startTunnel", "geo: ready (App Group)", "tunnel failed: Xray: invalid config"}),
         QStringLiteral("failure | tunnel failed: Xray: invalid config")},
        {"success line last",
         tunnelLogOf({"startTunnel", "geo: ready (App Group)", "geo: ready=true, datBytes=10, mapCats=1, whitelistDomains=0",
                      "Xray running OK"}),
         // the geo summary line carries no failure word, so the fallback is the last line
         QStringLiteral("ok | Xray running OK")},
        {"user stop is benign", tunnelLogOf({"startTunnel", "Xray running OK", "stopTunnel reason=1"}),
         QStringLiteral("ok | stopTunnel reason=1")},
        {"foreign stop", tunnelLogOf({"startTunnel", "Xray running OK", "stopTunnel reason=3"}),
         QStringLiteral("failure | stopTunnel reason=3")},
        {"stop reason 10 is not the user's", tunnelLogOf({"Xray running OK", "stopTunnel reason=10"}),
         QStringLiteral("failure | stopTunnel reason=10")},
        {"failure behind benign lines", tunnelLogOf({"network settings: refused", "stopTunnel reason=1", "geo: download OK"}),
         QStringLiteral("failure | network settings: refused")},
        {"geo time-out (Russian, case folded)", tunnelLogOf({"startTunnel", "Таймаут загрузки GEO (60 с)"}),
         QStringLiteral("failure | Таймаут загрузки GEO (60 с)")},
        {"geo failure beats an older error", tunnelLogOf({"some error", "geo: geoip.dat missing"}),
         QStringLiteral("ok | geo: geoip.dat missing")},
        {"failed together with running ok", tunnelLogOf({"Xray running OK after failed probe"}),
         QStringLiteral("ok | Xray running OK after failed probe")},
        {"long fallback is cut", tunnelLogOf({"startTunnel", "Xray running OK", "x"}).replace(QLatin1String("] x"), QLatin1String("] ") + longLine),
         QStringLiteral("ok | ") + longLine.left(200) + QStringLiteral("…")},
        {"200 characters stay whole", QString(200, QLatin1Char('y')), QStringLiteral("ok | ") + QString(200, QLatin1Char('y'))},
        {"unstamped lines, blanks dropped", QStringLiteral("  startTunnel \n\n  Нет конфига VPN в App Group  \n\n"),
         QStringLiteral("ok | Нет конфига VPN в App Group")},
        {"no line at all", QStringLiteral("   "), QStringLiteral("ok |    ")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(failureAndDiagnostic(row.log), row.expected) << row.name;
    EXPECT_FALSE(VpnTunnelLog::reportsFailure(std::nullopt));
    EXPECT_FALSE(VpnTunnelLog::reportsSuccess(std::nullopt));
}

TEST(VpnTunnelLogTest, BenignLinesAndStopReasons) {
    for (const char *line : {"[t] startTunnel", "[2026-12-14T21:00:00Z]   STARTTUNNEL", "stopTunnel reason=1",
                             "geo: installed 2 files", "geo: ready=false, datBytes=0", "geo: already present",
                             "geo: download OK", "geo: removed stale merged geosite.dat (600000 bytes)",
                             "geo: downloading geoip.dat + geosite.dat…", "[t]", "[t]   "})
        EXPECT_TRUE(VpnTunnelLog::isBenign(QString::fromUtf8(line))) << line;
    for (const char *line : {"startTunnel now", "[t] Xray running OK", "tunnel failed: x", "geo: нет в App Group",
                             "geo: geositeRefsAfter=3", "please stopTunnel reason=1", "stopTunnel reason=2",
                             "stopTunnel reason=10", "stopTunnel reason="})
        EXPECT_FALSE(VpnTunnelLog::isBenign(QString::fromUtf8(line))) << line;
    EXPECT_EQ(VpnTunnelLog::messageOf(QStringLiteral("[a] [b] text ")), QStringLiteral("[b] text"));
    EXPECT_EQ(VpnTunnelLog::stopReason(QStringLiteral("reason=x reason=7")), 7);
    EXPECT_EQ(VpnTunnelLog::stopReason(QStringLiteral("reason=")), std::nullopt);
    EXPECT_EQ(VpnTunnelLog::stopReason(QStringLiteral("stopTunnel reason=12")), 12);
    // A reason too long for a number is no reason: the stop is not the user's.
    EXPECT_TRUE(VpnTunnelLog::reportsFailure(QStringLiteral("stopTunnel reason=99999999999999999999 stopTunnel")));
}

// The hint speaks only of a running tunnel the system has not routed into yet: a failure is told
// by its cause, and the tunnel's rights are never blamed without tunvale's word.
TEST(VpnTunnelLogTest, SetupHints) {
    const QString success = tunnelLogOf({"startTunnel", "Xray running OK"});
    const auto hint = [](const std::optional<QString> &log, const char *state) {
        return VpnTunnelLog::setupHint(log, QString::fromLatin1(state)).value_or(QStringLiteral("none")).left(24);
    };
    EXPECT_EQ(hint(success, "CONNECTING"), QStringLiteral("Туннель запущен, но сист"));
    EXPECT_EQ(hint(success, "CONNECTED"), QStringLiteral("none"));
    EXPECT_EQ(hint(tunnelLogOf({"network settings: denied"}), "CONNECTED"), QStringLiteral("none"));
    EXPECT_EQ(hint(tunnelLogOf({"Xray running OK", "stopTunnel reason=3"}), "DISCONNECTING"), QStringLiteral("none"));
    EXPECT_EQ(hint(std::nullopt, "CONNECTING"), QStringLiteral("none"));
    EXPECT_EQ(hint(std::nullopt, "DISCONNECTED"), QStringLiteral("none"));
}

// Each failure is told by its cause from the lines tunvale writes: the core's refusal, its
// missing inbound, a right it drops, a device gone, ...; the capability only when tunvale
// reported it. What the user reads is never the line itself.
TEST(VpnTunnelLogTest, FailuresAreToldByTheirCause) {
    using Cause = VpnTunnelLog::FailureCause;
    const struct {
        const char *name;
        QString log;
        std::optional<Cause> cause;
    } rows[] = {
        {"core refused the configuration",
         tunnelLogOf({"startTunnel", "geo: ready (App Group)",
                      "tunnel failed: Invalid response from Xray: the core exited with code 23: Failed to start: main: "
                      "failed to load config files"}),
         Cause::coreRefused},
        {"core ended later", tunnelLogOf({"startTunnel", "Xray running OK", "tunnel failed: the Xray core exited with code 1",
                                          "stopTunnel reason=2"}),
         Cause::coreRefused},
        {"core without its inbound",
         tunnelLogOf({"startTunnel", "tunnel failed: Invalid response from Xray: the core did not open its inbound within "
                                     "10000 ms: listen failed"}),
         Cause::coreNoInbound},
        {"core dropped the right",
         tunnelLogOf({"startTunnel", "tunnel failed: Invalid response from Xray: the core /usr/bin/v2ray runs without "
                                     "CAP_NET_ADMIN, so its own connections would loop back into the tunnel"}),
         Cause::coreDropsCapability},
        {"tunvale without the right",
         tunnelLogOf({"startTunnel", "network settings: tunvale needs CAP_NET_ADMIN (run scripts/run …)",
                      "tunnel failed: tunvale needs CAP_NET_ADMIN (run scripts/run …)"}),
         Cause::noCapability},
        {"the interface denied", tunnelLogOf({"startTunnel", "tunnel failed: cannot create the TUN interface: Operation not permitted"}),
         Cause::noCapability},
        {"no tun device", tunnelLogOf({"startTunnel", "tunnel failed: cannot open /dev/net/tun: No such file or directory"}),
         Cause::noTunDevice},
        {"device removed",
         tunnelLogOf({"startTunnel", "Xray running OK",
                      "tunnel failed: the tunnel's interface thepelora0 was removed; the tunnel is down", "stopTunnel reason=2"}),
         Cause::deviceGone},
        {"device set down",
         tunnelLogOf({"startTunnel", "Xray running OK", "tunnel failed: the tunnel's interface tunvale0 was set down; the tunnel is down"}),
         Cause::deviceGone},
        {"another vpn",
         tunnelLogOf({"startTunnel", "Xray running OK",
                      "tunnel failed: traffic to 1.1.1.1 leaves by wg0, another VPN's device, not through the tunnel; the tunnel is down"}),
         Cause::otherVpn},
        {"another vpn at the start",
         tunnelLogOf({"startTunnel", "tunnel failed: traffic to 1.1.1.1 leaves by wg0, another VPN's device, not through the "
                                     "tunnel; the tunnel is down"}),
         Cause::otherVpn},
        {"a route past the tunnel",
         tunnelLogOf({"startTunnel", "Xray running OK",
                      "tunnel failed: traffic to 8.8.8.8 leaves by eth0 past the tunnel: a route, rule or address of the "
                      "system changed; the tunnel is down"}),
         Cause::routeChanged},
        {"the tunnel's route removed",
         tunnelLogOf({"startTunnel", "Xray running OK", "tunnel failed: the tunnel's default route (table 21590) was removed; the tunnel is down"}),
         Cause::routeChanged},
        {"the tunnel's rule removed",
         tunnelLogOf({"startTunnel", "Xray running OK", "tunnel failed: the tunnel's routing rule (priority 21589) was removed; the tunnel is down"}),
         Cause::routeChanged},
        {"the core stopped answering",
         tunnelLogOf({"startTunnel", "Xray running OK",
                      "tunnel failed: the Xray core has not answered on its local inbound for 10 s (stopped or hung); the tunnel is stopped",
                      "stopTunnel reason=1"}),
         Cause::coreUnresponsive},
        {"tunvale stopped answering",
         tunnelLogOf({"startTunnel", "Xray running OK", "tunnel failed: tunvale has not answered for 12 s (stopped or hung); the tunnel is stopped"}),
         Cause::tunvaleUnresponsive},
        {"no core for tunvale", tunnelLogOf({"tunnel failed: no Xray core: install xray (or v2ray), or name it"}), Cause::noCore},
        {"core refused by tunvale",
         tunnelLogOf({"tunnel failed: the core /home/u/xray is refused: it must belong to root and be writable by nobody else"}),
         Cause::noCore},
        {"another tunnel", tunnelLogOf({"tunnel failed: another tunnel is running on this machine already (one tunvale at a time)"}),
         Cause::otherTunnel},
        {"tunvale died", tunnelLogOf({"startTunnel", "Xray running OK", "tunnel failed: tunvale завершился неожиданно (сигнал 9)"}),
         Cause::tunvaleEnded},
        {"a foreign stop alone", tunnelLogOf({"startTunnel", "Xray running OK", "stopTunnel reason=2"}), Cause::unknown},
        {"geo time-out", tunnelLogOf({"startTunnel", "Таймаут загрузки GEO (60 с)"}), Cause::unknown},
        {"running", tunnelLogOf({"startTunnel", "Xray running OK"}), std::nullopt},
        {"the user's stop", tunnelLogOf({"startTunnel", "Xray running OK", "stopTunnel reason=1"}), std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VpnTunnelLog::failureCause(row.log), row.cause);
        const QString told = VpnTunnelLog::diagnosticForUi(row.log);
        if (row.cause)
            EXPECT_EQ(told, VpnTunnelLog::causeText(*row.cause));
        EXPECT_FALSE(told.contains(QLatin1String("tunnel"))) << told.toStdString();
        EXPECT_EQ(told.contains(QLatin1String("CAP_NET_ADMIN")),
                  row.cause == Cause::noCapability || row.cause == Cause::coreDropsCapability)
            << told.toStdString();
    }
    EXPECT_EQ(VpnTunnelLog::diagnosticForUi(tunnelLogOf({"startTunnel", "Xray running OK"})), VpnTunnelLog::kNoTrafficText);
    EXPECT_EQ(VpnTunnelLog::failureCause(std::nullopt), std::nullopt);
}

TEST(VpnTunnelLogTest, EngineLogHintAndFailureLog) {
    const auto hintOf = [](std::initializer_list<const char *> lines) {
        QStringList list;
        for (const char *line : lines)
            list.append(QString::fromUtf8(line));
        return VpnTunnelLog::hintFromLogs(list);
    };
    EXPECT_EQ(hintOf({"VpnService: Failed to establish VPN"}), QStringLiteral("нет VPN-интерфейса"));
    EXPECT_TRUE(hintOf({"avc: denied { execute_no_trans }"}).startsWith(QStringLiteral("tun2socks: Permission denied (SELinux). ")));
    EXPECT_TRUE(hintOf({"exec", "error=13"}).startsWith(QStringLiteral("tun2socks: Permission denied (SELinux). ")));
    EXPECT_EQ(hintOf({"REALITY: processed invalid connection", "potential MITM"}),
              QStringLiteral("ошибка REALITY: неверный ключ/домен в узле подписки"));
    EXPECT_EQ(hintOf({"reality"}), QStringLiteral("таймаут или узел недоступен"));
    EXPECT_EQ(hintOf({"Xray 1.8", "core started"}), QStringLiteral("ядро Xray запущено, но VPN-интерфейс (tun2socks) не поднялся"));
    EXPECT_EQ(hintOf({}), QStringLiteral("таймаут или узел недоступен"));

    QStringList lines{QStringLiteral("unrelated"), QStringLiteral("LibXray: loaded")};
    for (int i = 0; i < 30; ++i)
        lines.append(QStringLiteral("tunnel line %1").arg(i));
    LogCapture log;
    VpnTunnelLog::logConnectFailure(lines, QStringLiteral("нет VPN-интерфейса"));
    int native = 0;
    for (const QString &line : log.lines())
        native += line.startsWith(QLatin1String("Vpn/native: ")) ? 1 : 0;
    EXPECT_EQ(native, VpnTunnelLog::kConnectFailureLogLines);
    EXPECT_TRUE(log.contains(QStringLiteral("Vpn: нет VPN-интерфейса")));
    EXPECT_TRUE(log.contains(QStringLiteral("Vpn/native: LibXray: loaded")));
    EXPECT_TRUE(log.contains(QStringLiteral("tunnel line 22")));
    EXPECT_FALSE(log.contains(QStringLiteral("tunnel line 23")));
    EXPECT_FALSE(log.contains(QStringLiteral("unrelated")));
}

TEST(VpnConnectErrorTest, Format) {
    const QStringList tunnelLog{QStringLiteral("tunnel failed: boom")};
    const QString timeout = QStringLiteral("Таймаут подключения (120 с). Проверьте узел и сеть.");
    struct Row {
        QString error;
        QStringList engineLog;
        QString expected;
    } rows[] = {
        {QStringLiteral("Bad state: VPN отключился: узел закрыл соединение "), {},
         QStringLiteral("VPN отключился. узел закрыл соединение")},
        // A time-out carries no advice of its own: the tunnel's log tells its cause (below).
        {QStringLiteral("Bad state:   ") + timeout, {}, timeout},
        {timeout, tunnelLog, VpnConnectError::userMessageFromLogs(tunnelLog)},
        {QStringLiteral("VPN не подключился: нет ответа"), {}, QStringLiteral("VPN не подключился: нет ответа")},
        {QStringLiteral("VPN не маршрутизирует трафик"), {QStringLiteral("geo: таймаут")},
         QStringLiteral("Таймаут загрузки geo. Перезапустите приложение.")},
        // Steps on the fixed sentences are case-sensitive.
        {QStringLiteral("vpn не подключился: нет ответа"), tunnelLog, QStringLiteral("vpn не подключился: нет ответа")},
        {QStringLiteral("Что-то: VPN отключился: x"), {}, QStringLiteral("Что-то: VPN отключился: x")},
        // Another platform's failures are no sentence here.
        {QStringLiteral("OSSystemExtensionErrorDomain error 12."), {}, VpnConnectError::kUnknownFailure},
        // What is no sentence for the user (nothing, a class name, the engine's English) is
        // worded from the engine's log or in general; an address with its key is cut out.
        {QStringLiteral("Bad state:"), {}, VpnConnectError::kUnknownFailure},
        {QStringLiteral("VpnEngineException(X, boom)"), {}, VpnConnectError::kUnknownFailure},
        {QStringLiteral("VpnEngineException(X, boom)"), tunnelLog, VpnConnectError::userMessageFromLogs(tunnelLog)},
        {QStringLiteral("Нет связи с узлом. URL: vless://uuid@h.example:443?key=k"), {},
         QStringLiteral("Нет связи с узлом.")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(VpnConnectError::format(row.error, row.engineLog), row.expected) << row.error.toStdString();

    // A state error's text form carries the prefix; format takes it off.
    EXPECT_EQ(VpnConnectError::format(StateError(QStringLiteral("VPN отключился: обрыв"))), QStringLiteral("VPN отключился. обрыв"));
    EXPECT_EQ(VpnConnectError::format(StateError(timeout)), timeout);

    for (const QStringList &lines : {QStringList{QStringLiteral("Network settings: no")}, QStringList{QStringLiteral("geo")}})
        EXPECT_FALSE(VpnConnectError::userMessageFromLogs(lines).contains(QLatin1String("CAP_NET_ADMIN")));
}

// A time-out is told by what the tunnel wrote: the cause of its failure, a running tunnel whose
// probes went unanswered, else the time-out itself; the rights only when tunvale reported them.
TEST(VpnConnectErrorTest, ATimeOutIsToldByItsCause) {
    using Cause = VpnTunnelLog::FailureCause;
    const QString running = tunnelLogOf({"startTunnel", "Xray running OK"});
    const QString noRight = tunnelLogOf({"startTunnel", "tunnel failed: tunvale needs CAP_NET_ADMIN (run scripts/run)"});
    const QString refused = tunnelLogOf({"startTunnel", "tunnel failed: the core exited with code 23: bad config"});
    EXPECT_EQ(VpnConnectError::timeoutMessage(running, true), VpnTunnelLog::kNoTrafficText);
    EXPECT_EQ(VpnConnectError::timeoutMessage(running, false), VpnTunnelLog::kNoTrafficText);
    EXPECT_EQ(VpnConnectError::timeoutMessage(std::nullopt, true), VpnTunnelLog::kNoTrafficText);
    EXPECT_EQ(VpnConnectError::timeoutMessage(refused, false), VpnTunnelLog::causeText(Cause::coreRefused));
    EXPECT_EQ(VpnConnectError::timeoutMessage(noRight, false), VpnTunnelLog::causeText(Cause::noCapability));
    EXPECT_EQ(VpnConnectError::timeoutMessage(tunnelLogOf({"startTunnel"}), false), VpnConnectError::kTimeoutText);
    EXPECT_EQ(VpnConnectError::timeoutMessage(std::nullopt, false), VpnConnectError::kTimeoutText);
    EXPECT_FALSE(VpnConnectError::kTimeoutText.contains(QLatin1String("CAP_NET_ADMIN")));
    EXPECT_FALSE(VpnTunnelLog::kNoTrafficText.contains(QLatin1String("CAP_NET_ADMIN")));
}

class VpnTunnelObservationTest : public ::testing::Test {
protected:
    void SetUp() override { engine = FakeVpnEngine::install(); }
    std::shared_ptr<FakeVpnEngine> engine;
    VpnEngineStatus last{.download = 77, .state = QStringLiteral("connecting")};
};

TEST_F(VpnTunnelObservationTest, LiveStateAndCounterFallBackToTheLastEvent) {
    using namespace VpnTunnelObservation;
    const QString method = QStringLiteral("getSystemVpnState");
    engine->queue(method, TunnelAnswer::of("connected"));
    EXPECT_EQ(runTask(liveSystemVpnState(last)), QStringLiteral("CONNECTED"));
    engine->queue(method, TunnelAnswer::of(""));
    EXPECT_EQ(runTask(liveSystemVpnState(last)), QStringLiteral("CONNECTING"));
    engine->queue(method, TunnelAnswer::error(QStringLiteral("X"), QStringLiteral("no")));
    EXPECT_EQ(runTask(liveSystemVpnState(last)), QStringLiteral("CONNECTING"));
    engine->queue(method, TunnelAnswer::of("Connected"));
    EXPECT_TRUE(runTask(isTunnelUpLive(last)));
    EXPECT_FALSE(runTask(isTunnelUpLive(last))); // null answer

    const QString traffic = QStringLiteral("getTunnelTrafficBytes");
    engine->queue(traffic, TunnelAnswer::of(12));
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 12);
    engine->queue(traffic, TunnelAnswer::error(QStringLiteral("IO"), QStringLiteral("unreadable")));
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 77);
    engine->queue(traffic, TunnelAnswer::unavailable());
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 77);

    VpnEnginePlatform::setInstance(nullptr);
    EXPECT_EQ(runTask(liveSystemVpnState(last)), QStringLiteral("CONNECTING"));
    EXPECT_EQ(runTask(readTunnelLastError()), std::nullopt);
    EXPECT_FALSE(runTask(tunnelReportsFailure()));
}

TEST_F(VpnTunnelObservationTest, LogQueries) {
    using namespace VpnTunnelObservation;
    const QString method = QStringLiteral("getTunnelLastError");
    const QString failed = tunnelLogOf({"startTunnel", "tunnel failed: no route"});
    engine->setAnswer(method, TunnelAnswer::of(QStringLiteral("\n") + failed + QStringLiteral("  ")));
    EXPECT_EQ(runTask(readTunnelLastError()), failed.trimmed());
    EXPECT_TRUE(runTask(tunnelReportsFailure()));
    EXPECT_FALSE(runTask(tunnelReportsSuccess()));
    EXPECT_EQ(runTask(lastTunnelDiagnosticHint(std::nullopt)),
              VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::unknown)) << "a sentence, never the line";
    EXPECT_EQ(runTask(lastTunnelDiagnosticHint(QStringLiteral("свой"))), QStringLiteral("свой"));

    engine->setAnswer(QStringLiteral("getSystemVpnState"), TunnelAnswer::of("connected"));
    EXPECT_EQ(runTask(macVpnSetupHint(last)), std::nullopt);

    engine->setAnswer(method, TunnelAnswer::of(tunnelLogOf({"startTunnel", "Xray running OK"})));
    EXPECT_TRUE(runTask(tunnelReportsSuccess()));
    EXPECT_EQ(runTask(macVpnSetupHint(last)), std::nullopt);

    for (const TunnelAnswer &answer : {TunnelAnswer::of(" \n "), TunnelAnswer::of(nullptr),
                                       TunnelAnswer::error(QStringLiteral("IO"), QStringLiteral("unreadable"))}) {
        engine->setAnswer(method, answer);
        EXPECT_EQ(runTask(readTunnelLastError()), std::nullopt);
        EXPECT_EQ(runTask(lastTunnelDiagnosticHint(std::nullopt)), std::nullopt);
        EXPECT_FALSE(runTask(tunnelReportsFailure()));
    }
}

TEST_F(VpnTunnelObservationTest, ConnectLogSnippetIsEmptyHere) {
    EXPECT_TRUE(runTask(VpnTunnelObservation::readConnectLogSnippet(nullptr)).isEmpty());
    VpnEngine wrapper(nullptr);
    EXPECT_TRUE(runTask(VpnTunnelObservation::readConnectLogSnippet(&wrapper)).isEmpty());
}
