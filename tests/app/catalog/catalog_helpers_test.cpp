/*
 * Covers the free functions that prepare providers for display: ordering and shuffling, tariff and
 * connectivity filters, text lines, facets, highlight chips and price wording. Most tests walk a
 * table whose rows hold an input and the exact text expected, with the input attached to the
 * failure message where it helps. The helpers at the top build providers that differ in a few
 * fields and join results with "|", so that content and order are compared at once. Shuffling is
 * made repeatable by passing in the random source.
 */
#include "catalog/catalog_helpers.h"

#include <gtest/gtest.h>

#include <QtCore/QRandomGenerator>

#include <algorithm>

namespace {

// The sort order defaults to 9999, so a provider without an explicit one falls behind lower values
// of the same badge. The name repeats the id, and the catalogue order is read back through ids.
CatalogProvider helperProvider(const char *id, ProviderBadge badge = ProviderBadge::none, qint64 sortOrder = 9999) {
    CatalogProvider p;
    p.id = QString::fromUtf8(id);
    p.name = p.id;
    p.badge = badge;
    p.sortOrder = sortOrder;
    return p;
}

// One fixed id is enough, since the location tests look at one provider at a time.
CatalogProvider helperLocations(const char *country1, const char *country2, qint64 extra) {
    CatalogProvider p = helperProvider("loc");
    p.locationCountry1 = QString::fromUtf8(country1);
    p.locationCountry2 = QString::fromUtf8(country2);
    p.extraLocationsCount = extra;
    return p;
}

QStringList helperTexts(std::initializer_list<const char *> texts) {
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

std::string helperIds(const CatalogProviderList &providers) {
    QStringList ids;
    for (const CatalogProvider &p : providers)
        ids << p.id;
    return ids.join(u'|').toStdString();
}

std::string helperJoined(const QStringList &texts) { return texts.join(u'|').toStdString(); }

// Five top, two pro and three unbadged providers, deliberately out of order.
CatalogProviderList helperFeaturedMix() {
    // Seven providers are featured, more than the three places pinned by the random display: t1,
    // t2 and t3 lead, while t4, t5, p1 and p2 overflow into the part that is shuffled with n1, n2
    // and n3.
    return {helperProvider("n1"),
            helperProvider("t5", ProviderBadge::top, 5),
            helperProvider("p2", ProviderBadge::pro, 2),
            helperProvider("t1", ProviderBadge::top, 1),
            helperProvider("n2"),
            helperProvider("t4", ProviderBadge::top, 4),
            helperProvider("p1", ProviderBadge::pro, 1),
            helperProvider("t3", ProviderBadge::top, 3),
            helperProvider("t2", ProviderBadge::top, 2),
            helperProvider("n3")};
}

} // namespace

TEST(CatalogHelpersOrder, CatalogOrderIsBadgeThenSortOrderThenId) {
    const CatalogProviderList providers{
        helperProvider("b", ProviderBadge::pro, 1), helperProvider("z", ProviderBadge::none, 0),
        helperProvider("a2", ProviderBadge::top, 7), helperProvider("a1", ProviderBadge::top, 7),
        helperProvider("c", ProviderBadge::top, -3), helperProvider("B", ProviderBadge::none, 0)};
    // Badge comes first: top c, a1 and a2, then pro b, then the unbadged two. Within top, -3 puts
    // c ahead of the pair at 7, which goes by id; B and z tie at 0 and go by id too.
    EXPECT_EQ(helperIds(sortProvidersForCatalog(providers)), "c|a1|a2|b|B|z");
    // The sort must return a new list and leave the one it was given in its order.
    EXPECT_EQ(helperIds(providers), "b|z|a2|a1|c|B");
}

TEST(CatalogHelpersOrder, RandomDisplayPinsThreeFeaturedAndShufflesTheRest) {
    const CatalogProviderList providers = helperFeaturedMix();
    // A source that always picks the last place swaps nothing: the tail as composed.
    const CatalogRandomSource keep = [](qsizetype bound) { return bound - 1; };
    // With nothing swapped, the result shows the list before shuffling: badge, sortOrder and id
    // decide, and the three unbadged tie at 9999 and go by id.
    EXPECT_EQ(helperIds(sortProvidersForCatalogRandomDisplay(providers, keep)), "t1|t2|t3|t4|t5|p1|p2|n1|n2|n3");

    // Written in sorted order, because each shuffled tail is sorted before it is compared with
    // this list.
    const QStringList tail = helperTexts({"n1", "n2", "n3", "p1", "p2", "t4", "t5"});
    bool unbadgedFirstSeen = false;
    for (quint32 seed = 1; seed <= 20; ++seed) {
        QRandomGenerator generator(seed);
        const CatalogProviderList shown = sortProvidersForCatalogRandomDisplay(providers, catalogRandomSource(generator));
        // ASSERT stops the test here on a wrong size; first(3) and sliced(3) below need at least
        // three elements.
        ASSERT_EQ(shown.size(), providers.size());
        EXPECT_EQ(helperIds(shown.first(3)), "t1|t2|t3") << seed;
        QStringList rest;
        for (const CatalogProvider &p : shown.sliced(3))
            rest << p.id;
        // One seed proves nothing about mixing, so the flag gathers over all twenty: at least once
        // an unbadged provider must come directly after the pinned three.
        unbadgedFirstSeen = unbadgedFirstSeen || rest.first().startsWith(u'n');
        // Sorting removes the effect of the shuffle, so the comparison shows that no provider was
        // lost or doubled.
        std::sort(rest.begin(), rest.end());
        EXPECT_EQ(rest, tail) << seed;

        QRandomGenerator again(seed); // the same seed draws the same order
        EXPECT_EQ(helperIds(sortProvidersForCatalogRandomDisplay(providers, catalogRandomSource(again))),
                  helperIds(shown));
    }
    EXPECT_TRUE(unbadgedFirstSeen) << "the featured overflow and the others are shuffled together";

    // Fewer than three featured: all of them lead, tied ones by id; a source out of range is tamed.
    const CatalogProviderList few{helperProvider("x"), helperProvider("pb", ProviderBadge::pro, 1),
                                  helperProvider("pa", ProviderBadge::pro, 1), helperProvider("y")};
    // For a bound of 2 this source answers 15, far outside the places 0 and 1 that exist. The
    // function must bring it into range rather than use it as an index.
    const CatalogRandomSource wild = [](qsizetype bound) { return bound * 7 + 1; };
    const CatalogProviderList shown = sortProvidersForCatalogRandomDisplay(few, wild);
    EXPECT_EQ(helperIds(shown), "pa|pb|x|y");
    // Without a given source the order of x and y cannot be predicted, so just the size is
    // checked.
    EXPECT_EQ(sortProvidersForCatalogRandomDisplay(few).size(), 4); // unseeded source
    EXPECT_TRUE(sortProvidersForCatalogRandomDisplay({}).isEmpty());
}

TEST(CatalogHelpersFilters, TariffsAndConnectivity) {
    CatalogTariff lte;
    lte.isLte = true;
    const CatalogTariff wifi;
    // The tariff list and the tariff count are set separately so that they can contradict each
    // other. The third row has one tariff but a count of 0 and must be inactive, so the count
    // decides, not the list.
    const auto withTariffs = [](ProviderCatalogTier tier, QList<CatalogTariff> tariffs, qint64 count) {
        CatalogProvider p = helperProvider("p");
        p.catalogTier = tier;
        p.tariffs = std::move(tariffs);
        p.tariffCount = count;
        return p;
    };
    // A provider matches a connection type by its tier or by one of its tariffs. A standard
    // provider with an LTE tariff therefore matches both, and an alwaysOnline one needs a non-LTE
    // tariff to match Wi-Fi.
    const struct {
        CatalogProvider provider;
        bool active, lteMatch, wifiMatch;
    } cases[] = {
        {withTariffs(ProviderCatalogTier::standard, {}, 0), false, false, true},
        {withTariffs(ProviderCatalogTier::alwaysOnline, {}, 0), false, true, false},
        {withTariffs(ProviderCatalogTier::standard, {wifi}, 0), false, false, true}, // count disagrees
        {withTariffs(ProviderCatalogTier::standard, {lte}, 1), true, true, true},
        {withTariffs(ProviderCatalogTier::alwaysOnline, {lte}, 1), true, true, false},
        {withTariffs(ProviderCatalogTier::alwaysOnline, {lte, wifi}, 2), true, true, true},
    };
    CatalogProviderList all;
    for (qsizetype i = 0; i < qsizetype(std::size(cases)); ++i) {
        const auto &c = cases[i];
        EXPECT_EQ(providerHasActiveTariffs(c.provider), c.active) << i;
        EXPECT_EQ(providerMatchesLteFilter(c.provider), c.lteMatch) << i;
        EXPECT_EQ(providerMatchesWifiFilter(c.provider), c.wifiMatch) << i;
        all << c.provider;
        // The providers all carry the id "p" until here; the row index replaces it so that the
        // filtered list can name them. Rows 3, 4 and 5 have a count above 0.
        all.last().id = QString::number(i);
    }
    EXPECT_EQ(helperIds(filterProvidersWithActiveTariffs(all)), "3|4|5");

    // The whole trimmed text has to be the word, in whatever case: a longer phrase that starts
    // with it, or a shortened form, does not count.
    const struct {
        const char *text;
        bool unlimited;
    } devices[] = {{"безлимит", true}, {"  Безлимит ", true}, {"БЕЗЛИМИТ", true}, {"безлимит устройств", false},
                   {"безлим", false},  {"", false}};
    for (const auto &c : devices)
        EXPECT_EQ(isUnlimitedDevices(QString::fromUtf8(c.text)), c.unlimited) << c.text;
}

TEST(CatalogHelpersLines, LocationsLines) {
    // The noun follows Russian number forms: 1, 21 take "локация", 3 and 104 take "локации", and
    // 5, 11, 111 and 112 take "локаций", since the teens override the last digit. Blank countries
    // are skipped, so " Германия " with "  " leaves one name and no separator. An extra count of 0
    // or -4 adds no text. The card line drops the noun and uses a dash between countries.
    const struct {
        const char *country1, *country2;
        qint64 extra;
        const char *detail, *card;
    } cases[] = {
        {"Германия", "Нидерланды", 21, "Германия · Нидерланды и ещё 21 локация", "Германия — Нидерланды и ещё 21"},
        {"", "", 12, "12 локаций", "ещё 12"},
        {" Германия ", "  ", 11, "Германия и ещё 11 локаций", "Германия и ещё 11"},
        {"", "США", 112, "США и ещё 112 локаций", "США и ещё 112"},
        {"", "", 104, "104 локации", "ещё 104"},
        {"", "", 1, "1 локация", "ещё 1"},
        {"", "", 3, "3 локации", "ещё 3"},
        {"", "", 5, "5 локаций", "ещё 5"},
        {"", "", 111, "111 локаций", "ещё 111"},
        {"A", "B", 0, "A · B", "A — B"},
        {"A", "", -4, "A", "A"},
        {"", "", 0, "", ""},
    };
    for (const auto &c : cases) {
        const CatalogProvider p = helperLocations(c.country1, c.country2, c.extra);
        EXPECT_EQ(providerDetailLocationsLine(p).toStdString(), c.detail) << c.extra;
        EXPECT_EQ(providerCardLocationsLine(p).toStdString(), c.card) << c.extra;
    }
}

// Read aloud, a card's bare numbers say what they count.
TEST(CatalogHelpersLines, CardLinesAsSpoken) {
    // Unlike the visible card line, the spoken one puts a comma between countries and keeps the
    // noun after the number.
    const struct {
        const char *country1, *country2;
        qint64 extra;
        const char *spoken;
    } locations[] = {
        {"Германия", "Нидерланды", 1, "Германия, Нидерланды и ещё 1 локация"},
        {"", "", 3, "ещё 3 локации"},
        {"A", "B", 0, "A, B"},
    };
    for (const auto &c : locations)
        EXPECT_EQ(providerCardLocationsSpoken(helperLocations(c.country1, c.country2, c.extra)).toStdString(), c.spoken);
    // The rating is given one decimal and a decimal comma, so 4.46 is read as 4,5. The noun
    // follows the count as in the location lines: 4 отзыва, 0 отзывов, 21 отзыв.
    EXPECT_EQ(providerCardRatingSpoken(4.46, 4).toStdString(), "Рейтинг 4,5, 4 отзыва");
    EXPECT_EQ(providerCardRatingSpoken(0, 0).toStdString(), "Рейтинг 0,0, 0 отзывов");
    EXPECT_EQ(providerCardRatingSpoken(5, 21).toStdString(), "Рейтинг 5,0, 21 отзыв");
}

TEST(CatalogHelpersLines, DevicesCatalogLabel) {
    // A range is recognised as "от N до M", in any case, with missing or non-breaking spaces, or
    // as "N-M" without spaces. "1 - 5" is thus no range and gives its first number, 1. Text
    // without a number comes back trimmed.
    const struct {
        const char *label, *expected;
    } cases[] = {
        {"от 2 до 5 устройств", "2-5"},
        {"ОТ 2ДО 5", "2-5"},
        {"устройства: от\u00A02 до\u00A05", "2-5"},
        {" 1-5 ", "1-5"},
        {"1 - 5", "1"},
        {"3 устройства", "3"},
        {"до 10", "10"},
        {"5+ устройств", "5"},
        {"безлимит", "безлимит"},
        {"  —  ", "—"},
        {"", ""},
    };
    for (const auto &c : cases) {
        CatalogProvider p;
        p.devicesLabel = QString::fromUtf8(c.label);
        EXPECT_EQ(providerDevicesCatalogLabel(p).toStdString(), c.expected) << c.label;
    }
}

TEST(CatalogHelpersLines, CountriesForDisplayAndSummary) {
    // Catalogue labels win over the two location countries, which serve when no label is left
    // after trimming; the same country in both appears once. The summary names two. Beyond that,
    // four labels leave "ещё 2" and the extra count of 40 is not used, while two labels leave
    // nothing over and the extra count of 3 is shown.
    const struct {
        QStringList labels;
        const char *country1, *country2;
        qint64 extra;
        const char *display, *summary;
    } cases[] = {
        {helperTexts({"A", "B", "C", "D"}), "", "", 40, "A|B|C|D", "A, B и ещё 2 других"},
        {helperTexts({" A ", "", "B"}), "X", "", 3, "A|B", "A, B и ещё 3 других"},
        {helperTexts({"A", "B"}), "", "", 0, "A|B", "A, B"},
        {helperTexts({"  "}), " Япония ", "Япония", 2, "Япония", "Япония и ещё 2 других"},
        {{}, "Япония", "", 0, "Япония", "Япония"},
        {{}, "", "Чили", 0, "Чили", "Чили"},
        {{}, "", "", 7, "", "ещё 7 других"},
        {{}, "", "", 0, "", ""},
    };
    for (const auto &c : cases) {
        CatalogProvider p = helperLocations(c.country1, c.country2, c.extra);
        p.catalogCountryLabels = c.labels;
        EXPECT_EQ(helperJoined(providerCountryLabelsForDisplay(p)), c.display) << c.summary;
        EXPECT_EQ(providerCatalogCountriesSummary(p).toStdString(), c.summary) << c.display;
    }
}

TEST(CatalogHelpersFacets, FeaturesCountriesAndTheCountryFilter) {
    CatalogProvider a = helperProvider("a");
    // Known features are matched without regard to case or outer spaces and listed once in a fixed
    // spelling, so "vless" and " VLESS " both become "VLESS". "Telepathy" is not among them and
    // drops out.
    a.features = helperTexts({"vless", " VLESS ", "Kill Switch", "kill switch", "P2P / Torrents", "", "Hysteria 2"});
    a.catalogCountryLabels = helperTexts({" Япония", "Австрия", ""});
    CatalogProvider b = helperProvider("b");
    b.features = helperTexts({"VLESS", "Anti-DPI", "Telepathy", "gRPC transport"});
    b.catalogCountryLabels = helperTexts({"Япония", "Germany", "5"});
    // Has neither features nor countries: it must add nothing to the lists and pass the country
    // filter just when the selection is empty.
    const CatalogProvider none = helperProvider("none");

    EXPECT_EQ(helperJoined(catalogDistinctFeatureLabels({a, b, none})),
              "Anti-DPI|Hysteria 2|Kill Switch|P2P / Torrents|VLESS|gRPC transport");
    // Order goes by character code, not by alphabet: digits, then Latin, then Cyrillic. The same
    // rule puts "gRPC transport" after "VLESS" above, as lower case follows upper case.
    EXPECT_EQ(helperJoined(catalogDistinctCountryLabels({a, b, none})), "5|Germany|Австрия|Япония");
    EXPECT_TRUE(catalogDistinctFeatureLabels({}).isEmpty());

    // One shared country is enough to match, so Перу, which neither provider has, does no harm
    // next to Австрия. Provider labels are trimmed for the comparison but the selection is not.
    const struct {
        QSet<QString> selection;
        bool a, b, none;
    } filters[] = {
        {{}, true, true, true},
        {{QStringLiteral("Япония")}, true, true, false},
        {{QStringLiteral("Австрия"), QStringLiteral("Перу")}, true, false, false},
        {{QStringLiteral(" Япония")}, false, false, false}, // the selection is matched exactly
        {{QStringLiteral("япония")}, false, false, false},
    };
    for (const auto &f : filters) {
        const std::string name = QStringList(f.selection.values()).join(u',').toStdString();
        EXPECT_EQ(providerMatchesCountryFilter(a, f.selection), f.a) << name;
        EXPECT_EQ(providerMatchesCountryFilter(b, f.selection), f.b) << name;
        EXPECT_EQ(providerMatchesCountryFilter(none, f.selection), f.none) << name;
    }
    // The location-country fallback of the display names is not consulted.
    CatalogProvider located = helperLocations("Япония", "", 0);
    EXPECT_FALSE(providerMatchesCountryFilter(located, {QStringLiteral("Япония")}));
}

TEST(CatalogHelpersChips, HighlightBadges) {
    // Each argument feeds one of the three contests: lowest price, highest rating, most countries.
    // geo is the text from which countries are counted when a provider has no labels.
    const auto chipped = [](const char *id, const char *price, double rating, qint64 reviews, QStringList countries,
                            const char *geo = "") {
        CatalogProvider p = helperProvider(id);
        p.priceFromLabel = QString::fromUtf8(price);
        p.rating = rating;
        p.reviewCount = reviews;
        p.catalogCountryLabels = std::move(countries);
        p.geo = QString::fromUtf8(geo);
        return p;
    };
    // The chips come back in a hash, which has no order of its own, so they are read in the order
    // of the providers.
    const auto describe = [](const CatalogProviderList &providers) {
        const QHash<QString, QStringList> chips = catalogHighlightBadgesForList(providers);
        QStringList out;
        for (const CatalogProvider &p : providers) {
            if (chips.contains(p.id))
                out << p.id + u'=' + chips.value(p.id).join(u',');
        }
        // Equal sizes show that the hash holds no entry for an id outside the list, which the loop
        // above would pass over unseen.
        EXPECT_EQ(out.size(), chips.size());
        return out.join(u' ').toStdString();
    };
    const QStringList two = helperTexts({"A", "B"});
    const QStringList three = helperTexts({"A", "B", "C"});

    EXPECT_EQ(describe({}), "");
    // Equal lowest prices: the first shown wins; 4 reviews never rate; one country never counts.
    EXPECT_EQ(describe({chipped("a", "от ₽1 990", 5, 4, {}), chipped("b", "—", 4.1, 5, helperTexts({"A"})),
                        chipped("c", "₽1990/мес", 4.9, 5, {}), chipped("d", "₽2 000", 4.9, 50, {})}),
              "a=От 1990 ₽ c=Высокий рейтинг");
    // a and b tie at a rating of 4 and a is first. c has no labels, so its geo text is split at
    // commas and semicolons; the blank piece is dropped, leaving 4 countries against 3 for b.
    EXPECT_EQ(describe({chipped("a", "₽500", 4, 5, two), chipped("b", "₽300", 4, 9, three),
                        chipped("c", "₽700", 3, 9, {}, "A, B; ;C;D")}),
              "a=Высокий рейтинг b=От 300 ₽ c=4 страны");
    // One provider can win everything.
    EXPECT_EQ(describe({chipped("solo", "₽0", 0, 5, two)}), "solo=От 0 ₽,Высокий рейтинг,2 страны");
    // Prices without digits or beyond 64 bits take no part.
    EXPECT_EQ(describe({chipped("a", "бесплатно", 1, 0, {}), chipped("b", "₽99999999999999999999", 1, 0, {})}), "");
}

// What a price is for follows the tariff's own period; a label's own "от" is never repeated.
TEST(CatalogHelpersLines, PricePeriodCaptionAndPrefix) {
    // A single month or year reads "в месяц" or "в год", and a longer span reads "за" with its
    // number. An empty period label falls back on the subscription text, and the dot in "/3 мес."
    // makes no difference.
    const struct {
        const char *periodLabel;
        const char *subscription;
        const char *caption;
    } rows[] = {
        {"/мес", "1 месяц", "в месяц"},      {"", "1 месяц", "в месяц"},
        {"/6 мес", "6 месяцев", "за 6 месяцев"}, {"/3 мес.", "3 месяца", "за 3 месяца"},
        {"/год", "1 год", "в год"},          {"/2 года", "2 года", "за 2 года"},
        {"/квартал", "3 месяца", "за 3 месяца"},
    };
    for (const auto &row : rows) {
        CatalogTariff tariff;
        tariff.pricePeriodLabel = QString::fromUtf8(row.periodLabel);
        tariff.subscription = QString::fromUtf8(row.subscription);
        EXPECT_EQ(tariffPeriodCaption(tariff), QString::fromUtf8(row.caption)) << row.periodLabel;
    }
    EXPECT_EQ(withPricePrefix(QStringLiteral("от "), QStringLiteral("₽99")), QStringLiteral("от ₽99"));
    EXPECT_EQ(withPricePrefix(QStringLiteral("от "), QStringLiteral("от ₽99")), QStringLiteral("от ₽99"));
    // The check for an existing prefix ignores case, and the label keeps its own capital letter.
    EXPECT_EQ(withPricePrefix(QStringLiteral("от "), QStringLiteral("От 1 047 ₽")), QStringLiteral("От 1 047 ₽"));
    // The leading space of the label and the one after the prefix both go, leaving the bare price.
    EXPECT_EQ(withoutPricePrefix(QStringLiteral("от"), QStringLiteral(" от ₽99")), QStringLiteral("₽99"));
    EXPECT_EQ(withoutPricePrefix(QStringLiteral("от"), QStringLiteral("₽99")), QStringLiteral("₽99"));
    // This text begins with the letters of the prefix but as part of a longer word, so it must
    // stay whole.
    EXPECT_EQ(withoutPricePrefix(QStringLiteral("от"), QStringLiteral("отличная цена")), QStringLiteral("отличная цена"));
}
