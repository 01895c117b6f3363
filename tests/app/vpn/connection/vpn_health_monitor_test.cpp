#include "test_support.h"
#include "app/vpn/vpn_test_support.h"

#include "fake_backend.h"
#include "fakes/fake_vpn_engine.h"
#include "fakes/virtual_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "vpn/config/vpn_connectivity_check.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/connection/vpn_health_monitor.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/config/vpn_preferences_store.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QTcpServer>

#include <memory>

namespace {

using HealthAnswer = FakeVpnEngine::Answer;

constexpr qint64 kHealthBaseBytes = 10'000;
const char *const kHealthRunningLog = "[2024-05-01T10:00:00Z] startTunnel\n[2024-05-01T10:00:02Z] Xray running OK";

const char *const kHealthPlainNode =
    R"({"outbounds":[{"tag":"proxy","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":443,)"
    R"("users":[{"id":"0b4a1c2e-5d6f-4a7b-8c9d-0e1f2a3b4c5d","encryption":"none"}]}]}}]})";
const char *const kHealthBalancerNode =
    R"({"outbounds":[{"tag":"proxy-a","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":443,)"
    R"("users":[{"id":"0b4a1c2e-5d6f-4a7b-8c9d-0e1f2a3b4c5d","encryption":"none"}]}]}},)"
    R"({"tag":"proxy-b","protocol":"vless","settings":{"vnext":[{"address":"203.0.113.8","port":443,)"
    R"("users":[{"id":"0b4a1c2e-5d6f-4a7b-8c9d-0e1f2a3b4c5d","encryption":"none"}]}]}}],)"
    R"("routing":{"balancers":[{"tag":"auto","selector":["proxy-"]}],)"
    R"("rules":[{"type":"field","network":"tcp,udp","balancerTag":"auto"}]}})";

// The notices as the VPN screen shows them.
const QString kHealthSystemStopped = QStringLiteral("Туннель VPN остановлен. Нажмите «Подключить», чтобы включить его снова.");
const QString kHealthNoTraffic =
    QStringLiteral("Трафик не идёт через VPN. Попробуйте другой сервер или переподключитесь.");
const QString kHealthBalancerReconnect = QStringLiteral("Автовыбор: переподключение…");
const QString kHealthKillSwitchReconnect = QStringLiteral("VPN разорван. Kill switch: переподключение…");
const QString kHealthKillSwitchFailed = QStringLiteral(
    "Не удалось переподключиться. Трафик может идти вне VPN. Подключите вручную или отключите kill switch.");

VpnEngineStatusEvent healthStatusEvent(VpnEngineState state) {
    return VpnEngineStatusEvent{.downloadTotal = 4096, .state = state};
}

struct HealthTaskEnd {
    bool done = false;
    QString failure;
};

QCoro::Task<> healthRecordEnd(QCoro::Task<> task, std::shared_ptr<HealthTaskEnd> end) {
    try {
        co_await std::move(task);
    } catch (const AppException &e) {
        end->failure = e.message();
    }
    end->done = true;
}

class VpnHealthMonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = &FakeVpnEngine::installed();
        engine->setAnswer(&VpnEnginePlatform::getCoreVersion, HealthAnswer::of("25.3.6"));
        engine->setAnswer(&VpnEnginePlatform::checkTunnelReadiness, HealthAnswer::of(VpnTunnelReadiness{true, {}}));
        setTunnel(VpnEngineState::connected, kHealthRunningLog);
        setCounter(kHealthBaseBytes);
        QObject::connect(&service(), &VpnConnectionService::notice, &service(), [this](const QString &text) {
            notices << text;
            noticeTimes << AppClock::nowMs();
        });
    }

    // A fresh service on a fresh engine, for the next row of a table.
    void restart() {
        VpnConnectionService::resetForTesting();
        FakeVpnEngine::install();
        SetUp();
        notices.clear();
        noticeTimes.clear();
    }

    static VpnConnectionService &service() { return VpnConnectionService::instance(); }
    static VpnHealthMonitor &monitor() { return *service().healthMonitor(); }

    void setTunnel(VpnEngineState state, std::optional<const char *> log) {
        engine->setAnswer(&VpnEnginePlatform::getSystemVpnState, HealthAnswer::of(state));
        engine->setAnswer(&VpnEnginePlatform::readTunnelLog, log ? HealthAnswer::of(*log) : HealthAnswer::of(nullptr));
    }
    void setCounter(qint64 bytes) {
        engine->setAnswer(&VpnEnginePlatform::getTunnelTrafficBytes, HealthAnswer::of(qint64(bytes)));
    }
    template <typename Member>
    int countOf(Member member) const { return engine->countOf(member); }

    // Moves virtual time by ms in small steps, letting queued work run in between.
    void pass(qint64 ms) {
        for (qint64 spent = 0; spent < ms; spent += 50) {
            QCoreApplication::processEvents();
            clock->advance(std::min<qint64>(50, ms - spent));
        }
        QCoreApplication::processEvents();
    }
    std::shared_ptr<HealthTaskEnd> start(QCoro::Task<> task) {
        auto end = std::make_shared<HealthTaskEnd>();
        detachTask(lcVpn(), QStringLiteral("test"), healthRecordEnd(std::move(task), end));
        return end;
    }

    // Connects a node whose counter grows past the verification's threshold; the monitor then runs.
    void connectNode(const char *config, const char *id = "node_1") {
        profile = VpnProfile{.id = QString::fromLatin1(id), .remarks = QStringLiteral("Нидерланды"),
                             .configJson = QString::fromLatin1(config)};
        engine->queue(&VpnEnginePlatform::getTunnelTrafficBytes, HealthAnswer::of(qint64(kHealthBaseBytes)));
        setCounter(kHealthBaseBytes + 1'000);
        auto end = start(service().sequence().connectProfile(profile));
        for (int i = 0; i < 2'000 && !end->done; ++i)
            pass(50);
        ASSERT_TRUE(end->done);
        ASSERT_EQ(end->failure, QString());
        ASSERT_TRUE(service().state().trafficVerified());
        ASSERT_TRUE(monitor().isRunning());
        verifiedAtMs = *service().state().connectedAtMs();
    }
    void setKillSwitch(bool on) { runTask(VpnPreferencesStore::setKillSwitch(on)); }

    ScopedVirtualClock clock;
    FakeVpnEngine *engine = nullptr;
    VpnProfile profile;
    qint64 verifiedAtMs = 0;
    QStringList notices;
    QList<qint64> noticeTimes;
};

} // namespace

