/*
 * Runs the engine plugin through whole tunnel runs against a fake tunvale, whose behaviour the
 * FAKE_TUNVALE_SCRIPT variable selects, and checks what the App would see of them. A test makes a
 * plugin, lets runTask carry its calls to their end, and uses waitUntil for changes that the
 * process brings about later. The evidence comes from the fixture's lists of states and events,
 * from files in the container and from the record a started fake leaves under its pid. These
 * outlive a single plugin, so tests that loop over cases clear the ones they look at between
 * passes.
 */
#include "vpn_engine_test_support.h"

#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn_engine/tunvale_run.h"

#include <QtCore/QElapsedTimer>

#include <limits>
#include <unistd.h>

namespace {

using EngineJson = nlohmann::ordered_json;

// Gives a pid only when exactly one process was recorded. None or several yield an empty string,
// so a test never goes on with an arbitrary one of several.
QString onlyPid(const QStringList &pids) { return pids.size() == 1 ? pids.first() : QString(); }

} // namespace

// The start's answer only says that the request was taken on. Whether the tunnel comes up is known
// later, so connected is waited for separately before files and record are read.
TEST_F(VpnEngineFixture, StartWritesThePrivateConfigurationBeforeRunningTunvaleWithTheCore) {
    auto plugin = makePlugin();
    // Written compactly because the file and the record are compared with it byte for byte.
    // ordered_json keeps the keys as parsed, so a space or line break here would fail the
    // comparison without any fault in the engine.
    const std::string config = R"({"outbounds":[{"protocol":"vmess","settings":{"vnext":[]}}]})";
    VpnEngineStartRequest request = startRequest(EngineJson::parse(config));
    request.killSwitchBlocking = true;
    request.bypassSubnets = QStringList{QStringLiteral("0.0.0.0/5"), QStringLiteral("8.0.0.0/7")};
    request.nodeMayReachLan = true;
    EXPECT_TRUE(runTask(plugin->startEngine(std::move(request))).ok());
    ASSERT_TRUE(waitUntil([&] { return plugin->state() == VpnEngineState::connected; }));

    EXPECT_EQ(readContainerFile(VpnAppGroup::activeConfigFileName).toStdString(), config);
    // Mode 0600 gives the group and other users nothing. A proxy configuration usually carries the
    // user's id or keys.
    EXPECT_EQ(fileMode(containerFile(VpnAppGroup::activeConfigFileName)), 0600);
    const QString pid = onlyPid(recordedPids());
    ASSERT_FALSE(pid.isEmpty());
    // The tunnel found the configuration already in place when it started. Only root names the
    // core: tunvale refuses anyone else's choice.
    const QByteArray named = ::getuid() == 0 ? "--core\n" + core.toUtf8() + "\n" : QByteArray();
    // The kill switch, the LAN's blocks and whether the core may reach the LAN go to the tunnel as its options.
    EXPECT_EQ(recordOf(pid), R"(--options
{"kill_switch_blocking":true,"bypass_subnets":["0.0.0.0/5","8.0.0.0/7"],"node_may_reach_lan":true}
--stop-when-stdin-closes
)" + named + "config=" + QByteArray::fromStdString(config));
    // Exact equality, so a DISCONNECTED slipping in on the way up would fail as well.
    EXPECT_EQ(states, (QStringList{"CONNECTING", "CONNECTED"}));
    EXPECT_EQ(runTask(plugin->getSystemVpnState()).value(), VpnEngineState::connected);
}

