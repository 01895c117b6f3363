#pragma once

#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

// The banners the backend configures for the catalogue list: three slots, slot 1 above the
// providers, slots 2 and 3 after a configured number of them. Plain values, built once by
// fromJson and never changed.
//
// Every fromJson throws JsonFormatException when a key it reads holds the wrong JSON type: the
// caller then drops the whole document and keeps what it had. Null counts as absent.

struct CatalogBannerTextLayer {
    QString role = QStringLiteral("headline"); // "headline", "subline", "secondary", "legal", "badge", "cta", ...
    QString text;                              // trimmed, never empty
    std::optional<QString> color;              // as sent ("#RRGGBB" is the form the overlay reads)
    std::optional<QString> fontWeight;         // as sent

    // Nullopt when the text is missing or blank.
    static std::optional<CatalogBannerTextLayer> fromJson(const Json &object);
    bool operator==(const CatalogBannerTextLayer &) const = default;
};

struct CatalogBannerSlide {
    QString id;                                  // never empty
    std::optional<QString> name;                 // the slide's title, as sent: what a screen reader reads for an image alone
    QString layoutMode = QStringLiteral("image_only"); // or "image_with_text"; other values kept as sent
    std::optional<QString> imageUrl;             // as sent, not trimmed
    double aspectRatio = 2.5;                    // width over height, as sent (the view guards odd values)
    QList<CatalogBannerTextLayer> textLayers;
    std::optional<QString> deepLink;             // a catalogue link opened on tap
    std::optional<QString> externalUrl;          // opened on tap when there is no deep link

    // Nullopt when the id is missing or empty.
    static std::optional<CatalogBannerSlide> fromJson(const Json &object);
    bool hasImage() const { return imageUrl && !imageUrl->isEmpty(); }
    bool operator==(const CatalogBannerSlide &) const = default;
};

struct CatalogBannerSlotPayload {
    QList<CatalogBannerSlide> slides;

    static CatalogBannerSlotPayload fromJson(const Json &object);
    // Some slide has an image: only then is the slot worth showing.
    bool hasSlides() const;
    bool operator==(const CatalogBannerSlotPayload &) const = default;
};

struct CatalogBannerPlacements {
    bool slot1Enabled = false;
    bool slot2Enabled = false;
    bool slot3Enabled = false;

    // Strictly boolean true: "true" as text or 1 leave the slot off.
    static CatalogBannerPlacements fromJson(const Json &object);
    bool operator==(const CatalogBannerPlacements &) const = default;
};

struct CatalogBannersPayload {
    static constexpr qint64 kDefaultAfterProviderCountSlot2 = 5;
    static constexpr qint64 kDefaultAfterProviderCountSlot3 = 13;

    CatalogBannerPlacements placements;
    CatalogBannerSlotPayload slot1;
    CatalogBannerSlotPayload slot2;
    CatalogBannerSlotPayload slot3;
    qint64 afterProviderCountSlot2 = kDefaultAfterProviderCountSlot2;
    qint64 afterProviderCountSlot3 = kDefaultAfterProviderCountSlot3;

    // The body of GET /api/v1/catalog/banners; `object` must be a JSON object.
    static CatalogBannersPayload fromJson(const Json &object);
    // All slots off, no slides, positions 5 and 13: what is shown until a fetch succeeds.
    static const CatalogBannersPayload &empty();
    bool operator==(const CatalogBannersPayload &) const = default;
};
