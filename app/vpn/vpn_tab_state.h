#pragma once

#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/subscriptions/vpn_profile.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// What the VPN tab shows that both its controller and the imports change: the controller owns it
// and hands it to the importer, so neither needs the other's insides.
struct VpnTabState {
    VpnUiPhase phase = VpnUiPhase::idle;
    std::optional<QString> error;
    QList<VpnProfile> profiles;
    // Changes whenever profiles may hold other ids or another order.
    quint64 profileIdsRevision = 1;
    std::optional<VpnProfile> selectedProfile;
    std::optional<QString> currentSubscriptionUrl;
    QList<VpnSubscriptionEntry> subscriptions;
    std::optional<QString> activeSubscriptionId;
    // What the last import dropped because the core would refuse it.
    std::optional<QString> importNote;
};
