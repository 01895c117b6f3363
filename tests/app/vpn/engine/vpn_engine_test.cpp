#include "test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "fakes/virtual_clock.h"
#include "vpn/engine/vpn_engine.h"

#include <functional>
#include <memory>

namespace {

using Answer = FakeVpnEngineChannel::Answer;

class VpnEngineTest : public ::testing::Test {
protected:
    void SetUp() override { engine = FakeVpnEngineChannel::install(); }

    std::shared_ptr<FakeVpnEngineChannel> engine;
};

// What a call ended with, in one line: the value, or the kind of failure with its text.
template <typename T>
QString outcomeOf(QCoro::Task<T> task, const std::function<QString(const T &)> &show) {
    try {
        return show(runTask(std::move(task)));
    } catch (const MissingPluginException &e) {
        return QStringLiteral("missing: ") + e.message();
    } catch (const PlatformException &e) {
        return QStringLiteral("platform %1: %2").arg(e.code, e.message());
    } catch (const VpnEngineArgumentError &e) {
        return QStringLiteral("argument: ") + e.message();
    } catch (const VpnEngineTimeoutException &e) {
        return QStringLiteral("timeout %1 after %2").arg(e.method).arg(e.timeoutMs);
    }
}

QString showJson(const Json &value) { return QString::fromStdString(json::dump(value)); }
QString showText(const std::optional<QString> &value) { return value ? QStringLiteral("\"%1\"").arg(*value) : QStringLiteral("none"); }
QString showInt(const std::optional<qint64> &value) { return value ? QString::number(*value) : QStringLiteral("none"); }

QString invoked(const char *method) {
    return outcomeOf<Json>(VpnEngine::invoke(QString::fromLatin1(method)), showJson);
}

QString statusOf(const Json &event) {
    const auto status = parseVpnEngineStatusEvent(event);
    return status ? QStringLiteral("%1 %2").arg(status->download).arg(status->state) : QStringLiteral("none");
}

VpnEngineStartRequest sampleStart() {
    return {.remark = QStringLiteral("Нидерланды 1"),
            .config = QStringLiteral(R"({"outbounds":[{"protocol":"vless"}]})"),
            .blockedApps = std::nullopt,
            .bypassSubnets = QStringList{QStringLiteral("0.0.0.0/5"), QStringLiteral("8.0.0.0/7")},
            .killSwitchBlocking = true};
}

} // namespace

TEST_F(VpnEngineTest, ChannelErrorKinds) {
    engine->queue(QStringLiteral("getCoreVersion"), Answer::missingMethod());
    EXPECT_EQ(invoked("getCoreVersion"),
              QStringLiteral("missing: MissingPluginException(No implementation found for method getCoreVersion on channel vpn_engine)"));

    engine->queue(QStringLiteral("startEngine"), Answer::error(QStringLiteral("VPN_PERMISSION_DENIED"), QStringLiteral("denied")));
    EXPECT_EQ(outcomeOf<bool>([]() -> QCoro::Task<bool> {
                  VpnEngine wrapper(nullptr);
                  co_await wrapper.startEngine(sampleStart());
                  co_return true;
              }(),
                              [](const bool &) { return QStringLiteral("started"); }),
              QStringLiteral("platform VPN_PERMISSION_DENIED: PlatformException(VPN_PERMISSION_DENIED, denied, null, null)"));

    // Nothing registered: every call, and the status subscription, is a missing plug-in.
    VpnEngineChannel::setInstance(nullptr);
    EXPECT_EQ(invoked("getSystemVpnState"),
              QStringLiteral("missing: MissingPluginException(No implementation found for method getSystemVpnState on channel vpn_engine)"));
    EXPECT_EQ(outcomeOf<std::optional<QString>>(VpnEngine::getCoreVersion(), showText).left(8), QStringLiteral("missing:"));
    VpnEngine wrapper(nullptr);
    EXPECT_EQ(outcomeOf<bool>([&wrapper]() -> QCoro::Task<bool> {
                  co_await wrapper.initialize();
                  co_return true;
              }(),
                              [](const bool &) { return QStringLiteral("initialised"); }),
              QStringLiteral("missing: MissingPluginException(No implementation found for method listen on channel vpn_engine/status)"));
    // Permission and log need no channel here.
    EXPECT_TRUE(runTask(wrapper.requestPermission()));
    EXPECT_EQ(runTask(wrapper.getLogs()), QStringList());
}

