#include "default_routes.h"

namespace {

const QString kCatalogData = QStringLiteral("catalog/catalog");

} // namespace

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
