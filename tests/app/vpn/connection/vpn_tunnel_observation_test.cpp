/*
 * Checks how a tunnel's text log and the engine's typed failures become a verdict and a sentence
 * for the screen. The first tests build small logs and feed them to the parser, which reads lines
 * as events and judges the run after the last start line. The middle ones follow causes,
 * exceptions and time-outs to their sentences, comparing with the shared constants instead of
 * repeating the wording. The last ones ask through a fake engine, whose scripted answers show when
 * a query uses the live value and when it falls back to the last event.
 */
#include "test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "utils/errors.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/engine/vpn_engine.h"
#include "app/vpn/vpn_test_support.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/connection/vpn_tunnel_observation.h"

#include <QtCore/QSet>

#include <functional>

#include <optional>

namespace {

using TunnelAnswer = FakeVpnEngine::Answer;

// A log as tunvale writes it: one stamped line per message.
QString tunnelLogOf(std::initializer_list<const char *> messages) {
    // Stamps count seconds from 00 with two digits, so the second message is stamped 21:00:01.
    // Messages are decoded as UTF-8 because some rows hold Cyrillic text, and each line ends in a
    // newline, the last one included.
    QString log;
    int second = 0;
    for (const char *message : messages)
        log += QStringLiteral("[2026-12-14T21:00:%1Z] %2\n").arg(second++, 2, 10, QLatin1Char('0')).arg(QString::fromUtf8(message));
    return log;
}

// Puts both answers about a log into one string, so that a row pins them together. They are
// separate questions: a stop with reason=1 reads as "ok", yet it is still the line picked as the
// diagnostic.
QString failureAndDiagnostic(const QString &log) {
    // Both texts go in through a single arg() call, so a percent sign in a log line is not taken
    // for a placeholder.
    return QStringLiteral("%1 | %2").arg(VpnTunnelLog::reportsFailure(log) ? QStringLiteral("failure") : QStringLiteral("ok"),
                                         VpnTunnelLog::diagnosticLine(log));
}

} // namespace

