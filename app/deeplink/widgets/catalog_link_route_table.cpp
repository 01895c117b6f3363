/*
 * Registers the tariff route with a builder that shows a placeholder carrying the tariff's name.
 */
#include "deeplink/catalog_link_routes.h"
#include "shell/screens/shell_screens.h"
#include "widgets/kit/route_table.h"

PELORA_REGISTER_ROUTES(catalogLinkPages) {
    RouteTable::add(CatalogLinkRoutes::kTariffDetail, [](const CatalogProviderTariff &pair) -> QWidget * {
        return new PlaceholderScreen(QStringLiteral("TariffDetailScreen"), pair.tariff.name);
    });
}
