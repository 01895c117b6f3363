/*
 * Pins down the rules for text laid over catalog banners: limits and font sizes by role, colours,
 * weights, entrance timing, and the sorting of layers into a badge, a stack and a call to action.
 * Most tests are tables run through one loop, with a label that names the failing row. Two counts
 * must be kept apart: fontSizeFor takes a text count, which covers the stack alone, while
 * forBlockCount takes a block count, which includes badge and call to action. Nothing here needs a
 * window, a backend or an event loop.
 */
#include "catalog/banner_text_animation.h"
#include "catalog/banner_text_arrangement.h"
#include "catalog/catalog_banner_typography.h"

#include <gtest/gtest.h>

#include <QtCore/QStringList>

#include <array>

namespace Typo = CatalogBannerTypography;

namespace {

QString repeatedText(int length) { return QString(length, QLatin1Char('x')); }

CatalogBannerTextLayer overlayLayer(const QString &role, const QString &text) {
    CatalogBannerTextLayer layer;
    layer.role = role;
    layer.text = text;
    return layer;
}

// "badge=B | H1,S1 | cta=C | blocks=4 texts=2"
QString describeArrangement(const BannerTextArrangement &a) {
    QStringList stack;
    for (const CatalogBannerTextLayer &l : a.stack)
        stack << l.text;
    // The three texts go in through a single arg call, so a "%2" inside the badge text is not
    // taken for the next placeholder. A missing badge or call to action is written as "-", whereas
    // an empty stack leaves two spaces between the bars.
    return QStringLiteral("badge=%1 | %2 | cta=%3 | blocks=%4 texts=%5")
        .arg(a.badge ? a.badge->text : QStringLiteral("-"), stack.join(QLatin1Char(',')),
             a.cta ? a.cta->text : QStringLiteral("-"))
        .arg(a.blockCount)
        .arg(a.textCount());
}

} // namespace

TEST(CatalogBannerTypography, RoleTable) {
    // The last two rows show the fallback for a role that is not known: size 12, minimum 9, 40
    // characters and 2 lines at any tested length.
    const struct {
        const char *role;
        double base, minimum;
        int longest;
        // maxLinesFor at the lengths 1, 28, 29, 36, 37, 40, 41
        std::array<int, 7> lines;
    } cases[] = {
        {"headline", 18, 13, 32, {2, 2, 2, 2, 3, 3, 3}},
        {"subline", 12, 10, 48, {2, 2, 2, 2, 2, 2, 3}},
        {"badge", 10, 9, 22, {2, 2, 2, 2, 2, 2, 2}},
        {"secondary", 10, 9, 36, {1, 1, 2, 2, 2, 2, 2}},
        {"legal", 8, 7.5, 40, {2, 2, 2, 2, 2, 2, 2}},
        {"cta", 11, 9, 20, {1, 1, 1, 1, 1, 1, 1}},
        {"promo", 12, 9, 40, {2, 2, 2, 2, 2, 2, 2}},
        {"Headline", 12, 9, 40, {2, 2, 2, 2, 2, 2, 2}}, // roles are exact
    };
    // The order must match the lines column. The neighbouring lengths straddle the steps: a
    // secondary text goes from 1 line to 2 between 28 and 29, a headline from 2 to 3 between 36
    // and 37, a subline between 40 and 41.
    const int lengths[] = {1, 28, 29, 36, 37, 40, 41};
    for (const auto &c : cases) {
        const QString role = QString::fromLatin1(c.role);
        EXPECT_EQ(Typo::baseFontSp(role), c.base) << c.role;
        EXPECT_EQ(Typo::minFontSp(role), c.minimum) << c.role;
        // Eight characters over the limit are cut back to it, and a text exactly at the limit
        // stays whole: a headline of 40 becomes 32, and one of 32 is unchanged.
        EXPECT_EQ(Typo::clampText(role, repeatedText(c.longest + 8)), repeatedText(c.longest)) << c.role;
        EXPECT_EQ(Typo::clampText(role, repeatedText(c.longest)), repeatedText(c.longest)) << c.role;
        for (size_t i = 0; i < std::size(lengths); ++i)
            EXPECT_EQ(Typo::maxLinesFor(role, lengths[i]), c.lines[i]) << c.role << " length " << lengths[i];
    }
}

TEST(CatalogBannerTypography, ClampTextTrimsThenCutsCodeUnits) {
    const QString headline = QStringLiteral("Скидки до 40% на годовые тарифы VPN-сервисов");
    // The 32nd character of this headline is the space after "тарифы", and the expected text keeps
    // it. Trimming comes before the cut and is not repeated after it.
    EXPECT_EQ(Typo::clampText(QStringLiteral("headline"), headline), headline.left(32));
    EXPECT_EQ(Typo::clampText(QStringLiteral("cta"), QStringLiteral("  Смотреть \n")), QStringLiteral("Смотреть"));
    // The cut never leaves half a surrogate pair behind: 19 letters and an emoji of two units.
    const QString emoji = repeatedText(19) + QStringLiteral("🚀 и ещё");
    // A call to action may hold 20 units. The 20th would be the first half of the emoji, so it is
    // dropped as well and 19 remain, one under the limit.
    EXPECT_EQ(Typo::clampText(QStringLiteral("cta"), emoji), repeatedText(19));
}

