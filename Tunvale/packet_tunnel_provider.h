#pragma once

#include "tun2socks.h"
#include "tunnel_clock.h"
#include "tunnel_error.h"
#include "tunnel_geo_calls.h"
#include "tunnel_host.h"
#include "tunnel_log_event.h"
#include "tunvale_json.h"
#include "xray_core.h"
#include "xray_tunnel.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// The tunnel process's spine. A start reads the Xray configuration the engine plug-in left in the
// app-group container, makes the tunnel's device, makes sure the geo files are usable,
// writes the geo-sanitised configuration back, runs it in a fresh XrayTunnel and starts the
// one-second traffic statistics loop. A stop ends the loop and the actor. Every step is one line
// of the tunnel log.
//
// Lives on one thread with an event loop: the start and stop work and the statistics loop are
// coroutines on that thread, so the provider's fields need no lock; the actor does its blocking
// work on its own thread. Once the core runs, the system's traffic is routed into the tunnel.
//
// Beyond the plain sequence: a stop abandons a start still under way (its actor is stopped, the
// start ends with startAbandoned); an actor that failed or was replaced by a later start is
// stopped, so no bridge or core is left behind; the stop deletes the statistics file only after
// the loop has ended.
class PacketTunnelProvider : public QObject {
    Q_OBJECT
public:
    struct Environment {
        std::shared_ptr<TunnelHost> host;
        // A core of its own for each start's actor.
        std::function<std::shared_ptr<XrayCore>()> makeCore;
        // A bridge of its own for each start's actor.
        Tun2socks::BridgeFactory makeBridge;
        TunnelGeoCalls geo; // TunnelGeoCalls::standard() in the program
        std::shared_ptr<TunnelClock> clock = TunnelClock::system();
    };
    // Why a tunnel stops; the tunnel log's "stopTunnel reason=<n>" line keeps the number, which the
    // App reads (1 is the user's own stop).
    enum class StopReason { userRequested = TunnelLogEvent::kUserStopReason, providerFailed = 2 };

    // The start's own errors: noActiveConfig, activeConfigNotObject, startAbandoned.
    static TunnelError startError(TunnelErrorCode code);

    static constexpr quint64 geoTimeoutSeconds = 45;
    static constexpr qint64 staleGeositeBytes = 500000;
    // The active configuration is read only from a regular file (no link followed, never a
    // device or a pipe that could block or never end) of at most this size, the final
    // configuration's limit as well.
    static constexpr qint64 maxActiveConfigBytes = 16 << 20;
    static constexpr qint64 statsPauseMs = 1000;
    static constexpr double minStatsIntervalSeconds = 0.05;

    explicit PacketTunnelProvider(Environment environment, QObject *parent = nullptr);
    ~PacketTunnelProvider() override;

    // Starts the tunnel from vpn_active_config.json, its only input: none once it runs, else why
    // not. Everything up to the device runs inside the call (a missing configuration ends it
    // there); the task never throws.
    QCoro::Task<std::optional<TunnelError>> start();
    // The stop's line and the abandoning of a start under way happen inside the call; the task
    // ends once the actor (and an abandoned start's actor) has stopped and the statistics file is
    // gone.
    QCoro::Task<> stop(StopReason reason);

    // The tunnel's device (198.18.0.1/16, fd00::1/64, MTU 1500) and what it routes (both default
    // routes; 1.1.1.1 and 8.8.8.8 as name servers).
    static TunnelDevice defaultDevice();
    static TunnelRouting defaultRouting();

    // The running connection's actor, or null.
    std::shared_ptr<XrayTunnel> tunnel() const { return mTunnel; }
    // The construction moment, then the moment the latest start succeeded (ms since 1970 UTC).
    qint64 connectedAtMs() const { return mConnectedAtMs; }
    bool hasStatsTask() const { return mStatsTask != nullptr; }

    // The statistics arithmetic: seconds between two ticks, never below 0.05; bytes per second of
    // a counter's growth, truncated, 0 when the counter went down.
    static double statsIntervalSeconds(qint64 fromMs, qint64 toMs);
    static quint64 bytesPerSecond(quint64 current, quint64 previous, double intervalSeconds);

private:
    struct PendingStart;
    struct StatsLoop;
    struct StartPaths {
        QString config;
        QString geoDir;
        QString finalConfig;
    };

    QCoro::Task<std::optional<TunnelError>> runStart(std::shared_ptr<PendingStart> pending, StartPaths paths);
    void startTrafficStatsLoop();
    static QCoro::Task<> runTrafficStatsLoop(QPointer<PacketTunnelProvider> provider,
                                             std::shared_ptr<TunnelClock> clock, std::shared_ptr<StatsLoop> loop);
    void forgetPendingStart(const std::shared_ptr<PendingStart> &pending);

    Environment mEnvironment;
    std::shared_ptr<XrayTunnel> mTunnel;
    std::shared_ptr<StatsLoop> mStatsTask;
    qint64 mConnectedAtMs = 0;
    QList<std::shared_ptr<PendingStart>> mPendingStarts;
};
