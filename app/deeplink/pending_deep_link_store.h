#pragma once

#include "navigation/catalog_deep_link_intent.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

// A catalogue link that arrived before onboarding was completed, kept in the preferences
// store until the main shell takes it; and the token of the last invite link.
class PendingDeepLinkStore {
public:
    // Stores the link's full text, replacing an earlier one.
    static QCoro::Task<> save(const QUrl &link);
    static QCoro::Task<> saveInviteToken(const QString &token);
    // Removes the stored link, then parses it; none when nothing was stored or it is not a
    // catalogue link.
    static QCoro::Task<CatalogDeepLinkIntentPtr> takePending();
};
