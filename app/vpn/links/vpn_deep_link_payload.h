/*
 * Carries what one link asks for as a plain value: each factory fills in one request (a
 * subscription, an order, a connection or the JSON editor) and leaves the other fields at their
 * defaults.
 */
#pragma once

#include <QtCore/QString>

#include <optional>

// What a VPN link asks the VPN tab to do.
struct VpnDeepLinkPayload {
    std::optional<QString> subscriptionUrl;
    std::optional<QString> orderId;
    // "deeplink_happ", "deeplink_import", "deeplink_thepelora" or "deeplink_https"
    QString source;
    bool autoConnect = false;
    bool openJsonEditor = false;

    static VpnDeepLinkPayload subscription(QString url, QString source) {
        return {.subscriptionUrl = std::move(url), .source = std::move(source)};
    }
    static VpnDeepLinkPayload order(QString orderId, QString source) {
        return {.orderId = std::move(orderId), .source = std::move(source)};
    }
    // The source is fixed here, while the two factories above take it from the caller.
    static VpnDeepLinkPayload connect() { return {.source = QStringLiteral("deeplink_thepelora"), .autoConnect = true}; }
    static VpnDeepLinkPayload jsonEditor() {
        return {.source = QStringLiteral("deeplink_thepelora"), .openJsonEditor = true};
    }

    bool operator==(const VpnDeepLinkPayload &) const = default;
};
