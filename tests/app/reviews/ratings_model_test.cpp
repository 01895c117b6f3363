/*
 * Checks how the ratings list reads prices, filters, sorts and resets, with no window involved.
 * The table tests feed a label or a set of choices to free functions and flatten the ids or chips
 * into one string, so a wrong order fails as surely as a wrong member. The model tests drive
 * RatingsModel through its setters and count its changed signal, which must stay silent when
 * nothing moved. Expected id lists rest on the exact fields of the shared catalogue, so an edit to
 * one provider can shift several rows.
 */
#include "test_support.h"

#include "reviews/ratings_model.h"

#include <QtTest/QSignalSpy>

namespace {

// The devices label starts as a limited one, so a provider counts as limited unless the catalogue
// overwrites it. Fields not set here keep the defaults of CatalogProvider.
CatalogProvider ratingsProvider(const char *id, const char *name, double rating, qint64 reviews, const char *price,
                                QStringList features = {}) {
    CatalogProvider p;
    p.id = QString::fromUtf8(id);
    p.name = QString::fromUtf8(name);
    p.rating = rating;
    p.reviewCount = reviews;
    p.priceFromLabel = QString::fromUtf8(price);
    p.features = std::move(features);
    p.devicesLabel = QStringLiteral("до 5");
    return p;
}

// Five providers that differ in every key the screen filters and sorts by.
CatalogProviderList ratingsCatalogue() {
    // Alpha carries the alwaysOnline tier and gamma an LTE tariff. Both pass connectivity 1, but
    // connectivity 2 drops alpha and keeps gamma, so the two must stay different.
    CatalogProvider alpha = ratingsProvider("alpha", "Альфа", 4.2, 120, "от 149 ₽", {QStringLiteral("VLESS"), QStringLiteral("IPv6")});
    alpha.badge = ProviderBadge::pro;
    alpha.sortOrder = 20;
    alpha.catalogTier = ProviderCatalogTier::alwaysOnline;
    alpha.geo = QStringLiteral("Европа");
    CatalogProvider beta = ratingsProvider("beta", "Бета", 4.8, 15, "от 1 990 ₽", {QStringLiteral("Reality")});
    beta.badge = ProviderBadge::top;
    beta.sortOrder = 50;
    beta.devicesLabel = QStringLiteral("Безлимит");
    beta.locationCountry1 = QStringLiteral("Нидерланды");
    CatalogProvider gamma = ratingsProvider("gamma", "Гамма", 3.9, 300, "—", {QStringLiteral("vless")});
    // Gamma and delta share sortOrder 5 on purpose: the recommended order then has to fall back to
    // the id, which puts delta before gamma although gamma is added first.
    gamma.sortOrder = 5;
    CatalogTariff lte;
    lte.isLte = true;
    gamma.tariffs = {lte};
    CatalogProvider delta = ratingsProvider("delta", "delta", 4.5, 60, "2,5");
    delta.sortOrder = 5;
    CatalogProvider epsilon = ratingsProvider("epsilon", "Эпсилон", 4.0, 80, "от 299 ₽", {QStringLiteral("Streaming unlock")});
    // The blanks and the lower case differ from beta's label, yet both providers must pass the
    // unlimited filter, devices 1.
    epsilon.devicesLabel = QStringLiteral(" безлимит ");
    return {alpha, beta, gamma, delta, epsilon};
}

// Keeps the list's order, so comparing the ids also compares the sorting.
QStringList ratingsIds(const CatalogProviderList &providers) {
    QStringList ids;
    for (const CatalogProvider &p : providers)
        ids << p.id;
    return ids;
}

QString describeChips(const QList<RatingsActiveChip> &chips) {
    // Indexed by the numeric value of the chip's kind without a bounds check: the names must
    // follow the enum's order, and a new kind needs an entry here.
    const char *kinds[] = {"connectivity", "devices", "feature", "sort"};
    QStringList out;
    for (const RatingsActiveChip &chip : chips)
        out << QString::fromLatin1(kinds[int(chip.kind)]) + QLatin1Char(':') + chip.label;
    return out.join(QStringLiteral(", "));
}

} // namespace

