#pragma once

#include "vpn/engine/vpn_engine_status.h"
#include "vpn/subscriptions/vpn_profile.h"

#include <QtCore/QString>

#include <optional>

// Where the VPN connection stands: the engine's last status, what runs (a connect, a user stop,
// a reconnect) and the node whose traffic was verified. The connection service writes it; the
// health monitor reads it and marks the traffic verified or lost, so neither needs the other.
class VpnConnectionState {
public:
    const VpnEngineStatus &status() const { return mStatus; }
    // False when status equals the one held (nothing to announce).
    bool setStatus(VpnEngineStatus status);
    bool isTunnelUp() const { return mStatus.state == VpnEngineState::connected; }

    bool connecting() const { return mConnecting; }
    void setConnecting(bool on) { mConnecting = on; }
    bool reconnecting() const { return mReconnecting; }
    void setReconnecting(bool on) { mReconnecting = on; }
    bool userStop() const { return mUserStop; }
    void setUserStop(bool on) { mUserStop = on; }
    // Counts the user's disconnects: work started before one (an automatic reconnect) ends.
    quint64 userStopCount() const { return mUserStopCount; }
    void countUserStop() { ++mUserStopCount; }
    bool trafficVerified() const { return mTrafficVerified; }
    void setTrafficVerified(bool on) { mTrafficVerified = on; }
    std::optional<qint64> connectedAtMs() const { return mConnectedAtMs; }
    void clearConnectedAt() { mConnectedAtMs.reset(); }
    const std::optional<QString> &activeProfileId() const { return mActiveProfileId; }
    void clearActiveProfileId() { mActiveProfileId.reset(); }
    const std::optional<VpnProfile> &activeProfile() const { return mActiveProfile; }
    void clearActiveProfile() { mActiveProfile.reset(); }
    // Whether the active node's configuration uses balancers (none: false).
    bool activeUsesBalancers() const;
    // Marks node as the verified, active one; the connect time stays that of the first mark.
    void markTrafficVerified(const VpnProfile &node);

    const std::optional<QString> &tunnelSetupMessage() const { return mTunnelSetupMessage; }
    void setTunnelSetupMessage(std::optional<QString> text) { mTunnelSetupMessage = std::move(text); }
    const std::optional<QString> &tunnelHint() const { return mTunnelHint; }
    void setTunnelHint(std::optional<QString> text) { mTunnelHint = std::move(text); }
    bool trafficProbesUnanswered() const { return mProbesUnanswered; }
    void setTrafficProbesUnanswered(bool on) { mProbesUnanswered = on; }

private:
    VpnEngineStatus mStatus;
    bool mConnecting = false;
    bool mReconnecting = false;
    bool mUserStop = false;
    quint64 mUserStopCount = 0;
    bool mTrafficVerified = false;
    std::optional<QString> mActiveProfileId;
    std::optional<VpnProfile> mActiveProfile;
    std::optional<qint64> mConnectedAtMs;
    std::optional<QString> mTunnelSetupMessage;
    std::optional<QString> mTunnelHint;
    bool mProbesUnanswered = false;
};
