/*
 * Pins down the figures derived from a catalogue provider for comparison: starting price, number
 * of countries and top speed. Each test builds providers in memory and calls one function, with
 * odd labels and missing data among the inputs.
 */
#include "app/choosing/comparison_test_support.h"
#include "catalog/provider_comparison_utils.h"
#include "test_support.h"

TEST(ProviderComparisonUtils, PriceFromRublesReadsTheLabelDigits) {
    // All digits in the label are joined into one number, skipping whatever stands between them:
    // "₽1 490" gives 1490 and "₽2.5" gives 25. No digits, or a number too large, gives nullopt
    // rather than 0.
    const struct {
        const char16_t *label;
        std::optional<qint64> rubles;
    } cases[] = {
        {u"от ₽199/мес", 199},
        {u"₽1 490", 1490},
        {u"—", std::nullopt},
        {u"", std::nullopt},
        {u"₽2.5", 25},
        {u"от ₽99999999999999999999", std::nullopt}, // does not fit 64 bits
    };
    for (const auto &c : cases) {
        CatalogProvider p;
        p.priceFromLabel = QString::fromUtf16(c.label);
        EXPECT_EQ(providerPriceFromRubles(p), c.rubles) << p.priceFromLabel.toStdString();
    }
}

TEST(ProviderComparisonUtils, CountryCountPrefersLabelsThenSplitsGeo) {
    const struct {
        QStringList labels;
        const char16_t *geo;
        int count;
    } cases[] = {
        {{QStringLiteral("Россия"), QStringLiteral("Германия")}, u"a, b, c", 2},
        {{}, u"Россия, Германия;  ; Нидерланды", 3},
        {{}, u"Латвия", 1},
        {{}, u"  Латвия ; ; ", 1},
        {{}, u",;,", 0},
        {{}, u"   ", 0},
        {{}, u"", 0},
    };
    // Labels win when present: two labels count 2 although geo lists three. Otherwise geo is split
    // at commas and semicolons and blank pieces are skipped.
    for (const auto &c : cases) {
        CatalogProvider p;
        p.catalogCountryLabels = c.labels;
        p.geo = QString::fromUtf16(c.geo);
        EXPECT_EQ(providerCountryCount(p), c.count) << p.geo.toStdString();
    }
}

TEST(ProviderComparisonUtils, MaxSpeedIsTheFastestTariff) {
    EXPECT_EQ(providerMaxSpeedMbps(comparisonTestProvider(QStringLiteral("a"))), 0);
    const CatalogProvider p = comparisonTestProvider(
        QStringLiteral("a"), {},
        {comparisonTestTariff(QStringLiteral("t1"), {}, 100), comparisonTestTariff(QStringLiteral("t2"), {}, 1000),
         comparisonTestTariff(QStringLiteral("t3"), {}, 300)});
    // The fastest tariff sits in the middle, so taking the first or the last would fail.
    EXPECT_EQ(providerMaxSpeedMbps(p), 1000);
}
