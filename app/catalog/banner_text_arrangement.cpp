/*
 * Sorts a slide's text layers into a badge, a call to action and an ordered stack in one pass,
 * then orders the stack by role rank.
 */
#include "catalog/banner_text_arrangement.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<QLatin1String, 4> kBannerStackRoles = {
    QLatin1String("headline"), QLatin1String("subline"), QLatin1String("secondary"),
    QLatin1String("legal")};

// Position in the stack, or -1 for a role outside it.
int bannerStackRank(const QString &role) {
    const auto it = std::find(kBannerStackRoles.begin(), kBannerStackRoles.end(), role);
    return it == kBannerStackRoles.end() ? -1 : int(it - kBannerStackRoles.begin());
}

} // namespace

BannerTextArrangement BannerTextArrangement::fromLayers(const QList<CatalogBannerTextLayer> &layers) {
    BannerTextArrangement out;
    int known = 0;
    for (const CatalogBannerTextLayer &layer : layers) {
        if (layer.role == QLatin1String("badge")) {
            // A later badge overwrites an earlier one, yet both reach the counter below.
            out.badge = layer;
        } else if (layer.role == QLatin1String("cta")) {
            out.cta = layer;
        } else if (bannerStackRank(layer.role) >= 0) {
            out.stack.append(layer);
        } else {
            continue;
        }
        ++known;
    }
    // The sort must be stable: two sublines have equal rank and would otherwise lose their payload
    // order.
    std::stable_sort(out.stack.begin(), out.stack.end(),
                     [](const CatalogBannerTextLayer &a, const CatalogBannerTextLayer &b) {
                         return bannerStackRank(a.role) < bannerStackRank(b.role);
                     });
    // No known layers still gives 1, and ten give 8.
    out.blockCount = std::clamp(known, 1, 8);
    return out;
}
