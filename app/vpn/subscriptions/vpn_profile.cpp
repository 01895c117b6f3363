/*
 * Turns a node's raw remarks into the name shown, and copies a node with another delay.
 */
#include "vpn/subscriptions/vpn_profile.h"

QString VpnProfile::displayName() const {
    const QString name = remarks.trimmed();
    return name.isEmpty() ? QStringLiteral("Сервер") : name;
}

VpnProfile VpnProfile::copyWith(std::optional<int> delay) const {
    VpnProfile copy = *this;
    copy.delayMs = delay;
    return copy;
}
