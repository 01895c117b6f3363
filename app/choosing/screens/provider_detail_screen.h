#pragma once

#include "catalog/catalog_models.h"

#include <QtWidgets/QWidget>

// The page of a provider in the look its pageTier asks for, as it was opened: the premium look
// for a premium provider, the standard look otherwise.
QWidget *providerDetailBodyFor(const CatalogProvider &provider);

// The one entry every part of the App opens a provider's page with (catalogue, filters, picker,
// profile, catalogue links): it shows providerDetailBodyFor of the provider.
class ProviderDetailScreen : public QWidget {
    Q_OBJECT
public:
    explicit ProviderDetailScreen(CatalogProvider provider, QWidget *parent = nullptr);

    const CatalogProvider &provider() const { return mProvider; }
    QWidget *body() const { return mBody; }

private:
    CatalogProvider mProvider;
    QWidget *mBody;
};
