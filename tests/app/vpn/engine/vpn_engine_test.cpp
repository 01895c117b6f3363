#include "test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "fakes/virtual_clock.h"
#include "vpn/engine/vpn_engine.h"

#include <functional>
#include <memory>

namespace {

using Answer = FakeVpnEngine::Answer;

class VpnEngineTest : public ::testing::Test {
protected:
    void SetUp() override { engine = FakeVpnEngine::install(); }

    std::shared_ptr<FakeVpnEngine> engine;
};

// What a call ended with, in one line: "ok", or the failure's code and message.
template <typename T>
QString outcomeOf(const VpnEngineResult<T> &result) {
    return result.ok() ? QStringLiteral("ok") : result.failure().code + QLatin1Char(' ') + result.failure().message;
}

QString outcomeOf(QCoro::Task<VpnEngineDone> task) { return outcomeOf(runTask(std::move(task))); }

VpnEngineStartRequest sampleStart() {
    return {.remark = QStringLiteral("Нидерланды 1"),
            .config = Json{{"outbounds", Json::array({Json{{"protocol", "vless"}}})}},
            .blockedApps = std::nullopt,
            .bypassSubnets = QStringList{QStringLiteral("0.0.0.0/5"), QStringLiteral("8.0.0.0/7")},
            .killSwitchBlocking = true};
}

VpnEngineStatusEvent statusEvent(qint64 download, const char *state) {
    return {.connectedFor = QStringLiteral("00:00:01"), .uploadTotal = 7, .downloadTotal = download, .state = QString::fromLatin1(state)};
}

} // namespace

// The engine's failures reach the caller with their code and message; with no engine registered
// every call fails as "unavailable", and what needs no engine here still answers.
TEST_F(VpnEngineTest, FailuresKeepTheEnginesCodeAndNoEngineReadsAsUnavailable) {
    VpnEngine wrapper(nullptr);
    engine->queue(QStringLiteral("startEngine"), Answer::error(QStringLiteral("VPN_PERMISSION_DENIED"), QStringLiteral("denied")));
    EXPECT_EQ(outcomeOf(wrapper.startEngine(sampleStart())), QStringLiteral("VPN_PERMISSION_DENIED denied"));

    VpnEnginePlatform::setInstance(nullptr);
    EXPECT_EQ(outcomeOf(runTask(VpnEngine::getSystemVpnState())), QStringLiteral("UNAVAILABLE no VPN engine on this device"));
    EXPECT_EQ(outcomeOf(runTask(VpnEngine::getCoreVersion())), QStringLiteral("UNAVAILABLE no VPN engine on this device"));
    EXPECT_EQ(outcomeOf(wrapper.initialize()), QStringLiteral("UNAVAILABLE no VPN engine on this device"));
    EXPECT_TRUE(runTask(wrapper.requestPermission()));
    EXPECT_EQ(runTask(wrapper.getLogs()), QStringList());
}

// The start request reaches the engine as the App built it: the configuration as a JSON value,
// never re-read from a text on the way.
TEST_F(VpnEngineTest, StartHandsTheRequestOverAsBuilt) {
    VpnEngine wrapper(nullptr);
    EXPECT_EQ(outcomeOf(wrapper.startEngine(sampleStart())), QStringLiteral("ok"));
    ASSERT_EQ(engine->methods(), QStringList{QStringLiteral("startEngine")});
    const VpnEngineStartRequest &sent = *engine->calls[0].start;
    EXPECT_EQ(sent.remark, QStringLiteral("Нидерланды 1"));
    EXPECT_EQ(sent.config, sampleStart().config);
    EXPECT_EQ(sent.blockedApps, std::nullopt);
    EXPECT_EQ(sent.bypassSubnets, sampleStart().bypassSubnets);
    EXPECT_TRUE(sent.killSwitchBlocking);
}

