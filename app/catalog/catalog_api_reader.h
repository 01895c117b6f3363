#pragma once

#include "catalog/catalog_models.h"

// The backend's catalogue documents read into the catalogue's models, one reader per type.
// Documents are read strictly: a key that is read and holds another JSON type than expected
// throws JsonFormatException (the whole document is then unusable); a missing key or null takes
// its default.

// The providers of one catalogue document, as published: every object element of its
// "providers" list mapped with mapCatalogApiEntry (entries that map to none are skipped), then
// only the providers with active tariffs, in the document's order. Throws when the text is not a
// JSON object or anything in it has the wrong JSON type: the whole document is then unusable.
CatalogProviderList mapCatalogApiBody(const QString &body);

// One element of the backend's "providers" list. Nullopt when the entry has no id, no provider
// object or no non-empty name.
std::optional<CatalogProvider> mapCatalogApiEntry(const Json &entry);

// A tariff object's discount: its percent, whether it shows, the struck-out price.
struct TariffDiscount {
    qint64 discountPercent = 0;
    bool hasDiscount = false;
    std::optional<QString> originalPriceLabel;
};
TariffDiscount tariffDiscountFromMap(const Json &tariffObject);

// Ratings and review counts of the provider and its tariffs recomputed from review objects;
// the provider unchanged when the list is empty.
CatalogProvider applyApiReviewsToProvider(const CatalogProvider &provider, const QList<Json> &reviews);
