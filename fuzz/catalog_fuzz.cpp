// Fuzz entry for the catalogue document: decoded and mapped the way the catalogue controller
// does it, then passed through the pure helpers the screens run on the result. A
// JsonFormatException is the document's normal rejection; anything else escaping, a crash or a
// sanitizer report is a finding.

#include "catalog/catalog_helpers.h"
#include "catalog/catalog_api_reader.h"
#include "catalog/countries_by_continent.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

void exerciseCatalogHelpers(const CatalogProviderList &providers) {
    QSet<QString> selection;
    for (const CatalogProvider &p : providers) {
        for (TariffSortMode mode : {TariffSortMode::recommended, TariffSortMode::priceLow, TariffSortMode::priceHigh,
                                    TariffSortMode::periodLong, TariffSortMode::devicesMore})
            sortTariffs(p.tariffs, mode);
        for (const CatalogTariff &t : p.tariffs) {
            tariffPriceRub(t);
            isUnlimitedDevices(t.devices);
        }
        providerMatchesLteFilter(p);
        providerMatchesWifiFilter(p);
        providerDetailLocationsLine(p);
        providerCardLocationsLine(p);
        providerDevicesCatalogLabel(p);
        providerCatalogCountriesSummary(p);
        const QStringList countries = providerCountryLabelsForDisplay(p);
        providerCountriesByContinent(countries);
        if (!countries.isEmpty())
            selection.insert(countries.first());
        providerMatchesCountryFilter(p, selection);
    }
    sortProvidersForCatalog(providers);
    qsizetype step = 0; // a deterministic "random" source keeps runs reproducible
    sortProvidersForCatalogRandomDisplay(providers, [&step](qsizetype bound) { return step++ % bound; });
    catalogDistinctFeatureLabels(providers);
    catalogDistinctCountryLabels(providers);
    catalogHighlightBadgesForList(providers);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const auto document = json::tryParse(std::string_view(reinterpret_cast<const char *>(data), size));
    if (!document || !document->is_object())
        return 0;
    CatalogProviderList providers;
    try {
        if (const Json *list = json::array(*document, "providers")) {
            for (const Json &entry : *list) {
                if (!entry.is_object())
                    continue;
                if (auto provider = mapCatalogApiEntry(entry))
                    providers << *provider;
            }
        }
    } catch (const JsonFormatException &) {
        return 0;
    }
    filterProvidersWithActiveTariffs(providers);
    exerciseCatalogHelpers(providers);
    return 0;
}
