#pragma once

#include "catalog/catalog_banners_payload.h"

#include <qcoro/qcorotask.h>

#include <memory>

class ApiClient;

// The banner endpoint of the backend. Holds one ApiClient for its whole life, so the banner
// requests reuse one connection pool.
class CatalogBannersClient {
public:
    static constexpr const char *kPath = "/api/v1/catalog/banners";

    CatalogBannersClient();
    ~CatalogBannersClient();
    CatalogBannersClient(const CatalogBannersClient &) = delete;
    CatalogBannersClient &operator=(const CatalogBannersClient &) = delete;

    // The current payload. Without a session: the empty payload, and no request is made.
    // Throws ApiNetworkException on transport failures, AppException("catalog banners HTTP <status>")
    // on a non-2xx answer, FormatException or JsonFormatException on a body that is not a
    // well-typed JSON object.
    QCoro::Task<CatalogBannersPayload> fetch();

private:
    // Shared with running fetches, so deleting the client mid-request leaves them a live client.
    std::shared_ptr<ApiClient> mApi;
};
