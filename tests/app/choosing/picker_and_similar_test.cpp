/*
 * Checks two rankings over hand-made providers. The picker adds up points for the user's answers,
 * keeps the top three and gives at most three reasons for each, with a median price hint beside
 * it. The search for similar providers compares candidates with the one on show by tier, price and
 * geography and keeps six. Both read prices out of display labels, so the inputs are texts such as
 * от ₽1000.
 */
#include "app/choosing/comparison_test_support.h"
#include "choosing/picker_scoring.h"
#include "choosing/similar_providers.h"
#include "test_support.h"

namespace {

// With the picker's initial answers these defaults earn nothing: a dash holds no price or device
// count, and rating, reviews and regions are empty. A case therefore scores through the fields it
// sets.
struct ProviderShape {
    QString id;
    QString price = QStringLiteral("—");
    QString devices = QStringLiteral("—");
    QString geo;
    ProviderCatalogTier tier = ProviderCatalogTier::standard;
    bool lteTariff = false;
    double rating = 0;
    qint64 reviews = 0;
    QStringList countries;
};

CatalogProvider shaped(const ProviderShape &s) {
    CatalogProvider p = comparisonTestProvider(s.id);
    p.priceFromLabel = s.price;
    p.devicesLabel = s.devices;
    p.geo = s.geo;
    p.catalogTier = s.tier;
    p.rating = s.rating;
    p.reviewCount = s.reviews;
    p.catalogCountryLabels = s.countries;
    CatalogTariff t = comparisonTestTariff(QStringLiteral("t1"));
    t.isLte = s.lteTariff;
    p.tariffs = {t};
    return p;
}

QStringList describe(const QList<PickerRecommendation> &list) {
    QStringList out;
    // A trailing colon, as in bare:15:, means points that came without a reason.
    for (const auto &r : list)
        out << QStringLiteral("%1:%2:%3").arg(r.providerId).arg(r.score).arg(r.reasons.join(u'+'));
    return out;
}

QStringList ids(const CatalogProviderList &list) {
    QStringList out;
    for (const auto &p : list)
        out << p.id;
    return out;
}

} // namespace

