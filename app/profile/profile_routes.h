#pragma once

#include "utils/named_route.h"

// The pages of the orders area that the activity hub opens (registered in
// screens/profile_route_table.cpp with the profile's own pages, which other areas name:
// ShellRoutes::kMyActivity and CatalogRoutes::kGuideFaq). Until the orders area lands,
// placeholders that show the pages' titles stand in; that area then registers its two routes
// itself.
namespace ProfileRoutes {
// MySubscriptionsHubScreen: the user's active orders and imported subscriptions.
inline constexpr NamedRoute<> kMySubscriptionsHub{"/my-subscriptions-hub"};
// MyPurchasesScreen: the user's orders and payments.
inline constexpr NamedRoute<> kMyPurchases{"/my-purchases"};

} // namespace ProfileRoutes
