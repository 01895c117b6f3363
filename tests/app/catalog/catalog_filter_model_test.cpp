/*
 * Pins the catalogue filter at two levels: the free functions that match, sort and label, and
 * CatalogFilterModel, which holds the filter state and signals its changes. The matching tests run
 * a CatalogFilterState and a fixed five-provider catalogue through catalogFilterView and compare
 * the ids left, in order. The choice tests fix the texts of the chips. The action tests drive the
 * model through its setters and count changed signals, ending with a reset that must bring the
 * full catalogue back.
 */
#include "catalog/catalog_filter_model.h"

#include <gtest/gtest.h>

#include <QtTest/QSignalSpy>

#include <functional>

namespace {

// The flag alone decides what the tariff stands for in the tier filters; the id just follows it.
CatalogTariff filterTariff(bool lte) {
    CatalogTariff t;
    t.tariffId = lte ? QStringLiteral("lte") : QStringLiteral("wifi");
    t.isLte = lte;
    return t;
}

// The catalogue below fills this struct by position, so reordering or inserting a field shifts the
// values of its rows.
struct FilterProviderSpec {
    const char *id;
    const char *name;
    ProviderBadge badge;
    qint64 sortOrder;
    ProviderCatalogTier tier;
    QList<CatalogTariff> tariffs;
    double rating;
    qint64 reviews;
    const char *devices;
    QStringList features;
    QStringList countries;
    const char *price;
};

// The texts are UTF-8 literals with Cyrillic and the rouble sign, hence fromUtf8 for each of them.
// Fields that are not copied here stay at the CatalogProvider defaults.
CatalogProvider filterProvider(const FilterProviderSpec &s) {
    CatalogProvider p;
    p.id = QString::fromUtf8(s.id);
    p.name = QString::fromUtf8(s.name);
    p.badge = s.badge;
    p.sortOrder = s.sortOrder;
    p.catalogTier = s.tier;
    p.tariffs = s.tariffs;
    p.rating = s.rating;
    p.reviewCount = s.reviews;
    p.devicesLabel = QString::fromUtf8(s.devices);
    p.features = s.features;
    p.catalogCountryLabels = s.countries;
    p.priceFromLabel = QString::fromUtf8(s.price);
    return p;
}

// Each provider differs from the others in the property one filter looks at; the list is out of
// catalogue order (alpha, bravo, charlie, delta, echo) on purpose.
CatalogProviderList filterCatalogue() {
    using T = ProviderCatalogTier;
    using B = ProviderBadge;
    // The values sit on the edges the rows below probe: ratings 4.0 and 3.99 around a limit of 4,
    // reviews 10 and 9 around 10, prices 499 and 501 around 500. Charlie is of the standard tier
    // with an LTE tariff and delta is the reverse, which tells a match by tier from a match by
    // tariff. Changing one value here can alter the expected ids of several rows.
    return {
        filterProvider({"echo", "Echo", B::none, 5, T::standard, {}, 0, 0, "", {}, {}, "₽ 12 000"}),
        filterProvider({"delta", "delta", B::none, 0, T::alwaysOnline, {filterTariff(false)}, 0, 0, "", {}, {},
                        "от 1 990 ₽"}),
        filterProvider({"charlie", "Charlie Shield", B::none, 0, T::standard, {filterTariff(true)}, 4.5, 50,
                        " безлимит ", {QStringLiteral("WireGuard")},
                        {QStringLiteral("Германия"), QStringLiteral(" Финляндия ")}, "—"}),
        filterProvider({"bravo", "Bravo Net", B::pro, 1, T::alwaysOnline, {}, 3.99, 9, "5 устройств",
                        {QStringLiteral("vless")}, {QStringLiteral("Нидерланды")}, "₽501"}),
        filterProvider({"alpha", "Alpha VPN", B::top, 2, T::standard, {}, 4.0, 10, "Безлимит",
                        {QStringLiteral(" VLESS ")}, {QStringLiteral("Германия")}, "от ₽499/мес"}),
    };
}

// Joins ids in list order, so a comparison checks both the selection and the sorting. An empty
// result becomes an empty string, which is what the rows with no match expect.
std::string filterIds(const CatalogProviderList &providers) {
    QStringList ids;
    for (const CatalogProvider &p : providers)
        ids << p.id;
    return ids.join(u'|').toStdString();
}

using FilterEdit = std::function<void(CatalogFilterState &)>;

// "edit" changes just the fields a case is about on a default state; "what" is printed when the
// row fails.
struct FilterRow {
    const char *what;
    FilterEdit edit;
    const char *expected;
};

} // namespace

