#pragma once

#include "utils/app_clock.h"
#include "vpn/connection/vpn_connection_state.h"
#include "vpn/subscriptions/vpn_profile.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// Keeps a verified tunnel honest: the engine's events miss a tunnel that runs but carries
// nothing, so a periodic check looks too, and either kind of drop ends in a clean stop or a
// reconnect. Whoever makes it hands in the connection's state (which it reads
// and marks) and the actions it may take; it keeps its own counters, timer and glitch generation.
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

    // The bounds of a delay through the tunnel that counts as an answer.
    static constexpr qint64 kMinValidDelayMs = 1;
    static constexpr qint64 kMaxValidDelayMs = 59'999;
    static bool isValidDelay(qint64 ms) { return ms >= kMinValidDelayMs && ms <= kMaxValidDelayMs; }
    // Bounds of the engine's own HTTP probe through the tunnel.
    static constexpr qint64 kQuickProbeTimeoutMs = 6'000;
    static constexpr qint64 kFullProbeTimeoutMs = 10'000;

    // What the monitor may do to the connection.
    struct Actions {
        // Stops the engine and resets the status; never fails.
        std::function<QCoro::Task<>()> forceStop;
        // Connects node again as a reconnect: the user's stop and hint stay as they are.
        std::function<QCoro::Task<>(VpnProfile node)> reconnect;
        // A non-empty text is a message for the screen; the empty text announces a reconnect.
        std::function<void(const QString &text)> notice;
        // Lifts the block a kill switch kept while the reconnect ran (none: nothing to lift).
        std::function<QCoro::Task<>()> liftKillSwitch;
    };

    // state and actions outlive the monitor (their owner is its parent).
    VpnHealthMonitor(VpnConnectionState &state, Actions actions, QObject *parent = nullptr);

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
    // A drop nobody asked for (not a connect's own churn, not the user's stop).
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
    VpnConnectionState &mState;
    Actions mActions;
    ClockTimer mTimer;
    qint64 mPeriodMs = 0;
    // Bumped by every start and stop: a check that began before no longer acts.
    quint64 mEpoch = 0;
    std::optional<quint64> mCheckRunningIn;
    int mGlitchGeneration = 0;
    int mFailedChecks = 0;
    qint64 mLastDownloadBytes = 0;
};
