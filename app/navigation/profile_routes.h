#pragma once

#include "utils/named_route.h"

// Pages that the profile area opens and other areas build: each area registers its own pages
// (orders/screens/orders_route_table.cpp, choosing/screens/comparison_route_table.cpp,
// support/screens/support_route_table.cpp). The profile's own pages that other areas name,
// ShellRoutes::kMyActivity and CatalogRoutes::kGuideFaq, are in profile/screens/profile_route_table.cpp.
namespace ProfileRoutes {

// MySubscriptionsHubScreen (orders): the user's active orders and imported subscriptions.
inline constexpr NamedRoute<> kMySubscriptionsHub{"/my-subscriptions-hub"};
// MyPurchasesScreen (orders): the user's orders and payments.
inline constexpr NamedRoute<> kMyPurchases{"/my-purchases"};
// SavedComparisonsScreen (comparison): the saved comparisons, from the signed-in profile and the
// comparison tab (registered by the comparison area, choosing/screens/comparison_route_table.cpp).
inline constexpr NamedRoute<> kSavedComparisons{"/saved-comparisons"};
// NotificationSettingsScreen (notifications): the push-notification settings, from the
// signed-in profile.
inline constexpr NamedRoute<> kNotificationSettings{"/notification-settings"};

} // namespace ProfileRoutes