TEST(VpnTunnelLogTest, FailureAndDiagnosticLine) {
    // Longer than the limit of 200 characters: the row that uses it expects the first 200 and an
    // ellipsis, while a line of exactly 200 comes back without one.
    const QString longLine = QString(250, QLatin1Char('x'));
    // The rows fix what decides a run. A failure line outweighs later geo progress and a later
    // stop by the user. Only reason=1 is the user's own stop: 3, 10 and a number too large to read
    // all count as failures, so the number must be compared whole and not by its first digit. A
    // new startTunnel line clears the failure before it. A log of blanks has no line to pick and
    // comes back as it was.
    struct Row {
        const char *name;
        QString log;
        QString expected;
    } rows[] = {
        {"failed start after geo",
         tunnelLogOf({"startTunnel", "geo: ready (App Group)", "tunnel failed: [core-refused] Xray: invalid config"}),
         QStringLiteral("failure | tunnel failed: [core-refused] Xray: invalid config")},
        {"success line last",
         tunnelLogOf({"startTunnel", "geo: ready (App Group)", "geo: ready=true, datBytes=10, mapCats=1, whitelistDomains=0",
                      "Xray running OK"}),
         QStringLiteral("ok | Xray running OK")},
        {"user stop decides nothing", tunnelLogOf({"startTunnel", "Xray running OK", "stopTunnel reason=1"}),
         QStringLiteral("ok | stopTunnel reason=1")},
        {"foreign stop", tunnelLogOf({"startTunnel", "Xray running OK", "stopTunnel reason=3"}),
         QStringLiteral("failure | stopTunnel reason=3")},
        {"stop reason 10 is not the user's", tunnelLogOf({"Xray running OK", "stopTunnel reason=10"}),
         QStringLiteral("failure | stopTunnel reason=10")},
        {"a stop without a number is not the user's", tunnelLogOf({"Xray running OK", "stopTunnel reason=99999999999999999999"}),
         QStringLiteral("failure | stopTunnel reason=99999999999999999999")},
        {"failure behind progress and the user's stop",
         tunnelLogOf({"tunnel failed: [other] network settings: refused", "stopTunnel reason=1", "geo: download OK"}),
         QStringLiteral("failure | tunnel failed: [other] network settings: refused")},
        // Words in other lines decide nothing: only what tunvale's lines carry does.
        {"an earlier line saying failed", tunnelLogOf({"startTunnel", "probe failed once", "Xray running OK"}),
         QStringLiteral("ok | Xray running OK")},
        {"a later line saying failed", tunnelLogOf({"startTunnel", "Xray running OK", "statistics write failed: error"}),
         QStringLiteral("ok | statistics write failed: error")},
        {"geo progress is never a failure", tunnelLogOf({"startTunnel", "geo: geoip.dat missing, таймаут"}),
         QStringLiteral("ok | geo: geoip.dat missing, таймаут")},
        {"an earlier run's failure", tunnelLogOf({"startTunnel", "tunnel failed: [core-refused] x", "startTunnel", "Xray running OK"}),
         QStringLiteral("ok | Xray running OK")},
        {"long fallback is cut", tunnelLogOf({"startTunnel", "x"}).replace(QLatin1String("] x"), QLatin1String("] ") + longLine),
         QStringLiteral("ok | ") + longLine.left(200) + QStringLiteral("…")},
        {"200 characters stay whole", QString(200, QLatin1Char('y')), QStringLiteral("ok | ") + QString(200, QLatin1Char('y'))},
        {"unstamped lines, blanks dropped",
         QStringLiteral("  startTunnel \n\n  tunnel failed: [other] Нет конфига VPN в App Group  \n\n"),
         QStringLiteral("failure | tunnel failed: [other] Нет конфига VPN в App Group")},
        {"no line at all", QStringLiteral("   "), QStringLiteral("ok |    ")},
    };
    for (const Row &row : rows)
        EXPECT_EQ(failureAndDiagnostic(row.log), row.expected) << row.name;
    // Without a log both questions are answered with false, so "no failure" must not be read as
    // "success", nor the other way round.
    EXPECT_FALSE(VpnTunnelLog::reportsFailure(std::nullopt));
    EXPECT_FALSE(VpnTunnelLog::reportsSuccess(std::nullopt));
}

// Each line reads back as what tunvale's writer wrote; anything else is of no kind.
TEST(VpnTunnelLogTest, LinesReadAsTheirEvents) {
    using Kind = TunnelLogEvent::Kind;
    // The stamp and the blanks around a message are dropped before it is matched. Start and
    // running lines must then match whole, so "startTunnel now" is of no kind, and a stop must
    // begin the message. The reason is set only when all the text after "reason=" is a number: 12
    // gives 12, while nothing or "7x" still makes a stop, but one without a reason.
    const struct {
        QString line;
        Kind kind;
        std::optional<int> reason;
    } rows[] = {
        {QStringLiteral("[t] ") + TunnelLogEvent::startedLine(), Kind::started, std::nullopt},
        {QStringLiteral("[t]   ") + TunnelLogEvent::runningLine() + QStringLiteral("  "), Kind::running, std::nullopt},
        {TunnelLogEvent::stoppedLine(1), Kind::stopped, 1},
        {TunnelLogEvent::stoppedLine(12), Kind::stopped, 12},
        {QStringLiteral("stopTunnel reason="), Kind::stopped, std::nullopt},
        {QStringLiteral("stopTunnel reason=7x"), Kind::stopped, std::nullopt},
        {TunnelLogEvent::geoLine(QStringLiteral("downloading geoip.dat + geosite.dat…")), Kind::geo, std::nullopt},
        {TunnelFailure{TunnelFailureCause::noCore, QStringLiteral("m")}.logLine(), Kind::failure, std::nullopt},
        {TunnelFailure{TunnelFailureCause::otherVpn, QStringLiteral("m")}.noticeLogLine(), Kind::notice, std::nullopt},
        {QStringLiteral("startTunnel now"), Kind::other, std::nullopt},
        {QStringLiteral("please stopTunnel reason=1"), Kind::other, std::nullopt},
        {QStringLiteral("Xray running OK after failed probe"), Kind::other, std::nullopt},
        {QStringLiteral("[t]"), Kind::other, std::nullopt},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        const TunnelLogEvent event = VpnTunnelLog::eventOf(row.line);
        EXPECT_EQ(event.kind, row.kind);
        EXPECT_EQ(event.stopReason, row.reason);
    }
    // The kind alone would not show that the cause survives, so the line written for noCore is
    // read back and its cause compared.
    EXPECT_EQ(VpnTunnelLog::eventOf(TunnelFailure{TunnelFailureCause::noCore, QStringLiteral("m")}.logLine()).failure.cause,
              TunnelFailureCause::noCore);
    // Only the first bracketed group is the stamp. A second one belongs to the message and has to
    // stay.
    EXPECT_EQ(VpnTunnelLog::messageOf(QStringLiteral("[a] [b] text ")), QStringLiteral("[b] text"));
}

