#include "test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "utils/errors.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/engine/vpn_engine.h"
#include "app/vpn/vpn_test_support.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/connection/vpn_tunnel_observation.h"

#include <functional>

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

TEST(VpnTunnelLogTest, ARunningTunnelWithoutTrafficIsToldSo) {
    EXPECT_EQ(VpnTunnelLog::diagnosticForUi(tunnelLogOf({"startTunnel", "Xray running OK"})), VpnTunnelLog::kNoTrafficText);
    EXPECT_EQ(VpnTunnelLog::failureCause(std::nullopt), std::nullopt);
}

// A failure or notice an earlier run wrote is not the last run's.
TEST(VpnTunnelLogTest, OnlyTheLastRunsLinesNameItsCause) {
    using Cause = VpnTunnelLog::FailureCause;
    const QString log = tunnelLogOf({"startTunnel", "tunnel notice: [dns-not-redirected] x",
                                     "tunnel failed: [core-refused] the core exited", "stopTunnel reason=2", "StartTunnel",
                                     "tunnel notice: [other-vpn] y", "stopTunnel reason=3"});
    EXPECT_EQ(VpnTunnelLog::failureCause(log), Cause::other);
    EXPECT_EQ(VpnTunnelLog::notices(log), QList<Cause>{Cause::otherVpn});
    // Without a start line the whole log is the run.
    EXPECT_EQ(VpnTunnelLog::failureCause(tunnelLogOf({"tunnel failed: [core-refused] x", "stopTunnel reason=2"})),
              Cause::coreRefused);
}

// A connect's failure reaches the screen as the service typed it; any other exception is shown
// only where its text is a sentence for the user.
TEST(VpnConnectErrorTest, TheScreenReadsTheTypedFailure) {
    using Cause = VpnConnectFailure::Cause;
    const QString timeout = QStringLiteral("Таймаут подключения (120 с). Проверьте узел и сеть.");
    const VpnConnectFailure typed{Cause::timeout, timeout, std::nullopt};
    EXPECT_EQ(VpnConnectError::of(VpnConnectException(typed)), typed);

    const struct {
        const char *name;
        std::function<void()> raise;
        QString expected;
    } rows[] = {
        {"a sentence", [] { throw StateError(QStringLiteral("Нет связи с узлом.")); }, QStringLiteral("Нет связи с узлом.")},
        {"an address with its key is cut out",
         [] { throw StateError(QStringLiteral("Нет связи с узлом. URL: vless://uuid@h.example:443?key=k")); },
         QStringLiteral("Нет связи с узлом.")},
        {"nothing", [] { throw StateError(QString()); }, VpnConnectError::kUnknownFailure},
        {"the engine's English", [] { throw VpnEngineException({VpnEngineFailure::Code::failed, QStringLiteral("boom")}); },
         VpnConnectError::kUnknownFailure},
        {"another platform's failure", [] { throw StateError(QStringLiteral("OSSystemExtensionErrorDomain error 12.")); },
         VpnConnectError::kUnknownFailure},
        {"no standard exception", [] { throw 7; }, VpnConnectError::kUnknownFailure},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.raise();
        } catch (...) {
            const VpnConnectFailure failure = VpnConnectError::ofCaught();
            EXPECT_EQ(failure.cause, Cause::other);
            EXPECT_EQ(failure.userText, row.expected);
        }
    }
}

// A tunnel's log types the failure: its cause, a running tunnel that carries nothing, or a tunnel
// that never came up.
TEST(VpnConnectErrorTest, TheTunnelLogTypesTheFailure) {
    using Cause = VpnConnectFailure::Cause;
    const auto failed = VpnConnectFailure::fromTunnelLog(tunnelLogOf({"startTunnel", "tunnel failed: [core-refused] the core exited with code 23: x"}));
    EXPECT_EQ(failed.cause, Cause::tunnelFailed);
    EXPECT_EQ(failed.tunnelCause, VpnTunnelLog::FailureCause::coreRefused);
    EXPECT_EQ(failed.userText, VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::coreRefused));

    const auto running = VpnConnectFailure::fromTunnelLog(tunnelLogOf({"startTunnel", "Xray running OK"}));
    EXPECT_EQ(running.cause, Cause::noTraffic);
    EXPECT_EQ(running.tunnelCause, std::nullopt);
    EXPECT_EQ(running.userText, VpnTunnelLog::kNoTrafficText);

    const auto started = VpnConnectFailure::fromTunnelLog(tunnelLogOf({"startTunnel"}));
    EXPECT_EQ(started.cause, Cause::notConnected);
    EXPECT_FALSE(started.userText.isEmpty());
}

