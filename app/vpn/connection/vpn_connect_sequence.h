#pragma once

#include "tunnel_failure.h"
#include "utils/json_reader.h"
#include "vpn/connection/vpn_connection_state.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/engine/vpn_engine_status.h"
#include "vpn/subscriptions/vpn_profile.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class VpnHealthMonitor;

// The steps from a connect request to a connected or failed node, and the stop: detects and
// initialises the engine, prepares the node's configuration, starts the engine, waits for the
// tunnel to come up, verifies that traffic flows through it, and on a failure words it and
// stops what it started. Reports into the connection's state and (re)starts or stops the health
// monitor; one node at a time, connect bodies and tunnel probes taking turns on an exclusive
// chain. Its waits run on AppClock (tests put a virtual clock there).
class VpnConnectSequence : public QObject {
    Q_OBJECT
public:
    // Bound of a whole connect as its caller sees it.
    static constexpr qint64 kConnectTimeoutMs = 120'000;
    static constexpr qint64 kBootstrapWaitMs = 28'000;
    static constexpr qint64 kBootstrapPollMs = 400;
    static constexpr qint64 kBootstrapSettleMs = 600;
    static constexpr int kVerifyPasses = 80;
    static constexpr int kVerifyProbes = 5;
    static constexpr int kVerifyQuickProbes = 2;
    static constexpr qint64 kVerifyProbeGapMs = 600;
    static constexpr qint64 kVerifyIdlePassMs = 350;
    // Growth of the download counter beyond which traffic counts as flowing.
    static constexpr qint64 kVerifyTrafficBytes = 512;
    static constexpr int kVerifySuccessStreak = 2;
    // How long setupProblem waits for the engine's word (it answers at once on Linux).
    static constexpr qint64 kSetupCheckMs = 5'000;

    // A node's configuration to the one the engine runs (VpnConnectPipeline::configForEngine).
    using PrepareConfig = std::function<QCoro::Task<Json>(Json config)>;
    // A delay through the tunnel in ms, -1 for none; quick: the first check URL only.
    using TunnelDelay = std::function<QCoro::Task<qint64>(bool quick)>;

    // state and monitor outlive the sequence (their owner is its parent); the engine is the
    // registered VpnEnginePlatform, reached through VpnEngine.
    VpnConnectSequence(VpnConnectionState &state, VpnHealthMonitor &monitor, PrepareConfig prepareConfig,
                       TunnelDelay tunnelDelay, QObject *parent = nullptr);

    QCoro::Task<> ensureInitialized();
    static QCoro::Task<bool> isEngineAvailable();
    // The engine's "getCoreVersion" answer ("Xray 1.8.4 (...)"); none for no answer or a failure.
    static QCoro::Task<std::optional<QString>> engineCoreVersion();

    // Completes when the node is connected; fails with a VpnConnectException (its cause and the
    // sentence for the user), or with the engine call's own failure. A disconnect while it runs
    // ends it with the cause stoppedByUser; whatever it started is stopped.
    QCoro::Task<> connectProfile(VpnProfile profile, bool fromKillSwitchReconnect = false);
    QCoro::Task<> disconnect();
    void releaseStuckState();
    QCoro::Task<bool> tryAcknowledgeTunnelConnected(VpnProfile profile);
    // What keeps the engine from starting a tunnel (the tunnel program, the core, the right to
    // run it), in the engine's own words with the command that fixes it; none when it is ready
    // or says nothing. Asked before the first tap, so the tab can say it at once.
    QCoro::Task<std::optional<QString>> setupProblem();
    // Marks node as the verified one and (re)starts the health monitor.
    void markTrafficVerified(const VpnProfile &node);
    // Lifts the block a kill switch kept after the tunnel's end.
    QCoro::Task<> liftKillSwitch();
    // Stops the health monitor and the engine and resets the status; never fails.
    QCoro::Task<> forceStopVpn();
    // A delay through the tunnel as the collaborator measures it (-1 for none).
    QCoro::Task<qint64> tunnelDelay(bool quick);