TEST(VpnTunnelLogTest, ARunningTunnelWithoutTrafficIsToldSo) {
    // For this log diagnosticLine gives the raw "Xray running OK". The text for the screen is a
    // sentence instead.
    EXPECT_EQ(VpnTunnelLog::diagnosticForUi(tunnelLogOf({"startTunnel", "Xray running OK"})), VpnFailureText::kNoTraffic);
    EXPECT_EQ(VpnTunnelLog::failureCause(std::nullopt), std::nullopt);
}

// A failure or notice an earlier run wrote is not the last run's.
TEST(VpnTunnelLogTest, OnlyTheLastRunsLinesNameItsCause) {
    using Cause = VpnTunnelLog::FailureCause;
    // Two runs in one log. The first has a notice and a failure with a code, the second only a
    // notice and a stop that was not the user's.
    const QString log = tunnelLogOf({"startTunnel", "tunnel notice: [dns-not-redirected] x",
                                     "tunnel failed: [core-refused] the core exited", "stopTunnel reason=2", "startTunnel",
                                     "tunnel notice: [other-vpn] y", "stopTunnel reason=3"});
    // The last run holds no failure line, only the stop with reason 3, so its cause is the general
    // one. Reading back past the second startTunnel would give coreRefused.
    EXPECT_EQ(VpnTunnelLog::failureCause(log), Cause::other);
    EXPECT_EQ(VpnTunnelLog::notices(log), QList<Cause>{Cause::otherVpn});
    // Without a start line the whole log is the run.
    EXPECT_EQ(VpnTunnelLog::failureCause(tunnelLogOf({"tunnel failed: [core-refused] x", "stopTunnel reason=2"})),
              Cause::coreRefused);
}

// A connect's failure reaches the screen as the service typed it; any other exception is shown
// by what its type says, never by its own words.
TEST(VpnConnectErrorTest, TheScreenReadsTheTypedFailure) {
    using Cause = VpnConnectFailure::Cause;
    const VpnConnectFailure typed{Cause::timeout, VpnFailureText::kTimeout, std::nullopt};
    // Compares the whole value and not just its cause, since the sentence has to come through the
    // exception unchanged too.
    EXPECT_EQ(VpnConnectError::of(VpnConnectException(typed)), typed);

    const struct {
        const char *name;
        // Each row throws from its own callable, so one table can hold exceptions of unrelated
        // types, down to a plain int.
        std::function<void()> raise;
        QString expected;
    } rows[] = {
        // Russian words in a message are no sign they were written for the user.
        {"a Russian message", [] { throw StateError(QStringLiteral("Нет связи с узлом.")); }, VpnFailureText::kUnknown},
        {"nothing", [] { throw StateError(QString()); }, VpnFailureText::kUnknown},
        {"the engine's English", [] { throw VpnEngineException({VpnEngineFailure::Code::failed, QStringLiteral("boom"), {}, {}, {}}); },
         VpnFailureText::kUnknown},
        {"the engine's problem",
         [] {
             throw VpnEngineException({VpnEngineFailure::Code::startFailed, QStringLiteral("no core"), VpnEngineProblem::coreMissing, {}, {}});
         },
         VpnFailureText::engineProblem(VpnEngineProblem::coreMissing, {})},
        {"another platform's failure", [] { throw StateError(QStringLiteral("OSSystemExtensionErrorDomain error 12.")); },
         VpnFailureText::kUnknown},
        {"no standard exception", [] { throw 7; }, VpnFailureText::kUnknown},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.raise();
        } catch (...) {
            // ofCaught() is handed nothing and works on the exception being handled, so it has to
            // be called inside the handler.
            const VpnConnectFailure failure = VpnConnectError::ofCaught();
            // The cause is the same in all rows, even for a missing core. What the engine's
            // problem changes is the sentence.
            EXPECT_EQ(failure.cause, Cause::other);
            EXPECT_EQ(failure.userText, row.expected);
        }
    }
}

