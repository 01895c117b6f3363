/*
 * Pins how CatalogBannersPayload::fromJson turns a JSON document into placements, three slots of
 * slides and two positions. Each test parses a literal and compares the result with a value built
 * by hand or with CatalogBannersPayload::empty(). Together they separate three outcomes: missing
 * or null members fall back to defaults, unusable list entries are dropped one by one, and a value
 * of the wrong type throws JsonFormatException for the whole document. The last test reads a
 * single slot directly and checks hasSlides().
 */
#include "catalog/catalog_banners_payload.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

CatalogBannersPayload bannersFrom(const char *text) { return CatalogBannersPayload::fromJson(Json::parse(text)); }

// A document with one slot-1 slide; `slide` and `layer` are spliced in as JSON members.
std::string bannersWithSlide(const std::string &slideMembers, const std::string &layerMembers = R"("text": "Hi")") {
    // slideMembers must hold at least one member, because a comma stands on both sides of it.
    // layerMembers replaces the default, so a caller that passes it has to repeat "text" to keep
    // the layer's text.
    return R"({"slots": {"slot1": {"slides": [{"id": "s1", )" + slideMembers + R"(, "textLayers": [{)" + layerMembers
           + "}]}]}}}";
}

} // namespace

TEST(CatalogBannersPayload, MapsAFullDocument) {
    // The input has no "slot2" under "slots", and its first layer carries percentages, a font
    // size, a line limit and an alignment that have no counterpart in the expected value below.
    const CatalogBannersPayload payload = bannersFrom(R"({
        "placementConstants": {"afterProviderCountSlot2": 3, "afterProviderCountSlot3": 7.9},
        "placements": {"slot1": {"enabled": true}, "slot2": {"enabled": false}, "slot3": {"enabled": true}},
        "slots": {
            "slot1": {"slides": [{
                "id": "spring", "name": "Весна", "layoutMode": "image_with_text", "imageUrl": " https://x/a.png ",
                "aspectRatio": 3, "deepLink": "/l/v2/catalog/provider/nordline", "externalUrl": "https://x/",
                "textLayers": [
                    {"role": "badge", "text": "  Новинка ", "color": "#FDE68A", "fontWeight": "bold",
                     "leftPct": 5, "topPct": 6.5, "rightPct": 1, "bottomPct": 2, "fontSizeSp": 18, "maxLines": 2,
                     "textAlign": "left"},
                    {"text": "Скидки"}
                ]}]},
            "slot3": {"slides": [{"id": "ref", "layoutMode": "carousel_v9"}]}
        }})");

    CatalogBannerSlide spring;
    spring.id = QStringLiteral("spring");
    spring.name = QStringLiteral("Весна");
    spring.layoutMode = QStringLiteral("image_with_text");
    spring.imageUrl = QStringLiteral(" https://x/a.png "); // kept as sent
    spring.aspectRatio = 3;
    spring.deepLink = QStringLiteral("/l/v2/catalog/provider/nordline");
    spring.externalUrl = QStringLiteral("https://x/");
    // Members are given in the order role, text, color, fontWeight. The text is trimmed, so "
    // Новинка " becomes "Новинка", and the second layer, sent without a role, gets "headline".
    spring.textLayers = {
        {QStringLiteral("badge"), QStringLiteral("Новинка"), QStringLiteral("#FDE68A"), QStringLiteral("bold")},
        {QStringLiteral("headline"), QStringLiteral("Скидки"), std::nullopt, std::nullopt},
    };
    CatalogBannerSlide ref;
    ref.id = QStringLiteral("ref");
    ref.layoutMode = QStringLiteral("carousel_v9"); // unknown modes are kept

    // Starts from the defaults, so whatever is not assigned here, such as slot2, must also come
    // out of the parser as a default.
    CatalogBannersPayload expected;
    expected.placements = {true, false, true};
    expected.slot1.slides = {spring};
    expected.slot3.slides = {ref};
    expected.afterProviderCountSlot2 = 3;
    expected.afterProviderCountSlot3 = 7; // truncated
    EXPECT_EQ(payload, expected);
}

