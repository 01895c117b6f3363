/*
 * Turns a provider's labels, country lists and tariffs into plain integers that can be ordered,
 * with a fallback value where data is absent.
 */
#include "catalog/provider_comparison_utils.h"

#include "utils/price_digits.h"

#include <algorithm>

std::optional<qint64> providerPriceFromRubles(const CatalogProvider &provider) {
    return priceDigitsValue(provider.priceFromLabel);
}

int providerCountryCount(const CatalogProvider &provider) {
    if (!provider.catalogCountryLabels.isEmpty())
        return int(provider.catalogCountryLabels.size());
    const QString geo = provider.geo.trimmed();
    if (geo.isEmpty())
        return 0;
    int count = 0;
    qsizetype start = 0;
    // Runs one step past the last character so that the end of the string closes the final piece.
    // "DE, ,NL;" yields "DE", a blank, "NL" and an empty piece, so the count is 2.
    for (qsizetype i = 0; i <= geo.size(); ++i) {
        if (i < geo.size() && geo.at(i) != u',' && geo.at(i) != u';')
            continue;
        if (!QStringView(geo).sliced(start, i - start).trimmed().isEmpty())
            ++count;
        start = i + 1;
    }
    return count;
}

qint64 providerMaxSpeedMbps(const CatalogProvider &provider) {
    if (provider.tariffs.isEmpty())
        return 0;
    // Starts from a real tariff, so the result is always a speed the provider lists.
    qint64 best = provider.tariffs.first().speedMbps;
    for (const CatalogTariff &tariff : provider.tariffs)
        best = std::max(best, tariff.speedMbps);
    return best;
}

bool isUnlimitedDevices(const QString &devices) { return devices.trimmed().toLower() == u"безлимит"; }

qint64 comparableDeviceCount(const QString &devicesLabel) {
    if (isUnlimitedDevices(devicesLabel))
        return comparableUnlimitedDevices;
    bool ok = false;
    const qint64 count = devicesLabel.trimmed().toLongLong(&ok);
    return ok ? count : 0;
}
