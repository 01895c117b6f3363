#include "test_support.h"

#include "utils/json_reader.h"
#include "app/vpn/vpn_test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "fakes/virtual_clock.h"
#include "utils/errors.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/connection/vpn_connect_pipeline.h"
#include "vpn/connection/vpn_connect_sequence.h"
#include "vpn/connection/vpn_connection_state.h"
#include "vpn/connection/vpn_health_monitor.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_xray_json.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "preferences/preferences_store.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtCore/QCoreApplication>

#include <memory>

namespace {

using Answer = FakeVpnEngine::Answer;

constexpr qint64 kConnStartMs = 1'700'000'000'000;
constexpr qint64 kConnBaseBytes = 10'000;

const char *const kConnNodeConfig =
    R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":443,)"
    R"("users":[{"id":"0b4a1c2e-5d6f-4a7b-8c9d-0e1f2a3b4c5d","encryption":"none"}]}]}}]})";

// How one asynchronous call ended: "ok", the sentence of a connect's failure (its cause beside
// it), kEngineFailure for the engine's own failure passed on, or another exception's message.
struct ConnOutcome {
    bool done = false;
    qint64 endedAtMs = 0;
    QString text;
    std::optional<VpnConnectFailure::Cause> cause;
};

const QString kEngineFailure = QStringLiteral("(the engine's failure)");

QCoro::Task<> recordConnOutcome(QCoro::Task<> task, std::shared_ptr<ConnOutcome> out) {
    try {
        co_await std::move(task);
        out->text = QStringLiteral("ok");
    } catch (const VpnConnectException &e) {
        out->text = e.failure.userText;
        out->cause = e.failure.cause;
    } catch (const VpnEngineException &) {
        out->text = kEngineFailure;
    } catch (const AppException &e) {
        out->text = e.message();
    }
    out->done = true;
    out->endedAtMs = AppClock::nowMs();
}

VpnEngineStatusEvent connStatusEvent(qint64 download, VpnEngineState state) {
    return VpnEngineStatusEvent{.downloadTotal = download, .state = state};
}

class VpnConnectSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = &FakeVpnEngine::installed();
        engine->setAnswer(&VpnEnginePlatform::getCoreVersion, Answer::of("25.3.6"));
        engine->setAnswer(&VpnEnginePlatform::checkTunnelReadiness, Answer::of(VpnTunnelReadiness{true, {}}));
        setTunnel(VpnEngineState::connected, "[12:00:01] startTunnel\n[12:00:02] Xray running OK");
        setCounter(kConnBaseBytes);
        // The first counter read is the verification's base; the next one decides.
        profile.id = QStringLiteral("node_3");
        profile.remarks = QStringLiteral("  Нидерланды 1 ");
        profile.configJson = QString::fromLatin1(kConnNodeConfig);
        makeSequence();
    }

    // A fresh sequence on a fresh state, wired to its health monitor as the service wires them;
    // its delays through the tunnel are the test's (delays in turn, then none).
    void makeSequence() {
        sequence.reset();
        monitor.reset();
        state = std::make_unique<VpnConnectionState>();
        VpnHealthMonitor::Actions actions;
        actions.forceStop = [this] { return sequence->forceStopVpn(); };
        actions.reconnect = [this](VpnProfile node) { return sequence->connectProfile(std::move(node), true); };
        actions.notice = [this](const QString &text) { notices << text; };
        monitor = std::make_unique<VpnHealthMonitor>(*state, std::move(actions));
        sequence = std::make_unique<VpnConnectSequence>(
            *state, *monitor, &VpnConnectPipeline::configForEngine, [this](bool quick) -> QCoro::Task<qint64> {
                quickProbes << quick;
                co_return delays.isEmpty() ? -1 : delays.takeFirst();
            });
    }

    void setTunnel(VpnEngineState state, std::optional<const char *> log) {
        engine->setAnswer(&VpnEnginePlatform::getSystemVpnState, Answer::of(state));
        engine->setAnswer(&VpnEnginePlatform::readTunnelLog, log ? Answer::of(*log) : Answer::of(nullptr));
    }
    void setCounter(qint64 bytes) {
        engine->setAnswer(&VpnEnginePlatform::getTunnelTrafficBytes, Answer::of(qint64(bytes)));
    }
    // The counter's base read, then a standing value grown by growth bytes.
    void growCounterBy(qint64 growth) {
        engine->queue(&VpnEnginePlatform::getTunnelTrafficBytes, Answer::of(qint64(kConnBaseBytes)));
        setCounter(kConnBaseBytes + growth);
    }

    std::shared_ptr<ConnOutcome> start(QCoro::Task<> task) {
        auto out = std::make_shared<ConnOutcome>();
        detachTask(lcVpn(), QStringLiteral("test"), recordConnOutcome(std::move(task), out));
        return out;
    }
    // Moves virtual time in small steps until out is done or maxMs have passed.
    void settle(const std::shared_ptr<ConnOutcome> &out, qint64 maxMs = 400'000) {
        for (qint64 spent = 0; !out->done && spent <= maxMs; spent += 50) {
            QCoreApplication::processEvents();
            clock->advance(50);
        }
    }
    QString connectAndSettle(bool fromKillSwitchReconnect = false) {
        auto out = start(sequence->connectProfile(profile, fromKillSwitchReconnect));
        settle(out);
        return out->done ? out->text : QStringLiteral("(still running)");
    }
    template <typename Member>
    int countOf(Member member) const { return engine->countOf(member); }
    // The last start's request in short: its remark and choices, as JSON.
    Json lastStart() const {
        for (auto it = engine->calls.crbegin(); it != engine->calls.crend(); ++it) {
            if (!it->start)
                continue;
            const auto texts = [](const std::optional<QStringList> &list) {
                Json out = list ? Json::array() : Json();
                for (const QString &item : list.value_or(QStringList()))
                    out.push_back(item.toStdString());
                return out;
            };
            return Json{{"remark", it->start->remark.toStdString()},
                        {"blocked_apps", texts(it->start->blockedApps)},
                        {"bypass_subnets", texts(it->start->bypassSubnets)},
                        {"kill_switch_blocking", it->start->killSwitchBlocking},
                        {"node_may_reach_lan", it->start->nodeMayReachLan},
                        {"config", it->start->config}};
        }
        return Json();
    }

    ScopedVirtualClock clock{kConnStartMs};
    FakeVpnEngine *engine = nullptr;
    VpnProfile profile;
    QStringList notices;
    QList<qint64> delays;
    QList<bool> quickProbes;
    std::unique_ptr<VpnConnectionState> state;
    std::unique_ptr<VpnHealthMonitor> monitor;
    std::unique_ptr<VpnConnectSequence> sequence;
};

} // namespace

