#pragma once

#include "vpn/vpn_profile.h"

#include <QtCore/QList>
#include <QtCore/QRegularExpression>
#include <QtCore/QStringList>

// Turns a subscription body into its runnable nodes: a JSON document of Xray configurations, or
// share links (plain, in Base64, or in the text values of a JSON document). A node is kept only
// when its configuration, normalised for connecting, passes the normaliser's validation. Nothing
// here fails: what cannot be read is dropped (and logged without secrets).
class VpnSubscriptionParser {
public:
    VpnSubscriptionParser() = delete;

    // The JSON configurations when the body holds any that run, else the share links' nodes.
    static QList<VpnProfile> parseProfiles(const QString &body);
    // Nodes of a JSON configuration or a list of them; empty when the body is no such document.
    // An element that cannot be handled is skipped, never the whole document.
    static QList<VpnProfile> parseJsonConfigProfiles(const QString &body);
    // The share links in the body, in order, repeats kept.
    static QStringList extractShareLinks(const QString &body);

    // "(vmess|vless|…)://\S+", case-insensitive, unanchored; compiled once.
    static const QRegularExpression &shareLinkPattern();
};
