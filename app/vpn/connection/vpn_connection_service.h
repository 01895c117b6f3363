#pragma once

#include "vpn/connection/vpn_connect_sequence.h"
#include "vpn/connection/vpn_connection_state.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/engine/vpn_engine_status.h"
#include "vpn/subscriptions/vpn_profile.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class VpnHealthMonitor;

// The process's VPN connection, as the rest of the App sees it: holds where the connection
// stands (VpnConnectionState), the connect sequence that drives the engine (VpnConnectSequence)
// and the health monitor that watches a verified tunnel (VpnHealthMonitor), and answers for them.
class VpnConnectionService : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kConnectTimeoutMs = VpnConnectSequence::kConnectTimeoutMs;
    static const QString &kEngineUnavailableMessage;

    // What the service works with besides the engine; one left empty is the product's own.
    struct Collaborators {
        // A delay through the tunnel in ms, -1 for none; quick: the first check URL only.
        // Empty: the health monitor's probe (the engine's, else the App's own GET).
        std::function<QCoro::Task<qint64>(bool quick)> tunnelDelay;
    };

    explicit VpnConnectionService(Collaborators collaborators = {}, QObject *parent = nullptr);
    ~VpnConnectionService() override;

    // The one service of the process: one tunnel per machine, watched by several screens.
    static VpnConnectionService &instance();
    // Drops the instance; the next is made with collaborators (tests; the reset registry runs it
    // with none after every test).
    static void resetForTesting(Collaborators collaborators = {});

    // The engine's own HTTP probe of the check URLs through the tunnel, nothing else.
    static QCoro::Task<qint64> engineProbeDelay(bool quick);

    QCoro::Task<> ensureInitialized() { return mSequence->ensureInitialized(); }
    static QCoro::Task<bool> isEngineAvailable() { return VpnConnectSequence::isEngineAvailable(); }
    // The engine's "getCoreVersion" answer ("Xray 1.8.4 (...)"); none for no answer or a failure.
    static QCoro::Task<std::optional<QString>> engineCoreVersion() { return VpnConnectSequence::engineCoreVersion(); }

    // Completes when the node is connected; fails with a VpnConnectException (its cause and the
    // sentence for the user), or with the engine call's own failure. Named for what it connects:
    // a member called connect would hide QObject::connect.
    QCoro::Task<> connectProfile(VpnProfile profile, bool fromKillSwitchReconnect = false) {
        return mSequence->connectProfile(std::move(profile), fromKillSwitchReconnect);
    }
    QCoro::Task<> disconnect() { return mSequence->disconnect(); }
    void releaseStuckState() { mSequence->releaseStuckState(); }
    QCoro::Task<bool> tryAcknowledgeTunnelConnected(VpnProfile profile) {
        return mSequence->tryAcknowledgeTunnelConnected(std::move(profile));
    }
    bool isTunnelUp() const { return mState.isTunnelUp(); }

    // A node's delay in ms for the server list, or -1 (never throws): -1 at once while a connect
    // runs; the quick probe through the tunnel, on the exclusive chain, for the verified node;
    // a TCP connect to its server for any other.
    QCoro::Task<int> measureDelay(VpnProfile profile);

    // The 31 IPv4 blocks that leave out the private ranges and multicast, ascending.
    static const QStringList &lanBypassSubnets() { return VpnConnectSequence::lanBypassSubnets(); }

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
    bool nativeUnavailable() const { return mSequence->nativeUnavailable(); }
    const std::optional<QString> &nativeUnavailableReason() const { return mSequence->nativeUnavailableReason(); }
    const std::optional<QString> &tunnelSetupMessage() const { return mState.tunnelSetupMessage(); }
    // What keeps the engine from starting a tunnel (the tunnel program, the core, the right to
    // run it), in the engine's own words with the command that fixes it; none when it is ready
    // or says nothing. Asked before the first tap, so the tab can say it at once.
    QCoro::Task<std::optional<QString>> setupProblem() { return mSequence->setupProblem(); }
    const std::optional<QString> &tunnelHint() const { return mState.tunnelHint(); }
    // The last connect found the tunnel up and its traffic probes unanswered (until one answers).
    bool trafficProbesUnanswered() const { return mState.trafficProbesUnanswered(); }
    QPointer<VpnEngine> engine() const { return mSequence->engine(); }
    // The health monitor the service owns: it reads the connection's state and acts through the
    // sequence.
    VpnHealthMonitor *healthMonitor() const { return mHealthMonitor; }
    VpnConnectSequence *sequence() const { return mSequence; }
    bool activeUsesBalancers() const { return mState.activeUsesBalancers(); }

    // Marks node as the verified one and (re)starts the health monitor.
    void markTrafficVerified(const VpnProfile &node) { mSequence->markTrafficVerified(node); }
    // Stops the health monitor and the engine and resets the status; never fails.
    QCoro::Task<> forceStopVpn() { return mSequence->forceStopVpn(); }
    void postNotice(const QString &text) { Q_EMIT notice(text); }

Q_SIGNALS:
    void statusChanged(const VpnEngineStatus &status);
    // A non-empty text is a message for the screen; the empty text announces a reconnect.
    void notice(const QString &text);

private:
    VpnConnectionState mState;
    VpnHealthMonitor *mHealthMonitor = nullptr; // owned, deleted before mState
    VpnConnectSequence *mSequence = nullptr;    // owned, deleted before mState
};