TEST_F(VpnConnectSequenceTest, ConnectRunsItsStepsInOrderAndVerifiesTheNode) {
    growCounterBy(513);
    EXPECT_EQ(connectAndSettle(), QStringLiteral("ok"));

    using P = VpnEnginePlatform;
    const QList<FakeVpnEngine::Method> order = {
        FakeVpnEngine::method(&P::getCoreVersion),       FakeVpnEngine::method(&P::initializeEngine),
        FakeVpnEngine::method(&P::stopEngine),           FakeVpnEngine::method(&P::checkTunnelReadiness),
        FakeVpnEngine::method(&P::clearTunnelLog), FakeVpnEngine::method(&P::installBundledGeo),
        FakeVpnEngine::method(&P::startEngine)};
    QList<FakeVpnEngine::Method> steps;
    for (const FakeVpnEngine::Method m : engine->methods())
        if (order.contains(m))
            steps << m;
    EXPECT_EQ(steps, order);
    const Json start = lastStart();
    EXPECT_EQ(start.value("remark", ""), "Нидерланды 1");

    EXPECT_TRUE(state->trafficVerified());
    EXPECT_FALSE(state->connecting());
    EXPECT_EQ(state->activeProfileId(), std::optional<QString>(QStringLiteral("node_3")));
    EXPECT_TRUE(state->connectedAtMs().has_value());
    EXPECT_TRUE(monitor->isRunning());
    EXPECT_EQ(runTask(VpnPreferencesStore::lastProfileId()), std::optional<QString>(QStringLiteral("node_3")));
}

// What the tunnel cannot do while it stays up (its DNS goes past it) is said once per connection:
// the health monitor's reconnect of it repeats nothing, the user's next connect says it again, a
// run without the notice or an earlier run's line says nothing, and the connect still succeeds.
TEST_F(VpnConnectSequenceTest, ATunnelNoticeIsShownOncePerConnection) {
    QStringList shown;
    QObject::connect(sequence.get(), &VpnConnectSequence::tunnelNotice, [&shown](const QString &text) { shown << text; });
    const char *withNotice = "[12:00:01] startTunnel\n[12:00:01] tunnel notice: [dns-not-redirected] DNS: name lookups "
                             "are not redirected\n[12:00:02] Xray running OK";
    const QString sentence = VpnTunnelLog::causeText(TunnelFailureCause::dnsNotRedirected);
    const struct {
        const char *name;
        const char *log;
        bool fromKillSwitchReconnect;
        QStringList shownAfter;
    } steps[] = {
        {"the user's connect", withNotice, false, {sentence}},
        {"a reconnect of the same connection", withNotice, true, {sentence}},
        {"the user's next connect", withNotice, false, {sentence, sentence}},
        {"a run without the notice",
         "[12:00:00] startTunnel\n[12:00:00] tunnel notice: [dns-not-redirected] x\n[12:00:00] stopTunnel reason=1\n"
         "[12:00:01] startTunnel\n[12:00:02] Xray running OK",
         false, {sentence, sentence}},
        {"a notice of a later tunvale", "[12:00:01] startTunnel\n[12:00:01] tunnel notice: [cause-of-a-later-tunvale] x\n"
         "[12:00:02] Xray running OK", false, {sentence, sentence}},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        setTunnel(VpnEngineState::connected, step.log);
        growCounterBy(513);
        EXPECT_EQ(connectAndSettle(step.fromKillSwitchReconnect), QStringLiteral("ok"));
        EXPECT_EQ(shown, step.shownAfter);
        EXPECT_TRUE(state->trafficVerified());
    }
    EXPECT_TRUE(notices.isEmpty()) << "a notice read as the connection's error: " << notices.join(u'|').toStdString();
}

