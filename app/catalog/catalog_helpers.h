#pragma once

#include "catalog/catalog_models.h"
#include "catalog/provider_comparison_utils.h" // isUnlimitedDevices, providerCountryCount

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <functional>

class QRandomGenerator;

// Stateless helpers over catalogue records, kept in one place so every page sorts and filters
// alike; sorts compare UTF-16 code units, never a locale collation, so order is the same on
// every machine.

// Catalogue order: badge rank (top, pro, none), then sortOrder, then id.
CatalogProviderList sortProvidersForCatalog(const CatalogProviderList &providers);

// A source of uniform random integers in [0, bound); bound is at least 1.
using CatalogRandomSource = std::function<qsizetype(qsizetype bound)>;
// Draws from `generator`, which must outlive the source (tests pass a seeded one).
CatalogRandomSource catalogRandomSource(QRandomGenerator &generator);

// The first three featured providers (top or pro, in catalogue order) stay in front; the other
// featured ones and all the rest are shuffled behind them. Without a source a freshly seeded
// generator is used.
CatalogProviderList sortProvidersForCatalogRandomDisplay(const CatalogProviderList &providers,
                                                         const CatalogRandomSource &random = {});

bool providerHasActiveTariffs(const CatalogProvider &provider);
CatalogProviderList filterProvidersWithActiveTariffs(const CatalogProviderList &providers);
bool providerMatchesLteFilter(const CatalogProvider &provider);
bool providerMatchesWifiFilter(const CatalogProvider &provider);

// "Германия · Нидерланды и ещё 21 локация" (provider page and search).
QString providerDetailLocationsLine(const CatalogProvider &provider);
// "Германия — Нидерланды и ещё 21" (provider card).
QString providerCardLocationsLine(const CatalogProvider &provider);
// The card's lines as a screen reader says them, where the card shows a bare number:
// "Германия, Нидерланды и ещё 21 локация"; "Рейтинг 4,5, 12345 отзывов".
QString providerCardLocationsSpoken(const CatalogProvider &provider);
QString providerCardRatingSpoken(double rating, qint64 reviewCount);
// The card's devices value: "2-5" from "от 2 до 5 устройств", "3" from "3 устройства", …
QString providerDevicesCatalogLabel(const CatalogProvider &provider);

QStringList providerCountryLabelsForDisplay(const CatalogProvider &provider);
// "A, B и ещё 2 других".
QString providerCatalogCountriesSummary(const CatalogProvider &provider);

// Facets of the filters: the known feature tags and the country names present in a catalogue.
QStringList catalogDistinctFeatureLabels(const CatalogProviderList &providers);
QStringList catalogDistinctCountryLabels(const CatalogProviderList &providers);
// True for an empty selection; otherwise when one of the provider's catalogue countries is selected.
bool providerMatchesCountryFilter(const CatalogProvider &provider, const QSet<QString> &selectedCountries);

// Chips of the list as shown: provider id → its chip texts ("От 199 ₽", "Высокий рейтинг",
// "12 стран"); providers without chips have no entry.
QHash<QString, QStringList> catalogHighlightBadgesForList(const CatalogProviderList &providers);

// What a tariff's price is for, under the price: "в месяц", "в год", "за 6 месяцев", from its
// pricePeriodLabel ("/мес", "/год", "/6 мес"); else "за " and its subscription.
QString tariffPeriodCaption(const CatalogTariff &tariff);
// label with prefix in front ("от " + "₽99"), unless the label already starts with it ("от ₽99").
QString withPricePrefix(const QString &prefix, const QString &label);
// label without a leading prefix, for a place whose caption already says it ("Тарифы от").
QString withoutPricePrefix(const QString &prefix, const QString &label);