// An event is a row of six texts: duration, upload speed, download speed, upload total, download
// total, state. mid(1) leaves out the duration, which moves with the clock, and at(4) is the
// download total, the figure getTunnelTrafficBytes answers with.
TEST_F(VpnEngineFixture, ConnectedTunnelReportsItsStatisticsInEventsAndTrafficQueries) {
    auto plugin = makePlugin();
    EXPECT_EQ(runTask(plugin->getTunnelTrafficBytes()).value(), qint64(0));
    startConnected(*plugin);
    // 4096 is the download total alone; the 1024 bytes uploaded are not added to it.
    EXPECT_EQ(runTask(plugin->getTunnelTrafficBytes()).value(), qint64(4096));
    EXPECT_EQ(events.last().mid(1), (QStringList{"10", "20", "1024", "4096", "CONNECTED"}));

    // Each statistics interval brings the tunnel's newest record, totals beyond 32 bits too.
    writeContainerFile(VpnAppGroup::trafficStatsFileName,
                       R"({"connectedAt":1.5,"uploadTotal":5000000000,"downloadTotal":6000000000,"uploadSpeed":1,"downloadSpeed":2})");
    // Both totals lie above 4294967295, the largest unsigned 32-bit value. Narrowed on the way,
    // 6000000000 would arrive as 1705032704 and the wait would run out.
    ASSERT_TRUE(waitUntil([&] { return events.last().at(4) == QLatin1String("6000000000"); }));
    EXPECT_EQ(events.last().mid(1), (QStringList{"1", "2", "5000000000", "6000000000", "CONNECTED"}));
    EXPECT_EQ(runTask(plugin->getTunnelTrafficBytes()).value(), qint64(6000000000LL));

    // Beyond what the App's signed counters hold: the largest it can read.
    writeContainerFile(VpnAppGroup::trafficStatsFileName,
                       R"({"connectedAt":1.5,"uploadTotal":0,"downloadTotal":18446744073709551615,"uploadSpeed":0,"downloadSpeed":0})");
    // 18446744073709551615 is 2^64 - 1. Converted plainly to qint64 it would read as -1, so the
    // engine has to clamp it to 9223372036854775807, both in the event and in the query's answer.
    const QString maxCounter = QString::number(std::numeric_limits<qint64>::max());
    ASSERT_TRUE(waitUntil([&] { return events.last().at(4) == maxCounter; }));
    EXPECT_EQ(runTask(plugin->getTunnelTrafficBytes()).value(), qint64(std::numeric_limits<qint64>::max()));

    // A record that cannot be read, or lacks a counter, leaves the last good one.
    for (const QByteArray &bad : {QByteArray("{\"downloadTotal\": tru"), QByteArray(R"({"downloadTotal":7})")}) {
        // The first record breaks off inside a value, the second is valid JSON with the other
        // counters missing. An answer of 7 would mean that a partial record had been taken.
        writeContainerFile(VpnAppGroup::trafficStatsFileName, bad);
        EXPECT_EQ(runTask(plugin->getTunnelTrafficBytes()).value(), qint64(std::numeric_limits<qint64>::max()));
    }
}

// Follows one run from connected to its end, then asks for a second stop. The pid is noted before
// the stop, as afterwards it is the only handle on the process that should be gone.
TEST_F(VpnEngineFixture, StopIsTheUsersStopAndWaitsForTheTunnelToEnd) {
    auto plugin = makePlugin();
    startConnected(*plugin);
    const QString pid = onlyPid(recordedPids());
    ASSERT_TRUE(processAlive(pid));

    EXPECT_TRUE(runTask(plugin->stopEngine()).ok());

    // Checked without waitUntil: the stop's task may end only once the process has, so a live pid
    // here means that it returned too early.
    EXPECT_FALSE(processAlive(pid));
    EXPECT_EQ(states, (QStringList{"CONNECTING", "CONNECTED", "DISCONNECTING", "DISCONNECTED"}));
    // The closing event carries zeros instead of the run's last counters, so the App does not go
    // on showing traffic of a tunnel that has ended.
    EXPECT_EQ(events.last(), (QStringList{"00:00:00", "0", "0", "0", "0", "DISCONNECTED"}));
    // The line for a stop asked for through the engine. Closing the engine logs the same one, see
    // ClosingTheEngineStopsItsTunnel.
    EXPECT_EQ(logMessages().last(), QStringLiteral("stopTunnel reason=1"));
    EXPECT_FALSE(QFile::exists(containerFile(VpnAppGroup::trafficStatsFileName)));
    EXPECT_EQ(runTask(plugin->getSystemVpnState()).value(), VpnEngineState::disconnected);
    // Once the run is over the query answers 0. That differs from an unreadable record during a
    // run, which leaves the last total standing.
    EXPECT_EQ(runTask(plugin->getTunnelTrafficBytes()).value(), qint64(0));

    // A stop with nothing running says nothing.
    const auto eventsBefore = events.size();
    EXPECT_TRUE(runTask(plugin->stopEngine()).ok());
    EXPECT_EQ(events.size(), eventsBefore);
}

