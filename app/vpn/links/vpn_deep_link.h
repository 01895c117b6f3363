#pragma once

#include "vpn/links/vpn_deep_link_payload.h"

#include <QtCore/QUrl>

#include <optional>

// Recognises the VPN links among incoming links: other clients' import links ("happ",
// "v2raytun", "hiddify"), the app scheme's VPN forms and web links to subscriptions and orders.
// Query and path are read as catalogue links are (deeplink/deep_link_query.h); a subscription
// is handed over only when it may be fetched (VpnSubscriptionUrl::isFetchable).
class VpnDeepLink {
public:
    // The payload, or none when the link is no VPN link. Never fails.
    static std::optional<VpnDeepLinkPayload> parse(const QUrl &link);
};
