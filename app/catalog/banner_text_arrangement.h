#pragma once

#include "catalog/catalog_banners_payload.h"

#include <QtCore/QList>

#include <optional>

// Which text layers a slide shows and in which corner, decided apart from painting so it can be
// tested.
struct BannerTextArrangement {
    std::optional<CatalogBannerTextLayer> badge; // the last "badge" layer
    QList<CatalogBannerTextLayer> stack;         // headline, subline, secondary, legal; payload order within a role
    std::optional<CatalogBannerTextLayer> cta;   // the last "cta" layer
    // Layers of the six known roles, replaced badges and calls to action included, limited to 1..8:
    // the entrance timing's block count.
    int blockCount = 1;

    int textCount() const { return int(stack.size()); }

    // Layers of any other role are dropped and not counted.
    static BannerTextArrangement fromLayers(const QList<CatalogBannerTextLayer> &layers);
};
