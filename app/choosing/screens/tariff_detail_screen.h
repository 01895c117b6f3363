#pragma once

#include "choosing/screens/tariff_detail_page.h"

// The look for a provider and one of its tariffs: the premium page when the provider's page tier
// is premium, else the standard page; both get the same two objects.
TariffDetailPage *tariffDetailBodyFor(const CatalogProvider &provider, const CatalogTariff &tariff);

// The page of one tariff as the rest of the App opens it (the route CatalogLinkRoutes::kTariffDetail,
// the provider pages, the catalogue's links): it shows tariffDetailBodyFor of what it was opened with.
class TariffDetailScreen : public QWidget {
    Q_OBJECT
public:
    TariffDetailScreen(const CatalogProvider &provider, const CatalogTariff &tariff, QWidget *parent = nullptr);

    TariffDetailPage *body() const { return mBody; }

private:
    TariffDetailPage *mBody;
};
