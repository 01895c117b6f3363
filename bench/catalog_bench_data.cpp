/*
 * Builds a made-up catalogue answer as JSON text and, on request, the provider list mapped from
 * it. Every value is computed from the provider's and the tariff's index, with no randomness, so
 * each run measures the same data. Fields cycle with different periods, which mixes their
 * combinations across the list.
 */
#include "catalog_bench_data.h"

#include "catalog/catalog_api_reader.h"
#include "utils/json_reader.h"

namespace pelora_bench {

namespace {

// The code below indexes these with a literal % 8 and % 6, so a change of length needs those
// changed too.
const char *const kBenchCountries[] = {"Германия", "Нидерланды", "Финляндия", "США", "Япония", "Турция", "Польша", "Швеция"};
const char *const kBenchFeatures[] = {"VLESS", "Reality", "WireGuard", "Kill Switch", "Split Tunneling", "Ad Block"};

Json benchTariff(int provider, int index) {
    // Prices stay between 99 and 998: provider 1 with tariff 2 gives 99 + (37 + 300) % 900 = 436.
    const int price = 99 + (provider * 37 + index * 150) % 900;
    Json t = Json::object();
    t["id"] = "t" + std::to_string(index);
    t["name"] = index == 0 ? "Старт" : (index == 1 ? "Стандарт" : (index == 2 ? "Семейный" : "Годовой"));
    t["price"] = "₽" + std::to_string(price);
    t["devices"] = std::to_string(1 + index) + " устройства";
    t["traffic"] = "Безлимит";
    t["subscription"] = index == 3 ? "12 месяцев" : "1 месяц";
    t["bandwidth"] = "до 1 Гбит/с";
    t["pricePeriodLabel"] = index == 3 ? "/год" : "/мес";
    t["isPopular"] = index == 1;
    // Four consecutive indexes always include a multiple of 3, so each provider has one or two LTE
    // tariffs.
    t["isLte"] = (provider + index) % 3 == 0;
    t["badges"] = index == 1 ? Json::array({"popular", "hit"}) : Json::array();
    t["rating"] = 4.0 + (provider % 10) / 10.0;
    t["reviewCount"] = provider % 40;
    t["speedMbps"] = 100 * (1 + index);
    t["included"] = Json::array({"Все локации", "Поддержка 24/7"});
    t["locations"] = Json::array({kBenchCountries[provider % 8], kBenchCountries[(provider + 3) % 8]});
    if (index == 3) {
        t["hasDiscount"] = true;
        t["discountPercent"] = 20;
        // Undoes the 20 percent discount: 400 becomes 500, and 500 less 20 percent is 400 again.
        // Integer division rounds down, so 99 gives 123.
        t["originalPrice"] = "₽" + std::to_string(price * 5 / 4);
    }
    return t;
}

Json benchEntry(int i) {
    Json p = Json::object();
    p["name"] = "Провайдер " + std::to_string(i) + (i % 5 == 0 ? " VPN" : "");
    p["geo"] = std::string(kBenchCountries[i % 8]) + ", " + kBenchCountries[(i + 1) % 8];
    p["locationCountry1"] = kBenchCountries[i % 8];
    p["locationCountry2"] = kBenchCountries[(i + 1) % 8];
    p["extraLocationsCount"] = i % 30;
    p["priceFromLabel"] = "от " + std::to_string(99 + i % 900) + " ₽";
    p["devices"] = "от 1 до " + std::to_string(2 + i % 8) + " устройств";
    p["catalogTier"] = i % 4 == 0 ? "alwaysOnline" : "standard";
    p["badge"] = i % 10 == 0 ? "top" : (i % 10 == 1 ? "pro" : "none");
    p["trustTier"] = i % 7 == 0 ? "verified" : "none";
    p["pageTier"] = i % 20 == 0 ? "premium" : "standard";
    // Steps of 2 modulo 6 give three different features, but only two sets: even providers take
    // entries 0, 2 and 4, odd ones 1, 3 and 5.
    p["features"] = Json::array({kBenchFeatures[i % 6], kBenchFeatures[(i + 2) % 6], kBenchFeatures[(i + 4) % 6]});
    p["catalogCountryLabels"] = Json::array({kBenchCountries[i % 8], kBenchCountries[(i + 1) % 8], kBenchCountries[(i + 5) % 8]});
    p["rating"] = 3.5 + (i % 15) / 10.0;
    p["reviewCount"] = i % 120;
    p["description"] = "Провайдер подключения с современными протоколами и серверами в разных регионах.";
    p["sortOrder"] = i;
    // No logo address: the screen's benchmark must not go to the network; the initials stand in.

    Json tariffs = Json::array();
    for (int t = 0; t < 4; ++t)
        tariffs.push_back(benchTariff(i, t));
    Json reviews = Json::array();
    // The ids "t0" to "t2" must match those benchTariff() gives out. The three ratings are 3, 4
    // and 5 in an order that shifts with i.
    for (int r = 0; r < 3; ++r)
        reviews.push_back(Json{{"rating", 3 + (i + r) % 3}, {"tariffId", "t" + std::to_string(r)}, {"text", "Работает стабильно"}});

    Json entry = Json::object();
    entry["id"] = "provider-" + std::to_string(i);
    entry["provider"] = std::move(p);
    entry["tariffs"] = std::move(tariffs);
    entry["reviews"] = std::move(reviews);
    return entry;
}

} // namespace

QByteArray catalogResponseBody(int n) {
    Json providers = Json::array();
    for (int i = 0; i < n; ++i)
        providers.push_back(benchEntry(i));
    return json::dumpBytes(Json{{"providers", std::move(providers)}});
}

CatalogProviderList catalogProviders(int n) {
    // Goes through the text and the mapper that a load uses, so the model benchmarks get providers
    // in the form the mapper produces.
    return mapCatalogApiBody(QString::fromUtf8(catalogResponseBody(n)));
}

} // namespace pelora_bench
