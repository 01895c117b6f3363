#pragma once

#include "utils/named_route.h"

// Pages the catalogue tab opens that other areas build. Until they land, placeholders that show
// the page's title stand in (catalog/screens/catalog_route_table.cpp); each area then registers
// its route itself in place of the placeholder.
namespace CatalogRoutes {

// VpnPickerWizardScreen, the five-step picker wizard ("Подбор VPN").
inline constexpr NamedRoute<> kPickerWizard{"/vpn-picker-wizard"};
// GuideFaqScreen, the help screen (registered by the profile area,
// profile/screens/profile_route_table.cpp).
inline constexpr NamedRoute<> kGuideFaq{"/guide-faq"};

} // namespace CatalogRoutes
