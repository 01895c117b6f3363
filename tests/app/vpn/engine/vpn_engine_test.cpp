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

using Code = VpnEngineFailure::Code;
using P = VpnEnginePlatform;

// What a call ended with: none for success, else the failure's code.
template <typename T>
std::optional<Code> outcomeOf(const VpnEngineResult<T> &result) {
    return result.ok() ? std::nullopt : std::optional(result.failure().code);
}

std::optional<Code> outcomeOf(QCoro::Task<VpnEngineDone> task) { return outcomeOf(runTask(std::move(task))); }

VpnEngineStartRequest sampleStart() {
    return {.remark = QStringLiteral("Нидерланды 1"),
            .config = Json{{"outbounds", Json::array({Json{{"protocol", "vless"}}})}},
            .blockedApps = std::nullopt,
            .bypassSubnets = QStringList{QStringLiteral("0.0.0.0/5"), QStringLiteral("8.0.0.0/7")},
            .killSwitchBlocking = true};
}

VpnEngineStatusEvent statusEvent(qint64 download, VpnEngineState state) {
    return {.connectedFor = QStringLiteral("00:00:01"), .uploadTotal = 7, .downloadTotal = download, .state = state};
}

} // namespace

// The engine's failures reach the caller with their code and message; with no engine registered
// every call fails as "unavailable", and what needs no engine here still answers.
TEST_F(VpnEngineTest, FailuresKeepTheEnginesCodeAndNoEngineReadsAsUnavailable) {
    VpnEngine wrapper(nullptr);
    engine->queue(&VpnEnginePlatform::startEngine, Answer::error(VpnEngineFailure::Code::permissionDenied, QStringLiteral("denied")));
    EXPECT_EQ(outcomeOf(wrapper.startEngine(sampleStart())), Code::permissionDenied);

    VpnEnginePlatform::setInstance(nullptr);
    EXPECT_EQ(outcomeOf(runTask(VpnEngine::getSystemVpnState())), Code::unavailable);
    EXPECT_EQ(outcomeOf(runTask(VpnEngine::getCoreVersion())), Code::unavailable);
    EXPECT_EQ(outcomeOf(wrapper.initialize()), Code::unavailable);
}

// The start request reaches the engine as the App built it: the configuration as a JSON value,
// never re-read from a text on the way.
TEST_F(VpnEngineTest, StartHandsTheRequestOverAsBuilt) {
    VpnEngine wrapper(nullptr);
    EXPECT_EQ(outcomeOf(wrapper.startEngine(sampleStart())), std::nullopt);
    ASSERT_EQ(engine->methods(), QList{FakeVpnEngine::method(&P::startEngine)});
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
    const auto done = [](auto task) -> QCoro::Task<std::optional<Code>> { co_return outcomeOf(co_await std::move(task)); };
    const struct {
        FakeVpnEngine::Method method;
        qint64 bound;
        std::function<QCoro::Task<std::optional<Code>>()> call;
    } cases[] = {
        {FakeVpnEngine::method(&P::getDeviceInfo), VpnEngine::kDeviceInfoTimeoutMs, [&] { return done(VpnEngine::getDeviceInfo()); }},
        {FakeVpnEngine::method(&P::checkTunnelReadiness), VpnEngine::kTunnelReadinessTimeoutMs,
         [&] { return done(VpnEngine::checkTunnelReadiness()); }},
        {FakeVpnEngine::method(&P::startEngine), VpnEngine::kStartTimeoutMs, [&] { return done(wrapper.startEngine(sampleStart())); }},
        {FakeVpnEngine::method(&P::stopEngine), VpnEngine::kCallTimeoutMs, [&] { return done(wrapper.stopEngine()); }},
        {FakeVpnEngine::method(&P::getTunnelTrafficBytes), VpnEngine::kCallTimeoutMs, [&] { return done(VpnEngine::getTunnelTrafficBytes()); }},
        {FakeVpnEngine::method(&P::probeTunnelHttp), 2500,
         [&] { return done(VpnEngine::probeTunnelHttp(QStringLiteral("http://cp.example/generate_204"), 2500)); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.method));
        engine->queue(c.method, Answer::never());
        auto pending = c.call();
        clock->advance(c.bound - 1);
        EXPECT_FALSE(pending.isReady());
        clock->advance(1);
        ASSERT_TRUE(pending.isReady());
        EXPECT_EQ(runTask(std::move(pending)), Code::timeout);
    }
    EXPECT_EQ(engine->calls.constLast().url, QStringLiteral("http://cp.example/generate_204"));

    // Within the bound a slow answer counts; past it, it reaches nobody.
    engine->queue(&VpnEnginePlatform::readTunnelLog, Answer::of("line", VpnEngine::kCallTimeoutMs - 1));
    auto inTime = VpnEngine::readTunnelLog();
    clock->advance(VpnEngine::kCallTimeoutMs - 1);
    EXPECT_EQ(runTask(std::move(inTime)).value(), QStringLiteral("line"));

    engine->queue(&VpnEnginePlatform::readTunnelLog, Answer::of("late", 40'000));
    auto late = VpnEngine::readTunnelLog();
    clock->advance(VpnEngine::kCallTimeoutMs);
    EXPECT_EQ(runTask(std::move(late)).failure().code, Code::timeout);
    const int answered = engine->answeredCount;
    clock->advance(10'000);
    EXPECT_EQ(engine->answeredCount, answered + 1);
}

TEST_F(VpnEngineTest, StatusEventsFlowFromJustBeforeInitialisationUntilTheWrapperGoes) {
    ScopedVirtualClock clock;
    QList<VpnEngineStatus> seen;
    auto wrapper = std::make_unique<VpnEngine>([&seen](const VpnEngineStatus &s) { seen << s; });

    engine->queue(&VpnEnginePlatform::initializeEngine, Answer::of(nullptr, 100));
    auto init = wrapper->initialize();
    // Subscribed while initializeEngine is still running.
    engine->emitStatus(statusEvent(0, VpnEngineState::connecting));
    clock->advance(100);
    EXPECT_EQ(outcomeOf(runTask(std::move(init))), std::nullopt);
    ASSERT_EQ(engine->methods(), QList{FakeVpnEngine::method(&P::initializeEngine)});

    engine->emitStatus(statusEvent(4096, VpnEngineState::connected));
    EXPECT_EQ(seen, (QList<VpnEngineStatus>{{0, VpnEngineState::connecting}, {4096, VpnEngineState::connected}}));

    // A second initialisation keeps one subscription.
    runTask(wrapper->initialize());
    engine->emitStatus(statusEvent(5, VpnEngineState::connected));
    EXPECT_EQ(seen.size(), 3);

    wrapper.reset();
    engine->emitStatus(statusEvent(6, VpnEngineState::connected));
    EXPECT_EQ(seen.size(), 3);
}

// The engine may go (the slot emptied) while a call waits: the call still ends normally.
TEST_F(VpnEngineTest, ACallOutlivesTheSlotThatHeldItsEngine) {
    ScopedVirtualClock clock;
    engine->queue(&VpnEnginePlatform::getSystemVpnState, Answer::of(VpnEngineState::connected, 50));
    auto pending = VpnEngine::getSystemVpnState();
    std::weak_ptr<FakeVpnEngine> weak = engine;
    engine.reset();
    VpnEnginePlatform::setInstance(nullptr);
    EXPECT_FALSE(weak.expired());
    clock->advance(50);
    EXPECT_EQ(runTask(std::move(pending)).value(), VpnEngineState::connected);
}