// A failed connect releases the chain: a connect queued behind it runs afterwards, never alongside.
TEST_F(VpnConnectSequenceTest, FailedConnectReleasesTheChainForTheNextOne) {
    engine->queue(&VpnEnginePlatform::startEngine, Answer::error(VpnEngineFailure::Code::badConfig, QStringLiteral("bad json"), 1'000));
    setTunnel(VpnEngineState::connected, std::nullopt); // no log: the engine's failure is passed on in its own words
    growCounterBy(600);
    auto first = start(sequence->connectProfile(profile));
    auto second = start(sequence->connectProfile(profile));
    clock->advance(500);
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 1);
    EXPECT_EQ(countOf(&VpnEnginePlatform::getCoreVersion), 1) << "the second body waits for the first one's turn";

    settle(second);
    ASSERT_TRUE(first->done);
    EXPECT_EQ(first->text, QStringLiteral("Некорректный конфиг узла. Импортируйте подписку заново."));
    EXPECT_EQ(second->text, QStringLiteral("ok"));
    EXPECT_LT(first->endedAtMs, second->endedAtMs);
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 2);
    EXPECT_TRUE(state->trafficVerified());
    EXPECT_FALSE(state->connecting());
}

// What a failure of the guarded steps reads as, by the engine's error, the tunnel's log and state.
TEST_F(VpnConnectSequenceTest, FailedStartIsWordedFromTheTunnelLog) {
    using Code = VpnEngineFailure::Code;
    using Cause = VpnConnectFailure::Cause;
    using State = VpnEngineState;
    struct Case {
        Answer answer;
        State state;
        std::optional<const char *> log;
        QString expected;
        std::optional<Cause> cause; // none: the engine's failure is passed on as it was
        bool stopped;               // the engine was stopped after the failure
    };
    const char *const failedLog = "[1] startTunnel\n[2] tunnel failed: network settings: denied";
    const char *const refusedLog = "[1] startTunnel\n[2] tunnel failed: [core-refused] the core exited with code 23: unknown protocol";
    const char *const runningLog = "[1] Xray running OK";
    const Answer boom = Answer::error(Code::failed, QStringLiteral("boom"));
    const QList<Case> cases = {
        // What the engine found missing, in the App's words.
        {Answer::refused(VpnEngineProblem::coreMissing), State::connected, std::nullopt,
         VpnFailureText::engineProblem(VpnEngineProblem::coreMissing, {}), Cause::startRefused, true},
        {Answer::error(Code::permissionDenied, QStringLiteral("no")), State::connected, std::nullopt,
         VpnFailureText::kPermissionDenied, Cause::startRefused, true},
        // A start failure that names nothing the user can mend is no sentence of the engine's.
        {Answer::error(Code::startFailed, QStringLiteral("Ядро сломалось")), State::connected, std::nullopt, kEngineFailure,
         std::nullopt, true},
        // No log that tells anything: the failure as it was (the screen words it); never advice
        // on the tunnel's rights that tunvale did not give.
        {boom, State::connected, std::nullopt, kEngineFailure, std::nullopt, true},
        {boom, State::disconnected, std::nullopt, kEngineFailure, std::nullopt, true},
        {boom, State::disconnected, "[1] startTunnel", kEngineFailure, std::nullopt, true},
        // A log: the cause it tells, in the user's words.
        {boom, State::disconnected, refusedLog, VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::coreRefused),
         Cause::tunnelFailed, true},
        {boom, State::disconnected, failedLog, VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::other),
         Cause::tunnelFailed, true},
        // The tunnel says it runs: it is left up, and carries nothing.
        {boom, State::connected, runningLog, VpnFailureText::kNoTraffic, Cause::noTraffic, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        setTunnel(c.state, c.log);
        engine->queue(&VpnEnginePlatform::startEngine, c.answer);
        const int stopsBefore = countOf(&VpnEnginePlatform::stopEngine);
        auto out = start(sequence->connectProfile(profile));
        settle(out);
        ASSERT_TRUE(out->done);
        EXPECT_EQ(out->text, c.expected);
        EXPECT_EQ(out->cause, c.cause);
        // One stop before the start; one more after the failure unless the tunnel runs.
        EXPECT_EQ(countOf(&VpnEnginePlatform::stopEngine) - stopsBefore, c.stopped ? 2 : 1);
        EXPECT_FALSE(state->connecting());
        EXPECT_FALSE(state->trafficVerified());
    }
}