// The label is cut into numbers and the largest wins. A group separator joins digits only when
// exactly three follow, so "от 299 до 1 059 ₽" yields 299 and 1059, and the answer is 1059. A
// label without digits gives 0, which is why such a provider sorts as the cheapest.
TEST(RatingsPriceTest, TheLargestNumberWithThousandsGrouped) {
    const struct {
        const char *label;
        double value;
    } rows[] = {
        {"от 149 ₽", 149},
        {"2,5", 2.5},
        {"от 1 990 ₽", 1990},
        {"от 1\u00A0990 ₽", 1990},       // no-break space
        {"от 1\u2009990 ₽", 1990},       // thin space
        {"₽12 345 678", 12345678},
        {"1 99 ₽", 99},                  // two digits: two numbers
        {"1 9900", 9900},                // four digits: two numbers
        {"от 299 до 1 059 ₽", 1059},
        {"₽99/мес, 3 устройства", 99},
        {"1.5.7", 7},                    // "1.5" and "7"
        {"—", 0},
        {"", 0},
    };
    for (const auto &row : rows) {
        CatalogProvider p;
        p.priceFromLabel = QString::fromUtf8(row.label);
        EXPECT_DOUBLE_EQ(ratingsPriceNumeric(p), row.value) << row.label;
    }
}

// The match is on the whole feature: a shorter "VLES" is no match, and a leading blank is not
// trimmed, unlike in the search text. A provider without features matches nothing.
TEST(RatingsProtocolTest, EqualAsItIsOrLowerCased) {
    const CatalogProvider p = ratingsProvider("p", "P", 4, 1, "", {QStringLiteral("VLESS"), QStringLiteral("Reality")});
    EXPECT_TRUE(providerMatchesProtocol(p, QStringLiteral("VLESS")));
    EXPECT_TRUE(providerMatchesProtocol(p, QStringLiteral("vless")));
    EXPECT_FALSE(providerMatchesProtocol(p, QStringLiteral("VLES")));
    EXPECT_FALSE(providerMatchesProtocol(p, QStringLiteral(" VLESS")));
    EXPECT_FALSE(providerMatchesProtocol(ratingsProvider("q", "Q", 4, 1, ""), QStringLiteral("VLESS")));
}