TEST_F(VpnEngineTest, StartEngineSendsItsKeysInOrderAndRefusesAConfigThatIsNoJson) {
    VpnEngine wrapper(nullptr);
    runTask(wrapper.startEngine(sampleStart()));
    auto withoutBypass = sampleStart();
    withoutBypass.blockedApps = QStringList{QStringLiteral("org.a")};
    withoutBypass.bypassSubnets.reset();
    withoutBypass.killSwitchBlocking = false;
    runTask(wrapper.startEngine(withoutBypass));
    ASSERT_EQ(engine->methods(), (QStringList{"startEngine", "startEngine"}));
    EXPECT_EQ(showJson(engine->calls[0].arguments),
              QStringLiteral(R"({"remark":"Нидерланды 1","config":"{\"outbounds\":[{\"protocol\":\"vless\"}]}",)"
                             R"("blocked_apps":null,"bypass_subnets":["0.0.0.0/5","8.0.0.0/7"],"proxy_only":false,)"
                             R"("kill_switch_blocking":true,"notificationDisconnectButtonName":"ОТКЛЮЧИТЬ"})"));
    EXPECT_EQ(showJson(engine->calls[1].arguments),
              QStringLiteral(R"({"remark":"Нидерланды 1","config":"{\"outbounds\":[{\"protocol\":\"vless\"}]}",)"
                             R"("blocked_apps":["org.a"],"bypass_subnets":null,"proxy_only":false,)"
                             R"("kill_switch_blocking":false,"notificationDisconnectButtonName":"ОТКЛЮЧИТЬ"})"));

    for (const QString &config : {QString(), QStringLiteral("{"), QStringLiteral("vless://id@host:443"),
                                  QStringLiteral("{\"a\":1} trailing"), QString(600, QLatin1Char('[')) + QString(600, QLatin1Char(']'))}) {
        auto request = sampleStart();
        request.config = config;
        EXPECT_EQ(outcomeOf<bool>([&wrapper, request]() -> QCoro::Task<bool> {
                      co_await wrapper.startEngine(request);
                      co_return true;
                  }(),
                                  [](const bool &) { return QStringLiteral("started"); }),
                  QStringLiteral("argument: Invalid argument(s): The provided string is not valid JSON"))
            << qPrintable(config.left(40));
    }
    EXPECT_EQ(engine->calls.size(), 2);
}