// Every call has its bound; an answer that comes later is dropped.
TEST_F(VpnEngineTest, CallsTimeOutOnTheirBounds) {
    ScopedVirtualClock clock;
    VpnEngine wrapper(nullptr);
    const auto done = [](auto task) -> QCoro::Task<QString> { co_return outcomeOf(co_await std::move(task)); };
    const struct {
        const char *method;
        qint64 bound;
        std::function<QCoro::Task<QString>()> call;
    } cases[] = {
        {"getDeviceInfo", VpnEngine::kDeviceInfoTimeoutMs, [&] { return done(VpnEngine::getDeviceInfo()); }},
        {"ensureSystemExtensionReady", VpnEngine::kTunnelReadinessTimeoutMs,
         [&] { return done(VpnEngine::ensureSystemExtensionReady()); }},
        {"startEngine", VpnEngine::kStartTimeoutMs, [&] { return done(wrapper.startEngine(sampleStart())); }},
        {"stopEngine", VpnEngine::kCallTimeoutMs, [&] { return done(wrapper.stopEngine()); }},
        {"getTunnelTrafficBytes", VpnEngine::kCallTimeoutMs, [&] { return done(VpnEngine::getTunnelTrafficBytes()); }},
        {"probeTunnelHttp", 2500,
         [&] { return done(VpnEngine::probeTunnelHttp(QStringLiteral("http://cp.example/generate_204"), 2500)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        engine->queue(QString::fromLatin1(c.method), Answer::never());
        auto pending = c.call();
        clock->advance(c.bound - 1);
        EXPECT_FALSE(pending.isReady());
        clock->advance(1);
        ASSERT_TRUE(pending.isReady());
        EXPECT_EQ(runTask(std::move(pending)),
                  QStringLiteral("TIMEOUT %1 did not answer within %2 ms").arg(QString::fromLatin1(c.method)).arg(c.bound));
    }
    EXPECT_EQ(engine->calls.constLast().url, QStringLiteral("http://cp.example/generate_204"));

    // Within the bound a slow answer counts; past it, it reaches nobody.
    engine->queue(QStringLiteral("getTunnelLastError"), Answer::of("line", VpnEngine::kCallTimeoutMs - 1));
    auto inTime = VpnEngine::getTunnelLastError();
    clock->advance(VpnEngine::kCallTimeoutMs - 1);
    EXPECT_EQ(runTask(std::move(inTime)).value(), QStringLiteral("line"));

    engine->queue(QStringLiteral("getTunnelLastError"), Answer::of("late", 40'000));
    auto late = VpnEngine::getTunnelLastError();
    clock->advance(VpnEngine::kCallTimeoutMs);
    EXPECT_EQ(runTask(std::move(late)).failure().code, QStringLiteral("TIMEOUT"));
    const int answered = engine->answeredCount;
    clock->advance(10'000);
    EXPECT_EQ(engine->answeredCount, answered + 1);
}

TEST_F(VpnEngineTest, StatusEventsFlowFromJustBeforeInitialisationUntilTheWrapperGoes) {
    ScopedVirtualClock clock;
    QList<VpnEngineStatus> seen;
    auto wrapper = std::make_unique<VpnEngine>([&seen](const VpnEngineStatus &s) { seen << s; });

    engine->queue(QStringLiteral("initializeEngine"), Answer::of(nullptr, 100));
    auto init = wrapper->initialize();
    // Subscribed while initializeEngine is still running.
    engine->emitStatus(statusEvent(0, "CONNECTING"));
    clock->advance(100);
    EXPECT_EQ(outcomeOf(runTask(std::move(init))), QStringLiteral("ok"));
    ASSERT_EQ(engine->methods(), QStringList{QStringLiteral("initializeEngine")});

    engine->emitStatus(statusEvent(4096, "CONNECTED"));
    EXPECT_EQ(seen, (QList<VpnEngineStatus>{{0, QStringLiteral("CONNECTING")}, {4096, QStringLiteral("CONNECTED")}}));

    // A second initialisation keeps one subscription.
    runTask(wrapper->initialize());
    engine->emitStatus(statusEvent(5, "CONNECTED"));
    EXPECT_EQ(seen.size(), 3);

    wrapper.reset();
    engine->emitStatus(statusEvent(6, "CONNECTED"));
    EXPECT_EQ(seen.size(), 3);
}

// The engine may go (the slot emptied) while a call waits: the call still ends normally.
TEST_F(VpnEngineTest, ACallOutlivesTheSlotThatHeldItsEngine) {
    ScopedVirtualClock clock;
    engine->queue(QStringLiteral("getSystemVpnState"), Answer::of("CONNECTED", 50));
    auto pending = VpnEngine::getSystemVpnState();
    std::weak_ptr<FakeVpnEngine> weak = engine;
    engine.reset();
    VpnEnginePlatform::setInstance(nullptr);
    EXPECT_FALSE(weak.expired());
    clock->advance(50);
    EXPECT_EQ(runTask(std::move(pending)).value(), QStringLiteral("CONNECTED"));
}