TEST(RatingsResultTest, FiltersThenSorts) {
    const CatalogProviderList all = ratingsCatalogue();
    // Joining with commas turns an empty result into an empty string, which is what the search
    // without matches expects.
    const auto result = [&all](RatingsChoices c) { return ratingsIds(ratingsResult(c, all)).join(u','); };
    // Designated initialisers leave the other choices at their defaults, so a row shows one filter
    // or sort alone. In the last row connectivity 1 leaves alpha and gamma, both have the protocol
    // in some letter case, and 300 reviews against 120 put gamma first. By price the catalogue
    // reads 0, 2.5, 149, 299 and 1990 for gamma, delta, alpha, epsilon and beta. A feature that is
    // set but holds a null string filters nothing.
    const struct {
        RatingsChoices choices;
        const char *ids;
    } rows[] = {
        {{}, "beta,alpha,delta,gamma,epsilon"}, // top, pro, then sortOrder and id
        {{.sort = RatingsSort::ratingDesc}, "beta,delta,alpha,epsilon,gamma"},
        {{.sort = RatingsSort::priceAsc}, "gamma,delta,alpha,epsilon,beta"}, // "—" counts 0
        {{.sort = RatingsSort::priceDesc}, "beta,epsilon,alpha,delta,gamma"},
        {{.sort = RatingsSort::nameAsc}, "delta,alpha,beta,gamma,epsilon"}, // code units: Latin first
        {{.sort = RatingsSort::reviewsDesc}, "gamma,alpha,epsilon,delta,beta"},
        {{.search = QStringLiteral("  ЕВРОПА ")}, "alpha"},
        {{.search = QStringLiteral("нидерл")}, "beta"},              // the locations line
        {{.search = QStringLiteral("unlock")}, "epsilon"},           // a feature
        {{.search = QStringLiteral("безлимит")}, "beta,epsilon"},    // the devices label
        {{.search = QStringLiteral("нет такого")}, ""},
        {{.connectivity = 1}, "alpha,gamma"},
        {{.connectivity = 2}, "beta,delta,gamma,epsilon"},
        {{.devices = 1}, "beta,epsilon"},
        {{.devices = 2}, "alpha,delta,gamma"},
        {{.feature = QStringLiteral("VLESS")}, "alpha,gamma"},
        {{.feature = QString()}, "beta,alpha,delta,gamma,epsilon"},
        {{.connectivity = 1, .feature = QStringLiteral("vless"), .sort = RatingsSort::reviewsDesc}, "gamma,alpha"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(result(row.choices), QString::fromLatin1(row.ids)) << row.ids;
}

TEST(RatingsChipsTest, ActiveChoicesInChipOrderWithTheirKind) {
    // The tally can exceed the number of chips, since a search counts without having one: the
    // fullest row shows four chips and a tally of 5. The default sort, a blank search and an empty
    // feature count for nothing.
    const struct {
        RatingsChoices choices;
        const char *chips;
        bool active;
        int tally;
    } rows[] = {
        {{}, "", false, 0},
        {{.search = QStringLiteral(" vpn ")}, "", true, 1}, // the search is never a chip
        {{.search = QStringLiteral("   ")}, "", false, 0},
        {{.connectivity = 1}, "connectivity:LTE", true, 1},
        {{.search = QStringLiteral("x"), .connectivity = 2, .devices = 2, .feature = QStringLiteral("IPv6"),
          .sort = RatingsSort::priceDesc},
         "connectivity:Wi-Fi, devices:С лимитом, feature:IPv6, sort:Дороже", true, 5},
        {{.devices = 1, .feature = QString()}, "devices:Безлимит", true, 1},
    };
    for (const auto &row : rows) {
        EXPECT_EQ(describeChips(ratingsActiveChips(row.choices)), QString::fromUtf8(row.chips)) << row.chips;
        EXPECT_EQ(ratingsHasActiveFilters(row.choices), row.active) << row.chips;
        EXPECT_EQ(ratingsResetTally(row.choices), row.tally) << row.chips;
    }
}

TEST(RatingsModelTest, AChipClearsWhatItStandsForWhateverItsLabel) {
    RatingsModel model;
    QSignalSpy changed(&model, &RatingsModel::changed);
    // A feature whose label reads like a sort, next to that sort.
    model.setSort(RatingsSort::ratingDesc);
    EXPECT_TRUE(model.tapFeature(QStringLiteral("По рейтингу")));
    model.setConnectivity(1);
    // A copy taken before the removals: its indexes stay valid while the model's own list shrinks,
    // so chips[2] is still the sort after the feature has gone. The order is that of the chip row,
    // not the order in which the choices were made.
    const QList<RatingsActiveChip> chips = model.activeChips();
    ASSERT_EQ(describeChips(chips), QStringLiteral("connectivity:LTE, feature:По рейтингу, sort:По рейтингу"));

    // Feature and sort carry the same label here, so only the chip's kind can tell which choice to
    // clear.
    model.removeActiveChip(chips[1]);
    EXPECT_EQ(describeChips(model.activeChips()), QStringLiteral("connectivity:LTE, sort:По рейтингу"));
    model.removeActiveChip(chips[2]);
    model.removeActiveChip(chips[0]);
    EXPECT_FALSE(model.hasActiveFilters());
    // Three choices made and three chips removed, with one signal for each.
    EXPECT_EQ(changed.count(), 6);

    // A feature the catalogue no longer lists still goes with its chip.
    model.tapFeature(QStringLiteral("Устаревший протокол"));
    model.removeActiveChip(model.activeChips().first());
    EXPECT_EQ(model.choices().feature, std::nullopt);
}

TEST(RatingsModelTest, FeatureChipsToggleAndShakeOnlyWhenHalfTheListGoes) {
    RatingsModel model;
    // The returned flag tells whether the feature is now chosen: a second tap on the same one
    // clears it and gives false, while a tap on another replaces the first.
    EXPECT_TRUE(model.tapFeature(QStringLiteral("VLESS")));
    EXPECT_FALSE(model.tapFeature(QStringLiteral("VLESS")));
    EXPECT_EQ(model.choices().feature, std::nullopt);
    EXPECT_TRUE(model.tapFeature(QStringLiteral("VLESS")));
    EXPECT_TRUE(model.tapFeature(QStringLiteral("IPv6")));
    EXPECT_EQ(model.choices().feature, QStringLiteral("IPv6"));

    // The first number is the count before the tap, the second the count after. It shakes when
    // fewer than half remain but not zero: 4 to 2 is exactly half and stays still, while 5 to 2
    // shakes because 2 is below 2.5, which a halving in whole numbers would miss.
    EXPECT_TRUE(RatingsModel::featureTapShakes(4, 1));
    EXPECT_FALSE(RatingsModel::featureTapShakes(4, 2));
    EXPECT_TRUE(RatingsModel::featureTapShakes(5, 2));
    EXPECT_FALSE(RatingsModel::featureTapShakes(3, 0));
}

TEST(RatingsModelTest, AFruitlessSearchPlaysItsHapticOncePerText) {
    const CatalogProviderList all = ratingsCatalogue();
    RatingsModel model;
    model.setSearchText(QStringLiteral("zz"));
    // The call both answers and remembers the text it answered for, so asking again without a new
    // text gives false.
    EXPECT_TRUE(model.takeFruitlessSearchHaptic(all));
    EXPECT_FALSE(model.takeFruitlessSearchHaptic(all));
    model.setSearchText(QStringLiteral(" zz "));
    EXPECT_FALSE(model.takeFruitlessSearchHaptic(all)) << "the same text once trimmed";
    model.setSearchText(QStringLiteral("zzz"));
    EXPECT_TRUE(model.takeFruitlessSearchHaptic(all));
    model.setSearchText(QStringLiteral("альф"));
    EXPECT_FALSE(model.takeFruitlessSearchHaptic(all)) << "results";
    model.setSearchText(QStringLiteral("  "));
    EXPECT_EQ(model.fruitlessSearch(), std::nullopt);
    model.setSearchText(QStringLiteral("zzz"));
    EXPECT_TRUE(model.takeFruitlessSearchHaptic(all)) << "clearing the field forgot it";
    model.setSearchText(QStringLiteral("qq"));
    EXPECT_FALSE(model.takeFruitlessSearchHaptic({})) << "an empty catalogue is no fruitless search";
}

TEST(RatingsModelTest, ResetGivesTheTallyAndChangesOnce) {
    RatingsModel model;
    model.setSearchText(QStringLiteral("zz"));
    // Leaves a remembered fruitless text behind, so that the reset has something to forget.
    model.takeFruitlessSearchHaptic(ratingsCatalogue());
    model.setDevices(2);
    model.setSort(RatingsSort::nameAsc);
    // Attached after the setup, so it counts the signals of the reset alone and not those of the
    // setters.
    QSignalSpy changed(&model, &RatingsModel::changed);
    // The tally is taken before the choices are cleared: search, devices and sort make 3. A second
    // reset finds nothing active, returns 0 and emits nothing.
    EXPECT_EQ(model.reset(), 3);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.choices(), RatingsChoices());
    EXPECT_EQ(model.fruitlessSearch(), std::nullopt);
    EXPECT_EQ(model.reset(), 0);
    EXPECT_EQ(changed.count(), 1);
    model.setSort(RatingsSort::catalogPromo); // the sort already set
    EXPECT_EQ(changed.count(), 1);
}

TEST(RatingsSortTest, SixOrdersWithTheirLabels) {
    // Collected in the order ratingsSortValues gives, so moving an entry there fails the test even
    // if its label is right.
    QStringList labels;
    for (RatingsSort sort : ratingsSortValues())
        labels << ratingsSortLabel(sort);
    EXPECT_EQ(labels, (QStringList{QStringLiteral("🔥 Рекомендуемый"), QStringLiteral("По рейтингу"), QStringLiteral("Дешевле"),
                                   QStringLiteral("Дороже"), QStringLiteral("По имени"), QStringLiteral("По отзывам")}));
}