    // Runs body after every exclusive action called before it has ended, and before any called
    // later starts; its outcome, a failure included, is passed on.
    template <typename T>
    QCoro::Task<T> runExclusive(std::function<QCoro::Task<T>()> body);

    // The 31 IPv4 blocks that leave out the private ranges and multicast, ascending.
    static const QStringList &lanBypassSubnets();

    QPointer<VpnEngine> engine() const { return mEngine; }
    bool nativeUnavailable() const { return mNativeUnavailable; }
    const std::optional<QString> &nativeUnavailableReason() const { return mNativeUnavailableReason; }

Q_SIGNALS:
    void statusChanged(const VpnEngineStatus &status);
    // What the verified tunnel cannot do while it stays up (its DNS goes past it), in the user's
    // words: each notice once per connection (a reconnect of it does not repeat one).
    void tunnelNotice(const QString &text);

private:
    // One connect's own state: set when its caller stopped waiting, so that a late body neither
    // starts the engine nor reports the node connected.
    struct ConnectAttempt {
        bool abandoned = false;
        bool engineStarted = false;
        // The user's disconnects before it began: one more ends it.
        quint64 userStopsBefore = 0;
    };

    struct ChainGate {
        bool done = false;
        std::exception_ptr error; // the engine initialisation's failure, for its waiters
        std::vector<std::coroutine_handle<>> waiters;
        void open();
    };
    // Holds a plain pointer: the awaiting frame keeps the gate alive (see await_within.h).
    struct ChainGateAwaiter {
        ChainGate *gate;
        bool await_ready() const noexcept { return gate->done; }
        void await_suspend(std::coroutine_handle<> h) { gate->waiters.push_back(h); }
        void await_resume() const noexcept {}
    };

    QCoro::Task<> initializeEngine();
    void onEngineStatus(const VpnEngineStatus &event);
    void setStatus(VpnEngineStatus status);
    bool ended(const ConnectAttempt &attempt) const;

    QCoro::Task<bool> connectBody(VpnProfile profile, bool fromKillSwitchReconnect, std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<> connectGuarded(VpnProfile profile, VpnEngineStartRequest request, std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<> afterGuardedFailure(std::exception_ptr failure);
    QCoro::Task<bool> checkTunnelReadiness();
    QCoro::Task<> waitForTunnelBootstrap(std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<bool> verifyTunnelUp(VpnProfile profile, std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<> finishConnect(VpnProfile profile, std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<> rememberLastProfile(QString id);
    QCoro::Task<> announceTunnelNotices();

    VpnConnectionState &mState;
    VpnHealthMonitor &mMonitor;
    PrepareConfig mPrepareConfig;
    TunnelDelay mTunnelDelay;
    QPointer<VpnEngine> mEngine;
    std::shared_ptr<ChainGate> mInitGate;
    bool mNativeUnavailable = false;
    std::optional<QString> mNativeUnavailableReason;
    // The core the engine reported at initialisation: what a node is checked against before a connect.
    std::optional<QString> mCoreVersion;
    std::shared_ptr<ChainGate> mChainTail;
    // The notices this connection has shown (cleared by the user's connect).
    QList<TunnelFailureCause> mNoticesShown;
};

template <typename T>
QCoro::Task<T> VpnConnectSequence::runExclusive(std::function<QCoro::Task<T>()> body) {
    auto previous = mChainTail;
    auto mine = std::make_shared<ChainGate>();
    mChainTail = mine;
    if (previous)
        co_await ChainGateAwaiter{previous.get()};
    try {
        if constexpr (std::is_void_v<T>) {
            co_await body();
            mine->open();
            co_return;
        } else {
            T value = co_await body();
            mine->open();
            co_return value;
        }
    } catch (...) {
        mine->open();
        throw;
    }
}
