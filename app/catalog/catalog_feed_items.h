#pragma once

#include "catalog/catalog_banners_payload.h"
#include "catalog/catalog_models.h"

#include <QtCore/QList>

#include <variant>

// The rows of the catalogue list, in display order: providers with the banner slots between them.
struct CatalogFeedProvider {
    CatalogProvider provider;
};
// Slots 1 and 2 are carousels: they carry the slot's whole slide list.
struct CatalogFeedBannerSlot1 {
    QList<CatalogBannerSlide> slides;
};
struct CatalogFeedBannerSlot2 {
    QList<CatalogBannerSlide> slides;
};
// Slot 3 is one static slide.
struct CatalogFeedBannerSlot3 {
    CatalogBannerSlide slide;
};

using CatalogFeedItem =
    std::variant<CatalogFeedProvider, CatalogFeedBannerSlot1, CatalogFeedBannerSlot2, CatalogFeedBannerSlot3>;

// Slot 1 first (when on and some slide has an image), then the providers; slot 2 after the
// afterProviderCountSlot2-th provider (when on and some slide has an image), slot 3 after the
// afterProviderCountSlot3-th (when on and its first slide has an image; only that slide is
// shown). A position outside 1..providers.size() places nothing; at equal positions slot 2 comes
// first. Without includeBanners: the providers alone.
QList<CatalogFeedItem> buildCatalogFeedItems(const CatalogBannersPayload &payload, const CatalogProviderList &providers,
                                             bool includeBanners);
