/*
 * Fetches the banner document over HTTP and turns it into a payload. It obtains the bearer
 * headers, sends one GET and hands a 2xx body to a worker for parsing; failures leave fetch() as
 * exceptions for the caller to handle.
 */
#include "catalog/catalog_banners_client.h"

#include "net/api_client.h"
#include "utils/off_thread.h"

CatalogBannersClient::CatalogBannersClient() : mApi(std::make_shared<ApiClient>()) {}

CatalogBannersClient::~CatalogBannersClient() = default;

QCoro::Task<CatalogBannersPayload> CatalogBannersClient::fetch() {
    std::shared_ptr<ApiClient> api = mApi; // `this` may be gone after the first co_await
    const TextMap headers = co_await firebaseBearerHeaders();
    if (headers.isEmpty())
        co_return CatalogBannersPayload::empty();
    const QString path = QString::fromLatin1(kPath);
    const ApiResponse response = co_await api->get(path, headers);
    if (response.statusCode < 200 || response.statusCode > 299)
        throw AppException(QStringLiteral("catalog banners HTTP ") + QString::number(response.statusCode));
    // The lambda owns its copy of the body, so the parsing depends on neither the client nor this
    // coroutine's locals.
    co_return co_await offThread([text = response.body] {
        const std::optional<Json> body = json::tryParse(text);
        if (!body)
            throw FormatException(QStringLiteral("catalog banners: the body is not JSON"));
        if (!body->is_object())
            throw FormatException(QStringLiteral("catalog banners: the body is not a JSON object"));
        return CatalogBannersPayload::fromJson(*body);
    });
}
