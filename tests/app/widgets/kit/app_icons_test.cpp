/*
 * Checks the AppIcons table and its drawing against the code points the screens use. Each code
 * point is looked up, mapped to its Material glyph and drawn, and inkBox reads the pixels back to
 * judge the amount, colour and place of the ink. The list here and the AppIcons table must stay
 * the same set, so a new icon has to be added to both.
 */
#include "widgets/kit/style/app_icons.h"

#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace {

// Every icon code point the screens draw.
const uint kUsedCodePoints[] = {
    0xF14F, 0xF172, 0xF1C4, 0xF1CD, 0xF1D2, 0xF1DF, 0xF1EE, 0xF1F0, 0xF1F1, 0xF1F5, 0xF1FB, 0xF21D, 0xF221, 0xF264,
    0xF26C, 0xF2CE, 0xF2D3, 0xF330, 0xF33A, 0xF354, 0xF365, 0xF36E, 0xF387, 0xF38A, 0xF392, 0xF397, 0xF39B, 0xF3A0,
    0xF3AA, 0xF3B4, 0xF3CD, 0xF3E2, 0xF3E9, 0xF3F4, 0xF418, 0xF43C, 0xF43D, 0xF44C, 0xF450, 0xF45E, 0xF45F, 0xF468,
    0xF46E, 0xF477, 0xF4AC, 0xF4AD, 0xF4B6, 0xF4BD, 0xF4BF, 0xF4C0, 0xF4C1, 0xF4D5, 0xF4DC, 0xF4DD, 0xF4E1, 0xF4E8,
    0xF500, 0xF501, 0xF52E, 0xF546, 0xF54C, 0xF564, 0xF572, 0xF574, 0xF596, 0xF59E, 0xF5A3,
};

// Bounding box of the pixels drawn in color.
QRect inkBox(const QImage &image, const QColor &color, int *count) {
    // Uniting with a null QRect gives the other rectangle, so the first inked pixel starts the
    // box; an image without ink leaves it null and the count 0.
    QRect box;
    *count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 128) {
                ++*count;
                box |= QRect(x, y, 1, 1);
            }
            // Colour is compared on fully opaque pixels only: at partial alpha, premultiplied
            // storage can round the channels of an antialiased edge.
            if (c.alpha() == 255) {
                EXPECT_EQ(c.rgb(), color.rgb()) << x << "," << y;
            }
        }
    return box;
}

} // namespace

TEST(AppIconsTest, EveryUsedCodePointHasAMaterialGlyph) {
    ASSERT_TRUE(AppIcons::ensureFontLoaded()) << AppIcons::fontPath().toStdString();
    EXPECT_EQ(AppIcons::fontFamily(), QStringLiteral("Material Icons"));
    for (uint cp : kUsedCodePoints) {
        SCOPED_TRACE(QString::number(cp, 16).toStdString());
        EXPECT_TRUE(AppIcons::isKnown(cp));
        EXPECT_NE(AppIcons::materialGlyph(cp), AppIcons::fallbackGlyph());
        EXPECT_TRUE(AppIcons::fontHasGlyph(AppIcons::materialGlyph(cp)));

        const QColor color(0x22, 0xC5, 0x5E);
        const QPixmap pm = AppIcons::pixmap(cp, color, 24, 1.0);
        ASSERT_EQ(pm.size(), QSize(24, 24));
        int count = 0;
        const QRect box = inkBox(pm.toImage(), color, &count);
        EXPECT_GT(count, 8);
        // Drawn inside the square, not clipped at one edge.
        EXPECT_GE(std::max(box.width(), box.height()), 10);
        // A centred box in 24 px has left + right = 23, for example 4 + 19; a deviation of 12 lets
        // the centre lie up to 6 px off.
        EXPECT_LE(std::abs((box.left() + box.right()) - 23), 12);
        EXPECT_LE(std::abs((box.top() + box.bottom()) - 23), 12);
    }
    // As each listed code point is known, an equal size means the table holds no further entry.
    // This works only while the list has no duplicates.
    EXPECT_EQ(AppIcons::knownCodePoints().size(), int(std::size(kUsedCodePoints)));
}

TEST(AppIconsTest, DistinctMeaningsDrawDistinctGlyphs) {
    const QImage heart = AppIcons::pixmap(0xF354, Qt::black, 32, 1.0).toImage();
    const QImage search = AppIcons::pixmap(0xF4AD, Qt::black, 32, 1.0).toImage();
    EXPECT_NE(heart, search);
    EXPECT_EQ(AppIcons::pixmap(0xF354, Qt::black, 16, 2.0).devicePixelRatio(), 2.0);
    EXPECT_EQ(AppIcons::pixmap(0xF354, Qt::black, 16, 2.0).size(), QSize(32, 32));
    EXPECT_FALSE(AppIcons::icon(0xF354, Qt::black, 16).isNull());
}

TEST(AppIconsTest, UnknownCodePointDrawsTheFallback) {
    EXPECT_FALSE(AppIcons::isKnown(0xF000));
    EXPECT_FALSE(AppIcons::isKnown(0xFF22C55E));
    EXPECT_EQ(AppIcons::materialGlyph(0xF000), AppIcons::fallbackGlyph());
    int count = 0;
    inkBox(AppIcons::pixmap(0xF000, Qt::red, 24, 1.0).toImage(), Qt::red, &count);
    EXPECT_GT(count, 8);
    EXPECT_TRUE(AppIcons::pixmap(0xF354, Qt::red, 0).isNull());
}
