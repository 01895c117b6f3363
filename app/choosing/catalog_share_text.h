#pragma once

#include "catalog/catalog_models.h"
#include "choosing/store_listing_urls.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// What a share of a provider or a tariff hands to the share sheet.
struct CatalogShareContent {
    QString text;
    QString subject;
};

// The share texts of catalogue pages:
//     <title line>
//     <share link>
//
//     Нет приложения — скачайте The Pelora:
//     Google Play: <play>
//     App Store: <ios>          (only with an App Store listing)
class CatalogShareText {
public:
    // "<provider> — The Pelora"
    static QString providerTitle(const CatalogProvider &provider);
    // "<tariff> · <provider> — The Pelora"
    static QString tariffTitle(const CatalogProvider &provider, const CatalogTariff &tariff);
    // The lines above joined with line feeds, trailing white space removed.
    static QString compose(const QString &title, const QString &shareUrl, const StoreListings &stores);

    // With the attribution of the share and the store listings resolved; the subject is the
    // provider's (or tariff's) name.
    static QCoro::Task<CatalogShareContent> forProvider(CatalogProvider provider);
    static QCoro::Task<CatalogShareContent> forTariff(CatalogProvider provider, CatalogTariff tariff);
};
