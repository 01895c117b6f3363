/*
 * Checks that the light and dark themes agree with their palettes, share one style sheet, and that
 * each text style has the expected font, size, weight, line height and colour. The theme tests
 * build AppThemeData through AppTheme and compare it with AppPalette directly. The shield palette
 * provider is state shared across AppTheme, so the test that installs one must also take it out.
 */
#include "theme/app_theme.h"
#include "theme/app_typography.h"

#include <gtest/gtest.h>

#include <vector>

TEST(AppThemeTest, ThemesCarryTheirPaletteInQtForm) {
    for (const AppThemeData &t : {AppTheme::light(), AppTheme::dark()}) {
        const AppPalette &p = t.isDark() ? AppPalette::dark() : AppPalette::light();
        SCOPED_TRACE(t.isDark() ? "dark" : "light");
        EXPECT_EQ(t.palette, p);
        EXPECT_EQ(t.qpalette.color(QPalette::Window), p.background);
        EXPECT_EQ(t.qpalette.color(QPalette::WindowText), p.textPrimary);
        EXPECT_EQ(t.qpalette.color(QPalette::Highlight), p.accent);
        // Placeholder text and disabled text share the tertiary colour, so a palette change to one
        // shows in both.
        EXPECT_EQ(t.qpalette.color(QPalette::PlaceholderText), p.textTertiary);
        EXPECT_EQ(t.qpalette.color(QPalette::Disabled, QPalette::Text), p.textTertiary);
    }
}

// A switch only replaces the palette: a sheet that differed by theme (or held colours) would
// re-polish every widget on each switch.
TEST(AppThemeTest, StyleSheetIsTheSameForBothThemesAndHoldsNoColour) {
    const QString light = AppTheme::light().styleSheet;
    EXPECT_EQ(light, AppTheme::dark().styleSheet);
    EXPECT_EQ(light, AppTheme::styleSheet());
    // The search ignores case, so "RGB(" is caught too, and "rgb" also matches "rgba(".
    for (const char *colourish : {"#", "rgb", "palette("})
        EXPECT_FALSE(light.contains(QLatin1String(colourish), Qt::CaseInsensitive)) << colourish;
}

TEST(AppThemeTest, VpnShieldPaletteComesFromItsProviderByBrightness) {
    std::vector<ThemeBrightness> asked;
    // The provider returns null on purpose: only the brightness it is asked for matters here.
    AppTheme::setVpnShieldPaletteProvider([&](ThemeBrightness b) {
        asked.push_back(b);
        return std::shared_ptr<const VpnShieldPalette>();
    });
    AppTheme::dark();
    AppTheme::light();
    // The installed lambda holds a reference to the local vector, so it must be replaced before
    // this test returns, or a later theme build would write to a dead object.
    AppTheme::setVpnShieldPaletteProvider({});
    // One request per theme built, in call order: dark() first, then light().
    EXPECT_EQ(asked, (std::vector<ThemeBrightness>{ThemeBrightness::Dark, ThemeBrightness::Light}));
    EXPECT_EQ(AppTheme::dark().vpnShieldPalette, nullptr);
}

TEST(AppTypographyTest, StylesHaveTheirFaceSizeWeightLineHeightAndColour) {
    const AppPalette &p = AppPalette::dark();
    struct Case {
        const char *name;
        TextStyle style;
        QString family;
        int size;
        int weight;
        // An empty optional means the style sets no line height of its own, as for emptyTitle and
        // sectionTitle.
        std::optional<qreal> lineHeight;
        QColor color;
    };
    const QString text = QStringLiteral("Inter"), display = QStringLiteral("Inter Display");
    const Case cases[] = {
        {"navTitle", AppTypography::navTitle(p), text, 14, 600, 1.3, p.textPrimary},
        {"navSubtitle", AppTypography::navSubtitle(p), text, 12, 400, 1.3, p.textSecondary},
        {"sheetTitle", AppTypography::sheetTitle(p), display, 20, 700, 1.2, p.textPrimary},
        {"bodySecondary", AppTypography::bodySecondary(p), text, 13, 400, 1.4, p.textSecondary},
        {"stepTitle", AppTypography::stepTitle(p), text, 15, 600, 1.3, p.textPrimary},
        {"emptyTitle", AppTypography::emptyTitle(p), text, 15, 600, std::nullopt, p.textPrimary},
        {"sectionTitle", AppTypography::sectionTitle(p), text, 14, 700, std::nullopt, p.textPrimary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // value(0) yields an empty string for an empty family list, so a missing family fails the
        // comparison instead of reading out of range.
        EXPECT_EQ(c.style.font.families().value(0), c.family);
        EXPECT_EQ(c.style.font.pixelSize(), c.size);
        EXPECT_EQ(int(c.style.font.weight()), c.weight);
        EXPECT_EQ(c.style.lineHeight, c.lineHeight);
        EXPECT_EQ(c.style.color, c.color);
    }
    // The css text carries family, size, weight and colour but not the line height, although
    // navTitle has 1.3.
    EXPECT_EQ(AppTypography::navTitle(AppPalette::light()).css(),
              QStringLiteral("font-family: \"Inter\"; font-size: 14px; font-weight: 600; color: #1a1a2e;"));
}
