#pragma once

#include "tunnel_failure.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

#include "vpn_engine/vpn_engine_platform.h"
#include "vpn_engine/vpn_tunnel_files.h"

class QTcpSocket;
class TunvaleRun;
struct VpnEngineOpGate;

// Where the engine finds its programs, and its time limits (tests shorten them).
struct VpnEngineOptions {
    QString tunvaleProgram; // empty: looked up at every use (VpnEnginePrograms::tunvalePath)
    QString coreProgram;    // empty: looked up at every use (VpnEnginePrograms::corePath)
    std::chrono::milliseconds startTimeout{10'000};
    std::chrono::milliseconds stopGrace{10'000}; // SIGTERM, then SIGKILL
    std::chrono::milliseconds killWait{3'000};
    std::chrono::milliseconds statsInterval{1'000};
    std::chrono::milliseconds probeTimeout{10'000};
    std::chrono::milliseconds versionTimeout{5'000};
    // A connected tunnel whose tunvale writes no statistics, or whose core does not answer on its
    // local inbound, for this long is stopped or hung: the run is ended with the reason.
    std::chrono::milliseconds unresponsiveBound{10'000};
    // Whether the tunvale at that path will hold CAP_NET_ADMIN; empty: the real check.
    std::function<bool(const QString &tunvale)> mayAdministerNetwork;
    // Whether the core at that path keeps the right tunvale hands on; empty: the real check.
    std::function<bool(const QString &core)> coreKeepsNetAdmin;
};

// The VPN engine on Linux. In the place of the system's VPN service it starts the
// tunnel process `tunvale` as a child (`tunvale --core <core> --options <kill switch, LAN blocks>`) after writing the
// active configuration into the app-group container, stops it with SIGTERM (the tunnel's user
// stop), follows its state lines and its exit, and answers the App's queries from the files the
// tunnel leaves in the container. One tunnel at a time: starts and stops run one after the other
// in call order.
//
// A status event is sent at every state change and, while connected, at every statistics
// interval. At that interval the engine also checks that the run is alive: a tunvale or a core
// stopped (kill -STOP) or hung keeps its process, so no exit would ever tell; the run is ended
// with a "tunnel failed: …" line that says which of them stopped answering.
class VpnEnginePlugin : public VpnEnginePlatform {
    Q_OBJECT
public:
    explicit VpnEnginePlugin(VpnEngineOptions options = VpnEngineOptions(), QObject *parent = nullptr);
    // Stops a running tunnel first (see shutdown).
    ~VpnEnginePlugin() override;

    QCoro::Task<VpnEngineDone> initializeEngine() override;
    QCoro::Task<VpnEngineDone> startEngine(VpnEngineStartRequest request) override;
    QCoro::Task<VpnEngineDone> stopEngine() override;
    // With no tunnel running, `tunvale --clean` lifts the firewall a kill switch kept.
    QCoro::Task<VpnEngineDone> liftKillSwitch() override;
    QCoro::Task<VpnEngineResult<std::optional<QString>>> getCoreVersion() override;
    QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> checkTunnelReadiness() override;
    QCoro::Task<VpnEngineDone> clearTunnelLog() override;
    QCoro::Task<VpnEngineDone> installBundledGeo() override;
    QCoro::Task<VpnEngineResult<VpnEngineState>> getSystemVpnState() override;
    QCoro::Task<VpnEngineResult<QString>> readTunnelLog() override;
    QCoro::Task<VpnEngineResult<qint64>> getTunnelTrafficBytes() override;
    QCoro::Task<VpnEngineResult<qint64>> probeTunnelHttp(QString url) override;
    QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> getDeviceInfo() override;

    VpnEngineState state() const { return mState; }
    VpnEngineStatusEvent statusEvent() const;

    // What installBundledGeo runs: the host's installer of the shipped geo files.
    void setGeoInstaller(std::function<void()> install);

    // At the application's start: when no tunnel runs, `tunvale --clean` removes the rules and
    // routes a killed tunnel left behind (only tunvale may; it says in its output what it did,
    // which is logged). Does nothing without a tunvale that could.
    QCoro::Task<> cleanUpAfterKilledTunnel();
    // At the application's start when it will reconnect at once with the kill switch: the
    // firewall a crashed run kept stays for the new tunnel to take over, so nothing leaves in
    // between; it is lifted as any kill switch (a failed connect, a user's stop, the quit), and
    // after `wait` if no start came by then.
    void keepLeftoverKillSwitch(std::chrono::milliseconds wait);

    // Stops a running tunnel and waits for it (SIGTERM, then SIGKILL after the stop grace), then
    // lifts what a kill switch kept. It blocks: for the application's quit, when no event loop is
    // left to wait on.
    void shutdown();

    // The host's registration: a plug-in with the given options (programs looked up from the
    // environment by default) and the host's geo installer (none: the tunnel fetches missing geo
    // files itself), registered as the engine; its tunnel stops when the application quits.
    static std::shared_ptr<VpnEnginePlugin> install(VpnEngineOptions options, std::function<void()> geoInstaller);

private:
    VpnTunnelReadiness tunnelReadiness() const;

    // killAtOnce: a tunvale that does not answer would not act on SIGTERM either. A killed
    // tunvale's leftovers are cleaned up after it, but for what a kill switch keeps.
    QCoro::Task<> stopCurrentRun(bool killAtOnce = false);
    // `tunvale --clean`, when no tunnel runs and tunvale could; true when it ended saying it did
    // its work (exit code 0).
    QCoro::Task<bool> runClean();
    // A tunvale whose tunnel failed with the kill switch stays to keep its firewall (put back
    // after a reload of the system's firewall); it is ended before the next start, lift or quit.
    QCoro::Task<> endKeeper();
    void endKeeperBlocking();
    QCoro::Task<> liftLeftoverKillSwitch();
    // Blocking `tunvale --clean` when a kill switch may hold (the quit).
    void liftKillSwitchBlocking();
    void checkRunAnswers();
    void probeCoreInbound();
    QCoro::Task<> endUnresponsiveRun(TunnelFailure why, bool tunvaleItself);
    std::shared_ptr<VpnEngineOpGate> takeTurn();
    std::shared_ptr<TunvaleRun> makeRun(const QString &tunvale, const QStringList &arguments);
    void onRunReported(TunvaleRun *run, int report, const QString &message);
    void onRunEnded(TunvaleRun *run);
    void endRun(bool announce);
    void refreshTraffic();
    void setState(VpnEngineState state);
    QString tunvaleProgram() const;
    QString coreProgram() const;

    VpnEngineOptions mOptions;
    std::function<void()> mGeoInstaller;
    std::shared_ptr<TunvaleRun> mRun;
    bool mRunKillSwitch = false;
    bool mStartsSeen = false;
    std::shared_ptr<TunvaleRun> mKeeper;
    // A run with the kill switch began: its firewall may stand after it ended.
    bool mKillSwitchMayHold = false;
    std::shared_ptr<VpnEngineOpGate> mOpTail;
    VpnEngineState mState;
    QElapsedTimer mConnectedClock;
    VpnAppGroup::TrafficStats mTraffic;
    QTimer mStatsTimer;
    // Since the core last answered a SOCKS greeting on its inbound (or the tunnel connected).
    QElapsedTimer mCoreAnswered;
    QPointer<QTcpSocket> mCoreProbe;
};