// The monitor acts on the threshold's failed check in a row: a system that took the tunnel down
// or a log that reports a failure stops it; a tunnel that carries nothing stops it after its
// failed probes; with balancers the checks are slower, more patient and end in a reconnect.
TEST_F(VpnHealthMonitorTest, ActsOnTheThresholdFailedCheck) {
    struct Case {
        const char *name;
        const char *config;
        VpnEngineState state;
        const char *log;
        int healthyChecks; // checks that pass before the tunnel goes bad
        qint64 period;
        int threshold;
        QString notice;
        bool stopsEngine;
    };
    const char *const failedLog = "[1] startTunnel\n[2] Xray running OK\n[3] tunnel failed: core exited";
    const char *const deviceGoneLog = "[1] startTunnel\n[2] Xray running OK\n[3] tunnel failed: [device-gone] the tunnel's interface "
                                      "thepelora0 was removed; the tunnel is down\n[4] stopTunnel reason=2";
    // What the engine writes when it ends a run whose core or tunvale was stopped (kill -STOP).
    const char *const coreStoppedLog = "[1] startTunnel\n[2] Xray running OK\n[3] tunnel failed: [core-unresponsive] the Xray core has not "
                                       "answered on its local inbound for 10 s (stopped or hung); the tunnel is stopped\n"
                                       "[4] stopTunnel reason=1";
    const char *const tunvaleStoppedLog = "[1] startTunnel\n[2] Xray running OK\n[3] tunnel failed: [tunvale-unresponsive] tunvale has not "
                                          "answered for 10 s (stopped or hung); the tunnel is stopped";
    const QList<Case> cases = {
        {"system took it down", kHealthPlainNode, VpnEngineState::disconnected, kHealthRunningLog, 0, 15'000, 3,
         kHealthSystemStopped, true},
        {"log reports a failure", kHealthPlainNode, VpnEngineState::connected, failedLog, 0, 15'000, 3,
         kHealthSystemStopped, true},
        // The tunnel said why: that is the notice.
        {"the device vanished", kHealthPlainNode, VpnEngineState::disconnected, deviceGoneLog, 0, 15'000, 3,
         VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::deviceGone), true},
        {"the core stopped", kHealthPlainNode, VpnEngineState::disconnected, coreStoppedLog, 0, 15'000, 3,
         VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::coreUnresponsive), true},
        {"tunvale stopped", kHealthPlainNode, VpnEngineState::disconnected, tunvaleStoppedLog, 0, 15'000, 3,
         VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::tunvaleUnresponsive), true},
        // The first check sees the counter grow from the verification's zero; then nothing flows.
        {"no traffic, no probe answer", kHealthPlainNode, VpnEngineState::connected, kHealthRunningLog, 1, 15'000, 3,
         kHealthNoTraffic, true},
        {"balancers, system took it down", kHealthBalancerNode, VpnEngineState::disconnected, kHealthRunningLog, 0, 30'000, 8,
         kHealthBalancerReconnect, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        connectNode(c.config);
        EXPECT_EQ(monitor().periodMs(), c.period);
        setTunnel(c.state, c.log);
        engine->setAnswer(&VpnEnginePlatform::probeTunnelHttp, HealthAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("no route")));
        const int stops = countOf(&VpnEnginePlatform::stopEngine);

        const int quietChecks = c.healthyChecks + c.threshold - 1;
        pass(quietChecks * c.period);
        EXPECT_EQ(monitor().failedChecks(), c.threshold - 1);
        EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
        EXPECT_TRUE(service().state().trafficVerified());

        pass(c.period);
        ASSERT_EQ(notices.size(), 1) << notices.join(u'|').toStdString();
        EXPECT_EQ(notices[0], c.notice);
        EXPECT_EQ(noticeTimes[0] - verifiedAtMs, (quietChecks + 1) * c.period);
        EXPECT_FALSE(service().state().trafficVerified());
        if (c.stopsEngine) {
            EXPECT_EQ(countOf(&VpnEnginePlatform::stopEngine), stops + 1);
            EXPECT_FALSE(monitor().isRunning());
            EXPECT_FALSE(service().state().activeProfile().has_value());
        } else {
            EXPECT_TRUE(service().state().reconnecting());
            EXPECT_TRUE(service().state().activeProfile().has_value());
        }
    }
}