TEST(PickerScoring, ScoresEachAnswerAsItsTestSays) {
    const PickerAnswers initial;
    // The case all reaches 80 as 30 for LTE, 20 for budget, 15 for devices, 10 for region and 5
    // for rating; the last two count although their reasons are cut. Five reviews are enough for
    // the rating and four are not. ₽9 000 reads as 9000, and the 15 points for devices don't keep
    // o in the list.
    const struct {
        const char *name;
        ProviderShape provider;
        PickerAnswers answers;
        QStringList expected;
    } cases[] = {
        {"nothing earned with the initial answers", {.id = "bare"}, initial, {}},
        {"no device wish at all", {.id = "bare"}, initial.withDevices(0), {"bare:15:"}},
        {"LTE wanted, none offered, within budget",
         {.id = "s", .price = "от ₽300/мес", .devices = "5"},
         initial.withLte(LteNeed::yes),
         {"s:15:В бюджете"}},
        {"unlimited devices satisfy any wish",
         {.id = "u", .devices = "безлимит"},
         initial.withDevices(50),
         {"u:15:Достаточно устройств"}},
        {"999 or more satisfies any wish", {.id = "m", .devices = "999"}, initial.withDevices(5000), {"m:15:Достаточно устройств"}},
        {"four reviews earn no rating points",
         {.id = "r", .price = "100", .rating = 5.0, .reviews = 4},
         initial,
         {"r:20:В бюджете"}},
        {"over budget loses points",
         {.id = "o", .price = "₽9 000", .devices = "3"},
         initial.withDevices(2),
         {}},
        {"all five reasons keep the first three",
         {.id = "all",
          .price = "₽200",
          .devices = "10",
          .geo = "Германия, Нидерланды",
          .tier = ProviderCatalogTier::alwaysOnline,
          .rating = 4.0,
          .reviews = 5},
         initial.withLte(LteNeed::yes).withDevices(3).withRegions({QStringLiteral("нидерланды")}),
         {"all:80:Есть LTE+В бюджете+Достаточно устройств"}},
        {"a country label matches exactly, ignoring case",
         {.id = "c", .countries = {QStringLiteral("Латвия")}},
         initial.withRegions({QStringLiteral("ЛАТВИЯ")}),
         {"c:10:Подходит по региону"}},
        {"an LTE tariff counts for a standard provider",
         {.id = "l", .lteTariff = true},
         initial.withLte(LteNeed::yes),
         {"l:30:Есть LTE"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describe(scoreProviders({shaped(c.provider)}, c.answers)), c.expected) << c.name;
}

TEST(PickerScoring, KeepsTheBestThreeInCatalogueOrderOnTies) {
    CatalogProviderList providers;
    for (const char *id : {"a", "b", "c", "d"})
        providers << shaped({.id = id, .price = "100"});
    // Comes last in the list, but its 25 beats the four at 20, leaving two places for a and b.
    providers << shaped({.id = "best", .price = "100", .rating = 4.5, .reviews = 10});
    EXPECT_EQ(describe(scoreProviders(providers, PickerAnswers())),
              (QStringList{"best:25:В бюджете+Высокий рейтинг", "a:20:В бюджете", "b:20:В бюджете"}));
    EXPECT_TRUE(scoreProviders({}, PickerAnswers()).isEmpty());
}

TEST(PickerScoring, MedianPriceHintTakesTheUpperMiddleWithinBudget) {
    CatalogProviderList providers;
    for (const char *price : {"₽400", "₽100", "—", "₽300", "₽200"})
        providers << shaped({.id = "p", .price = price});
    // The sorted prices are 100, 200, 300, 400 with the dash left out, and index 4 / 2 = 2 gives
    // 300. A budget of 250 leaves 100 and 200, where index 1 gives 200. With no price left there
    // is no hint.
    EXPECT_EQ(medianPriceHintRub(providers, 5000), 300);
    EXPECT_EQ(medianPriceHintRub(providers, 250), 200);
    EXPECT_EQ(medianPriceHintRub(providers, 300), 200);
    EXPECT_EQ(medianPriceHintRub(providers, 50), std::nullopt);
}

TEST(SimilarProviders, ScoresTierPriceAndGeography) {
    const CatalogProvider shown = shaped({.id = "me", .price = "от ₽1000", .geo = "Европа, Азия"});
    // The price window around 1000 is 700 to 1300, both ends included, so 30 percent each way.
    // Geography counts in either direction: the shown Европа occurs in the candidate's list, or
    // the candidate's Азия in the shown one. All but the last two candidates have another tier, so
    // a match there can't come from the tier.
    const struct {
        ProviderShape candidate;
        bool kept;
    } cases[] = {
        {{.id = "price-low", .price = "700", .tier = ProviderCatalogTier::alwaysOnline}, true},
        {{.id = "price-high", .price = "1300", .tier = ProviderCatalogTier::alwaysOnline}, true},
        {{.id = "too-low", .price = "699", .tier = ProviderCatalogTier::alwaysOnline}, false},
        {{.id = "too-high", .price = "1301", .tier = ProviderCatalogTier::alwaysOnline}, false},
        {{.id = "geo-contains-head", .geo = "Германия, Европа", .tier = ProviderCatalogTier::alwaysOnline}, true},
        {{.id = "geo-inside-shown", .geo = "Азия", .tier = ProviderCatalogTier::alwaysOnline}, true},
        {{.id = "geo-elsewhere", .geo = "США", .tier = ProviderCatalogTier::alwaysOnline}, false},
        // An empty piece is not an overlap.
        {{.id = "geo-empty", .geo = "", .tier = ProviderCatalogTier::alwaysOnline}, false},
        {{.id = "geo-blank-head", .geo = "  , США", .tier = ProviderCatalogTier::alwaysOnline}, false},
        {{.id = "same-tier"}, true},
        {{.id = "me", .price = "1000"}, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(findSimilarProviders(shown, {shaped(c.candidate)}).size(), c.kept ? 1 : 0) << c.candidate.id.toStdString();
}

TEST(SimilarProviders, PriceEdgesOfTheShownProvider) {
    const auto other = ProviderCatalogTier::alwaysOnline;
    const CatalogProvider free = shaped({.id = "me", .price = "0"});
    // 30 percent of 0 is 0, so for a free provider a price of 1 is already outside the window.
    EXPECT_EQ(ids(findSimilarProviders(free, {shaped({.id = "zero", .price = "0", .tier = other}),
                                              shaped({.id = "one", .price = "1", .tier = other})})),
              QStringList{"zero"});
    const CatalogProvider unpriced = shaped({.id = "me", .price = "—"});
    // A dash on both sides is no price match, just as two empty geos below are no overlap.
    EXPECT_TRUE(findSimilarProviders(unpriced, {shaped({.id = "x", .price = "—", .tier = other})}).isEmpty());
    const CatalogProvider noGeo = shaped({.id = "me"});
    EXPECT_TRUE(findSimilarProviders(noGeo, {shaped({.id = "x", .geo = "", .tier = other})}).isEmpty());
}

TEST(SimilarProviders, KeepsSixBestStablyAndSkipsTheShownIdEverywhere) {
    const CatalogProvider shown = shaped({.id = "me", .price = "1000", .geo = "Европа"});
    CatalogProviderList candidates;
    candidates << shaped({.id = "me", .price = "1000", .geo = "Европа"});
    for (int i = 0; i < 6; ++i)
        candidates << shaped({.id = QStringLiteral("tier%1").arg(i)}); // 3 points each
    candidates << shaped({.id = "nine", .price = "1000", .geo = "Европа"});
    candidates << shaped({.id = "seven", .price = "1100"});
    candidates << shaped({.id = "me", .price = "1", .tier = ProviderCatalogTier::alwaysOnline});
    // nine matches on tier, price and geography, seven on tier and price. The tie of tier0 to
    // tier5 keeps its input order, so the limit of six drops tier4 and tier5. Both candidates with
    // the id me are skipped, even the one with another price and tier.
    EXPECT_EQ(ids(findSimilarProviders(shown, candidates)),
              (QStringList{"nine", "seven", "tier0", "tier1", "tier2", "tier3"}));
    EXPECT_TRUE(findSimilarProviders(shown, {shown}).isEmpty());
}
