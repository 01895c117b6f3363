/*
 * Binds two route keys to factories that construct their screen only when called, so each call
 * returns a new widget, made without a parent argument.
 */
#include "catalog/catalog_routes.h"
#include "navigation/profile_routes.h"
#include "profile/screens/guide_faq_screen.h"
#include "profile/screens/my_activity_screen.h"
#include "navigation/shell_routes.h"
#include "widgets/kit/navigation/route_table.h"

PELORA_REGISTER_ROUTES(profile) {
    RouteTable::add(ShellRoutes::kMyActivity, []() -> QWidget * { return new MyActivityScreen; });
    RouteTable::add(CatalogRoutes::kGuideFaq, []() -> QWidget * { return new GuideFaqScreen; });
}
