#include "plugins/vpn_engine/vpn_engine_test_support.h"

#include "vpn/engine/native_vpn_engine_channel.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/connection/vpn_tunnel_observation.h"

namespace {

class NativeVpnEngineChannelTest : public VpnEngineFixture {
protected:
    std::shared_ptr<NativeVpnEngineChannel> install(VpnEngineOptions o) {
        auto channel = NativeVpnEngineChannel::install(std::move(o), {});
        QObject::connect(&channel->plugin(), &VpnEnginePlugin::statusChanged, [this](const QStringList &event) {
            events << event;
        });
        return channel;
    }
};

} // namespace

// The App's own wrapper, through the registered channel, drives the tunnel: the status events
// the plug-in sends are ones the App's reader accepts, and the queries read what the tunnel wrote.
TEST_F(NativeVpnEngineChannelTest, TheAppsWrapperStartsFollowsAndStopsTheTunnel) {
    install(options());
    QList<VpnEngineStatus> seen;
    VpnEngine engine([&](const VpnEngineStatus &status) { seen << status; });

    EXPECT_TRUE(runTask(VpnConnectionService::isNativePluginAvailable()));
    runTask(engine.initialize());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.last(), VpnEngineStatus());

    const VpnTunnelReadiness extension = runTask(VpnEngine::ensureSystemExtensionReady());
    EXPECT_TRUE(extension.ready);
    runTask(VpnEngine::clearTunnelLastError());
    runTask(VpnEngine::installBundledGeo());
    runTask(engine.startEngine({.remark = QStringLiteral("node"), .config = QStringLiteral(R"({"outbounds":[]})")}));
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last().state == QLatin1String("CONNECTED"); }));
    EXPECT_EQ(seen.last().download, 4096);

    const VpnEngineStatus last = seen.last();
    EXPECT_EQ(runTask(VpnTunnelObservation::liveSystemVpnState(last)), QStringLiteral("CONNECTED"));
    EXPECT_EQ(runTask(VpnTunnelObservation::tunnelDownloadBytes(VpnEngineStatus{})), 4096);
    EXPECT_TRUE(runTask(VpnTunnelObservation::tunnelReportsSuccess()));
    EXPECT_FALSE(runTask(VpnTunnelObservation::tunnelReportsFailure()));

    runTask(engine.stopEngine());
    EXPECT_EQ(seen.last(), VpnEngineStatus());
    EXPECT_EQ(runTask(VpnEngine::getSystemVpnState()), std::optional<QString>(QStringLiteral("DISCONNECTED")));
    // The user's own stop is no failure in the App's reading of the log.
    EXPECT_FALSE(runTask(VpnTunnelObservation::tunnelReportsFailure()));
}

TEST_F(NativeVpnEngineChannelTest, EventsReachTheAppOnlyWhileItListens) {
    auto channel = install(options());
    QList<Json> received;
    QObject::connect(channel.get(), &VpnEngineChannel::statusEvent, [&](const VpnEngineEvent &e) { received << e.value; });

    runTask(channel->invokeMethod(QStringLiteral("initializeEngine"), nullptr));
    EXPECT_TRUE(received.isEmpty());

    channel->listenStatus();
    runTask(channel->invokeMethod(QStringLiteral("initializeEngine"), nullptr));
    ASSERT_EQ(received.size(), 1);
    EXPECT_EQ(received.last(), (Json{"00:00:00", "0", "0", "0", "0", "DISCONNECTED"}));

    channel->cancelStatus();
    runTask(channel->invokeMethod(QStringLiteral("initializeEngine"), nullptr));
    EXPECT_EQ(received.size(), 1);
}

TEST_F(NativeVpnEngineChannelTest, FailuresArriveAsTheChannelsExceptions) {
    VpnEngineOptions o = options();
    o.coreProgram = scratch.path() + QStringLiteral("/no-core");
    auto channel = install(o);

    // No core: no engine on this device, as the App reads it.
    EXPECT_FALSE(runTask(VpnConnectionService::isNativePluginAvailable()));

    try {
        runTask(channel->invokeMethod(QStringLiteral("startEngine"), startArguments()));
        ADD_FAILURE() << "started without a core";
    } catch (const PlatformException &e) {
        EXPECT_EQ(e.code, QStringLiteral("START"));
        EXPECT_TRUE(e.platformMessage.contains(QStringLiteral("ядро Xray")));
    }
    try {
        runTask(channel->invokeMethod(QStringLiteral("startEngine"), startArguments("[]")));
        ADD_FAILURE() << "started a list";
    } catch (const PlatformException &e) {
        EXPECT_EQ(e.code, QStringLiteral("CONFIG_ERROR"));
    }
    EXPECT_THROW(runTask(channel->invokeMethod(QStringLiteral("getLogs"), nullptr)), MissingPluginException);
}
