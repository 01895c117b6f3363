#pragma once

#include <QtCore/QString>

#include <memory>
#include <optional>

// Base of the parsed catalogue links; consumers dispatch on the concrete kind. Values are
// immutable once built and are passed around as shared_ptr<const CatalogDeepLinkIntent>.
class CatalogDeepLinkIntent {
public:
    virtual ~CatalogDeepLinkIntent() = default;

    std::optional<QString> campaign;
    std::optional<QString> ref;

protected:
    CatalogDeepLinkIntent(std::optional<QString> campaign, std::optional<QString> ref)
        : campaign(std::move(campaign)), ref(std::move(ref)) {}
    CatalogDeepLinkIntent(const CatalogDeepLinkIntent &) = default;
};

using CatalogDeepLinkIntentPtr = std::shared_ptr<const CatalogDeepLinkIntent>;
