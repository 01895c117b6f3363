#pragma once

#include "vpn/connection/vpn_connection_state.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/engine/vpn_engine_status.h"
#include "vpn/subscriptions/vpn_profile.h"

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

// The one object that drives the VPN engine: detects and initialises it, connects one node at a
// time, waits for the tunnel to come up, verifies that traffic flows through it and stops it.
// Everything runs on the UI thread; connect bodies and tunnel probes take turns on an exclusive
// chain.
class VpnConnectionService : public QObject {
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

    static const QString kEngineUnavailableMessage;
    // How long setupProblem waits for the engine's word (it answers at once on Linux).
    static constexpr qint64 kSetupCheckMs = 5'000;
    static const QString kEngineNotInitializedMessage;
    static const QString kConnectTimeoutMessage;
    static const QString kTunnelNotAllowedMessage;

    // What the service works with besides the engine; one left empty is the product's own.
    struct Collaborators {
        // A delay through the tunnel in ms, -1 for none; quick: the first check URL only.
        // Empty: the health monitor's probe (the engine's, else the App's own GET).
        std::function<QCoro::Task<qint64>(bool quick)> tunnelDelay;
    };

    explicit VpnConnectionService(Collaborators collaborators = {}, QObject *parent = nullptr);

    // The one service of the process: one tunnel per machine, watched by several screens.
    static VpnConnectionService &instance();
    // Drops the instance; the next is made with collaborators (tests; the reset registry runs it
    // with none after every test).
    static void resetForTesting(Collaborators collaborators = {});

    // The engine's own HTTP probe of the check URLs through the tunnel, nothing else.
    static QCoro::Task<qint64> engineProbeDelay(bool quick);

    QCoro::Task<> ensureInitialized();
    static QCoro::Task<bool> isEngineAvailable();
    // The engine's "getCoreVersion" answer ("Xray 1.8.4 (...)"); none for no answer or a failure.
    static QCoro::Task<std::optional<QString>> engineCoreVersion();

    // Completes when the node is connected; fails with a VpnConnectException (its cause and the
    // sentence for the user), or with the engine call's own failure. Named for what it connects:
    // a member called connect would hide QObject::connect.
    QCoro::Task<> connectProfile(VpnProfile profile, bool fromKillSwitchReconnect = false);
    QCoro::Task<> disconnect();
    void releaseStuckState();
    QCoro::Task<bool> tryAcknowledgeTunnelConnected(VpnProfile profile);
    bool isTunnelUp() const;

    // A node's delay in ms for the server list, or -1 (never throws): -1 at once while a connect
    // runs; the quick probe through the tunnel, on the exclusive chain, for the verified node;
    // a TCP connect to its server for any other.
    QCoro::Task<int> measureDelay(VpnProfile profile);

    // Runs body after every exclusive action called before it has ended, and before any called
    // later starts; its outcome, a failure included, is passed on.
    template <typename T>
    QCoro::Task<T> runExclusive(std::function<QCoro::Task<T>()> body);

    // The 31 IPv4 blocks that leave out the private ranges and multicast, ascending.
    static const QStringList &lanBypassSubnets();

    // Where the connection stands (the state it holds and its health monitor reads).
    const VpnEngineStatus &status() const { return mState.status(); }
    bool connecting() const { return mState.connecting(); }
    bool reconnecting() const { return mState.reconnecting(); }
    bool userStop() const { return mState.userStop(); }
    bool trafficVerified() const { return mState.trafficVerified(); }
    void setTrafficVerified(bool on) { mState.setTrafficVerified(on); }
    std::optional<qint64> connectedAtMs() const { return mState.connectedAtMs(); }
    const std::optional<QString> &activeProfileId() const { return mState.activeProfileId(); }
    const std::optional<VpnProfile> &activeProfile() const { return mState.activeProfile(); }
    bool nativeUnavailable() const { return mNativeUnavailable; }
    const std::optional<QString> &nativeUnavailableReason() const { return mNativeUnavailableReason; }
    const std::optional<QString> &tunnelSetupMessage() const { return mState.tunnelSetupMessage(); }
    // What keeps the engine from starting a tunnel (the tunnel program, the core, the right to
    // run it), in the engine's own words with the command that fixes it; none when it is ready
    // or says nothing. Asked before the first tap, so the tab can say it at once.
    QCoro::Task<std::optional<QString>> setupProblem();
    const std::optional<QString> &tunnelHint() const { return mState.tunnelHint(); }
    // The last connect found the tunnel up and its traffic probes unanswered (until one answers).
    bool trafficProbesUnanswered() const { return mState.trafficProbesUnanswered(); }
    QPointer<VpnEngine> engine() const { return mEngine; }
    // The health monitor the service owns: it reads the service's state and acts through it.
    VpnHealthMonitor *healthMonitor() const { return mHealthMonitor; }
    bool activeUsesBalancers() const { return mState.activeUsesBalancers(); }

    // Marks node as the verified one and (re)starts the health monitor.
    void markTrafficVerified(const VpnProfile &node);
    // Stops the health monitor and the engine and resets the status; never fails.
    QCoro::Task<> forceStopVpn();
    void postNotice(const QString &text) { Q_EMIT notice(text); }

Q_SIGNALS:
    void statusChanged(const VpnEngineStatus &status);
    // A non-empty text is a message for the screen; the empty text announces a reconnect.
    void notice(const QString &text);

private:
    // One connect's own state: set when its caller stopped waiting, so that a late body neither
    // starts the engine nor reports the node connected.
    struct ConnectAttempt {
        bool abandoned = false;
        bool engineStarted = false;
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
    void stopHealthMonitor();

    QCoro::Task<bool> connectBody(VpnProfile profile, bool fromKillSwitchReconnect, std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<> connectGuarded(VpnProfile profile, VpnEngineStartRequest request, std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<> afterGuardedFailure(std::exception_ptr failure);
    QCoro::Task<bool> checkTunnelReadiness();
    QCoro::Task<> waitForTunnelBootstrap(std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<bool> verifyTunnelUp(VpnProfile profile, std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<> finishConnect(VpnProfile profile, std::shared_ptr<ConnectAttempt> attempt);
    QCoro::Task<qint64> tunnelDelay(bool quick);
    QCoro::Task<> rememberLastProfile(QString id);

    Collaborators mCollaborators;
    VpnHealthMonitor *mHealthMonitor = nullptr; // child
    QPointer<VpnEngine> mEngine;
    std::shared_ptr<ChainGate> mInitGate;
    bool mNativeUnavailable = false;
    std::optional<QString> mNativeUnavailableReason;
    // The core the engine reported at initialisation: what a node is checked against before a connect.
    std::optional<QString> mCoreVersion;
    VpnConnectionState mState;
    std::shared_ptr<ChainGate> mChainTail;
};

template <typename T>
QCoro::Task<T> VpnConnectionService::runExclusive(std::function<QCoro::Task<T>()> body) {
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
