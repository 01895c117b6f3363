#include "default_routes.h"

namespace {

const QString kBannersData = QStringLiteral("catalog/banners");
constexpr std::string_view kBackendPlaceholder = "{backend}";

// Strings that begin with "{backend}" get this server's origin instead, so that fixture image
// addresses point at the running server whatever its port.
FakeJson withBackendOrigin(const FakeJson &value, const std::string &origin) {
    if (value.is_string()) {
        const std::string &text = value.get_ref<const std::string &>();
        if (text.rfind(kBackendPlaceholder, 0) == 0)
            return origin + text.substr(kBackendPlaceholder.size());
        return value;
    }
    if (value.is_structured()) {
        FakeJson out = value;
        for (auto &element : out)
            element = withBackendOrigin(element, origin);
        return out;
    }
    return value;
}

} // namespace

void installCatalogBannersRoutes(FakeBackend &backend) {
    backend.route("GET", "/api/v1/catalog/banners", [&backend](const FakeRequest &request) {
        if (!fakeBearerAccount(request))
            return FakeResponse::json({{"error", "unauthorized"}, {"message", "missing or invalid bearer token"}}, 401);
        const FakeJson &banners = backend.data(kBannersData);
        // No document: nothing switched on.
        if (banners.is_null())
            return FakeResponse::json(FakeJson::object());
        return FakeResponse::json(withBackendOrigin(banners, backend.baseUrl().toStdString()));
    });
}
