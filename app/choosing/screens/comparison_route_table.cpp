/*
 * Registers the routes of the picker wizard and the saved comparisons, each with a factory that
 * builds a new screen on every call.
 */
#include "catalog/catalog_routes.h"
#include "choosing/screens/saved_comparisons_screen.h"
#include "choosing/screens/vpn_picker_wizard_screen.h"
#include "navigation/profile_routes.h"
#include "widgets/kit/navigation/route_table.h"

PELORA_REGISTER_ROUTES(comparison) {
    RouteTable::add(CatalogRoutes::kPickerWizard, []() -> QWidget * { return new VpnPickerWizardScreen; });
    RouteTable::add(ProfileRoutes::kSavedComparisons, []() -> QWidget * { return new SavedComparisonsScreen; });
}
