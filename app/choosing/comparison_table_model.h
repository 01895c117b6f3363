#pragma once

#include "choosing/comparison_controller.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

// What the comparison screen shows, computed from the comparison alone: the rows of its two
// tables with the column to highlight in each, and the texts that follow the mode.

// One row of a comparison table.
struct CompareRowData {
    uint icon = 0; // a code point of the design's icon font
    QString label;
    QStringList values; // one per compared column, in slot order
    int bestIndex = -1; // the column to highlight; -1: none

    bool operator==(const CompareRowData &) const = default;
};

// The best columns; ties go to the leftmost, so the mark does not jump between equal columns.

// The lowest number made of a text's ASCII digits; a text without digits (or whose digits do not
// fit 64 bits) takes no part. -1 when no text has a number.
int comparisonBestPriceIndex(const QStringList &priceTexts);
// The highest rating; the running best starts below 0, so with every rating 0 the first wins.
int comparisonBestRatingIndex(const QList<double> &ratings);
// The highest number (device counts, country counts); the running best starts at -1, so with
// every number 0 the first column wins. -1 only without columns.
int comparisonBestCountIndex(const QList<qint64> &numbers);
// The highest speed above 0; -1 when none is above 0.
int comparisonBestSpeedIndex(const QList<qint64> &speeds);

// Shortest exact form, always with a decimal point: 4 → "4.0", 4.25 → "4.25".
QString comparisonDecimalText(double value);

// Цена от, Рейтинг, Устройства, Тип, Стран, Скорость: one column per provider.
QList<CompareRowData> providerComparisonRows(const CatalogProviderList &providers);
// Цена, Период, Трафик, Устройства, Скорость, LTE: one column per compared tariff.
QList<CompareRowData> tariffComparisonRows(const ComparisonTariffList &tariffs);

// "Провайдеры · до 3" or "Тарифы · до 3".
QString comparisonSubtitle(ComparisonViewMode mode);
// The empty state's line of the mode.
QString comparisonEmptyText(ComparisonViewMode mode);
// The add slot's label: "Добавить" (providers) or "Тариф".
QString comparisonAddSlotLabel(ComparisonViewMode mode);
// Whether "Уточнить у провайдера" follows the table: exactly one provider compared, in the
// providers mode.
bool comparisonOffersProviderQuestion(const ComparisonController &controller);

// The providers whose lower-cased name or geo contains the lower-cased query, in list order; all
// of them for an empty query. The query is not trimmed: a lone space filters too.
CatalogProviderList filterComparisonProviders(const CatalogProviderList &providers, const QString &query);

// The second line of a tariff in the tariff picker: price and period, " · ", traffic.
QString comparisonTariffPickerLine(const CatalogTariff &tariff);