// A time-out is told by what the tunnel wrote: the cause of its failure, a running tunnel whose
// probes went unanswered, else the time-out itself; the rights only when tunvale reported them.
TEST(VpnConnectErrorTest, ATimeOutIsToldByItsCause) {
    using Cause = VpnTunnelLog::FailureCause;
    const QString running = tunnelLogOf({"startTunnel", "Xray running OK"});
    const QString noRight = tunnelLogOf({"startTunnel", "tunnel failed: [no-capability] tunvale needs CAP_NET_ADMIN (run scripts/run)"});
    const QString refused = tunnelLogOf({"startTunnel", "tunnel failed: [core-refused] the core exited with code 23: bad config"});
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
    VpnEngineStatus last{.download = 77, .state = VpnEngineState::connecting};
};

TEST_F(VpnTunnelObservationTest, LiveStateAndCounterFallBackToTheLastEvent) {
    using namespace VpnTunnelObservation;
    const auto method = &VpnEnginePlatform::getSystemVpnState;
    engine->queue(method, TunnelAnswer::of(VpnEngineState::connected));
    EXPECT_EQ(runTask(liveSystemVpnState(last)), VpnEngineState::connected);
    engine->queue(method, TunnelAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("no")));
    EXPECT_EQ(runTask(liveSystemVpnState(last)), VpnEngineState::connecting);
    engine->queue(method, TunnelAnswer::of(VpnEngineState::connected));
    EXPECT_TRUE(runTask(isTunnelUpLive(last)));
    EXPECT_FALSE(runTask(isTunnelUpLive(last))); // no answer: the last event's

    const auto traffic = &VpnEnginePlatform::getTunnelTrafficBytes;
    engine->queue(traffic, TunnelAnswer::of(12));
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 12);
    engine->queue(traffic, TunnelAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("unreadable")));
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 77);
    engine->queue(traffic, TunnelAnswer::unavailable());
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 77);

    VpnEnginePlatform::setInstance(nullptr);
    EXPECT_EQ(runTask(liveSystemVpnState(last)), VpnEngineState::connecting);
    EXPECT_EQ(runTask(readTunnelLog()), std::nullopt);
    EXPECT_FALSE(runTask(tunnelReportsFailure()));
}

TEST_F(VpnTunnelObservationTest, LogQueries) {
    using namespace VpnTunnelObservation;
    const auto method = &VpnEnginePlatform::readTunnelLog;
    const QString failed = tunnelLogOf({"startTunnel", "tunnel failed: no route"});
    engine->setAnswer(method, TunnelAnswer::of(QStringLiteral("\n") + failed + QStringLiteral("  ")));
    EXPECT_EQ(runTask(readTunnelLog()), failed.trimmed());
    EXPECT_TRUE(runTask(tunnelReportsFailure()));
    EXPECT_FALSE(runTask(tunnelReportsSuccess()));
    EXPECT_EQ(runTask(lastTunnelDiagnosticHint(std::nullopt)),
              VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::other)) << "a sentence, never the line";
    EXPECT_EQ(runTask(lastTunnelDiagnosticHint(QStringLiteral("свой"))), QStringLiteral("свой"));

    engine->setAnswer(method, TunnelAnswer::of(tunnelLogOf({"startTunnel", "Xray running OK"})));
    EXPECT_TRUE(runTask(tunnelReportsSuccess()));

    for (const TunnelAnswer &answer : {TunnelAnswer::of(" \n "), TunnelAnswer::of(nullptr),
                                       TunnelAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("unreadable"))}) {
        engine->setAnswer(method, answer);
        EXPECT_EQ(runTask(readTunnelLog()), std::nullopt);
        EXPECT_EQ(runTask(lastTunnelDiagnosticHint(std::nullopt)), std::nullopt);
        EXPECT_FALSE(runTask(tunnelReportsFailure()));
    }
}

