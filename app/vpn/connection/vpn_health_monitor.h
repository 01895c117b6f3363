#pragma once

#include "utils/app_clock.h"
#include "vpn/connection/vpn_connection_service.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Watches the tunnel once the connection service has verified traffic: a periodic check notices
// a tunnel that the system took down or that stopped carrying traffic, and the service then
// stops cleanly or reconnects the node on its own; drops reported by the engine's status events
// lead to reconnects as well. The service creates one as its child and hands it its hooks; the
// monitor reads the service's flags and keeps its own counters, timer and glitch generation.
class VpnHealthMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kCheckPeriodMs = 15'000;
    static constexpr qint64 kBalancerCheckPeriodMs = 30'000;
    // Consecutive failed checks before the monitor acts.
    static constexpr int kFailThreshold = 3;
    static constexpr int kBalancerFailThreshold = 8;
    // Download growth between two checks beyond which the tunnel counts as carrying traffic.
    static constexpr qint64 kTrafficGrowthBytes = 256;
    static constexpr int kReconnectAttempts = 5;
    // Attempt k (from 0) waits kReconnectFirstWaitMs + k * kReconnectWaitStepMs before it starts.
    static constexpr qint64 kReconnectFirstWaitMs = 2'000;
    static constexpr qint64 kReconnectWaitStepMs = 1'000;
    // How long a status drop of a node with balancers may last before it is judged.
    static constexpr qint64 kGlitchSettleMs = 5'000;

    static const QString kSystemStoppedNotice;
    static const QString kNoTrafficNotice;
    static const QString kBalancerReconnectNotice;
    static const QString kBalancerFailedNotice;
    static const QString kKillSwitchReconnectNotice;
    static const QString kKillSwitchFailedNotice;

    // Installs the monitor's hooks on service, whose child it becomes.
    explicit VpnHealthMonitor(VpnConnectionService &service);

    // (Re)starts the periodic check: every tick starts one check without waiting for it.
    void start();
    void stop();
    bool isRunning() const { return mTimer != nullptr; }
    // Checks failed in a row since the last good one (reset by every start).
    int failedChecks() const { return mFailedChecks; }
    // Where a check starts counting from (tests start it near the threshold).
    void setFailedChecks(int count) { mFailedChecks = count; }
    // The download counter as the last check read it (0 after a start).
    qint64 lastDownloadBytes() const { return mLastDownloadBytes; }
    // The running timer's period, 0 when stopped.
    qint64 periodMs() const { return mTimer ? mPeriodMs : 0; }

    // One check; does nothing unless traffic is verified and no connect, user stop or reconnect
    // runs.
    QCoro::Task<> checkOnce();
    // The status went from connected to disconnected outside a connect or a user stop.
    QCoro::Task<> onUnexpectedDisconnect();
    QCoro::Task<> onBalancerStatusGlitch();
    // Up to five connects of the active node, when the kill switch is on or it uses balancers.
    QCoro::Task<> autoReconnectLastProfile(QString startNotice, QString failureNotice);
    int glitchGeneration() const { return mGlitchGeneration; }

    // A delay through the tunnel in ms, or -1: the engine's probe of each check URL in turn,
    // else a GET of it timed by the App; quick asks the first URL only, with a shorter bound.
    static QCoro::Task<qint64> httpDelayThroughTunnel(bool quick);

private:
    void armTick();
    QCoro::Task<> reconnectDetached(QString startNotice, QString failureNotice);
    QCoro::Task<> actOnFailedCheck(bool balancers, QString stopNotice);
    VpnConnectionService &service() const { return *mService; }

    VpnConnectionService *mService; // the parent: outlives this object
    ClockTimer mTimer;
    qint64 mPeriodMs = 0;
    // Bumped by every start and stop: a check that began before no longer acts.
    quint64 mEpoch = 0;
    std::optional<quint64> mCheckRunningIn;
    int mGlitchGeneration = 0;
    int mFailedChecks = 0;
    qint64 mLastDownloadBytes = 0;
};