// A readiness check that says nothing (no answer in time, or no message) reads as advice for
// this system: never another platform's extension settings.
TEST_F(VpnConnectSequenceTest, ASilentReadinessCheckIsToldInLinuxTerms) {
    for (const Answer &answer : {Answer::of(VpnTunnelReadiness{false, {}}), Answer::never()}) {
        makeSequence();
        engine->setAnswer(&VpnEnginePlatform::checkTunnelReadiness, answer);
        const QString text = connectAndSettle();
        EXPECT_EQ(text, VpnFailureText::kNotReady);
        for (const char *foreign : {"Конфиденциальность", "расширени", "Системные настройки"})
            EXPECT_FALSE(text.contains(QString::fromUtf8(foreign))) << text.toStdString();
        EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 0);
    }
}

TEST_F(VpnConnectSequenceTest, MissingEngineIsQuietTheFirstTime) {
    for (const bool registered : {true, false}) {
        SCOPED_TRACE(registered ? "no such method" : "no channel");
        makeSequence();
        if (registered)
            engine->setAnswer(&VpnEnginePlatform::getCoreVersion, Answer::unavailable());
        else
            VpnEnginePlatform::setInstance(nullptr);
        EXPECT_NO_THROW(runTask(sequence->ensureInitialized()));
        EXPECT_TRUE(sequence->nativeUnavailable());
        EXPECT_EQ(sequence->nativeUnavailableReason(), std::optional(VpnFailureText::kEngineUnavailable));
        EXPECT_THROW(runTask(sequence->ensureInitialized()), VpnConnectException);
        EXPECT_EQ(connectAndSettle(), VpnFailureText::kEngineUnavailable);
        EXPECT_FALSE(state->connecting());
    }
}

// The core the engine reports decides: v2ray would run a REALITY node without REALITY, so the
// connect is refused before anything starts; once the engine reports Xray (installed meanwhile,
// as the refusal asks), the same node connects without a restart.
TEST_F(VpnConnectSequenceTest, ANodeTheCoreCannotRunAsWrittenIsRefusedBeforeTheStart) {
    profile.configJson = QStringLiteral(
        R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":443,)"
        R"("users":[{"id":"0b4a1c2e-5d6f-4a7b-8c9d-0e1f2a3b4c5d","encryption":"none","flow":"xtls-rprx-vision"}]}]},)"
        R"("streamSettings":{"security":"reality","realitySettings":{"publicKey":"k"}}}]})");
    engine->setAnswer(&VpnEnginePlatform::getCoreVersion, Answer::of("V2Ray 4.34.0 (user) 20230518-074445 (go1.19.8 linux/amd64)"));
    EXPECT_EQ(connectAndSettle(),
              QStringLiteral("Для этого узла нужен Xray-core: REALITY, поток xtls-rprx-vision. Сейчас ядро VPN — V2Ray 4.34.0, "
                             "оно запустило бы узел не так, как он задан. Установите Xray-core (/usr/local/bin/xray) и "
                             "подключитесь снова."));
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 0);

    engine->setAnswer(&VpnEnginePlatform::getCoreVersion, Answer::of("Xray 1.8.4 (Xray, Penetrates Everything.) 33d1f6c"));
    growCounterBy(700);
    EXPECT_EQ(connectAndSettle(), QStringLiteral("ok"));
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 1);
}

