#include "plugins/vpn_engine/vpn_engine_test_support.h"

#include "utils/json_reader.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/connection/vpn_tunnel_observation.h"

namespace {

class VpnEngineWithPluginTest : public VpnEngineFixture {
protected:
    std::shared_ptr<VpnEnginePlugin> install(VpnEngineOptions o) { return VpnEnginePlugin::install(std::move(o), {}); }
};

} // namespace

// The App's own wrapper, with the Linux plug-in registered, drives the tunnel: the status events
// reach it, and the queries read what the tunnel wrote.
TEST_F(VpnEngineWithPluginTest, TheAppsWrapperStartsFollowsAndStopsTheTunnel) {
    install(options());
    QList<VpnEngineStatus> seen;
    VpnEngine engine([&](const VpnEngineStatus &status) { seen << status; });

    EXPECT_TRUE(runTask(VpnConnectSequence::isEngineAvailable()));
    runTask(engine.initialize());
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen.last(), VpnEngineStatus());

    const auto extension = runTask(VpnEngine::checkTunnelReadiness());
    ASSERT_TRUE(extension.ok());
    EXPECT_TRUE(extension.value().ready);
    EXPECT_TRUE(runTask(VpnEngine::clearTunnelLog()).ok());
    EXPECT_TRUE(runTask(VpnEngine::installBundledGeo()).ok());
    EXPECT_TRUE(runTask(engine.startEngine({.remark = QStringLiteral("node"), .config = Json{{"outbounds", Json::array()}}})).ok());
    ASSERT_TRUE(waitUntil([&] { return !seen.isEmpty() && seen.last().state == VpnEngineState::connected; }));
    EXPECT_EQ(seen.last().download, 4096);

    const VpnEngineStatus last = seen.last();
    EXPECT_EQ(runTask(VpnTunnelObservation::liveSystemVpnState(last)), VpnEngineState::connected);
    EXPECT_EQ(runTask(VpnTunnelObservation::tunnelDownloadBytes(VpnEngineStatus{})), 4096);
    EXPECT_TRUE(runTask(VpnTunnelObservation::tunnelReportsSuccess()));
    EXPECT_FALSE(runTask(VpnTunnelObservation::tunnelReportsFailure()));

    EXPECT_TRUE(runTask(engine.stopEngine()).ok());
    EXPECT_EQ(seen.last(), VpnEngineStatus());
    EXPECT_EQ(runTask(VpnEngine::getSystemVpnState()).value(), VpnEngineState::disconnected);
    // The user's own stop is no failure in the App's reading of the log.
    EXPECT_FALSE(runTask(VpnTunnelObservation::tunnelReportsFailure()));
}

TEST_F(VpnEngineWithPluginTest, FailuresArriveWithTheEnginesCodes) {
    VpnEngineOptions o = options();
    o.coreProgram = scratch.path() + QStringLiteral("/no-core");
    install(o);

    // No core: no engine on this device, as the App reads it.
    EXPECT_FALSE(runTask(VpnConnectSequence::isEngineAvailable()));

    VpnEngine engine(nullptr);
    auto request = startRequest();
    const VpnEngineDone noCore = runTask(engine.startEngine(request));
    ASSERT_FALSE(noCore.ok());
    EXPECT_EQ(noCore.failure().code, VpnEngineFailure::Code::startFailed);
    EXPECT_EQ(noCore.failure().problem, VpnEngineProblem::coreMissing);
    request.config = Json::array();
    const VpnEngineDone list = runTask(engine.startEngine(request));
    ASSERT_FALSE(list.ok());
    EXPECT_EQ(list.failure().code, VpnEngineFailure::Code::badConfig);
}
