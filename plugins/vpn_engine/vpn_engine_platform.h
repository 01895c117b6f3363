#pragma once

#include "call_result.h"
#include "private_files.h"
#include "vpn_engine/vpn_device_info.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <utility>

// Where the engine stands.
enum class VpnEngineState { connecting, connected, disconnecting, disconnected };

// The state's name for the log ("CONNECTED", ...).
QString vpnEngineStateName(VpnEngineState state);

// What stands in the way of a tunnel that the user can mend. The engine names it and the App words
// it: nothing the engine writes reaches the user.
enum class VpnEngineProblem {
    none,
    tunvaleMissing,         // no tunvale program where the engine looks (subject: that path)
    tunvaleForGroupOnly,    // tunvale runs only for its group, and this user is not in it (subject: the group)
    coreMissing,            // no Xray core
    tunvaleLacksCapability, // tunvale does not carry CAP_NET_ADMIN (subject: tunvale's path)
    coreDropsCapability,    // the core's own file capabilities would drop CAP_NET_ADMIN (subject: the core's path)
    configNotWritten,       // the active configuration could not be written (writeFailure: why)
    tunvaleNotStarted,      // the tunvale process did not start (the message says why, for the log)
};

// Why an engine call failed: a code the App maps, what stands in the way when the user can mend
// it, and a message for the log.
struct VpnEngineFailure {
    enum class Code {
        startFailed,
        badConfig,
        invalidArgument,
        permissionDenied,
        unavailable, // no engine is registered on this device
        timeout,     // the call did not answer within its bound (its late answer is dropped)
        failed,      // any other failure of a query (a file that cannot be read, ...)
    };

    Code code = Code::failed;
    QString message; // for the log only
    VpnEngineProblem problem = VpnEngineProblem::none;
    QString subject; // the path or group the problem names
    std::optional<PrivateFiles::WriteFailure> writeFailure;

    bool is(Code c) const { return code == c; }
    // "<code>: <message>", for the log.
    QString describe() const;
    bool operator==(const VpnEngineFailure &) const = default;
};

// A call's value, or its failure.
template <typename T>
using VpnEngineResult = CallResult<T, VpnEngineFailure>;

using VpnEngineDone = VpnEngineResult<void>;

// What a start hands the engine.
struct VpnEngineStartRequest {
    QString remark;                            // the node's name, for the log
    nlohmann::ordered_json config;             // the node's Xray configuration, a JSON object
    std::optional<QStringList> blockedApps;    // none when none
    std::optional<QStringList> bypassSubnets;  // none when LAN bypass is off
    bool killSwitchBlocking = false;
    // Whether the node's core may reach the user's local networks: only a node the user wrote.
    bool nodeMayReachLan = false;
};

// Whether the engine can start a tunnel here; when not, what stands in the way (none when the
// engine could not tell).
struct VpnTunnelReadiness {
    bool ready = false;
    VpnEngineProblem problem = VpnEngineProblem::none;
    QString subject; // the path or group the problem names

    bool operator==(const VpnTunnelReadiness &) const = default;
};

// One status report: sent at every state change and, while connected, at every statistics
// interval. Counters are bytes (speeds per second).
struct VpnEngineStatusEvent {
    QString connectedFor = QStringLiteral("00:00:00"); // "HH:MM:SS"
    qint64 uploadSpeed = 0;
    qint64 downloadSpeed = 0;
    qint64 uploadTotal = 0;
    qint64 downloadTotal = 0;
    VpnEngineState state = VpnEngineState::disconnected;

    bool operator==(const VpnEngineStatusEvent &) const = default;
};

// The VPN engine as the App reaches it: it writes the active configuration, starts and stops the
// tunnel process, and answers state, log, traffic and probe queries. The Linux plug-in implements
// it and the host registers that; tests register a fake. Nothing is registered by default: the
// App then reads "no engine on this device".
class VpnEnginePlatform : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Reports where the engine stands at once (a tunnel may run already).
    virtual QCoro::Task<VpnEngineDone> initializeEngine() = 0;
    // One tunnel at a time: a running one is stopped first; starts and stops run in call order.
    virtual QCoro::Task<VpnEngineDone> startEngine(VpnEngineStartRequest request) = 0;
    virtual QCoro::Task<VpnEngineDone> stopEngine() = 0;
    // Lifts the block a kill switch keeps after a tunnel's end (the user stopped, the reconnects
    // gave up). Nothing to lift by default.
    virtual QCoro::Task<VpnEngineDone> liftKillSwitch() { co_return VpnEngineDone(); }
    // The core's version line; none when no core is found or it did not say.
    virtual QCoro::Task<VpnEngineResult<std::optional<QString>>> getCoreVersion() = 0;
    virtual QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> checkTunnelReadiness() = 0;
    virtual QCoro::Task<VpnEngineDone> clearTunnelLog() = 0;
    virtual QCoro::Task<VpnEngineDone> installBundledGeo() = 0;
    virtual QCoro::Task<VpnEngineResult<VpnEngineState>> getSystemVpnState() = 0;
    // The tunnel log's text; empty when there is none.
    virtual QCoro::Task<VpnEngineResult<QString>> readTunnelLog() = 0;
    // Bytes the connected tunnel delivered; 0 when none is connected.
    virtual QCoro::Task<VpnEngineResult<qint64>> getTunnelTrafficBytes() = 0;
    // The milliseconds of one request to url through the tunnel; -1 when it did not answer.
    virtual QCoro::Task<VpnEngineResult<qint64>> probeTunnelHttp(QString url) = 0;
    virtual QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> getDeviceInfo() = 0;

    // The registered engine, or null when none is.
    static std::shared_ptr<VpnEnginePlatform> current();
    // nullptr empties the slot; the reset registry empties it after every test.
    static void setInstance(std::shared_ptr<VpnEnginePlatform> engine);

Q_SIGNALS:
    void statusChanged(const VpnEngineStatusEvent &event);
};
