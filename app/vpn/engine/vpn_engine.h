#pragma once

#include "utils/errors.h"
#include "vpn/engine/vpn_engine_status.h"

#include "vpn_engine/vpn_engine_platform.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// An engine failure carried up through a connect or an initialisation (for the log; the
// service words the failures it knows for the user).
class VpnEngineException : public AppException {
public:
    explicit VpnEngineException(VpnEngineFailure failure)
        : AppException(QStringLiteral("VpnEngineException(%1)").arg(failure.describe())),
          failure(std::move(failure)) {}

    VpnEngineFailure failure;
};

// The App's side of the registered engine (VpnEnginePlatform). An instance owns the status
// subscription (the connection service keeps one); the static calls go to the engine directly.
// Every call is bounded: one that does not answer in time fails with timeout (it is not
// cancelled, its late answer is dropped); with no engine registered, every call fails with
// unavailable ("no engine on this device").
class VpnEngine : public QObject {
    Q_OBJECT
public:
    // Bounds of the calls, on the App's clock.
    static constexpr qint64 kDeviceInfoTimeoutMs = 3'000;
    static constexpr qint64 kTunnelReadinessTimeoutMs = 95'000;
    static constexpr qint64 kStartTimeoutMs = 120'000; // no start outlives the connect's own bound
    static constexpr qint64 kCallTimeoutMs = 30'000;   // every other call

    using StatusHandler = std::function<void(const VpnEngineStatus &)>;

    // onStatus gets every status event once initialize() has subscribed.
    explicit VpnEngine(StatusHandler onStatus, QObject *parent = nullptr);
    ~VpnEngine() override;

    // Subscribes to status events, then initialises the engine.
    QCoro::Task<VpnEngineDone> initialize();
    QCoro::Task<VpnEngineDone> startEngine(VpnEngineStartRequest request);
    QCoro::Task<VpnEngineDone> stopEngine();
    static QCoro::Task<VpnEngineDone> liftKillSwitch();

    static QCoro::Task<VpnEngineResult<std::optional<QString>>> getCoreVersion();
    static QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> checkTunnelReadiness(qint64 timeoutMs);
    static QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> checkTunnelReadiness() {
        return checkTunnelReadiness(kTunnelReadinessTimeoutMs);
    }
    static QCoro::Task<VpnEngineDone> clearTunnelLog();
    static QCoro::Task<VpnEngineDone> installBundledGeo();
    static QCoro::Task<VpnEngineResult<VpnEngineState>> getSystemVpnState();
    static QCoro::Task<VpnEngineResult<QString>> readTunnelLog();
    static QCoro::Task<VpnEngineResult<qint64>> getTunnelTrafficBytes();
    // The milliseconds of one request through the tunnel, bounded by timeoutMs.
    static QCoro::Task<VpnEngineResult<qint64>> probeTunnelHttp(QString url, qint64 timeoutMs);
    static QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> getDeviceInfo(qint64 timeoutMs);
    static QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> getDeviceInfo() { return getDeviceInfo(kDeviceInfoTimeoutMs); }

private:
    void subscribe(VpnEnginePlatform &engine);
    void unsubscribe();

    StatusHandler mOnStatus;
    QPointer<VpnEnginePlatform> mSubscribed;
};
