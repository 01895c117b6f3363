/*
 * Checks three small catalogue widgets: the LTE chip, the favourite heart and the rating summary.
 * Each test puts real widgets into a ThemedHost, shows it and compares colours, sizes and texts
 * with the host's palette; those that depend on colours run in both themes. The heart's spring is
 * moved by hand through its QVariantAnimation, and its curve is also read directly from scaleAt(),
 * so exact scales can be compared without waiting.
 */
#include "app/widgets/kit/themed_host.h"

#include "catalog/widgets/catalog_rating_summary.h"
#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/lte_badge_chip.h"
#include "widgets/kit/controls/star_rating.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtCore/QVariantAnimation>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QPushButton>

namespace {

// fromRgba() reads the alpha from the top byte, here FF, so the colour is opaque.
const QColor kHeartPink = QColor::fromRgba(0xFFEC4899);

} // namespace

TEST(LteBadgeChipTest, AccentChipInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *regular = host.add(new LteBadgeChip(false));
        auto *compact = host.add(new LteBadgeChip(true));
        host.show();
        const QColor accent = host.palette().accent;
        EXPECT_EQ(LteBadgeChip::text(), QStringLiteral("LTE"));
        for (LteBadgeChip *chip : {regular, compact}) {
            // Both sizes share the same colours, all derived from the theme's accent: the text in
            // full, the fill at 12 % and the outline at 35 %.
            EXPECT_EQ(chip->contentColor(), accent);
            EXPECT_EQ(chip->fillColor(), withOpacity(accent, 0.12));
            EXPECT_EQ(chip->outlineColor(), withOpacity(accent, 0.35));
        }
        // Compact: smaller type, icon and padding in both directions.
        EXPECT_LT(compact->sizeHint().width(), regular->sizeHint().width());
        EXPECT_LT(compact->sizeHint().height(), regular->sizeHint().height());
        // The laid-out height equals the hint, so the layout around the chip does not stretch it.
        EXPECT_EQ(regular->height(), regular->sizeHint().height());
    }
}

TEST(FavoriteHeartIconTest, ColoursFollowTheStateAndTheTheme) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *heart = host.add(new FavoriteHeartIcon(false, 16, kHeartPink, KitColor::TextTertiary));
        host.show();
        EXPECT_EQ(heart->size(), QSize(16, 16));
        // The heart was given a palette role for its resting state, which resolves to a different
        // colour in each theme, and a fixed pink for the favourite state, which stays the same in
        // both.
        EXPECT_EQ(heart->currentColor(), host.palette().textTertiary);
        heart->setFavorite(true);
        EXPECT_EQ(heart->currentColor(), kHeartPink);
    }
}

TEST(FavoriteHeartIconTest, BecomingAFavouriteSpringsFromTheStartEveryTime) {
    ThemedHost host(ThemeMode::Light);
    // This one is built as a favourite, the other one becomes a favourite later. Only the change
    // may start the spring.
    auto *fresh = host.add(new FavoriteHeartIcon(true, 22, kHeartPink, KitColor::TextTertiary));
    auto *heart = host.add(new FavoriteHeartIcon(false, 22, kHeartPink, KitColor::TextTertiary));
    host.show();

    // Already a favourite when first shown: at rest, no spring.
    EXPECT_EQ(fresh->springAnimation()->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(fresh->progress(), 1.0);
    EXPECT_DOUBLE_EQ(fresh->currentScale(), 1.0);

    // The second round shows that the spring begins again at 0.85 and does not go on from the 1.0
    // where the first one ended.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first time" : "switched off and on again");
        heart->setFavorite(true);
        QVariantAnimation *spring = heart->springAnimation();
        ASSERT_EQ(spring->state(), QAbstractAnimation::Running);
        EXPECT_EQ(spring->duration(), FavoriteHeartIcon::kSpringMs);
        EXPECT_DOUBLE_EQ(heart->currentScale(), 0.85);
        // At 73 ms the scale is close to its peak, which the curve test below puts at about 1.08.
        // The tolerance of 0.005 leaves room for rounding but not for another curve.
        spring->setCurrentTime(73); // the overshoot
        EXPECT_NEAR(heart->currentScale(), 1.077, 0.005);
        spring->setCurrentTime(FavoriteHeartIcon::kSpringMs);
        EXPECT_NEAR(heart->currentScale(), 1.0, 1e-9);

        // Off: no spring, back to the start at once.
        heart->setFavorite(false);
        // Progress goes to 0 and not to 1, so the next setFavorite(true) has the whole way before
        // it.
        EXPECT_EQ(spring->state(), QAbstractAnimation::Stopped);
        EXPECT_DOUBLE_EQ(heart->progress(), 0.0);
    }
}

TEST(FavoriteHeartIconTest, TheScaleStaysWithinItsLimits) {
    EXPECT_DOUBLE_EQ(FavoriteHeartIcon::scaleAt(0), 0.85);
    EXPECT_DOUBLE_EQ(FavoriteHeartIcon::scaleAt(1), 1.0);
    qreal highest = 0;
    // Walks the curve in steps of 1 ms. The conversion to qreal matters: dividing the integers
    // would give 0 for every step before the last.
    for (int ms = 0; ms <= FavoriteHeartIcon::kSpringMs; ++ms) {
        const qreal s = FavoriteHeartIcon::scaleAt(qreal(ms) / FavoriteHeartIcon::kSpringMs);
        EXPECT_GE(s, 0.85);
        EXPECT_LE(s, 1.28);
        highest = std::max(highest, s);
    }
    // The peak is checked apart from the bounds, because a curve that never rose above 1 would
    // also stay between 0.85 and 1.28.
    EXPECT_NEAR(highest, 1.08, 0.01);
    // It dips just below 1 after the overshoot.
    EXPECT_LT(FavoriteHeartIcon::scaleAt(0.35), 1.0);
}

