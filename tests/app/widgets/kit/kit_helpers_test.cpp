/*
 * Exercises small pieces of the widget kit: when a Pressable turns a press into a click, what the
 * painting helpers leave behind, and whether a scroller lets its page show through. The pointer
 * tests send synthetic mouse events straight to a widget and count its signals. Most painting
 * tests draw into an off-screen image and read single pixels or alphas back, with the painter in
 * an inner block so that it has ended before the reading starts. The tests share no state and can
 * run in any order.
 */
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/lists/kit_layouts.h"

#include <QtGui/QImage>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

#include <gtest/gtest.h>

namespace {

// Sent with the left button held and no button as the cause, which is how a move during a press
// looks; without the held button it would be a hover.
void sendMove(QWidget *w, QPoint pos) {
    QMouseEvent move(QEvent::MouseMove, pos, w->mapToGlobal(pos), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &move);
}

// A page that paints its own colour, unlike its palette's window colour.
class PaintedPage : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), Qt::red); }
};

} // namespace

TEST(Pressable, ClicksOnlyOnAReleaseInsideWithoutDrag) {
    struct Case {
        const char *what;
        QPoint moveTo;    // (-1,-1): no move
        QPoint releaseAt;
        bool clicked;
    };
    // The offsets derive from the platform's drag distance. With a distance of 10 the wobble goes
    // 5 px to x = 55, and the drag 15 px to x = 65, still inside the 100 px width, so distance
    // alone must cancel that click.
    const int drag = QApplication::startDragDistance();
    const Case cases[] = {
        {"tap", QPoint(-1, -1), QPoint(50, 20), true},
        {"small wobble", QPoint(50 + drag / 2, 20), QPoint(50 + drag / 2, 20), true},
        {"drag", QPoint(50 + drag + 5, 20), QPoint(50, 20), false},
        {"release outside", QPoint(-1, -1), QPoint(150, 20), false},
        {"move out and back", QPoint(50, 60), QPoint(50, 20), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Pressable p;
        p.resize(100, 40);
        p.show();
        QSignalSpy clicked(&p, &Pressable::clicked);
        QSignalSpy pressed(&p, &Pressable::pressedChanged);
        QTest::mousePress(&p, Qt::LeftButton, {}, QPoint(50, 20));
        EXPECT_TRUE(p.isPressed());
        if (c.moveTo != QPoint(-1, -1))
            sendMove(&p, c.moveTo);
        QTest::mouseRelease(&p, Qt::LeftButton, {}, c.releaseAt);
        EXPECT_EQ(clicked.count(), c.clicked ? 1 : 0);
        EXPECT_FALSE(p.isPressed());
        // One change for the press and one for its end. A press cancelled by a move has already
        // ended when the release comes, so the release must not report it again.
        EXPECT_EQ(pressed.count(), 2);
    }
}

TEST(Pressable, DisabledTakesNoTap) {
    Pressable p;
    p.resize(100, 40);
    p.setEnabled(false);
    p.show();
    QSignalSpy clicked(&p, &Pressable::clicked);
    QTest::mouseClick(&p, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(clicked.count(), 0);
}

TEST(KitPainting, BorderIsDrawnInsideTheRectangle) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintRoundedRect(p, QRectF(0, 0, 40, 40), 0, Qt::blue, Qt::red, 4);
    }
    EXPECT_EQ(image.pixelColor(0, 20), QColor(Qt::red));
    // A border of 4 covers columns 0 to 3 and the fill starts at column 4, so the line takes
    // nothing outside the rectangle.
    EXPECT_EQ(image.pixelColor(3, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(4, 20), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(39, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(20, 20), QColor(Qt::blue));
}

TEST(KitPainting, ScrimAndOpacityFollowThePalette) {
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x10, 0x13, 0x1c));
    EXPECT_EQ(defaultScrimColor(light).rgba(), 0x60000000u);
    EXPECT_EQ(defaultScrimColor(dark).rgba(), 0x99000000u);
    // 200 * 0.5 gives 100. A factor of 2 would give 510, so the result has to stop at 255.
    EXPECT_EQ(withOpacity(QColor(255, 0, 0, 200), 0.5).alpha(), 100);
    EXPECT_EQ(withOpacity(Qt::red, 2).alpha(), 255);
}

TEST(KitPainting, SoftShadowFallsBelowTheShapeAndFadesOut) {
    QImage image(120, 120, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    const QRectF shape(30, 30, 60, 40);
    {
        QPainter p(&image);
        // The shape spans y 30 to 70, and the offset moves its shadow to 36 to 76. The samples at
        // 74 and 26 lie equally far outside the shape, so the offset alone makes them differ.
        paintSoftShadow(p, shape, 12, QColor(0, 0, 0, 200), QPointF(0, 6), 14);
    }
    const auto alphaAt = [&](int x, int y) { return image.pixelColor(x, y).alpha(); };
    // Moved down: darker under the shape's bottom edge than above its top edge.
    EXPECT_GT(alphaAt(60, 74), alphaAt(60, 26));
    // Soft: lighter towards the edge of the blur, nothing far away.
    EXPECT_GT(alphaAt(60, 60), alphaAt(60, 80));
    EXPECT_GT(alphaAt(60, 80), 0);
    EXPECT_EQ(alphaAt(2, 2), 0);
    EXPECT_EQ(alphaAt(60, 118), 0);
    // Never darker than the colour itself.
    EXPECT_LE(alphaAt(60, 60), 200);
    EXPECT_GE(alphaAt(60, 60), 190);
}

// The page's own painting shows through the scroller and its content (the scroller's setWidget
// turns the content's fill on).
TEST(KitLayouts, VerticalScrollLetsThePageShowThrough) {
    PaintedPage page;
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, Qt::white);
    page.setPalette(palette);
    auto *content = new QWidget;
    content->setMinimumHeight(400);
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(kitVerticalScroll(content));
    page.resize(200, 200);
    // White here would mean that the scroller or its content had filled itself from the palette
    // over the page's red.
    EXPECT_EQ(page.grab().toImage().pixelColor(50, 50), QColor(Qt::red));
}