// Whatever the import let through, the configuration the core would run is judged again: a
// provider's node reaches nothing local; the user's own may reach their server on their network.
TEST_F(VpnConnectSequenceTest, ANodeThatNamesALocalAddressIsRefusedBeforeTheStart) {
    const char *const withLocalDns =
        R"({"outbounds":[{"protocol":"vless","settings":{"vnext":[{"address":"203.0.113.7","port":443,)"
        R"("users":[{"id":"0b4a1c2e-5d6f-4a7b-8c9d-0e1f2a3b4c5d","encryption":"none"}]}]}}],)"
        R"("inbounds":[{"protocol":"socks","port":10808,"listen":"127.0.0.1"}],"dns":{"servers":["tcp://127.0.0.1:5353"]}})";
    profile.configJson = QString::fromLatin1(withLocalDns);
    EXPECT_EQ(connectAndSettle(), QStringLiteral("Узел обращается к адресу 127.0.0.1 на этом компьютере. Узлы VPN не могут "
                                                 "обращаться к самому компьютеру."));
    profile.configJson = QString::fromLatin1(kConnNodeConfig).replace(QLatin1String("203.0.113.7"), QLatin1String("10.1.1.1"));
    EXPECT_EQ(connectAndSettle(), QStringLiteral("Узел обращается к адресу 10.1.1.1 в локальной сети. Узлы из подписок не "
                                                 "могут обращаться к локальной сети."));
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 0);

    profile.origin = VpnNodeOrigin::user;
    growCounterBy(700);
    EXPECT_EQ(connectAndSettle(), QStringLiteral("ok"));
    EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), 1);
}

// A connect reads the node's configuration once (a share link's is built as a value, never read
// back from text) and the engine is handed that value; a text that is no JSON is told where it
// stops, and nothing starts.
TEST_F(VpnConnectSequenceTest, AConnectReadsTheNodesConfigurationAtMostOnce) {
    runTask(VpnPreferencesStore::setRoutingProfile(VpnRoutingProfileId::ruDirect));
    runTask(VpnPreferencesStore::setTlsFragmentation(true));
    const struct {
        const char *name;
        const char *configJson;
        const char *link;
        int parses; // -1: not counted (a failure reads the text again for its position)
        const char *outcome;
    } cases[] = {
        {"a node held as a configuration", kConnNodeConfig, "", 1, "ok"},
        {"a node from a share link", "",
         "vless://0b4a1c2e-5d6f-4a7b-8c9d-0e1f2a3b4c5d@203.0.113.7:443?type=tcp&security=tls&sni=n.example#N", 0, "ok"},
        {"a text that is no JSON", R"({"outbounds":)", "", -1, "Некорректный JSON конфига: ошибка в строке 1, позиция 14"},
    };
    for (const auto &c : cases) {
        profile.configJson = QString::fromUtf8(c.configJson);
        profile.link = QString::fromUtf8(c.link);
        growCounterBy(513);
        const int startsBefore = countOf(&VpnEnginePlatform::startEngine);
        const quint64 parsedBefore = vpnxray::configParseCount();
        EXPECT_EQ(connectAndSettle(), QString::fromUtf8(c.outcome)) << c.name;
        // The health monitor a verified connect starts reads the node once more (its balancers
        // set its period): one read beyond the connect's own.
        if (c.parses >= 0)
            EXPECT_EQ(vpnxray::configParseCount() - parsedBefore, quint64(c.parses + 1)) << c.name;
        if (QByteArray(c.outcome) != "ok") {
            EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), startsBefore) << c.name;
            continue;
        }
        const Json sent = lastStart().value("config", Json());
        const Json *routing = json::find(sent, "routing");
        ASSERT_TRUE(routing) << c.name;
        EXPECT_EQ(json::dumpQ(routing->at("rules").front()),
                  QStringLiteral(R"({"type":"field","domain":["geosite:ru","geosite:su"],"outboundTag":"direct"})"))
            << c.name;
    }
}

// A failure other than a missing engine leaves the sequence able to try again.
TEST_F(VpnConnectSequenceTest, FailedInitialisationIsTriedAgain) {
    engine->queue(&VpnEnginePlatform::initializeEngine, Answer::error(VpnEngineFailure::Code::failed, QStringLiteral("busy")));
    EXPECT_THROW(runTask(sequence->ensureInitialized()), VpnEngineException);
    EXPECT_FALSE(sequence->nativeUnavailable());
    EXPECT_NO_THROW(runTask(sequence->ensureInitialized()));
    EXPECT_FALSE(sequence->engine().isNull());
    EXPECT_EQ(countOf(&VpnEnginePlatform::initializeEngine), 2);
}

