#pragma once

#include "deeplink/catalog_deep_link_resolver.h"
#include "utils/named_route.h"

// The pages catalogue links open. Until the pages' area lands, placeholders that show the
// provider's or tariff's name stand in (deeplink/widgets/catalog_link_route_table.cpp); that
// area then registers these routes itself.
namespace CatalogLinkRoutes {

// ProviderDetailScreen of one provider.
inline constexpr NamedRoute<CatalogProvider> kProviderDetail{"/provider-detail"};
// TariffDetailScreen of one tariff of a provider.
inline constexpr NamedRoute<CatalogProviderTariff> kTariffDetail{"/tariff-detail"};

} // namespace CatalogLinkRoutes
