#pragma once

#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The catalogue's two records. Both are plain values built once by the mapping below and never
// changed afterwards; QList/QString share their data, so copies are cheap and readers may keep
// them.

enum class ProviderCatalogTier { alwaysOnline, standard };
enum class ProviderBadge { none, top, pro };
enum class ProviderTrustTier { none, verified, verifiedPlus, partnerElite };
enum class ProviderPageTier { standard, premium };
enum class TariffSortMode { recommended, priceLow, priceHigh, periodLong, devicesMore };

// Texts the cards, chips and pages show for the enumerations (empty where nothing is shown).
QString tariffSortModeLabel(TariffSortMode mode);
QString providerTrustTierLabel(ProviderTrustTier tier);
QString providerBadgeLabel(ProviderBadge badge);
// "popular" → "Популярный", …; empty for a key outside the five.
QString tariffBadgeLabel(const QString &key);

struct CatalogTariff {
    QString tariffId; // unique within its provider by convention only
    QString name;
    QString price; // display text as sent
    QString devices;
    QString traffic;
    QString subscription;
    QString bandwidth;
    QString pricePeriodLabel;
    bool isPopular = false;
    bool isLte = false;
    QStringList badges; // of "popular", "hit", "new", "best_value", "recommended"; distinct
    double rating = 0;
    qint64 reviewCount = 0;
    qint64 speedMbps = 100;
    QStringList included;
    QStringList locations;
    bool hasDiscount = false;
    qint64 discountPercent = 0;
    std::optional<QString> originalPriceLabel;
};

struct CatalogProvider {
    QString id;
    QString name;
    QString initials;
    QString geo;
    QString locationCountry1;
    QString locationCountry2;
    qint64 extraLocationsCount = 0;
    qint64 tariffCount = 0;
    QString priceFromLabel;
    QString devicesLabel;
    ProviderCatalogTier catalogTier = ProviderCatalogTier::standard;
    ProviderBadge badge = ProviderBadge::none;
    ProviderTrustTier trustTier = ProviderTrustTier::none;
    ProviderPageTier pageTier = ProviderPageTier::standard;
    QStringList features;
    QStringList catalogCountryLabels;
    QList<CatalogTariff> tariffs; // recommended order
    double rating = 0;
    qint64 reviewCount = 0;
    QString description;
    qint64 sortOrder = 9999;
    std::optional<QString> logoUrl;  // trimmed, never empty when set
    std::optional<qint64> logoVersion; // unset whenever logoUrl is
    // A hash of the catalogue entry this was mapped from, the same whenever that entry comes
    // again unchanged (so a card showing it may stay); 0 for a provider made or changed otherwise.
    size_t sourceStamp = 0;
};

using CatalogProviderList = QList<CatalogProvider>;

// "<provider id>|<tariff id>": how favourites, comparison slots and the cloud sync name a tariff.
QString catalogTariffKey(const QString &providerId, const QString &tariffId);

QList<CatalogTariff> sortTariffs(const QList<CatalogTariff> &tariffs, TariffSortMode mode);
QList<CatalogTariff> sortTariffsRecommended(const QList<CatalogTariff> &tariffs);

// Whole roubles of the price text (its digits); 0 when it has none or they overflow.
qint64 tariffPriceRub(const CatalogTariff &tariff);
bool tariffIsPopular(const CatalogTariff &tariff);