TEST_F(VpnConnectSequenceTest, StartSendsLanBypassBlocksBlockedAppsAndWhetherTheNodeMayReachTheLan) {
    const std::string blocks =
        R"(["0.0.0.0/5","8.0.0.0/7","11.0.0.0/8","12.0.0.0/6","16.0.0.0/4","32.0.0.0/3","64.0.0.0/2","128.0.0.0/3",)"
        R"("160.0.0.0/5","168.0.0.0/6","172.0.0.0/12","172.32.0.0/11","172.64.0.0/10","172.128.0.0/9","173.0.0.0/8",)"
        R"("174.0.0.0/7","176.0.0.0/4","192.0.0.0/9","192.128.0.0/11","192.160.0.0/13","192.169.0.0/16",)"
        R"("192.170.0.0/15","192.172.0.0/14","192.176.0.0/12","192.192.0.0/10","193.0.0.0/8","194.0.0.0/7",)"
        R"("196.0.0.0/6","200.0.0.0/5","208.0.0.0/4","240.0.0.0/4"])";
    // The node's origin decides whether its core may reach the LAN, whatever "Локальная сеть без
    // VPN" says (that one is about other programs' traffic).
    struct Case {
        bool lanBypass;
        bool killSwitch;
        const char *blockedApps; // stored preference text
        VpnNodeOrigin origin;
        std::string expected;    // what startEngine gets for them
    };
    const QList<Case> cases = {
        {false, false, "[]", VpnNodeOrigin::provider,
         R"({"remark":"Нидерланды 1","blocked_apps":null,"bypass_subnets":null,"kill_switch_blocking":false,)"
         R"("node_may_reach_lan":false})"},
        {true, true, R"(["org.telegram","ru.bank"])", VpnNodeOrigin::provider,
         R"({"remark":"Нидерланды 1","blocked_apps":["org.telegram","ru.bank"],"bypass_subnets":)" + blocks +
             R"(,"kill_switch_blocking":true,"node_may_reach_lan":false})"},
        {false, false, "[]", VpnNodeOrigin::user,
         R"({"remark":"Нидерланды 1","blocked_apps":null,"bypass_subnets":null,"kill_switch_blocking":false,)"
         R"("node_may_reach_lan":true})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        profile.origin = c.origin;
        runTask(VpnPreferencesStore::setLanBypass(c.lanBypass));
        runTask(VpnPreferencesStore::setKillSwitch(c.killSwitch));
        PreferencesStore::instance().setString(QString::fromLatin1(VpnPreferencesStore::kBlockedAppsKey),
                                               QString::fromLatin1(c.blockedApps));
        growCounterBy(1'000);
        ASSERT_EQ(connectAndSettle(), QStringLiteral("ok"));
        const Json sent = lastStart();
        ASSERT_TRUE(sent.value("config", Json()).is_object());
        Json picked = Json::object();
        for (const char *key : {"remark", "blocked_apps", "bypass_subnets", "kill_switch_blocking", "node_may_reach_lan"})
            picked[key] = sent.value(key, Json("(missing)"));
        EXPECT_EQ(json::dump(picked), c.expected);
    }
}

// The blocks cover exactly the address space outside the private ranges and multicast, with no
// overlap, in ascending order, and none could merge with its neighbour.
TEST_F(VpnConnectSequenceTest, LanBypassBlocksCoverAllButPrivateAndMulticast) {
    const QStringList &blocks = VpnConnectSequence::lanBypassSubnets();
    ASSERT_EQ(blocks.size(), 31);
    const auto parse = [](const QString &cidr, quint64 &first, quint64 &size) {
        const QStringList parts = cidr.split(u'/');
        const QStringList octets = parts[0].split(u'.');
        first = 0;
        for (const QString &o : octets)
            first = (first << 8) | o.toUInt();
        size = quint64(1) << (32 - parts[1].toInt());
        return first % size == 0;
    };
    const QList<std::pair<quint64, quint64>> excluded = {
        {10ull << 24, 1ull << 24}, {(172ull << 24) | (16ull << 16), 1ull << 20}, {(192ull << 24) | (168ull << 16), 1ull << 16},
        {224ull << 24, 1ull << 28}};
    quint64 next = 0;
    for (const QString &block : blocks) {
        quint64 first = 0, size = 0;
        ASSERT_TRUE(parse(block, first, size)) << block.toStdString();
        // Whatever lies between the previous block and this one must be excluded exactly.
        while (next < first) {
            bool skipped = false;
            for (const auto &[start, length] : excluded)
                if (next == start) {
                    next += length;
                    skipped = true;
                }
            ASSERT_TRUE(skipped) << "gap before " << block.toStdString();
        }
        ASSERT_EQ(next, first) << block.toStdString();
        next = first + size;
    }
    EXPECT_EQ(next, 1ull << 32);
}

// The first pass: more than 512 bytes of growth verifies at once; otherwise the probes decide,
// the first two quick ones, and only a delay of 1 to 59999 ms counts.
TEST_F(VpnConnectSequenceTest, TrafficVerificationByCounterOrProbe) {
    struct Case {
        qint64 growth;
        QList<qint64> delays; // answers of the probes through the tunnel, in turn
        QList<bool> quick;    // which probes were quick ones
    };
    const QList<Case> cases = {
        {513, {}, {}},
        {512, {40}, {true}},
        {0, {59'999}, {true}},
        {0, {60'000, 0, 25}, {true, true, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.growth);
        growCounterBy(c.growth);
        delays = c.delays;
        quickProbes.clear();
        EXPECT_EQ(connectAndSettle(), QStringLiteral("ok"));
        EXPECT_EQ(quickProbes, c.quick);
        EXPECT_TRUE(state->trafficVerified());
    }
}

// The caller is told of the time-out at 120 s; a body still running then neither starts the
// engine nor reports the node connected later, and whatever it started is stopped.
TEST_F(VpnConnectSequenceTest, TimedOutConnectChangesNothingAfterItsBound) {
    for (const bool lateStart : {true, false}) {
        SCOPED_TRACE(lateStart ? "steps answered after the bound" : "tunnel up after the bound");
        makeSequence();
        if (lateStart) {
            // Each step within its own bound, the two together past the connect's.
            engine->queue(&VpnEnginePlatform::checkTunnelReadiness, Answer::of(VpnTunnelReadiness{true, {}}, 94'000));
            engine->queue(&VpnEnginePlatform::clearTunnelLog, Answer::of(nullptr, 29'000));
        } else {
            // The extension takes 90 s; the tunnel then lingers short of connected.
            engine->queue(&VpnEnginePlatform::checkTunnelReadiness, Answer::of(VpnTunnelReadiness{true, {}}, 90'000));
            setTunnel(VpnEngineState::connecting, std::nullopt);
        }
        growCounterBy(5'000);
        const int startsBefore = countOf(&VpnEnginePlatform::startEngine);
        const qint64 began = AppClock::nowMs();
        auto out = start(sequence->connectProfile(profile));
        settle(out, 200'000);
        ASSERT_TRUE(out->done);
        EXPECT_EQ(out->text, VpnFailureText::kTimeout);
        EXPECT_EQ(out->endedAtMs - began, VpnConnectSequence::kConnectTimeoutMs);
        EXPECT_FALSE(state->connecting());
        const int stopsAtBound = countOf(&VpnEnginePlatform::stopEngine);

        // Now the tunnel comes up and traffic flows; the abandoned body runs out its waits.
        setTunnel(VpnEngineState::connected, "[1] Xray running OK");
        clock->advance(300'000);
        EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine) - startsBefore, lateStart ? 0 : 1);
        EXPECT_FALSE(state->trafficVerified());
        EXPECT_FALSE(state->activeProfileId().has_value());
        EXPECT_FALSE(state->connectedAtMs().has_value());
        EXPECT_FALSE(monitor->isRunning());
        EXPECT_EQ(state->status().state, VpnEngineState::disconnected);
        EXPECT_FALSE(runTask(VpnPreferencesStore::lastProfileId()).has_value());
        if (!lateStart) {
            EXPECT_GT(countOf(&VpnEnginePlatform::stopEngine), stopsAtBound) << "the engine the late body started is stopped";
        }
    }
}

// A disconnect while a connect runs ends the connect as the user's stop, wherever it lands: the
// engine the connect started is stopped again, and nothing reports the node connected later,
// not even when the tunnel comes up afterwards.
TEST_F(VpnConnectSequenceTest, ADisconnectDuringAConnectEndsIt) {
    for (const bool whileStarting : {true, false}) {
        SCOPED_TRACE(whileStarting ? "while the engine starts" : "while the tunnel comes up");
        makeSequence();
        if (whileStarting)
            engine->queue(&VpnEnginePlatform::startEngine, Answer::of(nullptr, 1'000));
        else
            setTunnel(VpnEngineState::connecting, std::nullopt);
        growCounterBy(5'000);
        const int startsBefore = countOf(&VpnEnginePlatform::startEngine);
        auto out = start(sequence->connectProfile(profile));
        for (int step = 0; step < 1'000 && countOf(&VpnEnginePlatform::startEngine) == startsBefore; ++step) {
            QCoreApplication::processEvents();
            clock->advance(10);
        }
        ASSERT_EQ(countOf(&VpnEnginePlatform::startEngine), startsBefore + 1);
        if (!whileStarting)
            clock->advance(1'000); // polling the tunnel

        const int stopsBefore = countOf(&VpnEnginePlatform::stopEngine);
        auto stopped = start(sequence->disconnect());
        setTunnel(VpnEngineState::connected, "[1] Xray running OK");
        settle(out);
        settle(stopped);
        ASSERT_TRUE(out->done);
        EXPECT_EQ(out->text, VpnFailureText::kStoppedByUser);
        EXPECT_EQ(out->cause, std::optional(VpnConnectFailure::Cause::stoppedByUser));
        EXPECT_EQ(stopped->text, QStringLiteral("ok"));

        clock->advance(300'000);
        QCoreApplication::processEvents();
        EXPECT_EQ(countOf(&VpnEnginePlatform::stopEngine) - stopsBefore, 2) << "the disconnect's stop and the connect's own";
        EXPECT_EQ(countOf(&VpnEnginePlatform::startEngine), startsBefore + 1);
        EXPECT_FALSE(state->connecting());
        EXPECT_FALSE(state->userStop());
        EXPECT_FALSE(state->trafficVerified());
        EXPECT_FALSE(state->activeProfileId().has_value());
        EXPECT_FALSE(monitor->isRunning());
        EXPECT_EQ(state->status().state, VpnEngineState::disconnected);
        EXPECT_FALSE(runTask(VpnPreferencesStore::lastProfileId()).has_value());
    }
}

TEST_F(VpnConnectSequenceTest, DisconnectStopsTheTunnelQuietly) {
    // With the kill switch on, a drop the monitor handles announces a reconnect.
    runTask(VpnPreferencesStore::setKillSwitch(true));
    growCounterBy(1'000);
    ASSERT_EQ(connectAndSettle(), QStringLiteral("ok"));
    engine->emitStatus(connStatusEvent(2'048, VpnEngineState::connected));
    EXPECT_TRUE(state->isTunnelUp());

    const int stops = countOf(&VpnEnginePlatform::stopEngine);
    engine->queue(&VpnEnginePlatform::stopEngine, Answer::of(nullptr, 100));
    auto out = start(sequence->disconnect());
    // The engine reports the drop while the user's stop runs: no unexpected-disconnect handling.
    engine->emitStatus(connStatusEvent(2'048, VpnEngineState::disconnected));
    settle(out);
    EXPECT_EQ(out->text, QStringLiteral("ok"));
    EXPECT_EQ(countOf(&VpnEnginePlatform::stopEngine), stops + 1);
    EXPECT_TRUE(notices.isEmpty()) << notices.join(u'|').toStdString();
    EXPECT_FALSE(state->trafficVerified());
    EXPECT_FALSE(state->userStop());
    EXPECT_FALSE(state->activeProfileId().has_value());
    EXPECT_FALSE(state->activeProfile().has_value());
    EXPECT_FALSE(state->connectedAtMs().has_value());
    EXPECT_EQ(state->status(), VpnEngineStatus{});
    EXPECT_FALSE(monitor->isRunning());

    // The same drop outside a connect or a user stop is the health monitor's business.
    growCounterBy(1'000);
    ASSERT_EQ(connectAndSettle(), QStringLiteral("ok"));
    engine->emitStatus(connStatusEvent(4'096, VpnEngineState::connected));
    engine->emitStatus(connStatusEvent(4'096, VpnEngineState::disconnected));
    for (int step = 0; step < 100 && notices.isEmpty(); ++step) {
        QCoreApplication::processEvents();
        clock->advance(10);
    }
    EXPECT_EQ(notices, QStringList{VpnHealthMonitor::kKillSwitchReconnectNotice});
}

// The tunnel log says Xray runs but the system never reports the VPN connected: after the
// verification's passes the hint names the state, the connect fails on the log, and only a
// connect of the user's own (not an automatic reconnect) clears the hint.
TEST_F(VpnConnectSequenceTest, TunnelRunningButNotConnectedLeavesAHint) {
    const QString log = QStringLiteral("[1] startTunnel\n[2] Xray running OK");
    setTunnel(VpnEngineState::connecting, "[1] startTunnel\n[2] Xray running OK");
    // The finish's failure is worded again from the log, and the running tunnel is left up.
    const int stops = countOf(&VpnEnginePlatform::stopEngine);
    EXPECT_EQ(connectAndSettle(), VpnTunnelLog::diagnosticForUi(log));
    EXPECT_EQ(countOf(&VpnEnginePlatform::stopEngine), stops + 1);
    const QString hint = QStringLiteral("Xray в туннеле запущен, но туннель не в состоянии «Подключено» (CONNECTING). "
                                        "Подождите 5–10 с и нажмите «Подключить» ещё раз; если не помогло, "
                                        "выберите другой сервер.");
    EXPECT_EQ(state->tunnelHint(), std::optional(hint));
    EXPECT_TRUE(quickProbes.isEmpty()) << "no probe while the system's state is not connected";

    setTunnel(VpnEngineState::connected, "[1] Xray running OK");
    growCounterBy(1'000);
    ASSERT_EQ(connectAndSettle(/*fromKillSwitchReconnect=*/true), QStringLiteral("ok"));
    EXPECT_EQ(state->tunnelHint(), std::optional(hint));

    growCounterBy(1'000);
    ASSERT_EQ(connectAndSettle(), QStringLiteral("ok"));
    EXPECT_FALSE(state->tunnelHint().has_value());
}