TEST(CatalogBannersPayload, MissingKeysAndNullsGiveTheDefaults) {
    EXPECT_EQ(bannersFrom("{}"), CatalogBannersPayload::empty());
    EXPECT_EQ(bannersFrom(R"({"placementConstants": null, "placements": null, "slots": null})"),
              CatalogBannersPayload::empty());
    // The comparisons with empty() would hold for any defaults, so the numbers themselves are
    // fixed here.
    EXPECT_EQ(CatalogBannersPayload::empty().afterProviderCountSlot2, 5);
    EXPECT_EQ(CatalogBannersPayload::empty().afterProviderCountSlot3, 13);
    EXPECT_EQ(CatalogBannersPayload::empty().placements, CatalogBannerPlacements{});

    // Here the containers exist and the nulls sit on single members: a null layoutMode gives
    // "image_only" and a null aspectRatio gives 2.5, just as if the key were absent.
    const CatalogBannersPayload bare = bannersFrom(R"({"placementConstants": {}, "slots": {"slot2": {"slides": [
        {"id": "a", "layoutMode": null, "imageUrl": null, "aspectRatio": null,
         "textLayers": [{"text": "t", "role": null, "color": null}]}]}}})");
    // ASSERT rather than EXPECT, because first() must not be called on an empty list.
    ASSERT_EQ(bare.slot2.slides.size(), 1);
    const CatalogBannerSlide &slide = bare.slot2.slides.first();
    EXPECT_EQ(slide.layoutMode, QStringLiteral("image_only"));
    EXPECT_EQ(slide.imageUrl, std::nullopt);
    EXPECT_EQ(slide.aspectRatio, 2.5);
    EXPECT_EQ(slide.deepLink, std::nullopt);
    ASSERT_EQ(slide.textLayers.size(), 1);
    EXPECT_EQ(slide.textLayers.first().role, QStringLiteral("headline"));
    EXPECT_EQ(slide.textLayers.first().color, std::nullopt);
    EXPECT_EQ(bare.afterProviderCountSlot2, 5);
    EXPECT_TRUE(bare.slot1.slides.isEmpty());
}

TEST(CatalogBannersPayload, AValueOfTheWrongTypeFailsTheWholeDocument) {
    // Each document has one value of the wrong type. Numeric strings such as "5" or "2.5" are not
    // converted, and layer members like leftPct and maxLines are type-checked too. An id of 7
    // throws, whereas a missing id only drops its slide. The layer cases pass a valid name just to
    // satisfy the helper.
    const std::string cases[] = {
        R"({"placementConstants": []})",
        R"({"placementConstants": {"afterProviderCountSlot2": "5"}})",
        R"({"placementConstants": {"afterProviderCountSlot3": true}})",
        R"({"placements": "all"})",
        R"({"placements": {"slot2": true}})",
        R"({"slots": {"slot1": []}})",
        R"({"slots": {"slot3": {"slides": {"id": "a"}}}})",
        R"({"slots": {"slot1": {"slides": [{"id": 7}]}}})",
        bannersWithSlide(R"("name": 1)"),
        bannersWithSlide(R"("layoutMode": 2)"),
        bannersWithSlide(R"("imageUrl": {"src": "a.png"})"),
        bannersWithSlide(R"("aspectRatio": "2.5")"),
        bannersWithSlide(R"("deepLink": 1)"),
        bannersWithSlide(R"("externalUrl": false)"),
        R"({"slots": {"slot1": {"slides": [{"id": "s1", "textLayers": {"text": "Hi"}}]}}})",
        bannersWithSlide(R"("name": "n")", R"("text": 5)"),
        bannersWithSlide(R"("name": "n")", R"("text": "Hi", "role": 1)"),
        bannersWithSlide(R"("name": "n")", R"("text": "Hi", "color": 16777215)"),
        bannersWithSlide(R"("name": "n")", R"("text": "Hi", "fontWeight": 700)"),
        bannersWithSlide(R"("name": "n")", R"("text": "Hi", "fontSizeSp": "18")"),
        bannersWithSlide(R"("name": "n")", R"("text": "Hi", "leftPct": "5%")"),
        bannersWithSlide(R"("name": "n")", R"("text": "Hi", "maxLines": [2])"),
        bannersWithSlide(R"("name": "n")", R"("text": "Hi", "textAlign": 0)"),
    };
    for (const std::string &text : cases)
        EXPECT_THROW(CatalogBannersPayload::fromJson(Json::parse(text)), JsonFormatException) << text;
}

