#pragma once

#include "catalog/catalog_provider_tariff.h"
#include "utils/named_route.h"

// The pages catalogue links open (and every other place that opens a provider's or a tariff's
// page). Each is registered by the page's own source.
namespace CatalogLinkRoutes {

// ProviderDetailScreen of one provider (choosing/screens/provider_detail_screen.cpp).
inline constexpr NamedRoute<CatalogProvider> kProviderDetail{"/provider-detail"};
// TariffDetailScreen of one tariff of a provider (choosing/screens/tariff_detail_screen.cpp).
inline constexpr NamedRoute<CatalogProviderTariff> kTariffDetail{"/tariff-detail"};

} // namespace CatalogLinkRoutes
