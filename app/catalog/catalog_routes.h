#pragma once

#include "utils/named_route.h"

// Pages the catalogue tab opens that other areas build and register themselves.
namespace CatalogRoutes {

// VpnPickerWizardScreen, the five-step picker wizard ("Подбор VPN"; registered by the comparison
// area, choosing/screens/comparison_route_table.cpp).
inline constexpr NamedRoute<> kPickerWizard{"/vpn-picker-wizard"};
// GuideFaqScreen, the help screen (registered by the profile area,
// profile/screens/profile_route_table.cpp).
inline constexpr NamedRoute<> kGuideFaq{"/guide-faq"};

} // namespace CatalogRoutes
