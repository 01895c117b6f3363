#include "vpn/subscriptions/vpn_profile.h"

#include "vpn/subscriptions/vpn_subscription_parser.h"

QString VpnProfile::configuration() const {
    if (!configJson.isEmpty() || link.isEmpty() || link.startsWith(QLatin1String("xray-json://")))
        return configJson;
    return VpnSubscriptionParser::configForLink(link).value_or(QString());
}

QString VpnProfile::displayName() const {
    const QString name = remarks.trimmed();
    return name.isEmpty() ? QStringLiteral("Сервер") : name;
}

VpnProfile VpnProfile::copyWith(std::optional<int> delay) const {
    VpnProfile copy = *this;
    copy.delayMs = delay;
    return copy;
}
