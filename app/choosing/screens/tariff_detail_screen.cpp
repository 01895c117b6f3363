/*
 * Chooses between the premium and the standard look, puts the chosen page into a plain wrapper
 * without margins, and registers that wrapper for the tariff route. The choice is made once, when
 * the wrapper is built: later changes redraw the body but do not switch the look.
 */
#include "choosing/screens/tariff_detail_screen.h"

#include "catalog/catalog_link_routes.h"
#include "choosing/screens/tariff_detail_premium_screen.h"
#include "choosing/screens/tariff_detail_standard_screen.h"
#include "choosing/tariff_detail_model.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtWidgets/QBoxLayout>

// The page comes back without a parent, so the caller has to place it in a layout.
TariffDetailPage *tariffDetailBodyFor(const CatalogProvider &provider, const CatalogTariff &tariff) {
    if (tariffPageLookFor(provider) == TariffPageLook::premium)
        return new TariffDetailPremiumScreen(provider, tariff);
    return new TariffDetailStandardScreen(provider, tariff);
}

TariffDetailScreen::TariffDetailScreen(const CatalogProvider &provider, const CatalogTariff &tariff, QWidget *parent)
    : QWidget(parent), mBody(tariffDetailBodyFor(provider, tariff)) {
    setObjectName(QStringLiteral("TariffDetailScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(mBody);
}

PELORA_REGISTER_ROUTES(tariffPages) {
    RouteTable::add(CatalogLinkRoutes::kTariffDetail, [](const CatalogProviderTariff &pair) -> QWidget * {
        return new TariffDetailScreen(pair.provider, pair.tariff);
    });
}

#include "moc_tariff_detail_screen.cpp"
