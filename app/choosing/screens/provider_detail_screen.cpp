/*
 * Picks the premium or the standard page for a provider and hosts it in a plain widget without
 * margins. The registered route builds the same host, so the look is settled once, when the page
 * is constructed.
 */
#include "choosing/screens/provider_detail_screen.h"

#include "choosing/provider_detail_model.h"
#include "choosing/screens/provider_detail_premium_screen.h"
#include "choosing/screens/provider_detail_standard_screen.h"
#include "catalog/catalog_link_routes.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtWidgets/QBoxLayout>

QWidget *providerDetailBodyFor(const CatalogProvider &provider) {
    if (providerPageLookFor(provider) == ProviderPageLook::premium)
        return new ProviderDetailPremiumScreen(provider);
    return new ProviderDetailStandardScreen(provider);
}

// mBody is built from mProvider, as the argument has been moved from by then; mProvider must
// therefore stay declared before mBody.
ProviderDetailScreen::ProviderDetailScreen(CatalogProvider provider, QWidget *parent)
    : QWidget(parent), mProvider(std::move(provider)), mBody(providerDetailBodyFor(mProvider)) {
    setObjectName(QStringLiteral("ProviderDetailScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mBody);
}

PELORA_REGISTER_ROUTES(providerPages) {
    RouteTable::add(CatalogLinkRoutes::kProviderDetail,
                    [](const CatalogProvider &provider) -> QWidget * { return new ProviderDetailScreen(provider); });
}

#include "moc_provider_detail_screen.cpp"
