#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// A provider's countries grouped by continent, for the provider pages' countries sheet.

struct ContinentGroup {
    QStringList countries; // in the continent table's order
    QString title;         // "Европа", "Азия", …
};

struct ContinentCountries {
    QString key; // europe, asia, northAmerica, southAmerica, africa, oceania
    QString title;
    QStringList countries; // Russian names, compared exactly
};

// The built-in table, continents in the order above.
const QList<ContinentCountries> &continentCountryTable();

// Trimmed, non-empty names grouped by the table: continents in table order, names in each
// continent's table order; names the table lacks appear nowhere. Empty when nothing matches.
QList<ContinentGroup> providerCountriesByContinent(const QStringList &countryNames);
