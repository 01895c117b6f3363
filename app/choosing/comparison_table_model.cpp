/*
 * Turns the compared providers or tariffs into table rows and picks the column to highlight in
 * each row. Both row builders go through the columns once, append one cell to every row and
 * collect raw numbers beside the texts; the comparisonBest functions then return an index into
 * those lists. That index is valid as a column number only while each pass appends exactly one
 * entry to each list. The remaining functions supply mode-dependent texts, the provider filter and
 * the tariff picker's line, and nothing here keeps state between calls.
 */
#include "choosing/comparison_table_model.h"
#include "widgets/kit/style/app_icon.h"

#include "catalog/provider_comparison_utils.h"
#include "utils/price_digits.h"

#include <QtCore/QLocale>

namespace {

// Row glyphs (the design's icon font).

const QString kNoValue = QStringLiteral("—");
// Megabits in the Russian the whole table speaks ("mb" would read as millibits).
const QString kSpeedUnit = QStringLiteral(" Мбит/с");

// A rating of 4.25 with 12 reviews reads "4.25 (12)"; without reviews the number stands alone.
QString comparisonRatingCell(const CatalogProvider &provider) {
    const QString rating = comparisonDecimalText(provider.rating);
    if (provider.reviewCount < 1)
        return rating;
    return rating + QStringLiteral(" (") + QString::number(provider.reviewCount) + u')';
}

} // namespace

// For "199 ₽", "—", "149 ₽" the first text sets 199, the second is skipped and the third wins,
// giving 2.
int comparisonBestPriceIndex(const QStringList &priceTexts) {
    int best = -1;
    qint64 lowest = 0;
    for (int i = 0; i < priceTexts.size(); ++i) {
        const std::optional<qint64> price = priceDigitsValue(priceTexts.at(i));
        if (!price)
            continue;
        // The first readable price is taken whatever its size, since the initial 0 in lowest is no
        // real price and nothing positive would be below it. The strict comparison keeps the
        // leftmost of equals.
        if (best < 0 || *price < lowest) {
            best = i;
            lowest = *price;
        }
    }
    return best;
}

int comparisonBestRatingIndex(const QList<double> &ratings) {
    int best = -1;
    double highest = -1.0;
    for (int i = 0; i < ratings.size(); ++i) {
        // A NaN compares false with everything, so such a rating is never picked.
        if (ratings.at(i) > highest) {
            best = i;
            highest = ratings.at(i);
        }
    }
    return best;
}

int comparisonBestCountIndex(const QList<qint64> &numbers) {
    int best = -1;
    qint64 highest = -1;
    for (int i = 0; i < numbers.size(); ++i) {
        // For 0, 5, 5 the result is 1: the 0 beats the initial -1, the first 5 beats the 0, and
        // the second 5 is not greater.
        if (numbers.at(i) > highest) {
            best = i;
            highest = numbers.at(i);
        }
    }
    return best;
}

int comparisonBestSpeedIndex(const QList<qint64> &speeds) {
    int best = -1;
    // Starting at 0 rather than -1 keeps an unknown speed out: 0, 0 gives -1 and 0, 100 gives 1.
    qint64 highest = 0;
    for (int i = 0; i < speeds.size(); ++i) {
        if (speeds.at(i) > highest) {
            best = i;
            highest = speeds.at(i);
        }
    }
    return best;
}

// QString::number() ignores the system's locale, so the separator is a point everywhere, which the
// test below relies on. Infinity and NaN are recognised by the letter n in "inf" and "nan".
QString comparisonDecimalText(double value) {
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // "4" reads as an integer; exponents, infinities and NaN stay as they are.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n'))
        text += QStringLiteral(".0");
    return text;
}

QList<CompareRowData> providerComparisonRows(const CatalogProviderList &providers) {
    CompareRowData price{AppIcon::Payments, QStringLiteral("Цена от"), {}, -1};
    CompareRowData rating{AppIcon::Star, QStringLiteral("Рейтинг"), {}, -1};
    CompareRowData devices{AppIcon::Devices, QStringLiteral("Устройства"), {}, -1};
    CompareRowData type{AppIcon::SignalBars, QStringLiteral("Тип"), {}, -1};
    CompareRowData countries{AppIcon::Globe, QStringLiteral("Стран"), {}, -1};
    CompareRowData speed{AppIcon::Bolt, QStringLiteral("Скорость"), {}, -1};

    // Numbers behind the formatted cells, in provider order. A text such as "4.25 (12)" could not
    // be compared by value.
    QList<double> ratings;
    QList<qint64> deviceCounts;
    QList<qint64> countryCounts;
    QList<qint64> speeds;
    for (const CatalogProvider &provider : providers) {
        price.values << provider.priceFromLabel;
        rating.values << comparisonRatingCell(provider);
        ratings << provider.rating;
        devices.values << provider.devicesLabel;
        deviceCounts << comparableDeviceCount(provider.devicesLabel);
        // Goes by the tier alone. The picker's LTE test is wider: it also accepts a provider with
        // a single LTE tariff.
        type.values << (provider.catalogTier == ProviderCatalogTier::alwaysOnline ? QStringLiteral("LTE")
                                                                                  : QStringLiteral("Wi-Fi"));
        const int countryCount = providerCountryCount(provider);
        countries.values << (countryCount < 1 ? kNoValue : QString::number(countryCount));
        countryCounts << countryCount;
        const qint64 maxSpeed = providerMaxSpeedMbps(provider);
        // The dash stands for the same values below 1 that comparisonBestSpeedIndex() passes over,
        // so a dash in this row is never highlighted.
        speed.values << (maxSpeed < 1 ? kNoValue : QString::number(maxSpeed) + kSpeedUnit);
        speeds << maxSpeed;
    }
    // Compared from the label as shown, so the label's digits must all belong to the price. The
    // type row gets no such call and keeps -1.
    price.bestIndex = comparisonBestPriceIndex(price.values);
    rating.bestIndex = comparisonBestRatingIndex(ratings);
    devices.bestIndex = comparisonBestCountIndex(deviceCounts);
    countries.bestIndex = comparisonBestCountIndex(countryCounts);
    speed.bestIndex = comparisonBestSpeedIndex(speeds);
    return {price, rating, devices, type, countries, speed};
}