TEST(CatalogBannerTypography, FontSizeScalesWithTheStackAndShrinksToFit) {
    // The size is found in two steps. The stack first scales the base by 1, 0.94, 0.88 or 0.82,
    // the last for four texts or more. If the text then needs more than maxWidth, the size shrinks
    // in proportion: 18 × 120 / 140.4 is about 15.4. At width 50 that would give about 6.4, so the
    // minimum of 13 applies.
    const struct {
        const char *role;
        int textCount;
        int length;
        double maxWidth;
        double size;
    } cases[] = {
        {"headline", 0, 10, 1000, 18},
        {"headline", 1, 10, 1000, 18},
        {"headline", 2, 10, 1000, 18 * 0.94},
        {"headline", 3, 10, 1000, 18 * 0.88},
        {"headline", 4, 10, 1000, 18 * 0.82},
        {"headline", 7, 10, 1000, 18 * 0.82},
        {"headline", 1, 0, 10, 18},    // no text: nothing to fit
        {"headline", 1, 30, 0, 18},    // no width known
        {"headline", 1, 30, -5, 18},
        {"headline", 1, 30, 140.4, 18}, // needed = 30 / 2 × 18 × 0.52 = 140.4: fits exactly
        {"headline", 1, 30, 120, 18 * 120 / 140.4},
        {"headline", 1, 30, 50, 13},  // not below the minimum
        {"cta", 1, 20, 10, 9},
        {"legal", 1, 40, 1, 7.5},
        // Three stack layers scale a badge to 8.8, under its minimum 9: the scaled size stays.
        {"badge", 3, 22, 10, 10 * 0.88},
        {"badge", 3, 22, 1000, 10 * 0.88},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(Typo::fontSizeFor(QString::fromLatin1(c.role), c.textCount, repeatedText(c.length), c.maxWidth),
                    c.size, 1e-9)
            << c.role << " count " << c.textCount << " length " << c.length << " width " << c.maxWidth;
    }
    // The length is that of the trimmed text.
    EXPECT_EQ(Typo::fontSizeFor(QStringLiteral("headline"), 1, QStringLiteral("   "), 1), 18);
    // Counting the four outer spaces would make the length 34 and the needed width 159.12, which
    // would give about 13.6 and not the expected 15.4.
    EXPECT_NEAR(Typo::fontSizeFor(QStringLiteral("headline"), 1, QStringLiteral("  ") + repeatedText(30) + QStringLiteral("  "),
                                  120),
                18 * 120 / 140.4, 1e-9);
}

TEST(CatalogBannerTypography, ColoursAreSixHexDigitsOrWhite) {
    const QColor white(255, 255, 255);
    // The accepted form is "#" and exactly six hex digits, after trimming. "# 12345" and "#+12345"
    // have the right length, so a length check followed by a lenient number parser could let them
    // through; each character has to be checked.
    const struct {
        std::optional<QString> text;
        QColor colour;
    } cases[] = {
        {QStringLiteral("#1A2b3C"), QColor(0x1A, 0x2B, 0x3C)},
        {QStringLiteral("  #00ff80\t"), QColor(0x00, 0xFF, 0x80)},
        {QStringLiteral("#000000"), QColor(0, 0, 0)},
        {std::nullopt, white},
        {QStringLiteral(""), white},
        {QStringLiteral("#"), white},
        {QStringLiteral("#fff"), white},
        {QStringLiteral("1A2B3C"), white},
        {QStringLiteral("#801A2B3C"), white},
        {QStringLiteral("#12345G"), white},
        {QStringLiteral("# 12345"), white},
        {QStringLiteral("#+12345"), white},
        {QStringLiteral("#١٢٣٤٥٦"), white}, // only ASCII hex digits
        {QStringLiteral("black"), white},
    };
    for (const auto &c : cases) {
        const QColor parsed = parseBannerColor(c.text);
        EXPECT_EQ(parsed, c.colour) << c.text.value_or(QStringLiteral("<none>")).toStdString();
        // Holds for the refused "#801A2B3C" too: the text has no way to set transparency.
        EXPECT_EQ(parsed.alpha(), 255);
    }
}

// Unlike a colour, a weight is not trimmed: " bold" falls back to 400, as do another letter case,
// a number written as text and a missing value.
TEST(CatalogBannerTypography, WeightsAreExactWords) {
    EXPECT_EQ(bannerFontWeight(QStringLiteral("bold")), 700);
    EXPECT_EQ(bannerFontWeight(QStringLiteral("semibold")), 600);
    EXPECT_EQ(bannerFontWeight(QStringLiteral("Bold")), 400);
    EXPECT_EQ(bannerFontWeight(QStringLiteral(" bold")), 400);
    EXPECT_EQ(bannerFontWeight(QStringLiteral("700")), 400);
    EXPECT_EQ(bannerFontWeight(std::nullopt), 400);
}

