#pragma once

#include "catalog/catalog_models.h"

// The providers most like the shown one (same catalogue tier, a price-from within 30 %,
// overlapping geography), best first, at most six; the shown provider (by id) never among them.
// Equal scores keep the order of the candidate list.
CatalogProviderList findSimilarProviders(const CatalogProvider &provider, const CatalogProviderList &candidates);
