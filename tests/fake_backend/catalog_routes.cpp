/*
 * Serves the catalogue document from the backend's data store and finds single tariffs in it. Both
 * look the document up on each call, so data changed between requests takes effect without
 * installing the routes again.
 */
#include "default_routes.h"

namespace {

const QString kCatalogData = QStringLiteral("catalog/catalog");

} // namespace

// Ids are compared as JSON values, so the text "1" does not match the number 1. The result points
// into the stored document and holds only while that stays unchanged.
const FakeJson *catalogTariff(FakeBackend &backend, const FakeJson &providerId, const FakeJson &tariffId) {
    const FakeJson &catalog = backend.data(kCatalogData);
    if (!catalog.is_object() || !catalog.value("providers", FakeJson()).is_array())
        return nullptr;
    for (const FakeJson &provider : catalog["providers"]) {
        // Malformed entries are passed over, so one bad provider does not hide those after it.
        if (!provider.is_object() || provider.value("id", FakeJson()) != providerId ||
            !provider.value("tariffs", FakeJson()).is_array())
            continue;
        for (const FakeJson &tariff : provider["tariffs"])
            if (tariff.is_object() && tariff.value("id", FakeJson()) == tariffId)
                return &tariff;
    }
    return nullptr;
}

void installCatalogRoutes(FakeBackend &backend) {
    backend.route("GET", "/api/v1/catalog", [&backend](const FakeRequest &request) {
        if (!fakeBearerAccount(request))
            return FakeResponse::json(
                {{"error", {{"code", "unauthorized"}, {"message", "missing or invalid bearer token"}}}}, 401);
        const FakeJson &catalog = backend.data(kCatalogData);
        if (catalog.is_null())
            return FakeResponse::json({{"providers", FakeJson::array()}});
        return FakeResponse::json(catalog);
    });
}