TEST(BannerTextAnimationSpec, TimingsByBlockCount) {
    using std::chrono::milliseconds;
    // Counts below 1 use the row for 1, and counts above 5 the row for 5. The third figure is the
    // share of the run that one block takes, as the interval ends in the next test show.
    const struct {
        int count;
        BannerTextAnimationSpec timing;
    } cases[] = {
        {-3, {milliseconds(700), 0.22, 0.85}}, {0, {milliseconds(700), 0.22, 0.85}},
        {1, {milliseconds(700), 0.22, 0.85}},  {2, {milliseconds(900), 0.18, 0.5}},
        {3, {milliseconds(1050), 0.16, 0.38}}, {4, {milliseconds(1200), 0.14, 0.32}},
        {5, {milliseconds(1350), 0.12, 0.26}}, {8, {milliseconds(1350), 0.12, 0.26}},
        {40, {milliseconds(1350), 0.12, 0.26}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(BannerTextAnimationSpec::forBlockCount(c.count), c.timing) << c.count;
}

TEST(BannerTextAnimationSpec, BlocksAreEvenlyStaggered) {
    // One headline: the whole entrance is one block over 85 % of the run.
    const auto one = BannerTextAnimationSpec::forBlockCount(1);
    // A single block has no gaps to spread over, so it starts at 0. It ends at 0.85 of 700 ms,
    // which is 595 ms, before the run is over.
    EXPECT_EQ(one.intervalStart(0, 1), 0);
    EXPECT_DOUBLE_EQ(one.intervalEnd(0, 1), 0.85);

    // Badge, headline, subline and call to action: the last starts at 68 % of 1200 ms.
    const auto four = BannerTextAnimationSpec::forBlockCount(4);
    // A block takes 0.32 of the run, so the last one can start no later than 1 - 0.32 = 0.68, and
    // the three gaps share that evenly. In 1200 ms the starts are 0, 272, 544 and 816 ms, and each
    // block lasts 384 ms, so neighbours overlap.
    const double starts[] = {0, 0.68 / 3, 0.68 * 2 / 3, 0.68};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(four.intervalStart(i, 4), starts[i], 1e-12) << i;
        EXPECT_NEAR(four.intervalEnd(i, 4), starts[i] + 0.32, 1e-12) << i;
    }
    EXPECT_NEAR(four.intervalEnd(3, 4), 1.0, 1e-12);
    // Indices outside the sequence stay inside the run.
    EXPECT_NEAR(four.intervalStart(9, 4), 0.68, 1e-12);
    EXPECT_EQ(four.intervalStart(-2, 4), 0);
    EXPECT_NEAR(four.intervalEnd(9, 4), 1.0, 1e-12);
    // With a count of 0 there is nothing to divide by, and the start is still a usable 0.
    EXPECT_EQ(four.intervalStart(3, 0), 0);
}

TEST(BannerTextArrangement, SortsLayersByRole) {
    const auto H = [](const char *text) { return overlayLayer(QStringLiteral("headline"), QString::fromUtf8(text)); };
    const auto of = [](const char *role, const char *text) {
        return overlayLayer(QString::fromUtf8(role), QString::fromUtf8(text));
    };
    // The block count is held between 1 and 8, but the stack is not cut to match: ten headlines
    // give 8 blocks and 10 texts. Layers are counted and not what ends up on show, so a headline
    // and two calls to action make 3.
    const struct {
        const char *name;
        QList<CatalogBannerTextLayer> layers;
        const char *arranged;
    } cases[] = {
        {"one headline", {H("H")}, "badge=- | H | cta=- | blocks=1 texts=1"},
        {"badge, headline, subline, call to action",
         {of("badge", "B"), H("H"), of("subline", "S"), of("cta", "C")},
         "badge=B | H,S | cta=C | blocks=4 texts=2"},
        {"stack in role order, payload order within a role",
         {of("legal", "L"), of("secondary", "X"), H("H1"), of("subline", "S"), H("H2")},
         "badge=- | H1,H2,S,X,L | cta=- | blocks=5 texts=5"},
        {"a later call to action replaces an earlier one, both count",
         {of("cta", "C1"), H("H"), of("cta", "C2")}, "badge=- | H | cta=C2 | blocks=3 texts=1"},
        {"other roles are neither shown nor counted",
         {of("promo", "P"), H("H"), of("Headline", "X"), of("", "E")}, "badge=- | H | cta=- | blocks=1 texts=1"},
        {"nothing shown still counts one block", {of("promo", "P")}, "badge=- |  | cta=- | blocks=1 texts=0"},
        {"at most eight blocks",
         {H("1"), H("2"), H("3"), H("4"), H("5"), H("6"), H("7"), H("8"), H("9"), H("10")},
         "badge=- | 1,2,3,4,5,6,7,8,9,10 | cta=- | blocks=8 texts=10"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(describeArrangement(BannerTextArrangement::fromLayers(c.layers)), QString::fromUtf8(c.arranged))
            << c.name;
}
