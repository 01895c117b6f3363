/*
 * Checks the small widgets of the comparison page one by one, each hosted in a themed window
 * without the page around it. Colours are compared with the palette of the host's theme, and a
 * contrast ratio or a grabbed image is used where legibility matters. Mouse events go straight to
 * the widget, with signal spies counting what they set off. Cases where the theme could change the
 * outcome run once in each.
 */
#include "app/widgets/kit/themed_host.h"

#include "choosing/widgets/comparison_parts.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QAccessible>
#include <QtGui/QFontInfo>
#include <QtTest/QSignalSpy>

#include "test_support.h"

TEST(ComparisonPartsTest, ValueCellsMarkTheBestAndShrinkToOneLine) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *row = new QWidget;
        auto *best = new ComparisonValueCell(QStringLiteral("₽199"), true, row);
        auto *plain = new ComparisonValueCell(QStringLiteral("₽300"), false, row);
        auto *longText = new ComparisonValueCell(QStringLiteral("от 1 990 ₽ за первый месяц подписки"), false, row);
        host.add(row);
        host.show();
        // The sizes are set by hand: 100 leaves the short prices at their normal size, while 60 is
        // too narrow for the long text and makes it shrink.
        best->setGeometry(0, 0, 100, 20);
        plain->setGeometry(100, 0, 100, 20);
        longText->setGeometry(200, 0, 60, 20);
        const AppPalette &p = host.palette();
        EXPECT_EQ(best->textColor(), p.accentStrong);
        EXPECT_GE(contrastRatio(best->textColor(), p.background), 4.5) << "the best value is small text too";
        EXPECT_EQ(best->shownFont().weight(), QFont::Bold);
        EXPECT_EQ(plain->textColor(), p.textPrimary);
        EXPECT_EQ(plain->shownFont().weight(), QFont::Medium);
        EXPECT_EQ(plain->shownFont().pixelSize(), 13);
        // Shrunk until it fits its cell, 3 inside each side.
        const QFont shrunk = longText->shownFont();
        EXPECT_LT(shrunk.pixelSize(), 13);
        // The text has to fit between the paddings, so with 3 on each side 54 of the 60 are left
        // for it.
        EXPECT_LE(QFontMetricsF(shrunk).horizontalAdvance(longText->text()), 60 - 2 * ComparisonValueCell::kPad);
        // The height asked for must not depend on the shrinking, or cells of one row would ask for
        // different heights.
        EXPECT_EQ(longText->sizeHint().height(), best->sizeHint().height()) << "one line whatever its length";
    }
}

TEST(ComparisonPartsTest, InertToolbarButtonIsDisabledKeepsItsTooltipAndRunsNothing) {
    ThemedHost host(ThemeMode::Dark);
    auto *button = host.add(new ComparisonToolbarButton(QStringLiteral("Поделиться"), 0xF4BD));
    host.show();
    QSignalSpy triggered(button, &ComparisonToolbarButton::triggered);
    const AppPalette &p = host.palette();
    EXPECT_EQ(button->size(), QSize(34, 34));
    EXPECT_EQ(button->colors().fill, withOpacity(p.accent, 0.10));
    EXPECT_EQ(button->colors().border, withOpacity(p.accent, 0.22));
    // The active button is clicked first to show that a click does reach the signal. The unchanged
    // count after the second click then means something.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(triggered.size(), 1);

    button->setActive(false);
    EXPECT_FALSE(button->isEnabled()) << "inert is disabled: heard as unavailable, passed by Tab";
    // A disabled button still has to say what it is for.
    EXPECT_EQ(button->toolTip(), QStringLiteral("Поделиться"));
    EXPECT_EQ(button->colors().fill, p.surface);
    EXPECT_EQ(button->colors().border, p.border);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(triggered.size(), 1);
}

