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

// The process's VPN connection, as the rest of the App sees it: owns where the connection stands
// (VpnConnectionState, read through state()), the connect sequence that drives the engine
// (VpnConnectSequence, through sequence()) and the health monitor that watches a verified tunnel
// (VpnHealthMonitor), and wires them together. Callers ask the part that answers, not the service.
class VpnConnectionService : public QObject {
    Q_OBJECT
public:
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

    // Where the connection stands, read-only: the sequence and the health monitor write it.
    const VpnConnectionState &state() const { return mState; }
    // The connect sequence that drives the engine: connect, disconnect, stop, the engine's answers.
    VpnConnectSequence &sequence() const { return *mSequence; }
    // The health monitor the service owns: it reads the connection's state and acts through the
    // sequence.
    VpnHealthMonitor *healthMonitor() const { return mHealthMonitor; }

    // A node's delay in ms for the server list, or -1 (never throws): -1 at once while a connect
    // runs; the quick probe through the tunnel, on the exclusive chain, for the verified node;
    // a TCP connect to its server for any other.
    QCoro::Task<int> measureDelay(VpnProfile profile);

    void postNotice(const QString &text) { Q_EMIT notice(text); }
    // Tests: a verified tunnel (or none) without running a connect.
    void setTrafficVerifiedForTesting(bool on) { mState.setTrafficVerified(on); }

Q_SIGNALS:
    void statusChanged(const VpnEngineStatus &status);
    // A non-empty text is a message for the screen; the empty text announces a reconnect.
    void notice(const QString &text);
    // What the connected tunnel cannot do while it stays up; once per connection (the sequence's).
    void tunnelNotice(const QString &text);

private:
    VpnConnectionState mState;
    VpnHealthMonitor *mHealthMonitor = nullptr; // owned, deleted before mState
    VpnConnectSequence *mSequence = nullptr;    // owned, deleted before mState
};