TEST(CatalogFilterMatching, EachFilterAloneAndInCombinationKeepsCatalogueOrder) {
    using T = ProviderCatalogTier;
    const QString german = QStringLiteral("Германия");
    // Worked order: alpha is top and bravo is pro, so they lead; charlie and delta tie at
    // sortOrder 0 and go by id; echo has 5 and comes last. For alwaysOnline, bravo and delta match
    // by tier and charlie by its LTE tariff. For standard, alpha, charlie and echo match by tier
    // and delta by its non-LTE tariff, while bravo has neither. Echo costs 12000, so it passing a
    // limit of 6000 shows that such a limit is ignored.
    const QList<FilterRow> rows = {
        {"defaults pass everything, sorted by badge, sortOrder, id", [](auto &) {},
         "alpha|bravo|charlie|delta|echo"},
        {"name trimmed, case-blind", [](auto &s) { s.name = QStringLiteral("  SHIELD "); }, "charlie"},
        {"name anywhere in the text", [](auto &s) { s.name = QStringLiteral("net"); }, "bravo"},
        {"blank name is no filter", [](auto &s) { s.name = QStringLiteral("   "); }, "alpha|bravo|charlie|delta|echo"},
        {"unknown name", [](auto &s) { s.name = QStringLiteral("zzz"); }, ""},
        {"top keeps top and pro", [](auto &s) { s.topOnly = true; }, "alpha|bravo"},
        {"LTE: tier or LTE tariff", [](auto &s) { s.tiers = {T::alwaysOnline}; }, "bravo|charlie|delta"},
        {"Wi-Fi: tier or non-LTE tariff", [](auto &s) { s.tiers = {T::standard}; }, "alpha|charlie|delta|echo"},
        {"both categories: either is enough", [](auto &s) { s.tiers = {T::alwaysOnline, T::standard}; },
         "alpha|bravo|charlie|delta|echo"},
        {"one country", [&](auto &s) { s.selectedCountries = {german}; }, "alpha|charlie"},
        {"countries: any of them, labels trimmed",
         [](auto &s) { s.selectedCountries = {QStringLiteral("Финляндия"), QStringLiteral("Нидерланды")}; },
         "bravo|charlie"},
        {"rating 4: exactly 4 passes, 3.99 does not", [](auto &s) { s.minRating = 4; }, "alpha|charlie"},
        {"reviews 10: exactly 10 passes", [](auto &s) { s.minReviews = 10; }, "alpha|charlie"},
        {"unlimited devices, trimmed and case-blind", [](auto &s) { s.unlimitedOnly = true; }, "alpha|charlie"},
        {"tag matches a trimmed feature, case counts", [](auto &s) { s.tag = QStringLiteral("VLESS"); }, "alpha"},
        {"empty tag is no filter", [](auto &s) { s.tag = QString(); }, "alpha|bravo|charlie|delta|echo"},
        {"price 500: 499 and a dash pass, 501 and 1 990 fail",
         [](auto &s) { s.priceLimitOn = true; s.maxPriceRub = 500; }, "alpha|charlie"},
        {"price 2000", [](auto &s) { s.priceLimitOn = true; s.maxPriceRub = 2000; }, "alpha|bravo|charlie|delta"},
        {"price limit switched off", [](auto &s) { s.maxPriceRub = 500; }, "alpha|bravo|charlie|delta|echo"},
        {"price limit above 5000 is ignored", [](auto &s) { s.priceLimitOn = true; s.maxPriceRub = 6000; },
         "alpha|bravo|charlie|delta|echo"},
        {"top + LTE", [](auto &s) { s.topOnly = true; s.tiers = {T::alwaysOnline}; }, "bravo"},
        {"country + rating", [&](auto &s) { s.selectedCountries = {german}; s.minRating = 4.5; }, "charlie"},
        {"unlimited + price 500", [](auto &s) { s.unlimitedOnly = true; s.priceLimitOn = true; s.maxPriceRub = 500; },
         "alpha|charlie"},
        {"name + tag + top",
         [](auto &s) { s.name = QStringLiteral("a"); s.tag = QStringLiteral("VLESS"); s.topOnly = true; }, "alpha"},
        {"nothing left", [](auto &s) { s.topOnly = true; s.tag = QStringLiteral("WireGuard"); }, ""},
    };
    const CatalogProviderList catalogue = filterCatalogue();
    for (const FilterRow &row : rows) {
        // Each row starts from the defaults, so an edit cannot carry over into the next one.
        CatalogFilterState state;
        row.edit(state);
        EXPECT_EQ(filterIds(catalogFilterView(state, catalogue).results), row.expected) << row.what;
    }
}

