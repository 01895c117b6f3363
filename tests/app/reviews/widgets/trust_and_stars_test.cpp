/*
 * Checks the star row and the provider badge through values they report about themselves: star
 * kinds, colours, fonts and sizes. Nothing is compared as an image, so a change in painting alone
 * would pass. The widgets live in a themed host, which supplies the palette and owns what is added
 * to it.
 */
#include "app/widgets/kit/themed_host.h"

#include "reviews/widgets/provider_trust_badge.h"
#include "widgets/kit/controls/star_rating.h"
#include "widgets/kit/style/kit_painting.h"

#include <QtWidgets/QBoxLayout>

namespace {

using Star = StarRatingRow::Star;

// One letter per star, F full, H half and a dash for empty, so a failed comparison prints the
// whole row readably.
QString describeStars(const QList<Star> &stars) {
    QString out;
    for (Star s : stars)
        out += s == Star::Full ? QLatin1Char('F') : s == Star::Half ? QLatin1Char('H') : QLatin1Char('-');
    return out;
}

} // namespace

TEST(StarRatingRowTest, FullHalfAndEmptyStarsByRating) {
    // Ratings are rounded down to a half star: 4.99 gives four and a half, 4.4 gives four and 0.49
    // gives none. Values outside 0 to 5 are clamped, so 7 fills the row and -1 leaves it empty.
    const QList<std::pair<double, const char *>> cases = {
        {4.5, "FFFFH"}, {4.4, "FFFF-"}, {0.5, "H----"}, {2.5, "FFH--"}, {3, "FFF--"},   {5, "FFFFF"},
        {7, "FFFFF"},   {0.49, "-----"}, {0, "-----"},  {-1, "-----"}, {4.99, "FFFFH"},
    };
    for (const auto &[rating, expected] : cases) {
        SCOPED_TRACE(rating);
        EXPECT_EQ(describeStars(StarRatingRow::starsFor(rating)), QString::fromLatin1(expected));
    }
}

TEST(StarRatingRowTest, GoldStarsAndDimEmptyOnesAsNarrowAsTheStars) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *row = host.add(new StarRatingRow(2.5, 14, 2));
        host.show();
        // Five stars of 14 and four gaps of 2 make 78 by 14; there is no gap after the last star.
        EXPECT_EQ(row->size(), QSize(5 * 14 + 4 * 2, 14));
        EXPECT_EQ(StarRatingRow::starColor(Star::Full, host.palette()), QColor::fromRgba(0xFFFACC15));
        EXPECT_EQ(StarRatingRow::starColor(Star::Half, host.palette()), QColor::fromRgba(0xFFFACC15));
        EXPECT_EQ(StarRatingRow::starColor(Star::Empty, host.palette()), withOpacity(host.palette().textTertiary, 0.35));
        // Only shows: presses go to what lies beneath.
        EXPECT_TRUE(row->testAttribute(Qt::WA_TransparentForMouseEvents));
    }
}

TEST(ProviderTrustBadgeTest, EachTierHasItsLabelAndColours) {
    struct Case {
        ProviderTrustTier tier;
        QString label;
        // Colours are written as alpha, red, green, blue. The backgrounds are translucent, 0x1A
        // being about a tenth and 0x33 a fifth of full opacity, while the foregrounds are opaque.
        QRgb background;
        QRgb foreground;
    };
    const QList<Case> cases = {
        {ProviderTrustTier::verified, QStringLiteral("Проверено Пелорой"), 0x1A3B82F6, 0xFF60A5FA},
        {ProviderTrustTier::verifiedPlus, QStringLiteral("Проверено+"), 0x1A8B5CF6, 0xFFC4B5FD},
        {ProviderTrustTier::partnerElite, QStringLiteral("Партнёр Elite"), 0x33F59E0B, 0xFFFCD34D},
    };
    ThemedHost host(ThemeMode::Dark);
    host.show();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label.toStdString());
        auto *regular = host.add(new ProviderTrustBadge(c.tier));
        auto *compact = host.add(new ProviderTrustBadge(c.tier, true));
        // Compactness may change only the size, so label, colours and weight are checked alike for
        // both forms.
        for (ProviderTrustBadge *badge : {regular, compact}) {
            EXPECT_EQ(badge->label(), c.label);
            EXPECT_EQ(badge->backgroundColor(), QColor::fromRgba(c.background));
            EXPECT_EQ(badge->foregroundColor(), QColor::fromRgba(c.foreground));
            EXPECT_EQ(badge->labelFont().weight(), QFont::DemiBold);
        }
        EXPECT_EQ(regular->fontSize(), 11);
        EXPECT_EQ(compact->fontSize(), 10);
        // Padded 12 across and 6 down around a line as high as the font.
        EXPECT_EQ(regular->height(), 11 + 12);
        EXPECT_EQ(compact->height(), 10 + 12);
        EXPECT_GT(regular->width(), compact->width());
        // The padding alone takes 24 across, so a greater width shows that the label has room of
        // its own.
        EXPECT_GT(compact->width(), 24);
        // Deleting a child also removes it from its parent, so badges do not pile up in the host
        // from one tier to the next.
        delete regular;
        delete compact;
    }
}

TEST(ProviderTrustBadgeTest, TheTierNoneTakesNoSpaceAndATierChangeResizes) {
    ThemedHost host(ThemeMode::Light);
    auto *badge = host.add(new ProviderTrustBadge(ProviderTrustTier::none));
    host.show();
    EXPECT_EQ(badge->size(), QSize(0, 0));
    // The size hint has to be empty as well, or a layout would still reserve room for a badge that
    // shows nothing.
    EXPECT_EQ(badge->sizeHint(), QSize(0, 0));
    EXPECT_TRUE(badge->label().isEmpty());
    badge->setTier(ProviderTrustTier::verified);
    EXPECT_EQ(badge->label(), QStringLiteral("Проверено Пелорой"));
    // Read straight after setTier(), with no event loop run in between, so the badge has to resize
    // within the call. Going back to none must shrink it again in the same way.
    EXPECT_GT(badge->width(), 0);
    badge->setTier(ProviderTrustTier::none);
    EXPECT_EQ(badge->size(), QSize(0, 0));
}
