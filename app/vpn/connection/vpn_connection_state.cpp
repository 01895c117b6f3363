/*
 * Replaces the engine status only on a real change and records a verified node together with its
 * connect time.
 */
#include "vpn/connection/vpn_connection_state.h"

#include "utils/app_clock.h"
#include "vpn/config/vpn_xray_config_normalizer.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"

#include <utility>

bool VpnConnectionState::setStatus(VpnEngineStatus status) {
    if (mStatus == status)
        return false;
    mStatus = std::move(status);
    return true;
}

bool VpnConnectionState::activeUsesBalancers() const {
    // The && stops at an empty profile, so the dereference runs only when a node is held;
    // otherwise the result is false.
    return mActiveProfile && VpnXrayConfigNormalizer::subscriptionHasBalancers(VpnSubscriptionParser::configurationOf(*mActiveProfile));
}

void VpnConnectionState::markTrafficVerified(const VpnProfile &node) {
    mTrafficVerified = true;
    if (!mConnectedAtMs)
        mConnectedAtMs = AppClock::nowMs();
    mActiveProfileId = node.id;
    mActiveProfile = node;
}
