#pragma once

#include "navigation/catalog_deep_link_intent.h"

#include <QtCore/QString>

// Web share links of catalogue pages: https://<site>/l/v2/catalog/provider/<id>?...
class DeepLinkUrls {
public:
    // The share link of a ProviderDeepLink or TariffDeepLink; empty text for any other kind.
    static QString buildShareUrl(const CatalogDeepLinkIntent &intent);
    // https origin of the product's web site.
    static QString webOrigin();
};