TEST(CatalogFilterMatching, PriceLabelsGoThroughTheDigitRule) {
    // The label is reduced to its digits: "от 1 990 ₽" loses the space and becomes 1990, and in
    // "от ₽199/мес" the words around 199 fall away. A result of 0 means that no price could be
    // read.
    const struct {
        const char *label;
        qint64 rub;
    } rows[] = {
        {"₽499", 499},           {"от 1 990 ₽", 1990}, {"от ₽199/мес", 199}, {"—", 0},
        {"", 0},                 {"бесплатно", 0},     {"٣٠٠ ₽", 0}, // only ASCII digits count
        {"99999999999999999999", 0},                   // overflow reads as no price
    };
    for (const auto &row : rows)
        EXPECT_EQ(catalogFilterPriceRub(QString::fromUtf8(row.label)), row.rub) << row.label;

    // A label without a price never excludes, whatever the limit.
    CatalogFilterState state;
    state.priceLimitOn = true;
    state.maxPriceRub = 500;
    // The provider is otherwise default and the limit of 500 is on, so the price rule is the one
    // under test. The last label has digits but overflows, and must be treated like the ones
    // without any.
    for (const char *label : {"—", "", "по запросу", "99999999999999999999"}) {
        CatalogProvider p;
        p.priceFromLabel = QString::fromUtf8(label);
        EXPECT_TRUE(catalogFilterMatches(state, p)) << label;
    }
}

TEST(CatalogFilterMatching, FacetsComeFromTheWholeCatalogueNotTheResults) {
    CatalogFilterState state;
    // A name that no provider has empties the results, so tags and countries found in the view
    // must come from the catalogue itself.
    state.name = QStringLiteral("zzz");
    const CatalogFilterView view = catalogFilterView(state, filterCatalogue());
    EXPECT_TRUE(view.results.isEmpty());
    EXPECT_EQ(view.tags.join(u'|').toStdString(), "VLESS|WireGuard"); // "vless" is not a known tag
    // Германия belongs to two providers but is listed once, and " Финляндия " is trimmed before it
    // is listed.
    EXPECT_EQ(view.countries.join(u'|').toStdString(), "Германия|Нидерланды|Финляндия");

    // An empty catalogue with a default state must give three empty lists.
    const CatalogFilterView empty = catalogFilterView(CatalogFilterState{}, {});
    EXPECT_TRUE(empty.results.isEmpty());
    EXPECT_TRUE(empty.tags.isEmpty());
    EXPECT_TRUE(empty.countries.isEmpty());
}

TEST(CatalogFilterChoices, ChipValuesAndLabels) {
    // Labels are made from the choice lists themselves, so adding, removing or reordering a choice
    // changes the expected text as well. The first rating and review choices stand for no limit
    // and read "Любой" and "Любое".
    QStringList ratings, reviews, prices;
    for (double v : catalogFilterRatingChoices())
        ratings << catalogFilterRatingChipLabel(v);
    for (qint64 v : catalogFilterReviewChoices())
        reviews << catalogFilterReviewChipLabel(v);
    for (qint64 v : catalogFilterPriceChoices())
        prices << catalogFilterPriceChipLabel(v);
    EXPECT_EQ(ratings.join(u'|').toStdString(), "Любой|3+|3.5+|4+|4.5+");
    EXPECT_EQ(reviews.join(u'|').toStdString(), "Любое|5+|10+|25+|50+");
    EXPECT_EQ(prices.join(u'|').toStdString(), "≤ 500 ₽|≤ 1000 ₽|≤ 1500 ₽|≤ 2000 ₽|≤ 3000 ₽|≤ 5000 ₽");
}

// Read aloud, each chip says what it filters: "3+" and "5+" alone sound alike.
TEST(CatalogFilterChoices, ChipNamesSayWhatTheyFilter) {
    QStringList ratings, reviews;
    for (double v : catalogFilterRatingChoices())
        ratings << catalogFilterRatingChipName(v);
    // These are not the chip values but picks for the Russian word form: 1 and 21 take "отзыва", 5
    // and 50 take "отзывов", and 0 has a phrase of its own. Ratings differ from their short labels
    // too: 3.5 is written with a comma.
    for (qint64 v : {qint64(0), qint64(1), qint64(5), qint64(21), qint64(50)})
        reviews << catalogFilterReviewChipName(v);
    EXPECT_EQ(ratings.join(u'|').toStdString(), "Любой рейтинг|Рейтинг от 3|Рейтинг от 3,5|Рейтинг от 4|Рейтинг от 4,5");
    EXPECT_EQ(reviews.join(u'|').toStdString(), "Любое число отзывов|От 1 отзыва|От 5 отзывов|От 21 отзыва|От 50 отзывов");
    EXPECT_EQ(catalogFilterPriceChipName(1500).toStdString(), "Цена до 1500 ₽");
}

