/*
 * Registers the picker wizard's route with a builder that makes a new PlaceholderScreen on each
 * call.
 */
#include "catalog/catalog_routes.h"
#include "shell/screens/shell_screens.h"
#include "widgets/kit/route_table.h"

PELORA_REGISTER_ROUTES(catalogTabPages) {
    RouteTable::add(CatalogRoutes::kPickerWizard, []() -> QWidget * {
        return new PlaceholderScreen(QStringLiteral("VpnPickerWizardScreen"), QStringLiteral("Подбор VPN"));
    });
}
