#pragma once

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

#include "vpn_engine/vpn_tunnel_files.h"

class TunvaleRun;
struct VpnEngineOpGate;

// A method of the engine failed; code is what the App maps ("START", "CONFIG_ERROR", ...).
class VpnEngineError : public std::runtime_error {
public:
    VpnEngineError(QString code, QString message);
    QString code;
    QString message;
};

// The engine has no method of that name.
class VpnEngineUnknownMethod : public std::runtime_error {
public:
    explicit VpnEngineUnknownMethod(QString method);
    QString method;
};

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
    // Whether the tunvale at that path will hold CAP_NET_ADMIN; empty: the real check.
    std::function<bool(const QString &tunvale)> mayAdministerNetwork;
    // Whether the core at that path keeps the right tunvale hands on; empty: the real check.
    std::function<bool(const QString &core)> coreKeepsNetAdmin;
};

// The VPN engine on Linux, behind the App's "vpn_engine" method channel and its
// "vpn_engine/status" event channel. In the place of the system's VPN service it starts the
// tunnel process `tunvale` as a child (`tunvale --core <core> --options {}`) after writing the
// active configuration into the app-group container, stops it with SIGTERM (the tunnel's user
// stop), follows its state lines and its exit, and answers the App's queries from the files the
// tunnel leaves in the container. One tunnel at a time: starts and stops run one after the other
// in call order.
//
// Status events are lists of six texts: the time connected ("HH:MM:SS"), the upload speed, the
// download speed, the upload total, the download total (bytes, decimal) and the state
// ("CONNECTING", "CONNECTED", "DISCONNECTING", "DISCONNECTED"). One is sent at every state
// change and, while connected, at every statistics interval.
class VpnEnginePlugin : public QObject {
    Q_OBJECT
public:
    using EngineJson = nlohmann::ordered_json;


    static constexpr const char *kStartError = "START";
    static constexpr const char *kConfigError = "CONFIG_ERROR";
    static constexpr const char *kInvalidArgument = "INVALID_ARGUMENT";

    static constexpr const char *kConnecting = "CONNECTING";
    static constexpr const char *kConnected = "CONNECTED";
    static constexpr const char *kDisconnecting = "DISCONNECTING";
    static constexpr const char *kDisconnected = "DISCONNECTED";

    explicit VpnEnginePlugin(VpnEngineOptions options = VpnEngineOptions(), QObject *parent = nullptr);
    // Stops a running tunnel first (see shutdown).
    ~VpnEnginePlugin() override;

    // Runs one method. Fails with VpnEngineError (the method failed) or VpnEngineUnknownMethod.
    QCoro::Task<EngineJson> invoke(QString method, EngineJson arguments);

    QString state() const { return mState; }
    QStringList statusEvent() const;

    // What "installBundledGeo" runs: the host's installer of the shipped geo files.
    void setGeoInstaller(std::function<void()> install);

    // At the application's start: when no tunnel runs, `tunvale --clean` removes the rules and
    // routes a killed tunnel left behind (only tunvale may; it says in its output what it did,
    // which is logged). Does nothing without a tunvale that could.
    QCoro::Task<> cleanUpAfterKilledTunnel();

    // Stops a running tunnel and waits for it (SIGTERM, then SIGKILL after the stop grace). It
    // blocks: for the application's quit, when no event loop is left to wait on.
    void shutdown();

Q_SIGNALS:
    void statusChanged(const QStringList &event);

private:
    QCoro::Task<EngineJson> coreVersion();
    EngineJson tunnelReadiness() const;
    QCoro::Task<EngineJson> startEngine(EngineJson arguments);
    QCoro::Task<EngineJson> stopEngine();
    EngineJson trafficBytes();
    QCoro::Task<EngineJson> probeHttp(EngineJson arguments);
    EngineJson installGeo();

    QCoro::Task<> stopCurrentRun();
    std::shared_ptr<VpnEngineOpGate> takeTurn();
    std::shared_ptr<TunvaleRun> makeRun(const QString &tunvale, const QStringList &arguments);
    void onRunReported(TunvaleRun *run, int report, const QString &message);
    void onRunEnded(TunvaleRun *run);
    void endRun(bool announce);
    void refreshTraffic();
    void setState(const char *state);
    QString tunvaleProgram() const;
    QString coreProgram() const;

    VpnEngineOptions mOptions;
    std::function<void()> mGeoInstaller;
    std::shared_ptr<TunvaleRun> mRun;
    std::shared_ptr<VpnEngineOpGate> mOpTail;
    QString mState;
    QElapsedTimer mConnectedClock;
    VpnAppGroup::TrafficStats mTraffic;
    QTimer mStatsTimer;
};