// Between two checks, growth of more than 256 bytes is traffic; less needs a quick probe through
// the tunnel, whose failure counts against the tunnel.
TEST_F(VpnHealthMonitorTest, CounterGrowthOrAProbeKeepsTheTunnelHealthy) {
    struct Case {
        qint64 growth;
        std::optional<HealthAnswer> probe; // the engine's probe answer; none: no probe expected
        int failCount;
    };
    const QList<Case> cases = {
        {300, std::nullopt, 0},
        {257, std::nullopt, 0},
        {200, HealthAnswer::of(48), 0},
        {256, HealthAnswer::of(48), 0},
        {200, HealthAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("no route")), 1},
        {0, HealthAnswer::of(60'000), 1},
    };
    connectNode(kHealthPlainNode);
    qint64 counter = kHealthBaseBytes + 1'000;
    pass(VpnHealthMonitor::kCheckPeriodMs); // the first check takes the counter's level
    ASSERT_EQ(monitor().lastDownloadBytes(), counter);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.growth);
        monitor().setFailedChecks(0);
        counter += c.growth;
        setCounter(counter);
        if (c.probe)
            engine->queue(&VpnEnginePlatform::probeTunnelHttp, *c.probe);
        const int probes = countOf(&VpnEnginePlatform::probeTunnelHttp);
        pass(VpnHealthMonitor::kCheckPeriodMs);
        if (c.probe && c.failCount > 0)
            waitUntil([&] { return monitor().failedChecks() == c.failCount; }); // the App's own GET is refused
        EXPECT_EQ(countOf(&VpnEnginePlatform::probeTunnelHttp) - probes, c.probe ? 1 : 0);
        EXPECT_EQ(monitor().failedChecks(), c.failCount);
        EXPECT_EQ(monitor().lastDownloadBytes(), counter);
    }
    EXPECT_TRUE(notices.isEmpty());
}