TEST(ComparisonPartsTest, SlotNamesTakeTwoLinesAndTheBadgeSitsOnTheCorner) {
    ThemedHost host(ThemeMode::Light);
    CatalogProvider provider;
    provider.id = QStringLiteral("long");
    provider.initials = QStringLiteral("ДН");
    provider.name = QStringLiteral("Очень длинное название провайдера, которое не помещается в две строки");
    auto *chip = host.add(new ComparisonProviderSlotChip(provider, 100));
    host.show();
    QSignalSpy removed(chip, &ComparisonSlotChip::removeRequested);
    // Gives the label the width it will have in use, since the line breaks read below depend on
    // it.
    chip->resize(chip->sizeHint());
    const QStringList lines = chip->nameLabel()->shownLines();
    ASSERT_EQ(lines.size(), 2);
    // The character is the ellipsis: the second line ends in it because the name goes on.
    EXPECT_TRUE(lines.last().endsWith(QChar(0x2026)));
    EXPECT_EQ(chip->nameLabel()->horizontalAlignment(), Qt::AlignHCenter);

    const QRect tile = chip->tile()->geometry();
    const QRect badge = chip->removeBadge()->geometry();
    EXPECT_EQ(tile.size(), QSize(56, 56));
    // The badge hangs over the tile's top right corner, by the same distance to the right as
    // upwards. Moving one without the other would take it off the corner.
    EXPECT_EQ(badge.right(), tile.right() + ComparisonRemoveBadge::kOutside);
    EXPECT_EQ(badge.top(), tile.top() - ComparisonRemoveBadge::kOutside);
    EXPECT_EQ(chip->removeBadge()->fillColor(), QColor::fromRgba(kDestructiveRed));
    // Holds the whole name even though the label above is cut to two lines, so a screen reader
    // user can tell similar providers apart.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chip->removeBadge())->text(QAccessible::Name),
              QStringLiteral("Убрать «%1» из сравнения").arg(provider.name))
        << "says whom it removes";
    QTest::mouseClick(chip->removeBadge(), Qt::LeftButton);
    EXPECT_EQ(removed.size(), 1);
    // The tile is clicked after the badge has been seen to work, so a count that stays at 1 shows
    // the tile itself does not remove.
    QTest::mouseClick(chip->tile(), Qt::LeftButton);
    EXPECT_EQ(removed.size(), 1) << "only the badge removes";
}

// The tariff slot's tile stands out from the page background it lies on, in both themes.
TEST(ComparisonPartsTest, TheTariffTileIsSeenOnThePageBackground) {
    for (const ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        // The window is filled with the page colour before the grab. A tile that painted nothing
        // would then show that same colour and fail.
        host.window.setAutoFillBackground(true);
        QPalette background = host.window.palette();
        background.setColor(QPalette::Window, host.palette().background);
        host.window.setPalette(background);
        CatalogProvider provider;
        provider.id = QStringLiteral("p");
        provider.name = QStringLiteral("Щит");
        CatalogTariff tariff;
        tariff.tariffId = QStringLiteral("t");
        tariff.name = QStringLiteral("Месяц");
        auto *chip = host.add(new ComparisonTariffSlotChip(ComparisonTariffEntry(provider, tariff), 100));
        host.show();
        const QImage shot = host.window.grab().toImage();
        // A point 10 in from the tile's left edge at half its height, mapped to the window because
        // the whole window was grabbed.
        const QPoint inside = chip->tile()->mapTo(&host.window, QPoint(10, chip->tile()->height() / 2));
        const QColor fill = shot.pixelColor(inside);
        const QColor page = host.palette().background;
        // Adds up the differences of the three channels, so a shift of 8 in each gives 24, the
        // least that passes.
        const int contrast = std::abs(fill.red() - page.red()) + std::abs(fill.green() - page.green()) +
                             std::abs(fill.blue() - page.blue());
        EXPECT_GE(contrast, 24) << qPrintable(fill.name()) << " on " << qPrintable(page.name());
    }
}

TEST(ComparisonPartsTest, ModePillSqueezesWhilePressed) {
    ThemedHost host(ThemeMode::Light);
    auto *pill = host.add(new ComparisonModePill(QStringLiteral("Тарифы"), 0xF387, false));
    host.show();
    EXPECT_EQ(pill->labelColor(), host.palette().textSecondary);
    // Press and release are sent apart because the squeeze lasts just as long as the button is
    // held. The scale is read straight after each, so it has to change at once and not by an
    // animation.
    QTest::mousePress(pill, Qt::LeftButton, {}, pill->rect().center());
    EXPECT_DOUBLE_EQ(pill->drawnScaleY(), ComparisonModePill::kPressedScaleY);
    QTest::mouseRelease(pill, Qt::LeftButton, {}, pill->rect().center());
    EXPECT_DOUBLE_EQ(pill->drawnScaleY(), 1.0);
}

TEST(ComparisonPartsTest, TheSelectedModePillsLabelReadsOnTheAccentInBothThemes) {
    for (ThemeMode mode : kBothThemes) {
        ThemedHost host(mode);
        // The last argument makes the pill the selected one. Its colours are read without showing
        // the window, so they must not depend on a paint.
        auto *pill = host.add(new ComparisonModePill(QStringLiteral("Провайдеры"), 0xF1CD, true));
        EXPECT_GE(contrastRatio(pill->labelColor(), pill->fillColor()), 4.5) << ThemedHost::name(mode);
    }
}
