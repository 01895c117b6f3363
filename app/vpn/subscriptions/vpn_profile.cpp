#include "vpn/subscriptions/vpn_profile.h"

#include "vpn/config/vpn_xray_json.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"

QString VpnProfile::configuration() const {
    if (!configJson.isEmpty() || link.isEmpty() || link.startsWith(QLatin1String("xray-json://")))
        return configJson;
    return VpnSubscriptionParser::configForLink(link).value_or(QString());
}

Json VpnProfile::configurationValue() const {
    if (!configJson.isEmpty() || link.isEmpty() || link.startsWith(QLatin1String("xray-json://")))
        return vpnxray::parseConfig(configJson).value_or(Json());
    return VpnSubscriptionParser::configValueForLink(link).value_or(Json());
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