TEST(CatalogFilterModelActions, PriceSwitchKeepsAChipValueAndForgetsOthers) {
    CatalogFilterModel model;
    // On a new model, switching the limit on must leave 2000 as the maximum.
    model.setPriceLimitOn(true);
    EXPECT_TRUE(model.state().priceLimitOn);
    EXPECT_EQ(model.state().maxPriceRub, 2000);

    model.setMaxPriceRub(500);
    model.setPriceLimitOn(true); // already on at a chip value: kept
    EXPECT_EQ(model.state().maxPriceRub, 500);

    // Switching off forgets the chosen 500 and goes back to 2000, so switching on again does not
    // revive the old choice.
    model.setPriceLimitOn(false);
    EXPECT_FALSE(model.state().priceLimitOn);
    EXPECT_EQ(model.state().maxPriceRub, 2000);
    model.setPriceLimitOn(true);
    EXPECT_EQ(model.state().maxPriceRub, 2000);

    model.setMaxPriceRub(1234); // not a chip value
    // The limit is already on here, yet the call still has work to do: 1234 matches no chip and is
    // replaced by 2000, whereas 500 above was kept.
    model.setPriceLimitOn(true);
    EXPECT_EQ(model.state().maxPriceRub, 2000);
}

TEST(CatalogFilterModelActions, ChipsToggleAndChangedFiresOnlyForRealChanges) {
    CatalogFilterModel model;
    // The spy is attached before the first edit, so its count covers every toggle that follows.
    QSignalSpy changed(&model, &CatalogFilterModel::changed);

    // Tiers are independent toggles, so both can be on together. Three calls, two on and one off,
    // must give three signals.
    model.toggleTier(ProviderCatalogTier::alwaysOnline);
    model.toggleTier(ProviderCatalogTier::standard);
    EXPECT_TRUE(model.hasTier(ProviderCatalogTier::alwaysOnline));
    EXPECT_TRUE(model.hasTier(ProviderCatalogTier::standard));
    model.toggleTier(ProviderCatalogTier::alwaysOnline);
    EXPECT_FALSE(model.hasTier(ProviderCatalogTier::alwaysOnline));
    EXPECT_EQ(changed.count(), 3);

    // Cleared so that the next count covers the no-op calls alone. Each of them sets a value the
    // model already holds, and none may signal.
    changed.clear();
    model.setMinRating(0);        // the selected chip again
    model.setMinReviews(0);
    model.setTopOnly(false);
    model.clearTag();
    model.setSelectedCountries({});
    model.setName(QString());
    EXPECT_EQ(changed.count(), 0);

    const QString vless = QStringLiteral("VLESS");
    // A tap has three outcomes: it chooses a tag when none is set, replaces a different one, and
    // unchooses the same one. The four taps and the one clearTag that finds a tag make the five
    // signals expected at the end.
    model.tapTag(vless);
    EXPECT_EQ(model.state().tag, vless);
    EXPECT_FALSE(model.noTagChosen());
    model.tapTag(QStringLiteral("WireGuard"));
    EXPECT_EQ(model.state().tag, QStringLiteral("WireGuard"));
    model.tapTag(QStringLiteral("WireGuard")); // the chosen tag again: unchosen
    EXPECT_TRUE(model.noTagChosen());
    model.tapTag(vless);
    model.clearTag();
    EXPECT_TRUE(model.noTagChosen());
    EXPECT_EQ(changed.count(), 5);
}

TEST(CatalogFilterModelActions, ResetRestoresEveryDefaultInOneChange) {
    CatalogFilterModel model;
    // Ten edits move the state's fields away from their defaults, so a field that reset leaves
    // behind would show in the comparison below.
    model.setName(QStringLiteral("alpha"));
    model.setSelectedCountries({QStringLiteral("Германия")});
    model.toggleTier(ProviderCatalogTier::standard);
    model.setTopOnly(true);
    model.setUnlimitedOnly(true);
    model.setMinRating(4.5);
    model.setMinReviews(50);
    model.tapTag(QStringLiteral("VLESS"));
    model.setPriceLimitOn(true);
    model.setMaxPriceRub(500);
    // Alpha fits the name, country, tier, top and price limits, but its rating of 4.0 is below 4.5
    // and its 10 reviews are below 50, so nothing is left.
    EXPECT_TRUE(catalogFilterView(model.state(), filterCatalogue()).results.isEmpty());

    // Created after the edits, so that it counts the signals of reset alone: one for the whole
    // state, not one for each field.
    QSignalSpy changed(&model, &CatalogFilterModel::changed);
    model.reset();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.state(), CatalogFilterState{});
    // Name, tag and price are checked one by one as well, which pins the actual defaults:
    // comparing with a default state would still pass if a default value itself changed.
    EXPECT_TRUE(model.state().name.isEmpty());
    EXPECT_FALSE(model.state().tag.has_value());
    EXPECT_EQ(model.state().maxPriceRub, 2000);
    EXPECT_EQ(filterIds(model.view(filterCatalogue()).results), "alpha|bravo|charlie|delta|echo");

    model.reset(); // nothing left to change
    EXPECT_EQ(changed.count(), 1);
}