// Balancers: a running tunnel resets the count, and the counter never moves back.
TEST_F(VpnHealthMonitorTest, BalancerChecksKeepTheHighestCounter) {
    connectNode(kHealthBalancerNode);
    monitor().setFailedChecks(5);
    setCounter(kHealthBaseBytes + 1'000);
    pass(VpnHealthMonitor::kBalancerCheckPeriodMs);
    EXPECT_EQ(monitor().failedChecks(), 0);
    EXPECT_EQ(monitor().lastDownloadBytes(), kHealthBaseBytes + 1'000);
    setCounter(500);
    pass(VpnHealthMonitor::kBalancerCheckPeriodMs);
    EXPECT_EQ(monitor().lastDownloadBytes(), kHealthBaseBytes + 1'000);
    EXPECT_EQ(countOf(&VpnEnginePlatform::probeTunnelHttp), 0);
}

// A drop outside a connect or a user stop reconnects the node, with the kill switch only; five
// attempts 2 to 6 s apart, none asking for the VPN permission.
TEST_F(VpnHealthMonitorTest, UnexpectedDropReconnectsWithTheKillSwitch) {
    struct Case {
        const char *name;
        bool killSwitch;
        int failingStarts;     // starts that fail before one succeeds
        QList<qint64> startsAt; // after the drop
        QStringList notices;
    };
    const QList<Case> cases = {
        {"kill switch off: left to the health check", false, 5, {}, {}},
        {"every attempt fails", true, 5, {2'000, 5'000, 9'000, 14'000, 20'000},
         {kHealthKillSwitchReconnect, kHealthKillSwitchFailed}},
        {"the third attempt connects", true, 2, {2'000, 5'000, 9'000},
         {kHealthKillSwitchReconnect, QString()}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        setKillSwitch(c.killSwitch);
        connectNode(kHealthPlainNode);
        for (int i = 0; i < c.failingStarts; ++i)
            engine->queue(&VpnEnginePlatform::startEngine,
                          HealthAnswer::error(VpnEngineFailure::Code::badConfig, QStringLiteral("bad config")));
        setTunnel(VpnEngineState::connected, std::nullopt);
        engine->setAnswer(&VpnEnginePlatform::probeTunnelHttp, HealthAnswer::of(40));
        const int startsBefore = countOf(&VpnEnginePlatform::startEngine);

        engine->emitStatus(healthStatusEvent(VpnEngineState::connected));
        engine->emitStatus(healthStatusEvent(VpnEngineState::disconnected));
        const qint64 droppedAt = AppClock::nowMs();
        pass(22'000);

        const QList<qint64> times = engine->callTimes(&VpnEnginePlatform::startEngine).mid(startsBefore);
        QList<qint64> after;
        for (qint64 t : times)
            after << t - droppedAt;
        EXPECT_EQ(after, c.startsAt);
        EXPECT_EQ(notices, c.notices);
        EXPECT_FALSE(service().state().reconnecting());
        // The kill switch's block holds through every attempt; only their failed end lifts it.
        QList<qint64> lifts;
        for (const qint64 t : engine->killSwitchLiftTimes) {
            if (t >= droppedAt)
                lifts << t - droppedAt;
        }
        if (c.killSwitch && !c.notices.isEmpty() && c.notices.last() == kHealthKillSwitchFailed) {
            ASSERT_FALSE(lifts.isEmpty());
            EXPECT_GE(lifts.first(), c.startsAt.last()) << "lifted before the last attempt";
        } else {
            EXPECT_TRUE(lifts.isEmpty());
        }
        if (!c.notices.isEmpty() && c.notices.last().isEmpty()) {
            EXPECT_TRUE(service().state().trafficVerified());
            EXPECT_EQ(service().state().activeProfileId(), std::optional<QString>(profile.id));
        }
    }
}

// A user's disconnect ends the attempts, whether it still runs when the wait ends or is already
// over: the tunnel never comes back after the user turned it off. The failure notice follows.
TEST_F(VpnHealthMonitorTest, UserStopEndsTheAttempts) {
    struct Case {
        qint64 stopTakesMs;
        int attempts;
    };
    for (const Case &c : {Case{10'000, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.stopTakesMs);
        restart();
        setKillSwitch(true);
        connectNode(kHealthPlainNode);
        engine->setAnswer(&VpnEnginePlatform::startEngine, HealthAnswer::error(VpnEngineFailure::Code::badConfig, QStringLiteral("x")));
        setTunnel(VpnEngineState::disconnected, std::nullopt);
        const int startsBefore = countOf(&VpnEnginePlatform::startEngine);

        engine->emitStatus(healthStatusEvent(VpnEngineState::connected));
        engine->emitStatus(healthStatusEvent(VpnEngineState::disconnected));
        pass(1'000);
        engine->queue(&VpnEnginePlatform::stopEngine, HealthAnswer::of(nullptr, c.stopTakesMs));
        auto stopped = start(service().sequence().disconnect());
        pass(30'000);
        EXPECT_TRUE(stopped->done);
        EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine) - startsBefore, c.attempts);
        EXPECT_EQ(notices, QStringList({kHealthKillSwitchReconnect, kHealthKillSwitchFailed}));
        EXPECT_FALSE(service().state().reconnecting());
        // The user's stop lifts what the kill switch kept.
        EXPECT_FALSE(engine->killSwitchLiftTimes.isEmpty());
    }
}

// A status drop of a node with balancers is judged 5 s after the latest one, only while it lasts:
// a tunnel that still runs is verified again, one that is down is reconnected.
TEST_F(VpnHealthMonitorTest, BalancerStatusGlitchIsJudgedOnce) {
    struct Case {
        const char *name;
        QList<qint64> dropsAt; // from now
        bool statusBack;       // the engine reports connected again within the wait
        VpnEngineState state;
        std::optional<const char *> log;
        QStringList notices;
        qint64 noticeAt;
    };
    const QList<Case> cases = {
        {"status back in time", {0}, true, VpnEngineState::disconnected, std::nullopt, {}, 0},
        {"tunnel still runs", {0}, false, VpnEngineState::connected, kHealthRunningLog, {}, 0},
        {"two drops, tunnel down", {0, 2'000}, false, VpnEngineState::disconnected, std::nullopt,
         {kHealthBalancerReconnect}, 7'000},
    };
    const QString balancerFailed = QStringLiteral("Автовыбор: не удалось переподключиться. Нажмите «Подключить».");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        connectNode(kHealthBalancerNode);
        setTunnel(c.state, c.log);
        engine->setAnswer(&VpnEnginePlatform::startEngine, HealthAnswer::error(VpnEngineFailure::Code::badConfig, QStringLiteral("x")));
        monitor().setFailedChecks(4);
        const int startsBefore = countOf(&VpnEnginePlatform::startEngine);
        const int glitchesBefore = monitor().glitchGeneration();
        const qint64 began = AppClock::nowMs();
        for (qint64 at : c.dropsAt) {
            pass(at - (AppClock::nowMs() - began));
            engine->emitStatus(healthStatusEvent(VpnEngineState::connected));
            engine->emitStatus(healthStatusEvent(VpnEngineState::disconnected));
        }
        if (c.statusBack) {
            pass(1'000);
            engine->emitStatus(healthStatusEvent(VpnEngineState::connected));
        }
        EXPECT_EQ(monitor().glitchGeneration() - glitchesBefore, c.dropsAt.size());
        pass(VpnHealthMonitor::kGlitchSettleMs + 1'000);

        EXPECT_EQ(notices, c.notices);
        if (!c.notices.isEmpty()) {
            EXPECT_EQ(noticeTimes[0] - began, c.noticeAt);
            EXPECT_TRUE(service().state().reconnecting());
            // With balancers no kill switch is needed: five attempts, then the failure notice.
            pass(25'000);
            EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine) - startsBefore, VpnHealthMonitor::kReconnectAttempts);
            EXPECT_EQ(notices, c.notices + QStringList{balancerFailed});
            EXPECT_FALSE(service().state().reconnecting());
        } else {
            EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), startsBefore);
            EXPECT_TRUE(service().state().trafficVerified());
        }
        if (c.log) {
            // Verified again: the monitor restarted with a clean count.
            EXPECT_EQ(monitor().failedChecks(), 0);
        }
    }
}

// A check under way when the user stops the tunnel draws no conclusion from what it read.
TEST_F(VpnHealthMonitorTest, CheckOverlappingAUserStopStaysQuiet) {
    connectNode(kHealthPlainNode);
    monitor().setFailedChecks(VpnHealthMonitor::kFailThreshold - 1);
    engine->queue(&VpnEnginePlatform::getSystemVpnState, HealthAnswer::of(VpnEngineState::disconnected, 1'000));
    pass(VpnHealthMonitor::kCheckPeriodMs); // the check waits for the system's state
    auto stopped = start(service().sequence().disconnect());
    pass(2'000);
    EXPECT_TRUE(stopped->done);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
    EXPECT_EQ(monitor().failedChecks(), VpnHealthMonitor::kFailThreshold - 1);
    EXPECT_FALSE(monitor().isRunning());
}

// The delay through the tunnel: the engine's probe of each URL in turn, else the App's own timed
// GET; a failed engine probe moves on to the next URL at once.
TEST_F(VpnHealthMonitorTest, DelayThroughTheTunnel) {
    FakeBackend backend;
    ASSERT_TRUE(backend.listen());
    VpnConnectivityCheck::setProbeUrlsForTesting({backend.baseUrl() + QStringLiteral("/one/generate_204"),
                                                  backend.baseUrl() + QStringLiteral("/two/generate_204"),
                                                  backend.baseUrl() + QStringLiteral("/three/generate_204")});
    struct Case {
        const char *name;
        bool quick;
        QList<HealthAnswer> engineAnswers;
        QList<FakeResponse> getAnswers; // for /one, /two, /three in turn
        qint64 atLeast;
        qint64 atMost;
        int probes;
        int gets;
    };
    const HealthAnswer failed = HealthAnswer::error(VpnEngineFailure::Code::failed, QStringLiteral("no route"));
    const QList<Case> cases = {
        {"engine answers", true, {HealthAnswer::of(40)}, {}, 40, 40, 1, 0},
        {"own GET after the engine's probe found no answer", true, {HealthAnswer::of(-1)}, {FakeResponse::empty(204).withDelay(25)},
         25, 59'999, 1, 1},
        {"a redirect counts as an answer", true, {HealthAnswer::of(0)},
         {FakeResponse::empty(302).withHeader("Location", "/landing").withDelay(25)}, 25, 59'999, 1, 1},
        {"quick asks the first URL only", true, {HealthAnswer::of(60'000)}, {FakeResponse::empty(500)}, -1, -1, 1, 1},
        {"failed engine probe skips to the next URL", false, {failed, HealthAnswer::of(55)}, {}, 55, 55, 2, 0},
        {"nothing answers", false, {HealthAnswer::of(0), HealthAnswer::of(0), HealthAnswer::of(0)},
         {FakeResponse::empty(500), FakeResponse::empty(404), FakeResponse::empty(503)}, -1, -1, 3, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearLog();
        backend.clearAnswers();
        backend.setAnswer("GET", FakePathPattern(QStringLiteral("/landing")), FakeResponse::text(QStringLiteral("portal")));
        const char *const paths[] = {"/one/generate_204", "/two/generate_204", "/three/generate_204"};
        for (int i = 0; i < c.getAnswers.size(); ++i)
            backend.enqueue("GET", FakePathPattern(QString::fromLatin1(paths[i])), c.getAnswers[i]);
        for (const HealthAnswer &a : c.engineAnswers)
            engine->queue(&VpnEnginePlatform::probeTunnelHttp, a);
        const int probes = countOf(&VpnEnginePlatform::probeTunnelHttp);

        const qint64 ms = runTask(VpnHealthMonitor::httpDelayThroughTunnel(c.quick));
        EXPECT_GE(ms, c.atLeast);
        EXPECT_LE(ms, c.atMost);
        EXPECT_EQ(countOf(&VpnEnginePlatform::probeTunnelHttp) - probes, c.probes);
        int gets = 0;
        for (const char *path : paths)
            gets += int(backend.requests("GET", FakePathPattern(QString::fromLatin1(path))).size());
        EXPECT_EQ(gets, c.gets);
    }
    EXPECT_EQ(engine->calls.last().url, backend.baseUrl() + QStringLiteral("/three/generate_204"));
}

// The App's own GET running into its deadline: the exchange resumes its caller from the event
// loop, not from inside the deadline's callback, where the caller's network manager (on the
// probe's frame) would be destroyed under the aborting reply.
TEST_F(VpnHealthMonitorTest, OwnGetPastItsDeadlineEndsCleanly) {
    FakeBackend backend;
    ASSERT_TRUE(backend.listen());
    VpnConnectivityCheck::setProbeUrlsForTesting({backend.baseUrl() + QStringLiteral("/one/generate_204")});
    const struct {
        const char *name;
        FakeResponse answer;
    } cases[] = {
        {"never answers", FakeResponse::silence()},
        {"answers late", FakeResponse::empty(204).withDelay(300)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        backend.clearAnswers();
        backend.setAnswer("GET", FakePathPattern(QStringLiteral("/one/generate_204")), c.answer);
        engine->queue(&VpnEnginePlatform::probeTunnelHttp, HealthAnswer::of(-1));
        LogCapture log;
        const qint64 ms = runTaskPumping(VpnHealthMonitor::httpDelayThroughTunnel(true), std::chrono::seconds(10),
                                         [this](bool) { pass(50); }, "probe did not end");
        EXPECT_EQ(ms, -1);
        EXPECT_TRUE(log.contains(QStringLiteral("TimeoutException"))) << log.lines().join(u'\n').toStdString();
        // The aborted connection is gone before the next case (and a late answer finds no one).
        EXPECT_TRUE(waitUntil([&] { return backend.openConnections() == 0; }));
    }
}

// measureDelay: nothing while a connect runs, the quick probe through the tunnel for the
// connected node, a TCP connect to the server for any other.
TEST_F(VpnHealthMonitorTest, MeasureDelayByNode) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const VpnProfile other{.id = QStringLiteral("node_2"),
                           .link = QStringLiteral("trojan://pw@127.0.0.1:%1#x").arg(server.serverPort())};

    connectNode(kHealthPlainNode);
    engine->queue(&VpnEnginePlatform::probeTunnelHttp, HealthAnswer::of(73));
    EXPECT_EQ(runTask(service().measureDelay(profile)), 73);
    EXPECT_EQ(engine->calls.last().url, VpnConnectivityCheck::probeUrls().front());

    const int probes = countOf(&VpnEnginePlatform::probeTunnelHttp);
    const int delay = runTask(service().measureDelay(other));
    EXPECT_TRUE(delay == -1 || (delay >= 1 && delay <= 59'999)) << delay;
    EXPECT_TRUE(waitUntil([&] { return server.hasPendingConnections(); }));
    EXPECT_EQ(countOf(&VpnEnginePlatform::probeTunnelHttp), probes);

    // A connect under way: -1 at once, asking nobody.
    engine->setAnswer(&VpnEnginePlatform::checkTunnelReadiness, HealthAnswer::never());
    auto connecting = start(service().sequence().connectProfile(profile));
    pass(100);
    ASSERT_TRUE(service().state().connecting());
    const int calls = int(engine->calls.size());
    EXPECT_EQ(runTask(service().measureDelay(profile)), -1);
    EXPECT_EQ(runTask(service().measureDelay(other)), -1);
    EXPECT_EQ(int(engine->calls.size()), calls);
}