// Only price and speed are ranked; period, traffic, devices and LTE keep -1 and so have no
// highlighted column.
QList<CompareRowData> tariffComparisonRows(const ComparisonTariffList &tariffs) {
    CompareRowData price{AppIcon::Payments, QStringLiteral("Цена"), {}, -1};
    CompareRowData period{AppIcon::Calendar, QStringLiteral("Период"), {}, -1};
    CompareRowData traffic{AppIcon::DataUsage, QStringLiteral("Трафик"), {}, -1};
    CompareRowData devices{AppIcon::Devices, QStringLiteral("Устройства"), {}, -1};
    CompareRowData speed{AppIcon::Bolt, QStringLiteral("Скорость"), {}, -1};
    CompareRowData lte{AppIcon::SignalBars, QStringLiteral("LTE"), {}, -1};

    QStringList priceTexts;
    QList<qint64> speeds;
    for (const ComparisonTariffEntry &entry : tariffs) {
        const CatalogTariff &tariff = entry.tariff();
        // Shown with the period but compared without it: "500 ₽/6 мес" would be read as 5006.
        price.values << tariff.price + tariff.pricePeriodLabel;
        priceTexts << tariff.price; // the period's digits ("/6 мес") are not the price
        period.values << tariff.subscription;
        traffic.values << tariff.traffic;
        devices.values << tariff.devices;
        // Unlike the provider table, a speed of 0 is shown as a number here and not as a dash; it
        // still cannot be the best.
        speed.values << QString::number(tariff.speedMbps) + kSpeedUnit;
        speeds << tariff.speedMbps;
        lte.values << (tariff.isLte ? QStringLiteral("Да") : QStringLiteral("Нет"));
    }
    price.bestIndex = comparisonBestPriceIndex(priceTexts);
    speed.bestIndex = comparisonBestSpeedIndex(speeds);
    return {price, period, traffic, devices, speed, lte};
}

// The 3 is part of the text, not taken from a constant, so a change of the limit has to be
// repeated here and in comparisonEmptyText().
QString comparisonSubtitle(ComparisonViewMode mode) {
    return mode == ComparisonViewMode::providers ? QStringLiteral("Провайдеры · до 3") : QStringLiteral("Тарифы · до 3");
}

QString comparisonEmptyText(ComparisonViewMode mode) {
    return mode == ComparisonViewMode::providers ? QStringLiteral("Сравните провайдеров\nили воспользуйтесь подбором")
                                                 : QStringLiteral("Добавьте до 3 тарифов");
}

QString comparisonAddSlotLabel(ComparisonViewMode mode) {
    return mode == ComparisonViewMode::providers ? QStringLiteral("Добавить") : QStringLiteral("Тариф");
}

bool comparisonOffersProviderQuestion(const ComparisonController &controller) {
    return controller.mode() == ComparisonViewMode::providers && controller.providers().size() == 1;
}

CatalogProviderList filterComparisonProviders(const CatalogProviderList &providers, const QString &query) {
    if (query.isEmpty())
        return providers;
    const QString wanted = query.toLower();
    CatalogProviderList out;
    for (const CatalogProvider &provider : providers) {
        // Country labels are not searched, so a country that appears only in catalogCountryLabels
        // does not bring its provider up.
        if (provider.name.toLower().contains(wanted) || provider.geo.toLower().contains(wanted))
            out.append(provider);
    }
    return out;
}

// Price "199 ₽", period "/мес" and traffic "50 ГБ" give "199 ₽/мес · 50 ГБ".
QString comparisonTariffPickerLine(const CatalogTariff &tariff) {
    return tariff.price + tariff.pricePeriodLabel + QStringLiteral(" · ") + tariff.traffic;
}
