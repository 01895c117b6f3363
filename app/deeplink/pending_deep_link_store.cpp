/*
 * Keeps one link and one invite token under separate preference keys. save() overwrites the
 * earlier link, and takePending() hands it out once, through DeepLinkRouter, leaving the token
 * alone.
 */
#include "deeplink/pending_deep_link_store.h"

#include "deeplink/deep_link_router.h"
#include "preferences/preferences_store.h"

namespace {

const QString kPendingLinkKey = QStringLiteral("pending_catalog_deeplink_v1");
const QString kInviteTokenKey = QStringLiteral("pending_invite_token_v1");

} // namespace

QCoro::Task<> PendingDeepLinkStore::save(const QUrl &link) {
    // Fully encoded, so escaped characters survive the trip through text and back to QUrl.
    PreferencesStore::instance().setString(kPendingLinkKey, link.toString(QUrl::FullyEncoded));
    co_return;
}

QCoro::Task<> PendingDeepLinkStore::saveInviteToken(const QString &token) {
    PreferencesStore::instance().setString(kInviteTokenKey, token);
    co_return;
}

QCoro::Task<CatalogDeepLinkIntentPtr> PendingDeepLinkStore::takePending() {
    PreferencesStore &prefs = PreferencesStore::instance();
    // Nothing suspends between this read and the removal, so a second call cannot interleave and
    // take the same link.
    const QString text = prefs.getString(kPendingLinkKey).value_or(QString());
    if (text.isEmpty())
        co_return CatalogDeepLinkIntentPtr();
    // Removed before parsing: a link that does not parse is dropped, never retried.
    prefs.remove(kPendingLinkKey);
    const QUrl url(text);
    if (!url.isValid())
        co_return CatalogDeepLinkIntentPtr();
    co_return DeepLinkRouter::parse(url);
}
