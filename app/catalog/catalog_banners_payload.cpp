/*
 * Builds the banner payload from parsed JSON, working from the document down through slots and
 * slides to text layers. Lists go through one helper that drops unusable elements, while a wrongly
 * typed key throws and so ends the whole parse. Absent parts keep the defaults of the structs.
 */
#include "catalog/catalog_banners_payload.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A JSON number truncated towards zero; values beyond the integer range saturate.
qint64 bannerTruncatedInteger(const Json &obj, std::string_view key, qint64 fallback) {
    const Json *v = json::find(obj, key);
    if (!v || v->is_null())
        return fallback;
    // Tested before the signed case because an unsigned number also counts as an integer, and
    // reading one above the signed maximum as qint64 would turn it negative. Integers are not sent
    // through double, which is exact only up to 2^53.
    if (v->is_number_unsigned())
        return qint64(std::min<quint64>(v->get<quint64>(), quint64(std::numeric_limits<qint64>::max())));
    if (v->is_number_integer())
        return v->get<qint64>();
    // Also throws for a wrong type.
    const double d = std::trunc(json::number(obj, key, double(fallback)));
    constexpr double kLimit = 9223372036854775807.0; // rounds to 2^63
    // Converting a double outside the qint64 range is undefined, so both ends are caught first;
    // 2^63 itself is already one too large, hence >=. In between, 7.9 gives 7 and -7.9 gives -7.
    if (d >= kLimit)
        return std::numeric_limits<qint64>::max();
    if (d <= -kLimit)
        return std::numeric_limits<qint64>::min();
    return qint64(d);
}

// The elements of a list that are objects, each mapped; elements mapping to none are dropped.
template <typename T, typename Map>
QList<T> bannerObjectsOf(const Json *list, Map map) {
    // Order is kept, and a missing list gives an empty one. For slides, [{"id":"a"}, 7, {"id":""}]
    // yields only "a": the number is no object and the empty id maps to none. An exception from
    // map is not caught here.
    QList<T> out;
    if (!list)
        return out;
    for (const Json &element : *list) {
        if (!element.is_object())
            continue;
        if (std::optional<T> mapped = map(element))
            out.append(std::move(*mapped));
    }
    return out;
}

} // namespace

std::optional<CatalogBannerTextLayer> CatalogBannerTextLayer::fromJson(const Json &object) {
    // A blank text returns before the other keys are read, so their types are not checked for such
    // a layer.
    const QString text = json::string(object, "text").trimmed();
    if (text.isEmpty())
        return std::nullopt;
    CatalogBannerTextLayer layer;
    layer.text = text;
    layer.role = json::string(object, "role", QStringLiteral("headline"));
    layer.color = json::optString(object, "color");
    layer.fontWeight = json::optString(object, "fontWeight");
    // Placement and size keys the overlay does not use: checked so a malformed document still fails.
    for (const char *key : {"leftPct", "topPct", "bottomPct", "rightPct", "fontSizeSp", "maxLines"})
        json::optNumber(object, key);
    json::optString(object, "textAlign");
    return layer;
}

std::optional<CatalogBannerSlide> CatalogBannerSlide::fromJson(const Json &object) {
    // The id is compared untrimmed, so one made of spaces still counts as present.
    const QString id = json::string(object, "id");
    if (id.isEmpty())
        return std::nullopt;
    CatalogBannerSlide slide;
    slide.id = id;
    slide.name = json::optString(object, "name");
    slide.layoutMode = json::string(object, "layoutMode", QStringLiteral("image_only"));
    slide.imageUrl = json::optString(object, "imageUrl");
    slide.aspectRatio = json::number(object, "aspectRatio", 2.5);
    slide.textLayers = bannerObjectsOf<CatalogBannerTextLayer>(json::array(object, "textLayers"),
                                                               &CatalogBannerTextLayer::fromJson);
    slide.deepLink = json::optString(object, "deepLink");
    slide.externalUrl = json::optString(object, "externalUrl");
    return slide;
}

CatalogBannerSlotPayload CatalogBannerSlotPayload::fromJson(const Json &object) {
    return {bannerObjectsOf<CatalogBannerSlide>(json::array(object, "slides"), &CatalogBannerSlide::fromJson)};
}

bool CatalogBannerSlotPayload::hasSlides() const {
    // False for an empty list and also when the slides carry nothing but text.
    return std::any_of(slides.begin(), slides.end(), [](const CatalogBannerSlide &s) { return s.hasImage(); });
}

CatalogBannerPlacements CatalogBannerPlacements::fromJson(const Json &object) {
    const auto enabled = [&object](std::string_view slot) {
        const Json *entry = json::object(object, slot);
        // Looked up untyped and tested by hand, so a flag of the wrong type turns the slot off
        // instead of failing the document.
        const Json *flag = entry ? json::find(*entry, "enabled") : nullptr;
        return flag && flag->is_boolean() && flag->get<bool>();
    };
    CatalogBannerPlacements placements;
    placements.slot1Enabled = enabled("slot1");
    placements.slot2Enabled = enabled("slot2");
    placements.slot3Enabled = enabled("slot3");
    return placements;
}

CatalogBannersPayload CatalogBannersPayload::fromJson(const Json &object) {
    CatalogBannersPayload payload;
    // Each count falls back on its own: with only afterProviderCountSlot2 sent as 7, slot 3 stays
    // at 13. Negative counts are kept as sent.
    if (const Json *constants = json::object(object, "placementConstants")) {
        payload.afterProviderCountSlot2 =
            bannerTruncatedInteger(*constants, "afterProviderCountSlot2", kDefaultAfterProviderCountSlot2);
        payload.afterProviderCountSlot3 =
            bannerTruncatedInteger(*constants, "afterProviderCountSlot3", kDefaultAfterProviderCountSlot3);
    }
    if (const Json *placements = json::object(object, "placements"))
        payload.placements = CatalogBannerPlacements::fromJson(*placements);
    // A "slots" value that is no object means no slides at all, not an error.
    const Json *slotsObject = json::find(object, "slots");
    if (slotsObject && slotsObject->is_object()) {
        const auto slot = [slotsObject](std::string_view key) {
            const Json *entry = json::object(*slotsObject, key);
            // A slot without an entry becomes one with no slides, whatever its enabled flag says;
            // the flags and the slides are read independently.
            return entry ? CatalogBannerSlotPayload::fromJson(*entry) : CatalogBannerSlotPayload{};
        };
        payload.slot1 = slot("slot1");
        payload.slot2 = slot("slot2");
        payload.slot3 = slot("slot3");
    }
    return payload;
}

const CatalogBannersPayload &CatalogBannersPayload::empty() {
    // Built on the first call and kept until the process ends, so the returned reference stays
    // valid for callers that hold it.
    static const CatalogBannersPayload kEmpty;
    return kEmpty;
}