// Every call has its bound; an answer that comes later is dropped, a failure that comes later
// is logged.
TEST_F(VpnEngineTest, CallsTimeOutOnTheirBounds) {
    ScopedVirtualClock clock;
    LogCapture log;
    VpnEngine wrapper(nullptr);
    const struct {
        const char *method;
        qint64 bound;
        std::function<QCoro::Task<Json>()> call;
    } cases[] = {
        {"getDeviceInfo", VpnEngine::kDeviceInfoTimeoutMs, [] { return VpnEngine::getDeviceInfo(); }},
        {"ensureSystemExtensionReady", VpnEngine::kTunnelReadinessTimeoutMs,
         []() -> QCoro::Task<Json> {
             co_await VpnEngine::ensureSystemExtensionReady();
             co_return Json();
         }},
        {"startEngine", VpnEngine::kStartTimeoutMs,
         [&wrapper]() -> QCoro::Task<Json> {
             co_await wrapper.startEngine(sampleStart());
             co_return Json();
         }},
        {"stopEngine", VpnEngine::kCallTimeoutMs,
         [&wrapper]() -> QCoro::Task<Json> {
             co_await wrapper.stopEngine();
             co_return Json();
         }},
        {"getTunnelTrafficBytes", VpnEngine::kCallTimeoutMs,
         []() -> QCoro::Task<Json> {
             co_await VpnEngine::getTunnelTrafficBytes();
             co_return Json();
         }},
        {"probeTunnelHttp", 2500,
         []() -> QCoro::Task<Json> {
             co_await VpnEngine::probeTunnelHttp(QStringLiteral("http://cp.example/generate_204"), 2500);
             co_return Json();
         }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        engine->queue(QString::fromLatin1(c.method), Answer::never());
        auto pending = c.call();
        clock->advance(c.bound - 1);
        EXPECT_FALSE(pending.isReady());
        clock->advance(1);
        ASSERT_TRUE(pending.isReady());
        EXPECT_EQ(outcomeOf<Json>(std::move(pending), showJson),
                  QStringLiteral("timeout %1 after %2").arg(QString::fromLatin1(c.method)).arg(c.bound));
    }

    // Within the bound a slow answer counts; past it, neither a value nor a failure reaches anyone.
    engine->queue(QStringLiteral("getTunnelLastError"), Answer::of("line", VpnEngine::kCallTimeoutMs - 1));
    auto inTime = VpnEngine::getTunnelLastError();
    clock->advance(VpnEngine::kCallTimeoutMs - 1);
    EXPECT_EQ(outcomeOf<std::optional<QString>>(std::move(inTime), showText), QStringLiteral("\"line\""));

    engine->queue(QStringLiteral("getTunnelLastError"), Answer::error(QStringLiteral("LATE"), QStringLiteral("too late"), 40'000));
    auto late = VpnEngine::getTunnelLastError();
    clock->advance(VpnEngine::kCallTimeoutMs);
    EXPECT_EQ(outcomeOf<std::optional<QString>>(std::move(late), showText),
              QStringLiteral("timeout getTunnelLastError after 30000"));
    const int answered = engine->answeredCount;
    clock->advance(10'000);
    EXPECT_EQ(engine->answeredCount, answered + 1);
    EXPECT_TRUE(log.contains(QStringLiteral("vpn_engine.getTunnelLastError (after its time-out) failed: PlatformException(LATE")))
        << qPrintable(log.lines().join('\n'));
}

TEST_F(VpnEngineTest, TypedReadersTakeOnlyTheirShape) {
    const struct {
        const char *method;
        Json answer;
        QString expected;
    } cases[] = {
        {"getCoreVersion", "25.1.1", "\"25.1.1\""},
        {"getCoreVersion", nullptr, "none"},
        {"getCoreVersion", 25, "none"},
        {"getSystemVpnState", Json{{"status", "connected"}}, "\"connected\""},
        {"getSystemVpnState", Json{{"status", ""}}, "\"\""},
        {"getSystemVpnState", Json{{"status", 2}}, "none"},
        {"getSystemVpnState", "CONNECTED", "none"},
        {"getTunnelLastError", "[12:00:01] tunnel failed: x\n", "\"[12:00:01] tunnel failed: x\n\""},
        {"getTunnelLastError", Json::array({"a"}), "none"},
        {"getTunnelTrafficBytes", Json{{"download", 1234}}, "1234"},
        {"getTunnelTrafficBytes", Json{{"download", 12.9}}, "12"},
        {"getTunnelTrafficBytes", Json{{"download", -1.5}}, "-1"},
        {"getTunnelTrafficBytes", Json{{"download", "12"}}, "none"},
        {"getTunnelTrafficBytes", Json{{"download", 1e300}}, "none"},
        {"getTunnelTrafficBytes", Json{{"download", 18446744073709551615ULL}}, "none"},
        {"getTunnelTrafficBytes", Json{{"upload", 5}}, "none"},
        {"getTunnelTrafficBytes", 1234, "none"},
        {"probeTunnelHttp", 250, "250"},
        {"probeTunnelHttp", 250.7, "250"},
        {"probeTunnelHttp", "250", "none"},
        {"probeTunnelHttp", nullptr, "none"},
        {"ensureSystemExtensionReady", Json{{"ready", true}, {"message", "  ok  "}}, "ready ok"},
        {"ensureSystemExtensionReady", Json{{"ready", false}, {"message", " Разрешите расширение "}}, "not ready Разрешите расширение"},
        {"ensureSystemExtensionReady", Json{{"ready", "true"}, {"message", 5}}, "not ready "},
        {"ensureSystemExtensionReady", Json{{"ready", 1}}, "not ready "},
        {"ensureSystemExtensionReady", true, "not ready "},
    };
    for (const auto &c : cases) {
        const QString method = QString::fromLatin1(c.method);
        engine->queue(method, Answer::of(c.answer));
        QString got;
        if (method == QLatin1String("getCoreVersion"))
            got = showText(runTask(VpnEngine::getCoreVersion()));
        else if (method == QLatin1String("getSystemVpnState"))
            got = showText(runTask(VpnEngine::getSystemVpnState()));
        else if (method == QLatin1String("getTunnelLastError"))
            got = showText(runTask(VpnEngine::getTunnelLastError()));
        else if (method == QLatin1String("getTunnelTrafficBytes"))
            got = showInt(runTask(VpnEngine::getTunnelTrafficBytes()));
        else if (method == QLatin1String("probeTunnelHttp"))
            got = showInt(runTask(VpnEngine::probeTunnelHttp(QStringLiteral("http://cp.example/generate_204"), 1000)));
        else {
            const auto state = runTask(VpnEngine::ensureSystemExtensionReady());
            got = (state.ready ? QStringLiteral("ready ") : QStringLiteral("not ready ")) + state.message;
        }
        EXPECT_EQ(got, c.expected) << c.method << " " << json::dump(c.answer);
    }
    const QStringList argumentsSent = [this] {
        QStringList out;
        for (const auto &call : engine->calls) {
            if (!call.arguments.is_null())
                out << call.method + QLatin1Char(' ') + showJson(call.arguments);
        }
        return out;
    }();
    EXPECT_EQ(argumentsSent, QStringList(4, QStringLiteral(R"(probeTunnelHttp {"url":"http://cp.example/generate_204"})")));
}

TEST(VpnEngineStatusEvent, ParsesOnlySixTextsWithDecimalCounters) {
    const struct {
        Json event;
        QString expected;
    } cases[] = {
        {Json::array({"00:00:05", "10", "20", "300", "4096", "CONNECTED"}), "4096 CONNECTED"},
        {Json::array({"", "+1", "-2", "0", "9223372036854775807", "DISCONNECTING"}), "9223372036854775807 DISCONNECTING"},
        {Json::array({"", "0", "0", "0", "-9223372036854775808", "X"}), "-9223372036854775808 X"},
        {Json::array({"", "0", "0", "0", "007", ""}), "7 "},
        {Json::array({"", "0", "0", "0", "9223372036854775808", "X"}), "none"},
        {Json::array({"", "0", "0", "0", "-9223372036854775809", "X"}), "none"},
        {Json::array({"", "1", "2", "3", " 4", "CONNECTED"}), "none"},
        {Json::array({"", "1", "2", "3", "4.0", "CONNECTED"}), "none"},
        {Json::array({"", "1", "2", "0x3", "4", "CONNECTED"}), "none"},
        {Json::array({"", "", "2", "3", "4", "CONNECTED"}), "none"},
        {Json::array({"", "1", "-", "3", "4", "CONNECTED"}), "none"},
        {Json::array({"", "1", "2", "٣", "4", "CONNECTED"}), "none"},
        {Json::array({"", 1, 2, 3, 4, "CONNECTED"}), "none"},
        {Json::array({nullptr, "1", "2", "3", "4", "CONNECTED"}), "none"},
        {Json::array({"", "1", "2", "3", "4", nullptr}), "none"},
        {Json::array({"", "1", "2", "3", "4"}), "none"},
        {Json::array({"", "1", "2", "3", "4", "CONNECTED", "extra"}), "none"},
        {Json::array(), "none"},
        {Json{{"state", "CONNECTED"}}, "none"},
        {"CONNECTED", "none"},
        {nullptr, "none"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(statusOf(c.event), c.expected) << json::dump(c.event);
}

TEST_F(VpnEngineTest, StatusEventsFlowFromJustBeforeInitialisationUntilTheWrapperGoes) {
    ScopedVirtualClock clock;
    LogCapture log;
    QList<VpnEngineStatus> seen;
    auto wrapper = std::make_unique<VpnEngine>([&seen](const VpnEngineStatus &s) { seen << s; });

    engine->queue(QStringLiteral("initializeEngine"), Answer::of(nullptr, 100));
    auto init = wrapper->initialize();
    // The stream is open while "initializeEngine" is still running.
    engine->emitStatus(Json::array({"", "0", "0", "0", "0", "CONNECTING"}));
    clock->advance(100);
    runTask(std::move(init));
    ASSERT_EQ(engine->methods(), QStringList{QStringLiteral("initializeEngine")});
    EXPECT_EQ(showJson(engine->calls[0].arguments),
              QStringLiteral(R"({"notificationIconResourceType":"mipmap","notificationIconResourceName":"ic_launcher"})"));

    engine->emitStatus(nullptr);
    engine->emitStatus(Json::array({"", "1", "2", "3", "secret-looking", "CONNECTED"}));
    engine->emitStatus(Json{{"garbage", true}});
    engine->emitStatusError(QStringLiteral("EVENT"), QStringLiteral("stream broke"));
    engine->emitStatus(Json::array({"", "1", "2", "3", "4096", "CONNECTED"}));
    EXPECT_EQ(seen, (QList<VpnEngineStatus>{{0, QStringLiteral("CONNECTING")}, {4096, QStringLiteral("CONNECTED")}}));
    EXPECT_TRUE(log.contains(QStringLiteral("ignored a status event of another shape: a list of 6 items")));
    EXPECT_TRUE(log.contains(QStringLiteral("ignored a status event of another shape: object")));
    EXPECT_TRUE(log.contains(QStringLiteral("status stream error EVENT stream broke")));
    EXPECT_FALSE(log.contains(QStringLiteral("secret-looking")));

    // A second initialisation keeps one subscription.
    runTask(wrapper->initialize());
    engine->emitStatus(Json::array({"", "0", "0", "0", "5", "CONNECTED"}));
    EXPECT_EQ(seen.size(), 3);

    wrapper.reset();
    EXPECT_FALSE(engine->listening());
    EXPECT_EQ(engine->cancelCount, 2);
    engine->listenStatus(); // someone else listens: the gone wrapper hears nothing
    engine->emitStatus(Json::array({"", "0", "0", "0", "6", "CONNECTED"}));
    EXPECT_EQ(seen.size(), 3);
}

// The channel may go (the slot emptied) while a call waits: the call still ends normally.
TEST_F(VpnEngineTest, ACallOutlivesTheSlotThatHeldItsChannel) {
    ScopedVirtualClock clock;
    engine->queue(QStringLiteral("getSystemVpnState"), Answer::of(Json{{"status", "CONNECTED"}}, 50));
    auto pending = VpnEngine::getSystemVpnState();
    std::weak_ptr<FakeVpnEngineChannel> weak = engine;
    engine.reset();
    VpnEngineChannel::setInstance(nullptr);
    EXPECT_FALSE(weak.expired());
    clock->advance(50);
    EXPECT_EQ(showText(runTask(std::move(pending))), QStringLiteral("\"CONNECTED\""));
}