// Every VPN sentence comes from what the failure carries: each of the engine's problems and each
// tunnel cause has a sentence of its own that names what to mend, and a time-out reads the same
// whoever's bound ran out.
TEST(VpnFailureTextTest, OneSentenceForEachCode) {
    // A path that no fixed wording would contain, so finding it in a sentence shows that the
    // subject was put in.
    const QString subject = QStringLiteral("/opt/x/tunvale-7");
    // Shared by the loop over problems and the loop over tunnel causes, so a tunnel cause may not
    // reuse an engine problem's sentence either.
    QSet<QString> seen;
    for (const VpnEngineProblem problem :
         {VpnEngineProblem::tunvaleMissing, VpnEngineProblem::tunvaleForGroupOnly, VpnEngineProblem::coreMissing,
          VpnEngineProblem::tunvaleLacksCapability, VpnEngineProblem::coreDropsCapability, VpnEngineProblem::configNotWritten,
          VpnEngineProblem::tunvaleNotStarted}) {
        SCOPED_TRACE(int(problem));
        const QString sentence = VpnFailureText::engineProblem(problem, subject);
        EXPECT_FALSE(sentence.isEmpty());
        EXPECT_FALSE(seen.contains(sentence));
        seen.insert(sentence);
        // The message is a marker: if "log only" turned up in the sentence, the engine's own words
        // would have reached the user.
        const VpnEngineFailure failure{VpnEngineFailure::Code::startFailed, QStringLiteral("log only"), problem, subject, {}};
        EXPECT_EQ(VpnFailureText::engineFailure(failure), sentence);
        EXPECT_FALSE(sentence.contains(QLatin1String("log only")));
    }
    // These four must name the file they are about. No such demand is made of the other three
    // problems.
    for (const VpnEngineProblem problem : {VpnEngineProblem::tunvaleMissing, VpnEngineProblem::tunvaleForGroupOnly,
                                           VpnEngineProblem::tunvaleLacksCapability, VpnEngineProblem::coreDropsCapability})
        EXPECT_TRUE(VpnFailureText::engineProblem(problem, subject).contains(subject)) << int(problem);
    // Empty even though a subject is given, so an empty text tells the caller that there is no
    // particular problem to describe.
    EXPECT_TRUE(VpnFailureText::engineProblem(VpnEngineProblem::none, subject).isEmpty());
    // Why the configuration could not be written is named.
    QSet<QString> writes;
    // A set drops duplicates, so four entries from four reasons mean that no two share a sentence,
    // and that unknown has its own as well.
    for (const auto why : {PrivateFiles::WriteFailure::noSpace, PrivateFiles::WriteFailure::readOnly,
                           PrivateFiles::WriteFailure::noPermission, PrivateFiles::WriteFailure::unknown})
        writes.insert(VpnFailureText::engineProblem(VpnEngineProblem::configNotWritten, {}, why));
    EXPECT_EQ(writes.size(), 4);

    // Runs over allCauses() instead of a list kept here, so a cause added there is held to a
    // sentence of its own without a change to this test.
    for (const TunnelFailureCause cause : TunnelFailure::allCauses()) {
        const QString sentence = VpnFailureText::tunnel(cause);
        EXPECT_FALSE(seen.contains(sentence)) << TunnelFailure::code(cause).toStdString();
        seen.insert(sentence);
    }

    // A start failure that names nothing the user can mend leaves the caller's sentence.
    EXPECT_TRUE(VpnFailureText::engineFailure({VpnEngineFailure::Code::startFailed, QStringLiteral("Ядро упало"), {}, {}, {}}).isEmpty());
    // The code alone decides here: no problem is given, and the message "x" does not show up in
    // the result.
    const QString timeout = VpnFailureText::engineFailure({VpnEngineFailure::Code::timeout, QStringLiteral("x"), {}, {}, {}});
    EXPECT_EQ(timeout, VpnFailureText::kTimeout);
    EXPECT_EQ(VpnConnectError::timeoutMessage(std::nullopt, false), timeout);
}

