/*
 * Registers two order screens as factories under their profile routes; each call makes a new
 * screen without a parent.
 */
#include "orders/screens/my_purchases_screen.h"
#include "orders/screens/my_subscriptions_hub_screen.h"
#include "navigation/profile_routes.h"
#include "widgets/kit/navigation/route_table.h"

PELORA_REGISTER_ROUTES(orders) {
    RouteTable::add(ProfileRoutes::kMySubscriptionsHub, []() -> QWidget * { return new MySubscriptionsHubScreen; });
    RouteTable::add(ProfileRoutes::kMyPurchases, []() -> QWidget * { return new MyPurchasesScreen; });
}
