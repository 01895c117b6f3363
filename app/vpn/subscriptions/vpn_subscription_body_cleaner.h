#pragma once

#include <QtCore/QString>

// Subscription bodies carry directive lines for other clients ("#profile-title: ...",
// "#subscription-userinfo: ...", "#routing-...") between their links.
class VpnSubscriptionBodyCleaner {
public:
    VpnSubscriptionBodyCleaner() = delete;

    // The trimmed body without empty lines and directive lines, the other lines as they were,
    // joined by "\n". A JSON document ("[" or "{" first) comes back trimmed and otherwise untouched.
    static QString stripHappDirectives(const QString &body);

    // "#profile-", "#subscription-", "#support-url", "#profile-update-interval", "#routing-" or
    // "#announce" at the start of the trimmed line, in any case. Other "#" lines are comments
    // that stay.
    static bool isHappDirective(QStringView line);
};
