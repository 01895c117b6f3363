/*
 * Flattens the provider list and up to three banners into one list of rows; the provider rows keep
 * their incoming order, and the banners after the first are placed by a running count of the
 * providers already appended.
 */
#include "catalog/catalog_feed_items.h"

QList<CatalogFeedItem> buildCatalogFeedItems(const CatalogBannersPayload &payload, const CatalogProviderList &providers,
                                             bool includeBanners) {
    QList<CatalogFeedItem> items;
    items.reserve(providers.size() + 3);
    if (!includeBanners) {
        for (const CatalogProvider &provider : providers)
            items.append(CatalogFeedProvider{provider});
        return items;
    }
    const CatalogBannerPlacements &on = payload.placements;
    if (on.slot1Enabled && payload.slot1.hasSlides())
        items.append(CatalogFeedBannerSlot1{payload.slot1.slides});
    const bool showSlot2 = on.slot2Enabled && payload.slot2.hasSlides();
    // The isEmpty() check has to precede first(), which must not be called on an empty list; the
    // append inside the loop relies on it too.
    const bool showSlot3 = on.slot3Enabled && !payload.slot3.slides.isEmpty() && payload.slot3.slides.first().hasImage();
    qint64 shown = 0;
    for (const CatalogProvider &provider : providers) {
        items.append(CatalogFeedProvider{provider});
        ++shown;
        if (showSlot2 && shown == payload.afterProviderCountSlot2)
            items.append(CatalogFeedBannerSlot2{payload.slot2.slides});
        if (showSlot3 && shown == payload.afterProviderCountSlot3)
            items.append(CatalogFeedBannerSlot3{payload.slot3.slides.first()});
    }
    return items;
}