TEST(FavoriteHeartIconTest, TapsGoToTheButtonAroundIt) {
    ThemedHost host(ThemeMode::Light);
    auto *button = host.add(new QPushButton);
    button->setFixedSize(40, 40);
    auto *heart = new FavoriteHeartIcon(false, 16, kHeartPink, KitColor::TextTertiary, button);
    // A 16 px heart at 12 is centred in the 40 px button (12 + 16 + 12). The click at (8, 8) in
    // the heart is the button's centre, (20, 20), and has to be counted by the button although it
    // is aimed at the child.
    heart->move(12, 12);
    host.show();
    QSignalSpy clicks(button, &QPushButton::clicked);
    QTest::mouseClick(heart, Qt::LeftButton, {}, QPoint(8, 8));
    EXPECT_EQ(clicks.size(), 1);
}

TEST(CatalogRatingSummaryTest, ShowsStarsRatingAndCountOrNoReviews) {
    struct Case {
        const char *what;
        CatalogRatingSummary::Inputs inputs;
        QString rating; // empty: no reviews
        QString count;
    };
    // The count alone decides between the two forms: a rating of 4.7 with 0 reviews, or a count of
    // −2, still shows the empty label. 4.25 is an exact tie in binary and must go up to 4.3, which
    // formatting that rounds ties to even would turn into 4.2. A given label replaces the built
    // one.
    const QList<Case> cases = {
        {"no reviews", {.rating = 4.7, .reviewCount = 0}, {}, {}},
        {"negative count", {.rating = 3, .reviewCount = -2, .compact = true}, {}, {}},
        {"regular", {.rating = 4.7, .reviewCount = 12}, QStringLiteral("4.7"), QStringLiteral("12 отз.")},
        {"compact", {.rating = 4.7, .reviewCount = 12, .compact = true}, QStringLiteral("4.7"), QStringLiteral("(12)")},
        {"whole rating keeps its decimal", {.rating = 4, .reviewCount = 1}, QStringLiteral("4.0"), QStringLiteral("1 отз.")},
        {"rounded to one decimal", {.rating = 4.25, .reviewCount = 3, .compact = true}, QStringLiteral("4.3"),
         QStringLiteral("(3)")},
        {"given count label", {.rating = 4.5, .reviewCount = 21, .countLabel = QStringLiteral("(21 отзыв)")},
         QStringLiteral("4.5"), QStringLiteral("(21 отзыв)")},
    };
    for (ThemeMode mode : kBothThemes) {
        ThemedHost host(mode);
        QList<CatalogRatingSummary *> summaries;
        for (const Case &c : cases)
            summaries << host.add(new CatalogRatingSummary(c.inputs));
        host.show();
        const AppPalette &p = host.palette();
        for (int i = 0; i < cases.size(); ++i) {
            const Case &c = cases[i];
            CatalogRatingSummary *summary = summaries[i];
            SCOPED_TRACE(std::string(ThemedHost::name(mode)) + ": " + c.what);
            const bool reviews = !c.rating.isEmpty();
            // isVisible() is true only when the ancestors are shown as well, so these checks need
            // the host.show() above.
            EXPECT_EQ(summary->emptyLabel()->isVisible(), !reviews);
            EXPECT_EQ(summary->stars()->isVisible(), reviews);
            EXPECT_EQ(summary->ratingLabel()->isVisible(), reviews);
            EXPECT_EQ(summary->countLabel()->isVisible(), reviews);
            // The empty label keeps its text even while it is hidden, so this holds for each case.
            EXPECT_EQ(summary->emptyLabel()->plainText(), QStringLiteral("Нет отзывов"));
            if (!reviews) {
                EXPECT_EQ(summary->emptyLabel()->textColor(), p.textSecondary);
            } else {
                EXPECT_EQ(summary->ratingLabel()->plainText(), c.rating);
                EXPECT_EQ(summary->countLabel()->plainText(), c.count);
                EXPECT_EQ(summary->ratingLabel()->textColor(), p.textPrimary);
                EXPECT_EQ(summary->countLabel()->textColor(), p.textSecondary);
                // The stars get the rating as it was given; only the label is rounded. For 4.25
                // the label reads 4.3 and the stars still hold 4.25.
                EXPECT_EQ(summary->stars()->rating(), c.inputs.rating);
                EXPECT_EQ(summary->layout()->spacing(), c.inputs.compact ? 4 : 6);
                EXPECT_EQ(summary->ratingLabel()->font().pixelSize(), c.inputs.compact ? 11 : 13);
                EXPECT_EQ(summary->countLabel()->font().pixelSize(), c.inputs.compact ? 11 : 12);
            }
        }
    }
}

TEST(CatalogRatingSummaryTest, NewInputsSwitchBetweenTheForms) {
    ThemedHost host(ThemeMode::Dark);
    auto *summary = host.add(new CatalogRatingSummary({.rating = 0, .reviewCount = 0, .starSize = 12}));
    host.show();
    EXPECT_TRUE(summary->emptyLabel()->isVisible());
    // The same widget changes form in place: the parts hidden so far appear, and the new star size
    // reaches the star row that already exists.
    summary->setInputs({.rating = 3.5, .reviewCount = 2, .starSize = 18});
    EXPECT_FALSE(summary->emptyLabel()->isVisible());
    EXPECT_TRUE(summary->stars()->isVisible());
    EXPECT_EQ(summary->stars()->starSize(), 18);
    EXPECT_EQ(summary->stars()->stars(), StarRatingRow::starsFor(3.5));
    EXPECT_EQ(summary->countLabel()->plainText(), QStringLiteral("2 отз."));
}
