#pragma once

#include "catalog/catalog_models.h"

// A tariff found for a link, with the provider it belongs to.
struct CatalogProviderTariff {
    CatalogProvider provider;
    CatalogTariff tariff;
};
