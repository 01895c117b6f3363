#pragma once

#include "features/deeplink/catalog_deep_link_intent.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <functional>

// A catalogue link that arrived before onboarding was completed, kept in the preferences
// store until the main shell takes it; and the token of the last invite link.
class PendingDeepLinkStore {
public:
    using LinkParser = std::function<CatalogDeepLinkIntentPtr(const QUrl &)>;

    // Stores the link's full text, replacing an earlier one.
    static QCoro::Task<> save(const QUrl &link);
    static QCoro::Task<> saveInviteToken(const QString &token);
    // Removes the stored link, then parses it; none when nothing was stored or it is not a
    // catalogue link.
    static QCoro::Task<CatalogDeepLinkIntentPtr> takePending();

    // The catalogue link parser (the deep-link router installs itself); an empty function
    // restores the default, which recognises nothing.
    static void setLinkParser(LinkParser parser);
};