// A tunnel's log types the failure: its cause, a running tunnel that carries nothing, or a tunnel
// that never came up.
TEST(VpnConnectErrorTest, TheTunnelLogTypesTheFailure) {
    using Cause = VpnConnectFailure::Cause;
    // The cause comes from the code in brackets. The words after it, exit code included, stay out
    // of the sentence, which is the one kept for that cause.
    const auto failed = VpnConnectFailure::fromTunnelLog(tunnelLogOf({"startTunnel", "tunnel failed: [core-refused] the core exited with code 23: x"}));
    EXPECT_EQ(failed.cause, Cause::tunnelFailed);
    EXPECT_EQ(failed.tunnelCause, VpnTunnelLog::FailureCause::coreRefused);
    EXPECT_EQ(failed.userText, VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::coreRefused));

    // The tunnel came up and reported no failure, so there is no tunnel cause to carry and the
    // field stays empty.
    const auto running = VpnConnectFailure::fromTunnelLog(tunnelLogOf({"startTunnel", "Xray running OK"}));
    EXPECT_EQ(running.cause, Cause::noTraffic);
    EXPECT_EQ(running.tunnelCause, std::nullopt);
    EXPECT_EQ(running.userText, VpnFailureText::kNoTraffic);

    // A start line alone is neither a failure nor a running tunnel. The wording is left open here,
    // but the user must be given some sentence.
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
    // The log comes first and the flag second. With a running line both values of the flag give
    // the no-traffic sentence. Without a log the flag decides: true gives no traffic, false the
    // plain time-out.
    EXPECT_EQ(VpnConnectError::timeoutMessage(running, true), VpnFailureText::kNoTraffic);
    EXPECT_EQ(VpnConnectError::timeoutMessage(running, false), VpnFailureText::kNoTraffic);
    EXPECT_EQ(VpnConnectError::timeoutMessage(std::nullopt, true), VpnFailureText::kNoTraffic);
    // A failure with a known cause replaces the time-out sentence, as the cause tells the user
    // more than the fact that time ran out.
    EXPECT_EQ(VpnConnectError::timeoutMessage(refused, false), VpnTunnelLog::causeText(Cause::coreRefused));
    EXPECT_EQ(VpnConnectError::timeoutMessage(noRight, false), VpnTunnelLog::causeText(Cause::noCapability));
    EXPECT_EQ(VpnConnectError::timeoutMessage(tunnelLogOf({"startTunnel"}), false), VpnFailureText::kTimeout);
    EXPECT_EQ(VpnConnectError::timeoutMessage(std::nullopt, false), VpnFailureText::kTimeout);
    EXPECT_FALSE(VpnFailureText::kTimeout.contains(QLatin1String("CAP_NET_ADMIN")));
    EXPECT_FALSE(VpnFailureText::kNoTraffic.contains(QLatin1String("CAP_NET_ADMIN")));
}

// Gives each test a newly installed fake engine and a last known status to fall back on. A test
// may therefore remove the platform instance without disturbing the next one, because SetUp
// installs it again.
class VpnTunnelObservationTest : public ::testing::Test {
protected:
    void SetUp() override { engine = FakeVpnEngine::install(); }
    std::shared_ptr<FakeVpnEngine> engine;
    // Both values differ from what the tests script as live answers (connected, 12 bytes), so a
    // result shows by itself whether it came from the engine or from here.
    VpnEngineStatus last{.download = 77, .state = VpnEngineState::connecting};
};