TEST_F(VpnEngineFixture, FailedStartEndsDisconnectedWithOnlyTheTunnelsOwnLogLines) {
    // The child process inherits the environment, so the variable has to be in place before
    // startEngine.
    EngineScopedEnv failing("FAKE_TUNVALE_SCRIPT", "fail");
    auto plugin = makePlugin();
    // Still ok, although this tunnel fails: the failure comes after the start was taken on, and
    // only the state and the log show it.
    EXPECT_TRUE(runTask(plugin->startEngine(startRequest())).ok());
    ASSERT_TRUE(waitUntil([&] { return states.endsWith(QStringLiteral("DISCONNECTED")); }));
    EXPECT_EQ(states, (QStringList{"CONNECTING", "DISCONNECTED"}));
    // Exactly two lines. This tunnel named its own cause, so the engine must not add the
    // tunvale-ended line it writes for a process that ends without a word.
    EXPECT_EQ(logMessages(), (QStringList{"startTunnel", "tunnel failed: [core-refused] boom"}));
    EXPECT_EQ(runTask(plugin->getSystemVpnState()).value(), VpnEngineState::disconnected);
}

// Checks the writer and the reader of the log against each other. The line the engine adds must be
// recognised by VpnTunnelLog as a failure, be picked as the diagnostic line and map to
// tunvaleEnded. Changing the wording on one side alone breaks this.
TEST_F(VpnEngineFixture, TunnelThatEndsWithoutAWordLeavesAFailureLineTheAppRecognises) {
    struct Case {
        const char *name;
        const char *script;
        bool killWhileConnected;
        const char *expectedLine;
    };
    // With exit:3 the fake ends by itself, so the line names exit code 3. A process ended by
    // SIGKILL has no exit code of its own, so the line names signal 9 instead.
    const Case cases[] = {
        {"exits during the start", "exit:3", false, "tunnel failed: [tunvale-ended] tunvale ended unexpectedly (exit code 3)"},
        {"killed while connected", "connect", true, "tunnel failed: [tunvale-ended] tunvale ended unexpectedly (signal 9)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EngineScopedEnv script("FAKE_TUNVALE_SCRIPT", c.script);
        // The log and the states belong to the fixture and not to the plugin. Left as they are,
        // the first case's failure could satisfy the checks of the second.
        QFile::remove(containerFile(VpnAppGroup::tunnelLogFileName));
        states.clear();
        auto plugin = makePlugin();
        runTask(plugin->startEngine(startRequest()));
        if (c.killWhileConnected) {
            ASSERT_TRUE(waitUntil([&] { return plugin->state() == VpnEngineState::connected; }));
            const QStringList pids = recordedPids();
            // SIGKILL cannot be caught: the process gets no chance to print a last line or to
            // remove its statistics file, so both checks below depend on the engine alone.
            for (const QString &pid : pids)
                ::kill(pid.toInt(), SIGKILL);
        }
        ASSERT_TRUE(waitUntil([&] { return plugin->state() == VpnEngineState::disconnected; }));

        EXPECT_EQ(states.last(), QStringLiteral("DISCONNECTED"));
        EXPECT_EQ(logMessages().last(), QString::fromUtf8(c.expectedLine));
        const QString log = QString::fromUtf8(readContainerFile(VpnAppGroup::tunnelLogFileName));
        EXPECT_TRUE(VpnTunnelLog::reportsFailure(log));
        EXPECT_EQ(VpnTunnelLog::diagnosticLine(log), QString::fromUtf8(c.expectedLine));
        EXPECT_EQ(VpnTunnelLog::failureCause(log), VpnTunnelLog::FailureCause::tunvaleEnded);
        EXPECT_FALSE(QFile::exists(containerFile(VpnAppGroup::trafficStatsFileName)));
        // Otherwise recordedPids would still return this case's ended process in the next one, and
        // the kill above would go to a pid that is no longer ours. The folder is made again for
        // the next fake's record.
        QDir(recordDir()).removeRecursively();
        QDir().mkpath(recordDir());
    }
}

// Follows the forced end step by step: the stop is asked for, the grace passes, the process is
// killed. As a killed tunvale cannot undo its own work, the engine then removes the statistics
// file and starts a second tunvale with --clean for the rest.
TEST_F(VpnEngineFixture, TunnelIgnoringTheStopIsKilledAfterTheGrace) {
    EngineScopedEnv stubborn("FAKE_TUNVALE_SCRIPT", "stubborn");
    VpnEngineOptions o = options();
    // Also the clean-up's bound: long enough for its tunvale to start on a loaded machine.
    o.stopGrace = std::chrono::seconds(3);
    auto plugin = makePlugin(o);
    startConnected(*plugin);
    const QString pid = onlyPid(recordedPids());

    QElapsedTimer took;
    took.start();
    runTask(plugin->stopEngine());

    // A lower bound only: a kill before the three seconds were over fails here, while a slow
    // machine does not.
    EXPECT_GE(took.elapsed(), o.stopGrace.count());
    EXPECT_FALSE(processAlive(pid));
    EXPECT_EQ(plugin->state(), VpnEngineState::disconnected);
    // It could not remove its statistics: the engine did.
    EXPECT_FALSE(QFile::exists(containerFile(VpnAppGroup::trafficStatsFileName)));
    // Nor its firewall, which would keep the machine off the network: tunvale --clean did.
    QStringList cleaners = recordedPids();
    // With the tunnel's own record taken out, only the clean-up's process is left. A second one
    // would mean two clean-ups for a single kill.
    cleaners.removeOne(pid);
    ASSERT_EQ(cleaners.size(), 1);
    EXPECT_TRUE(waitUntil([&] { return recordOf(cleaners.first()).startsWith("--clean\n"); })) << recordOf(cleaners.first()).toStdString();
}

// A refusal comes back in startEngine's own answer, with code, problem and subject, unlike the
// later failure of a tunnel that did start. After it no process may have run and the state must be
// disconnected.
TEST_F(VpnEngineFixture, StartRefusalsNameTheirCauseAndLeaveTheOldConfiguration) {
    const QString plainFile = writeScript(QStringLiteral("not-executable"), "exit 0\n");
    // Takes the execute right away: the file is there but cannot be run, which is how a tunvale
    // kept for its group looks to a user outside that group.
    QFile::setPermissions(plainFile, QFile::ReadOwner | QFile::WriteOwner);
    // Present and executable, so the checks on the file pass. The kernel then finds no interpreter
    // for it, and the failure shows only when the process is started.
    const QString badInterpreter = scratch.path() + QStringLiteral("/bad-interpreter");
    {
        QFile file(badInterpreter);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/nonexistent/interpreter\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    struct Case {
        const char *name;
        QString tunvale;
        QString core;
        EngineJson config;
        VpnEngineFailure::Code code;
        VpnEngineProblem problem;
        // The path for a missing tunvale, the owning group for one kept for its group, and empty
        // for the other refusals.
        QString subject;
        // True only for the failure that comes to light at the process's start, after the
        // configuration has been written. The check for the old content is then left out.
        bool configWritten;
    };
    const QString fake = QStringLiteral(PELORA_FAKE_TUNVALE);
    const QString missing = scratch.path() + QStringLiteral("/missing");
    // A folder normally carries the execute bit too, so a look at that bit alone would accept
    // scratch.path() as a program. The last three rows hold a JSON text, a list and null, the
    // value of a default EngineJson: only an object counts as a configuration.
    const Case cases[] = {
        {"no tunvale", missing, core, startRequest().config, VpnEngineFailure::Code::startFailed, VpnEngineProblem::tunvaleMissing, missing, false},
        {"tunvale not executable (kept for its group)", plainFile, core, startRequest().config, VpnEngineFailure::Code::startFailed,
         VpnEngineProblem::tunvaleForGroupOnly, QFileInfo(plainFile).group(), false},
        {"tunvale is a folder", scratch.path(), core, startRequest().config, VpnEngineFailure::Code::startFailed, VpnEngineProblem::tunvaleMissing, scratch.path(), false},
        {"no core", fake, missing, startRequest().config, VpnEngineFailure::Code::startFailed, VpnEngineProblem::coreMissing, {}, false},
        {"tunvale cannot be started", badInterpreter, core, startRequest().config, VpnEngineFailure::Code::startFailed, VpnEngineProblem::tunvaleNotStarted, {}, true},
        {"config is a text", fake, core, EngineJson("vless://id@host:443"), VpnEngineFailure::Code::badConfig, VpnEngineProblem::none, {}, false},
        {"config is a JSON list", fake, core, EngineJson::array({1}), VpnEngineFailure::Code::badConfig, VpnEngineProblem::none, {}, false},
        {"no config", fake, core, EngineJson(), VpnEngineFailure::Code::badConfig, VpnEngineProblem::none, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, because the case with the bad interpreter replaces it.
        writeContainerFile(VpnAppGroup::activeConfigFileName, "{\"previous\":true}");
        states.clear();
        VpnEngineOptions o = options();
        o.tunvaleProgram = c.tunvale;
        o.coreProgram = c.core;
        auto plugin = makePlugin(o);
        const VpnEngineDone started = runTask(plugin->startEngine(startRequest(c.config)));
        // Stops the case here when the start went through, since failure() below is meant for a
        // failed answer only.
        ASSERT_FALSE(started.ok()) << "the start was not refused";
        EXPECT_EQ(started.failure().code, c.code);
        EXPECT_EQ(started.failure().problem, c.problem);
        EXPECT_EQ(started.failure().subject, c.subject);
        if (!c.configWritten) {
            EXPECT_EQ(readContainerFile(VpnAppGroup::activeConfigFileName), "{\"previous\":true}");
        }
        EXPECT_EQ(plugin->state(), VpnEngineState::disconnected);
        // A refusal found early may pass without any announcement. One that comes after CONNECTING
        // has to end at DISCONNECTED, or the App would be left waiting for a connection.
        EXPECT_TRUE(states.isEmpty() || states.last() == QLatin1String("DISCONNECTED"));
        EXPECT_TRUE(recordedPids().isEmpty());
    }
}

// A start on top of a running tunnel is a full stop followed by a full start: the six states below
// include the DISCONNECTED between the two runs.
TEST_F(VpnEngineFixture, StartWhileConnectedStopsTheOldTunnelFirst) {
    auto plugin = makePlugin();
    startConnected(*plugin);
    const QString first = onlyPid(recordedPids());

    // nlohmann reads a list of pairs that begin with a text as an object, so this is
    // {"second":true} and not a list, which the start would refuse.
    runTask(plugin->startEngine(startRequest(EngineJson{{"second", true}})));
    // The state alone could still be the old tunnel's connected. The second record shows that the
    // new process exists.
    ASSERT_TRUE(waitUntil([&] { return recordedPids().size() == 2 && plugin->state() == VpnEngineState::connected; }));

    EXPECT_FALSE(processAlive(first));
    EXPECT_EQ(states, (QStringList{"CONNECTING", "CONNECTED", "DISCONNECTING", "DISCONNECTED", "CONNECTING", "CONNECTED"}));
    QStringList pids = recordedPids();
    // Takes the old pid out instead of trusting the order of the list, so what remains is the
    // second run whichever way the records are listed.
    pids.removeAll(first);
    EXPECT_TRUE(recordOf(pids.first()).endsWith("config={\"second\":true}"));
}

// Asks for the stop while the start is still under way. The engine has to hold the stop back until
// the start is done and then take down whatever the start brought up.
TEST_F(VpnEngineFixture, StopCalledDuringAStartRunsAfterItAndLeavesNothingRunning) {
    auto plugin = makePlugin();
    bool startDone = false;
    bool stopDone = false;
    bool stopSawStartDone = false;
    // Captureless: a coroutine lambda's captures die with the lambda, its parameters do not.
    auto startEngine = [](VpnEnginePlugin &engine, VpnEngineStartRequest request, bool &done) -> QCoro::Task<> {
        co_await engine.startEngine(std::move(request));
        done = true;
    };
    auto stopEngine = [](VpnEnginePlugin &engine, const bool &startFinished, bool &sawStart, bool &done) -> QCoro::Task<> {
        co_await engine.stopEngine();
        // Notes the flag at the very moment the stop ends. Read after the wait below, startDone
        // could have turned true in the meantime and would prove nothing about the order.
        sawStart = startFinished;
        done = true;
    };
    // QCoro tasks begin to run when called and go on until they first suspend. Both are therefore
    // under way before waitUntil lets either continue.
    auto start = startEngine(*plugin, startRequest(), startDone);
    auto stop = stopEngine(*plugin, startDone, stopSawStartDone, stopDone);
    ASSERT_TRUE(waitUntil([&] { return stopDone; }));
    EXPECT_TRUE(stopSawStartDone);
    EXPECT_EQ(plugin->state(), VpnEngineState::disconnected);
    // The number of records is left open: a start cut short may have run no process at all, and
    // then there is nothing to check.
    for (const QString &pid : recordedPids())
        EXPECT_FALSE(processAlive(pid));
}

// Other output must not move the state, so a noisy run passes through the same two states as a
// quiet one. What counts as a state line is fixed in TunvaleStateLinesAreReadStrictly.
TEST_F(VpnEngineFixture, GarbageOnTheTunnelsOutputIsLoggedNotObeyed) {
    EngineScopedEnv noisy("FAKE_TUNVALE_SCRIPT", "noise");
    auto plugin = makePlugin();
    startConnected(*plugin);
    EXPECT_EQ(states, (QStringList{"CONNECTING", "CONNECTED"}));
}

TEST_F(VpnEngineFixture, ClosingTheEngineStopsItsTunnel) {
    auto plugin = makePlugin();
    startConnected(*plugin);
    const QString pid = onlyPid(recordedPids());
    // There is no task to wait for here, so the destructor itself has to end the process before it
    // returns. The pid is checked straight afterwards; a child that outlived the plugin would keep
    // its tunnel with nobody left to stop it.
    plugin.reset();
    EXPECT_FALSE(processAlive(pid));
    EXPECT_EQ(logMessages().last(), QStringLiteral("stopTunnel reason=1"));
}

TEST_F(VpnEngineFixture, TunvaleStateLinesAreReadStrictly) {
    using Report = TunvaleRun::Report;
    using Cause = TunnelFailureCause;
    struct Case {
        const char *line;
        // No value for a line that is ordinary output and reports no state.
        std::optional<Report> report;
        Cause cause;
        const char *message;
    };
    // The code in brackets is split off only when it is closed and known. "[tun-device-permission]
    // cannot open ..." gives tunDevicePermission and the text behind it, while "[no-such-cause] x"
    // and the unclosed "[no-capability" stay whole in the message under Cause::other, so nothing
    // tunvale said is lost. A carriage return at the end is accepted, but further words or a
    // capital S make it no state line.
    const Case cases[] = {
        {"state: connecting", Report::connecting, Cause::other, ""},
        {"state: connected\r", Report::connected, Cause::other, ""},
        {"state: disconnected", Report::disconnected, Cause::other, ""},
        {"state: failed: [tun-device-permission] cannot open /dev/net/tun: Permission denied", Report::failed,
         Cause::tunDevicePermission, "cannot open /dev/net/tun: Permission denied"},
        // An older tunvale's line without a code, and a newer one's code this side does not know.
        {"state: failed: tunvale needs CAP_NET_ADMIN (sudo setcap cap_net_admin+ep /x)", Report::failed, Cause::other,
         "tunvale needs CAP_NET_ADMIN (sudo setcap cap_net_admin+ep /x)"},
        {"state: failed: [no-such-cause] x", Report::failed, Cause::other, "[no-such-cause] x"},
        {"state: failed: [no-capability", Report::failed, Cause::other, "[no-capability"},
        {"state: failed:", Report::failed, Cause::other, ""},
        {"state: connected later", std::nullopt, Cause::other, ""},
        {"State: connected", std::nullopt, Cause::other, ""},
        {"Xray running OK", std::nullopt, Cause::other, ""},
        {"", std::nullopt, Cause::other, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = TunvaleRun::parseStateLine(QString::fromUtf8(c.line));
        // Both sides must agree on having a value before either is dereferenced below.
        ASSERT_EQ(parsed.has_value(), c.report.has_value());
        if (parsed) {
            EXPECT_EQ(parsed->report, *c.report);
            // Compared for the reports without a failure too: there the cause must be other and
            // the message empty.
            EXPECT_EQ(parsed->failure, (TunnelFailure{c.cause, QString::fromUtf8(c.message)}));
        }
    }
}

// At the application's start tunvale removes what a killed tunnel left (only it may), and only
// when no tunnel of ours runs; the tunnel's log stays as it was.
// A connected tunvale that stops writing its statistics (stopped with kill -STOP or hung; this one
// also ignores SIGTERM, as a stopped one does) is killed without the stop's grace, the log says
// why, and what it left behind is cleaned up as after any kill.
TEST_F(VpnEngineFixture, ATunvaleThatStopsAnsweringIsKilledAndCleanedUpAfter) {
    EngineScopedEnv stubborn("FAKE_TUNVALE_SCRIPT", "stubborn");
    VpnEngineOptions o = options();
    // Half a second without an answer is enough for the engine to give up on this tunvale.
    // stopGrace keeps the fixture's value and must stay clearly longer, as the time check below
    // tells a kill without the grace from one after it.
    o.unresponsiveBound = std::chrono::milliseconds(500);
    auto plugin = makePlugin(o);
    startConnected(*plugin);
    const QString pid = onlyPid(recordedPids());
    QElapsedTimer took;
    took.start();

    ASSERT_TRUE(waitUntil([&] { return plugin->state() == VpnEngineState::disconnected; })) << vpnEngineStateName(plugin->state()).toStdString();
    EXPECT_LT(took.elapsed(), o.stopGrace.count());
    EXPECT_FALSE(processAlive(pid));
    EXPECT_TRUE(readContainerFile(VpnAppGroup::tunnelLogFileName).contains("tunnel failed: [tunvale-unresponsive] tunvale has not answered for"))
        << readContainerFile(VpnAppGroup::tunnelLogFileName).toStdString();
    // The killed tunnel and the --clean that follows it. The state may change before the clean-up
    // has started, so its record is waited for.
    ASSERT_TRUE(waitUntil([&] { return recordedPids().size() == 2; }));
    for (const QString &cleaner : recordedPids()) {
        // The record appears before the fake has written its arguments into it.
        if (cleaner != pid)
            EXPECT_TRUE(waitUntil([&] { return recordOf(cleaner).startsWith("--clean\n"); })) << recordOf(cleaner).toStdString();
    }
}

// What a kill switch keeps after the tunnel's end is lifted (tunvale --clean) when the App asks,
// once no tunnel runs; a run without the kill switch leaves nothing to lift.
TEST_F(VpnEngineFixture, ALiftRemovesWhatTheKillSwitchKeptAfterTheRun) {
    for (const bool killSwitch : {true, false}) {
        SCOPED_TRACE(killSwitch ? "kill switch on" : "kill switch off");
        auto plugin = makePluginWithLongGrace();
        // A fatal failure inside a helper returns from the helper only. Without this wrapper the
        // test would go on with no tunnel running.
        ASSERT_NO_FATAL_FAILURE(startWithKillSwitch(*plugin, killSwitch));
        const QString run = onlyPid(recordedPids());
        // A lift while the tunnel runs touches nothing of it.
        runTask(plugin->liftKillSwitch());
        // A --clean started by that lift would show up as a second record.
        EXPECT_EQ(recordedPids(), QStringList{run});
        runTask(plugin->stopEngine());
        runTask(plugin->liftKillSwitch());
        QStringList cleaners = recordedPids();
        cleaners.removeOne(run);
        if (killSwitch) {
            ASSERT_EQ(cleaners.size(), 1);
            EXPECT_TRUE(waitUntil([&] { return recordOf(cleaners.first()).startsWith("--clean\n"); }));
        } else {
            EXPECT_TRUE(cleaners.isEmpty());
        }
        // Lifted once: a second lift has nothing left.
        runTask(plugin->liftKillSwitch());
        // With the kill switch that is the tunnel and one --clean, without it the tunnel alone.
        EXPECT_EQ(recordedPids().size(), killSwitch ? 2 : 1);
        clearRecords();
    }
}

// A tunnel that fails with the kill switch may leave its tunvale keeping the firewall: the run is
// over for the App at its failure line, and that tunvale is ended before the next start and
// before a lift's clean-up, never left beside either.
TEST_F(VpnEngineFixture, ATunvaleKeepingTheKillSwitchIsEndedBeforeTheNextStartAndTheLift) {
    auto plugin = makePluginWithLongGrace();
    for (const bool lift : {false, true}) {
        SCOPED_TRACE(lift ? "lift" : "next start");
        {
            // This fake reports its failure and goes on running. The variable is set for this
            // block only, so the start or the clean-up that follows runs without it.
            EngineScopedEnv keeping("FAKE_TUNVALE_SCRIPT", "fail-keep");
            VpnEngineStartRequest request = startRequest();
            request.killSwitchBlocking = true;
            EXPECT_TRUE(runTask(plugin->startEngine(std::move(request))).ok());
            ASSERT_TRUE(waitUntil([&] { return states.endsWith(QStringLiteral("DISCONNECTED")); })) << states.join(' ').toStdString();
        }
        const QString keeper = onlyPid(recordedPids());
        ASSERT_FALSE(keeper.isEmpty());
        // A live process and a disconnected state at the same time: for the App the run is over,
        // yet the engine must still remember the process so that it can end it later.
        EXPECT_TRUE(processAlive(keeper));
        EXPECT_EQ(runTask(plugin->getSystemVpnState()).value(), VpnEngineState::disconnected);
        if (lift)
            EXPECT_TRUE(runTask(plugin->liftKillSwitch()).ok());
        else
            startConnected(*plugin);
        // Checked as soon as the call above has returned: the keeper has to be gone by then, not
        // some time later.
        EXPECT_FALSE(processAlive(keeper)) << "the kept tunvale still ran beside what came next";
        QStringList next = recordedPids();
        next.removeOne(keeper);
        ASSERT_EQ(next.size(), 1);
        // Comparing with lift checks both passes: the one new process must be a --clean after a
        // lift and must not be one after a start.
        EXPECT_EQ(recordOf(next.first()).startsWith("--clean\n"), lift) << recordOf(next.first()).toStdString();
        // Both passes share one plugin, so the run and its kill switch are taken down before the
        // records are cleared. The next pass then counts its own processes only.
        runTask(plugin->stopEngine());
        runTask(plugin->liftKillSwitch());
        clearRecords();
        states.clear();
    }
}

// A kill switch a crashed App left, kept at the next start for a connect behind it: lifted by
// the lift that ends that connect, or by itself when no connect comes in time.
TEST_F(VpnEngineFixture, AKillSwitchLeftByACrashIsLiftedAfterTheConnectOrWhenNoneComes) {
    // Counts the --clean runs among all recorded processes, so a tunnel's record needs no taking
    // out first.
    const auto cleans = [this] {
        int count = 0;
        for (const QString &pid : recordedPids())
            count += recordOf(pid).startsWith("--clean\n") ? 1 : 0;
        return count;
    };
    {
        auto plugin = makePluginWithLongGrace();
        // An hour is far longer than the test runs, so only the lift after the connect can cause
        // the one clean-up. The 50 ms further down let the time run out with no connect at all.
        plugin->keepLeftoverKillSwitch(std::chrono::hours(1));
        EXPECT_EQ(cleans(), 0) << "the table was lifted before the connect behind it";
        startConnected(*plugin);
        runTask(plugin->stopEngine());
        EXPECT_TRUE(runTask(plugin->liftKillSwitch()).ok());
        EXPECT_EQ(cleans(), 1);
    }
    // Otherwise the clean-up counted above would satisfy the last wait at once.
    clearRecords();
    auto plugin = makePluginWithLongGrace();
    plugin->keepLeftoverKillSwitch(std::chrono::milliseconds(50));
    EXPECT_TRUE(waitUntil([&] { return cleans() == 1; }));
}

// A lift whose tunvale --clean fails is no lift: the engine says so and the next lift tries again.
TEST_F(VpnEngineFixture, ALiftThatFailsIsTriedAgain) {
    auto plugin = makePluginWithLongGrace();
    ASSERT_NO_FATAL_FAILURE(startWithKillSwitch(*plugin, true));
    runTask(plugin->stopEngine());
    {
        // Makes the fake's --clean end with code 1. The lift has to look at that code: a process
        // that merely started would pass for a success.
        EngineScopedEnv failing("FAKE_TUNVALE_CLEAN_EXIT", "1");
        EXPECT_FALSE(runTask(plugin->liftKillSwitch()).ok());
    }
    // The tunnel and the failed clean-up. The retry adds a third record; the lift after it starts
    // nothing and still answers ok.
    EXPECT_EQ(recordedPids().size(), 2);
    EXPECT_TRUE(runTask(plugin->liftKillSwitch()).ok());
    EXPECT_EQ(recordedPids().size(), 3);
    EXPECT_TRUE(runTask(plugin->liftKillSwitch()).ok());
    EXPECT_EQ(recordedPids().size(), 3) << "lifted once, a lift has nothing left";
}

// Three situations in turn: nothing runs, so a clean-up is started; a tunnel is connected, so none
// is; the user may not administer the network, so none is either.
TEST_F(VpnEngineFixture, AtTheStartTunvaleCleansUpOnlyWhenNoTunnelRuns) {
    // The clean-up's own grace: on a loaded machine the short one of the other tests can end the
    // program before it has even started.
    auto plugin = makePluginWithLongGrace();
    // A failure line from before the clean-up. It must be found unchanged afterwards, as the App
    // reads the cause of a failure from this log.
    writeContainerFile(VpnAppGroup::tunnelLogFileName, "[2026-01-01T00:00:00Z] tunnel failed: earlier\n");
    runTask(plugin->cleanUpAfterKilledTunnel());
    const QString pid = onlyPid(recordedPids());
    ASSERT_FALSE(pid.isEmpty());
    EXPECT_TRUE(recordOf(pid).startsWith("--clean\n")) << recordOf(pid).toStdString();
    EXPECT_EQ(readContainerFile(VpnAppGroup::tunnelLogFileName), "[2026-01-01T00:00:00Z] tunnel failed: earlier\n");

    startConnected(*plugin);
    runTask(plugin->cleanUpAfterKilledTunnel());
    EXPECT_EQ(recordedPids().size(), 2) << "a clean-up ran beside a running tunnel";

    // The lambda is called on the spot to change a single option. With mayAdministerNetwork
    // answering false the engine must not even start a --clean.
    auto unable = makePlugin([&] {
        VpnEngineOptions o = options();
        o.mayAdministerNetwork = [](const QString &) { return false; };
        return o;
    }());
    // Stopped first, so that the missing right, and not a running tunnel, is what keeps the
    // clean-up away.
    runTask(plugin->stopEngine());
    runTask(unable->cleanUpAfterKilledTunnel());
    EXPECT_EQ(recordedPids().size(), 2);
}