TEST(CatalogBannersPayload, ToleratedShapesDropWhatTheyCannotUse) {
    // Only the JSON value true switches a slot on; "slots" of another shape means no slides.
    const CatalogBannersPayload off = bannersFrom(R"({
        "placements": {"slot1": {"enabled": "true"}, "slot2": {"enabled": 1}, "slot3": {}},
        "slots": "none"})");
    EXPECT_EQ(off.placements, CatalogBannerPlacements{});
    EXPECT_EQ(bannersFrom(R"({"slots": [1, 2]})"), CatalogBannersPayload::empty());

    // Of seven entries only the last survives: three are not objects, and three have a missing or
    // empty id. The text aspectRatio would throw on a slide with an id, so the id has to be
    // checked before the other members are read. Inside "kept", a non-object layer and layers with
    // blank, missing or null text are dropped in the same way.
    const CatalogBannersPayload dropped = bannersFrom(R"({"slots": {"slot1": {"slides": [
        1, "x", null,
        {"name": "no id", "imageUrl": "a.png"},
        {"id": "", "imageUrl": "a.png"},
        {"aspectRatio": "unread: the slide is dropped for its missing id first"},
        {"id": "kept", "textLayers": [
            "x", {"text": "   "}, {"role": "cta"}, {"text": null},
            {"text": " Купить ", "role": "cta"}]}]}}})");
    ASSERT_EQ(dropped.slot1.slides.size(), 1);
    EXPECT_EQ(dropped.slot1.slides.first().id, QStringLiteral("kept"));
    ASSERT_EQ(dropped.slot1.slides.first().textLayers.size(), 1);
    EXPECT_EQ(dropped.slot1.slides.first().textLayers.first().text, QStringLiteral("Купить"));
}

TEST(CatalogBannersPayload, PositionsAreTruncatedNumbers) {
    // Fractions are cut toward zero, so -2.7 gives -2 where rounding down would give -3, and
    // negative positions are kept. Values outside qint64 stop at its limits: 18446744073709551615
    // is 2^64 - 1, which fits an unsigned 64-bit integer, and a plain cast to qint64 would turn it
    // into -1.
    const struct {
        const char *value;
        qint64 position;
    } cases[] = {
        {"5", 5},
        {"5.99", 5},
        {"-2.7", -2},
        {"0", 0},
        {"-9", -9},
        {"1e30", std::numeric_limits<qint64>::max()},
        {"-1e30", std::numeric_limits<qint64>::min()},
        {"18446744073709551615", std::numeric_limits<qint64>::max()},
    };
    for (const auto &c : cases) {
        // The value is spliced in unquoted, so the parser sees the number exactly as written, be
        // it an integer, a fraction or an exponent.
        const std::string text = std::string(R"({"placementConstants": {"afterProviderCountSlot2": )") + c.value + "}}";
        const CatalogBannersPayload payload = CatalogBannersPayload::fromJson(Json::parse(text));
        EXPECT_EQ(payload.afterProviderCountSlot2, c.position) << c.value;
        EXPECT_EQ(payload.afterProviderCountSlot3, 13) << c.value;
    }
}

TEST(CatalogBannersPayload, ASlotHasSlidesWhenSomeSlideHasAnImage) {
    // A non-empty slide list is not enough: {"id": "a"} is kept as a slide but has no image, so
    // the answer is false. In the last row the image belongs to a slide without an id, which is
    // dropped during parsing and cannot count.
    const struct {
        const char *slides;
        bool hasSlides;
    } cases[] = {
        {R"([])", false},
        {R"([{"id": "a"}])", false},
        {R"([{"id": "a", "imageUrl": ""}])", false},
        {R"([{"id": "a", "imageUrl": " "}])", true}, // not trimmed
        {R"([{"id": "a"}, {"id": "b", "imageUrl": "b.png"}])", true},
        {R"([{"imageUrl": "dropped.png"}])", false},
    };
    for (const auto &c : cases) {
        const Json slot = Json::parse(std::string(R"({"slides": )") + c.slides + "}");
        EXPECT_EQ(CatalogBannerSlotPayload::fromJson(slot).hasSlides(), c.hasSlides) << c.slides;
    }
}