TEST_F(VpnTunnelObservationTest, LiveStateAndCounterFallBackToTheLastEvent) {
    using namespace VpnTunnelObservation;
    // Answers are queued per engine method and used up one per call, so each queue line serves the
    // next query only.
    const auto method = &VpnEnginePlatform::getSystemVpnState;
    engine->queue(method, TunnelAnswer::of(VpnEngineState::connected));
    EXPECT_EQ(runTask(liveSystemVpnState(last)), VpnEngineState::connected);
    // An engine error does not reach the caller. The state of the last event, connecting, is
    // returned in its place.
    engine->queue(method, TunnelAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("no")));
    EXPECT_EQ(runTask(liveSystemVpnState(last)), VpnEngineState::connecting);
    engine->queue(method, TunnelAnswer::of(VpnEngineState::connected));
    // Two calls for one queued answer: the first sees connected, the second is left with
    // connecting, which does not count as up.
    EXPECT_TRUE(runTask(isTunnelUpLive(last)));
    EXPECT_FALSE(runTask(isTunnelUpLive(last))); // no answer: the last event's

    // Three kinds of answer are tried in turn: a count, an error and none available. The first
    // gives its own 12, the other two give 77 from the last event, so a failed reading does not
    // look like a counter that dropped to 0.
    const auto traffic = &VpnEnginePlatform::getTunnelTrafficBytes;
    engine->queue(traffic, TunnelAnswer::of(12));
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 12);
    engine->queue(traffic, TunnelAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("unreadable")));
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 77);
    engine->queue(traffic, TunnelAnswer::unavailable());
    EXPECT_EQ(runTask(tunnelDownloadBytes(last)), 77);

    // Comes last, because the scripted engine is out of reach from here on. The state still has
    // the last event to fall back on, but the log has no such substitute: it reads as absent, and
    // an absent log reports no failure.
    VpnEnginePlatform::setInstance(nullptr);
    EXPECT_EQ(runTask(liveSystemVpnState(last)), VpnEngineState::connecting);
    EXPECT_EQ(runTask(readTunnelLog()), std::nullopt);
    EXPECT_FALSE(runTask(tunnelReportsFailure()));
}

TEST_F(VpnTunnelObservationTest, LogQueries) {
    using namespace VpnTunnelObservation;
    const auto method = &VpnEnginePlatform::readTunnelLog;
    // This failure line has no code in brackets. It counts as a failure all the same, and its
    // cause is the general one.
    const QString failed = tunnelLogOf({"startTunnel", "tunnel failed: no route"});
    // Unlike a queued answer, this one stays in force for all the reads below until it is
    // replaced. The added newline and blanks check that the log is trimmed at both ends.
    engine->setAnswer(method, TunnelAnswer::of(QStringLiteral("\n") + failed + QStringLiteral("  ")));
    EXPECT_EQ(runTask(readTunnelLog()), failed.trimmed());
    EXPECT_TRUE(runTask(tunnelReportsFailure()));
    EXPECT_FALSE(runTask(tunnelReportsSuccess()));
    EXPECT_EQ(runTask(lastTunnelDiagnosticHint(std::nullopt)),
              VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::other)) << "a sentence, never the line";
    // A hint the caller already has is returned as it is, although the log holds a failure that
    // would give another sentence.
    EXPECT_EQ(runTask(lastTunnelDiagnosticHint(QStringLiteral("свой"))), QStringLiteral("свой"));

    engine->setAnswer(method, TunnelAnswer::of(tunnelLogOf({"startTunnel", "Xray running OK"})));
    EXPECT_TRUE(runTask(tunnelReportsSuccess()));

    // A blank log, a null answer and an engine error all have to read as no log. The result is
    // nullopt and not an empty string, so the hint is absent as well, and no failure is claimed
    // from a log that could not be read.
    for (const TunnelAnswer &answer : {TunnelAnswer::of(" \n "), TunnelAnswer::of(nullptr),
                                       TunnelAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("unreadable"))}) {
        engine->setAnswer(method, answer);
        EXPECT_EQ(runTask(readTunnelLog()), std::nullopt);
        EXPECT_EQ(runTask(lastTunnelDiagnosticHint(std::nullopt)), std::nullopt);
        EXPECT_FALSE(runTask(tunnelReportsFailure()));
    }
}

