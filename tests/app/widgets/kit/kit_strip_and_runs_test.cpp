/*
 * Checks two kit widgets inside a ThemedHost window: styled text runs under both themes, and a
 * horizontal strip under the light one. The runs are measured at explicit widths, so wrapping is
 * tested without resizing the window. The strip is overfilled and then sent synthetic wheel
 * events, with both the accepted flag and the scroll bar checked. Those wheel steps share one bar,
 * so their order matters.
 */
#include "app/widgets/kit/themed_host.h"

#include "widgets/kit/lists/kit_horizontal_strip.h"
#include "widgets/kit/text/kit_text_runs.h"

#include <QtGui/QWheelEvent>
#include <QtWidgets/QScrollBar>

namespace {

// Whether the strip kept the wheel turn (an ignored one goes on to the page around it).
bool stripWheel(QWidget *target, QPoint delta, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(5, 5);
    // The pixel delta stays null, so the turn is carried by the angle delta alone.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), delta, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(target, &wheel);
    return wheel.isAccepted();
}

} // namespace

TEST(KitTextRunsTest, RunsKeepTheirOwnStylesAndWrapAtTheWidth) {
    for (ThemeMode mode : kBothThemes) {
        SCOPED_TRACE(ThemedHost::name(mode));
        ThemedHost host(mode);
        auto *runs = host.add(new KitTextRuns({{QStringLiteral("Германия, Франция "), KitLabel::style(FontRole::Text, 13, 400, KitColor::TextSecondary)},
                                               {QStringLiteral("(нажми, чтобы увидеть все)"), KitLabel::style(FontRole::Text, 13, 500, KitColor::Accent)}},
                                              1.35));
        host.show();
        EXPECT_EQ(runs->text(), QStringLiteral("Германия, Франция (нажми, чтобы увидеть все)"));
        EXPECT_EQ(runs->resolvedStyle(0).color, host.palette().textSecondary);
        EXPECT_EQ(runs->resolvedStyle(1).color, host.palette().accent);
        EXPECT_EQ(runs->resolvedStyle(1).font.weight(), QFont::Medium);
        EXPECT_TRUE(runs->testAttribute(Qt::WA_TransparentForMouseEvents));

        const QStringList one = runs->linesAt(1000);
        const QStringList narrow = runs->linesAt(120);
        EXPECT_EQ(one.size(), 1);
        EXPECT_GT(narrow.size(), 1);
        // Joining with one space restores the text only if a line break drops just the space it
        // falls on and never splits a word.
        EXPECT_EQ(narrow.join(u' '), runs->text());
        // Lines as tall as the line height asks.
        EXPECT_GE(runs->heightForWidth(1000), qRound(13 * 1.35));
        EXPECT_GT(runs->heightForWidth(120), runs->heightForWidth(1000));
    }
}

TEST(KitHorizontalStripTest, ItemsKeepTheirWidthsAndOnlySidewaysTurnsMoveTheRow) {
    ThemedHost host(ThemeMode::Light);
    auto *strip = host.add(new KitHorizontalStrip(8));
    // Five items of 90 need at least 450 pixels, so a 200-pixel window must overflow.
    host.window.resize(200, 120);
    QList<QWidget *> items;
    for (int i = 0; i < 5; ++i) {
        auto *item = new QWidget;
        item->setMinimumSize(0, 0);
        item->setFixedHeight(30);
        item->resize(90, 30);
        // No maximum width is set, so the check for exactly 90 also catches a strip that stretches
        // its items.
        item->setMinimumWidth(90);
        strip->addWidget(item);
        items << item;
    }
    host.show();
    for (QWidget *item : items)
        EXPECT_EQ(item->width(), 90) << "the row scrolls rather than squeezing its items";
    QScrollBar *bar = strip->horizontalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    EXPECT_FALSE(stripWheel(strip->viewport(), QPoint(0, -120))) << "a plain wheel turn is the page's";
    EXPECT_EQ(bar->value(), 0);

    EXPECT_TRUE(stripWheel(strip->viewport(), QPoint(-120, 0)));
    EXPECT_GT(bar->value(), 0);
    const int moved = bar->value();
    // The same delta was refused above without Shift, so the modifier alone makes the difference.
    EXPECT_TRUE(stripWheel(strip->viewport(), QPoint(0, -120), Qt::ShiftModifier));
    EXPECT_GT(bar->value(), moved);
    // At the start, a turn back has nowhere to go: the page gets it.
    bar->setValue(0);
    EXPECT_FALSE(stripWheel(strip->viewport(), QPoint(120, 0)));
}
