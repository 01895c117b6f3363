#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QByteArray>

namespace pelora_bench {

// The body of GET /api/v1/catalog with n providers as the backend sends them: a provider object
// with every key the mapping reads, four tariffs with badges, discounts and lists, and a few
// reviews; a tenth of the providers are featured.
QByteArray catalogResponseBody(int n);
// The same catalogue mapped and filtered as the controller publishes it.
CatalogProviderList catalogProviders(int n);

} // namespace pelora_bench
