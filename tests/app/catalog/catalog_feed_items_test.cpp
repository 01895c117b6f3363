/*
 * Checks how banner slots are woven into a provider list by buildCatalogFeedItems. Small helpers
 * build numbered providers and slides from short strings, and describeFeed flattens the resulting
 * list of variants into one line of text, so a table row can state its whole expected feed as a
 * string. The first test fills a payload field by field and varies switches, slides, positions and
 * provider count; the second takes its payload from JSON without placements, and from the empty
 * payload, and expects plain providers both times.
 */
#include "catalog/catalog_feed_items.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

namespace {

// Numbering starts at 1, so an id also tells how many providers stand up to that point: a slot
// placed after 2 must come right behind "p2". A count of 0 gives an empty list.
CatalogProviderList feedProviders(int count) {
    CatalogProviderList list;
    for (int i = 1; i <= count; ++i) {
        CatalogProvider p;
        p.id = QStringLiteral("p%1").arg(i);
        p.name = QStringLiteral("Provider %1").arg(i);
        list << p;
    }
    return list;
}

// A slide; "id" alone has no image, "id.png" has one.
CatalogBannerSlide feedSlide(const QString &slideName) {
    CatalogBannerSlide slide;
    // The id is the part before the first dot: "a.png" gives id "a" with an image address, while
    // "b" gives id "b" and leaves imageUrl at its default.
    slide.id = slideName.section(QLatin1Char('.'), 0, 0);
    if (slideName.endsWith(QLatin1String(".png")))
        slide.imageUrl = QStringLiteral("http://127.0.0.1/images/") + slideName;
    return slide;
}

CatalogBannerSlotPayload feedSlot(const QStringList &slideNames) {
    CatalogBannerSlotPayload slot;
    for (const QString &slideName : slideNames)
        slot.slides << feedSlide(slideName);
    return slot;
}

// "p1 p2 [1:a,b] [2:c] [3:d]": providers by id, banner items by slot with their slides' ids.
QString describeFeed(const QList<CatalogFeedItem> &items) {
    const auto ids = [](const QList<CatalogBannerSlide> &slides) {
        QStringList out;
        for (const CatalogBannerSlide &s : slides)
            out << s.id;
        return out.join(QLatin1Char(','));
    };
    QStringList parts;
    // An item matches one branch at most. Slot 3 carries a single slide where slots 1 and 2 carry
    // a list, so its id is written directly instead of through ids().
    for (const CatalogFeedItem &item : items) {
        if (const auto *p = std::get_if<CatalogFeedProvider>(&item))
            parts << p->provider.id;
        else if (const auto *s1 = std::get_if<CatalogFeedBannerSlot1>(&item))
            parts << QStringLiteral("[1:%1]").arg(ids(s1->slides));
        else if (const auto *s2 = std::get_if<CatalogFeedBannerSlot2>(&item))
            parts << QStringLiteral("[2:%1]").arg(ids(s2->slides));
        else if (const auto *s3 = std::get_if<CatalogFeedBannerSlot3>(&item))
            parts << QStringLiteral("[3:%1]").arg(s3->slide.id);
    }
    return parts.join(QLatin1Char(' '));
}

} // namespace

TEST(CatalogFeedItems, PlacesTheSlotsBetweenTheProviders) {
    // "on" switches slots 1, 2 and 3 in that order; after2 and after3 count the providers that
    // must precede the slot. With after2 = 5, four providers leave slot 2 out, and a fifth one
    // puts it at the very end. Slot 1 needs one slide with an image but then keeps its imageless
    // ones too, as in "[1:a,b]" from "a.png" and "b".
    const struct {
        const char *name;
        CatalogBannerPlacements on;
        QStringList slot1, slot2, slot3;
        qint64 after2, after3;
        int providers;
        bool includeBanners;
        const char *feed;
    } cases[] = {
        {"all three", {true, true, true}, {"a.png", "b"}, {"c.png"}, {"d.png"}, 2, 3, 4, true,
         "[1:a,b] p1 p2 [2:c] p3 [3:d] p4"},
        {"banners left out", {true, true, true}, {"a.png"}, {"c.png"}, {"d.png"}, 1, 1, 2, false, "p1 p2"},
        {"switched off", {false, false, false}, {"a.png"}, {"c.png"}, {"d.png"}, 1, 1, 2, true, "p1 p2"},
        {"slot 2 after the fifth of four", {false, true, false}, {}, {"c.png"}, {}, 5, 13, 4, true, "p1 p2 p3 p4"},
        {"slot 2 after the fifth of five", {false, true, false}, {}, {"c.png"}, {}, 5, 13, 5, true,
         "p1 p2 p3 p4 p5 [2:c]"},
        {"equal positions: slot 2 first", {false, true, true}, {}, {"c.png"}, {"d.png"}, 3, 3, 4, true,
         "p1 p2 p3 [2:c] [3:d] p4"},
        {"positions below 1 place nothing", {false, true, true}, {}, {"c.png"}, {"d.png"}, 0, -1, 2, true, "p1 p2"},
        {"slot 3 shows only its first slide", {false, false, true}, {}, {}, {"d.png", "e.png"}, 1, 1, 1, true,
         "p1 [3:d]"},
        {"slot 3 whose first slide has no image", {false, false, true}, {}, {}, {"d", "e.png"}, 1, 1, 1, true, "p1"},
        {"slot 1 without images", {true, false, false}, {"a", "b"}, {}, {}, 5, 13, 1, true, "p1"},
        {"slot 2 keeps its slides without images", {false, true, false}, {}, {"c", "d.png"}, {}, 1, 13, 1, true,
         "p1 [2:c,d]"},
        {"slot 1 above an empty list", {true, true, true}, {"a.png"}, {"c.png"}, {"d.png"}, 0, 0, 0, true, "[1:a]"},
        {"slots on without slides", {true, true, true}, {}, {}, {}, 1, 1, 1, true, "p1"},
    };
    for (const auto &c : cases) {
        // A new payload for each row keeps slides and positions of one case from leaking into the
        // next.
        CatalogBannersPayload payload;
        payload.placements = c.on;
        payload.slot1 = feedSlot(c.slot1);
        payload.slot2 = feedSlot(c.slot2);
        payload.slot3 = feedSlot(c.slot3);
        payload.afterProviderCountSlot2 = c.after2;
        payload.afterProviderCountSlot3 = c.after3;
        EXPECT_EQ(describeFeed(buildCatalogFeedItems(payload, feedProviders(c.providers), c.includeBanners)),
                  QString::fromUtf8(c.feed))
            << c.name;
    }
}

TEST(CatalogFeedItems, APayloadWithoutPlacementsShowsNoBanner) {
    // Each slot has a slide with an image and both positions are 1, within reach of the two
    // providers below, so the absent placements are what keeps the banners away.
    const CatalogBannersPayload payload = CatalogBannersPayload::fromJson(Json::parse(R"({
        "placementConstants": {"afterProviderCountSlot2": 1, "afterProviderCountSlot3": 1},
        "slots": {"slot1": {"slides": [{"id": "a", "imageUrl": "a.png"}]},
                  "slot2": {"slides": [{"id": "b", "imageUrl": "b.png"}]},
                  "slot3": {"slides": [{"id": "c", "imageUrl": "c.png"}]}}})"));
    EXPECT_EQ(describeFeed(buildCatalogFeedItems(payload, feedProviders(2), true)), QStringLiteral("p1 p2"));
    EXPECT_EQ(describeFeed(buildCatalogFeedItems(CatalogBannersPayload::empty(), feedProviders(6), true)),
              QStringLiteral("p1 p2 p3 p4 p5 p6"));
}
