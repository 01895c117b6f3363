/*
 * Drives the kit's motion components through press, release, cancel, show and content change, and
 * reads their scale, offset, opacity or pixels at chosen moments. Animation time is set by hand
 * instead of waited for, so the expected values do not depend on the speed of the machine. A
 * component that is shown is first waited for until exposed, and only then pressed or asked about
 * its running clock. The formulas behind the motion are also checked on their own through static
 * functions, without a window.
 */
#include "theme/app_curves.h"
#include "widgets/kit/style/app_physics.h"

#include "test_support.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>
#include <QtGui/QPointingDevice>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Jumps to the end value at once: setting the time to the full duration updates the value within
// the call and finishes an animation that runs once. It does not suit the endless clock of the
// typing dots, which would wrap round to its start.
void settle(QVariantAnimation *a) {
    a->setCurrentTime(a->duration());
}

// A widget filled with one colour, so a single pixel tells whether the content or the page behind
// it is drawn there. It is returned without a parent; the caller has to place it in one.
QWidget *solid(const QColor &color, QSize size) {
    auto *w = new QWidget;
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, color);
    w->setPalette(p);
    w->setFixedSize(size);
    return w;
}

// A pill with an antialiased outline and label, as the kit's buttons draw.
class Pill : public QWidget {
public:
    Pill() { setFixedSize(220, 44); }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(0x8e, 0x91, 0x8f), 1));
        p.setBrush(QColor(0x13, 0x13, 0x14));
        // The half-pixel inset puts the 1 px outline on pixel centres. The outlined shape is 43 px
        // tall, so the radius 21.5 makes the ends full half circles, whose antialiased edges show
        // up any change in how the widget is drawn.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 21.5, 21.5);
        p.setPen(QColor(0xe3, 0xe3, 0xe3));
        p.drawText(rect(), Qt::AlignCenter, QStringLiteral("Google"));
    }
};

} // namespace

// The drawn scale is a product of two parts: a stretch (1.02 across, 0.92 down) that switches at
// once, and a uniform scale that animates to 0.97. Reading the values before and after settle
// tells the two parts apart.
TEST(PhysicsPressSquashTest, SquashesWhilePressedAndKeepsTheButtonsClick) {
    QWidget page;
    auto *button = new QPushButton(QStringLiteral("Отправить"));
    button->setFixedSize(120, 40);
    auto *squash = new PhysicsPressSquash(button, 1.02, 0.92, 0.97, &page);
    page.resize(200, 100);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    QSignalSpy clicked(button, &QPushButton::clicked);

    EXPECT_DOUBLE_EQ(squash->scaleX(), 1.0);
    EXPECT_DOUBLE_EQ(squash->scaleY(), 1.0);

    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_TRUE(squash->isPressed());
    EXPECT_DOUBLE_EQ(squash->scaleX(), 1.02) << "the stretch is immediate";
    EXPECT_DOUBLE_EQ(squash->scaleY(), 0.92);
    EXPECT_EQ(squash->scaleAnimation()->duration(), 80);
    settle(squash->scaleAnimation());
    // Stretch and scale multiplied: 1.02 × 0.97 = 0.9894 across and 0.92 × 0.97 = 0.8924 down.
    EXPECT_NEAR(squash->scaleX(), 1.02 * 0.97, 1e-9);
    EXPECT_NEAR(squash->scaleY(), 0.92 * 0.97, 1e-9);

    QTest::mouseRelease(button, Qt::LeftButton);
    EXPECT_FALSE(squash->isPressed());
    EXPECT_DOUBLE_EQ(squash->scaleX(), 0.97) << "stretch gone at once, scale animating back";
    settle(squash->scaleAnimation());
    EXPECT_DOUBLE_EQ(squash->scaleX(), 1.0);
    EXPECT_DOUBLE_EQ(squash->scaleY(), 1.0);
    // The squash must watch the press without consuming it, or the button would never emit
    // clicked.
    EXPECT_EQ(clicked.count(), 1);
}

// No release follows a cancelled touch, so the cancel event itself has to end the press; otherwise
// the content would stay squashed.
TEST(PhysicsPressSquashTest, CancelledPressReturnsToRest) {
    auto *content = new QLabel(QStringLiteral("Купить"));
    PhysicsPressSquash squash(content);
    squash.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&squash));
    QTest::mousePress(content, Qt::LeftButton);
    settle(squash.scaleAnimation());
    ASSERT_TRUE(squash.isPressed());

    QPointingDevice *touch = QTest::createTouchDevice();
    QTouchEvent cancel(QEvent::TouchCancel, touch);
    QCoreApplication::sendEvent(content, &cancel);
    EXPECT_FALSE(squash.isPressed());
    settle(squash.scaleAnimation());
    EXPECT_DOUBLE_EQ(squash.scaleX(), 1.0);
    EXPECT_DOUBLE_EQ(squash.scaleY(), 1.0);
}

TEST(PhysicsPressSquashTest, PaintsTheContentSquashed) {
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    layout->setContentsMargins(20, 20, 20, 20);
    auto *content = solid(Qt::blue, {100, 100});
    auto *squash = new PhysicsPressSquash(content);
    layout->addWidget(squash);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // 2 px below the top edge: covered by the content at rest, but outside it once the squash has
    // shrunk it towards the centre.
    const QPoint topEdge = squash->mapTo(&page, QPoint(50, 2));
    EXPECT_EQ(page.grab().toImage().pixelColor(topEdge), QColor(Qt::blue));

    QTest::mousePress(content, Qt::LeftButton);
    settle(squash->scaleAnimation());
    // 100 × 0.92 × 0.97 ≈ 89 px tall, centred: the top 5 px show the page behind.
    EXPECT_EQ(page.grab().toImage().pixelColor(topEdge), page.palette().color(QPalette::Window));
    // The centre stays covered, which shows that the content was shrunk about its middle and did
    // not just vanish or slide away.
    EXPECT_EQ(page.grab().toImage().pixelColor(squash->mapTo(&page, QPoint(50, 50))), QColor(Qt::blue));
    QTest::mouseRelease(content, Qt::LeftButton);
}

TEST(PhysicsTariffCardLiftTest, LiftsWhilePressedAndReportsEachTapOnce) {
    int taps = 0;
    auto *content = new QLabel(QStringLiteral("Тариф"));
    content->setFixedSize(200, 80);
    PhysicsTariffCardLift card(content, [&] { ++taps; });
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));

    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(100, 40));
    EXPECT_TRUE(card.isPressed());
    EXPECT_EQ(card.liftAnimation()->duration(), 100);
    // Scale and lift are separate animations, so both have to be settled before the end values are
    // read.
    settle(card.scaleAnimation());
    settle(card.liftAnimation());
    EXPECT_DOUBLE_EQ(card.currentScale(), 0.99);
    // Negative is upwards, as y grows downwards in Qt.
    EXPECT_DOUBLE_EQ(card.currentLift(), -2.0);
    EXPECT_EQ(card.transformEffect()->offset(), QPointF(0, -2));
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(100, 40));
    EXPECT_EQ(taps, 1);
    EXPECT_FALSE(card.isPressed());
    settle(card.scaleAnimation());
    settle(card.liftAnimation());
    EXPECT_DOUBLE_EQ(card.currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(card.currentLift(), 0.0);

    // A second, complete click at another place on the card shows that the first tap left no state
    // behind that would block or double the next one.
    QTest::mouseClick(content, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 2);
}

TEST(PhysicsTariffCardLiftTest, DragCancelsTheTap) {
    int taps = 0;
    auto *content = new QLabel(QStringLiteral("Тариф"));
    content->setFixedSize(200, 80);
    PhysicsTariffCardLift card(content, [&] { ++taps; });
    card.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));

    QTest::mousePress(content, Qt::LeftButton, {}, QPoint(100, 40));
    // The move is built by hand so that it carries the held left button in its buttons, while its
    // own button is NoButton, as for any mouse move. It ends 30 px below the press at (100, 40),
    // still inside the 80 px tall content, so it is the distance and not leaving the card that
    // cancels.
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 70), content->mapToGlobal(QPointF(100, 70)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(content, &move);
    EXPECT_FALSE(card.isPressed()) << "a drag cancels the press";
    // The release still reaches the card but must not count as a tap, because the press was
    // already given up.
    QTest::mouseRelease(content, Qt::LeftButton, {}, QPoint(100, 70));
    EXPECT_EQ(taps, 0);
    settle(card.scaleAnimation());
    settle(card.liftAnimation());
    EXPECT_DOUBLE_EQ(card.currentScale(), 1.0);
    EXPECT_DOUBLE_EQ(card.currentLift(), 0.0);
}

// The expected values fit dots that grow from 0.5 to 1.0 over a quarter of the period, each
// starting 0.125 after the one before. At t = 0.25 dot 0 is done, dot 1 is half way through its
// time and dot 2 is just starting. From 0.5 on all three stay full until the clock restarts.
TEST(PhysicsTypingDotsStaggerTest, DotScalesFollowTheStaggeredClock) {
    struct Case {
        // Clock value as a fraction of the period, followed by the expected scale of dots 0, 1 and
        // 2.
        double t;
        double s0, s1, s2;
    };
    const double mid = 0.5 + 0.5 * AppCurves::easeOutCubic(0.5);
    const Case cases[] = {
        {0.0, 0.5, 0.5, 0.5},      {0.125, 0.5 + 0.5 * AppCurves::easeOutCubic(0.5), 0.5, 0.5},
        {0.25, 1.0, mid, 0.5},     {0.5, 1.0, 1.0, 1.0},
        {0.75, 1.0, 1.0, 1.0},     {0.999, 1.0, 1.0, 1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_NEAR(PhysicsTypingDotsStagger::dotScale(c.t, 0), c.s0, 1e-9);
        EXPECT_NEAR(PhysicsTypingDotsStagger::dotScale(c.t, 1), c.s1, 1e-9);
        EXPECT_NEAR(PhysicsTypingDotsStagger::dotScale(c.t, 2), c.s2, 1e-9);
    }
    // Both opacities fit a straight line over the scale: 0.35 + 0.45 × 0.5 = 0.575 and 0.35 + 0.45
    // × 1.0 = 0.8.
    EXPECT_DOUBLE_EQ(PhysicsTypingDotsStagger::dotOpacity(0.5), 0.575);
    EXPECT_DOUBLE_EQ(PhysicsTypingDotsStagger::dotOpacity(1.0), 0.8);
}

TEST(PhysicsTypingDotsStaggerTest, ClockStartsWhenShownAndRepeats) {
    auto *dots = new PhysicsTypingDotsStagger(Qt::black);
    {
        QWidget page;
        // From here the page owns the dots, so they are freed even when an assertion leaves the
        // test early. Deleting them by hand below is fine too, since a destroyed child takes
        // itself off its parent's list.
        dots->setParent(&page);
        EXPECT_EQ(dots->sizeHint(), QSize(30, 6));
        EXPECT_EQ(dots->clock()->state(), QAbstractAnimation::Stopped);
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        EXPECT_EQ(dots->clock()->state(), QAbstractAnimation::Running);
        EXPECT_EQ(dots->clock()->duration(), 800);
        EXPECT_EQ(dots->clock()->loopCount(), -1);
        // The time counts over all loops: 1000 ms is one period of 800 plus 200, and 200 / 800 =
        // 0.25.
        dots->clock()->setCurrentTime(800 + 200);
        EXPECT_NEAR(dots->clockValue(), 0.25, 1e-9) << "restarts at 0 after a period";
        // A QPointer becomes null when its object is destroyed, so it can be asked about the clock
        // after the delete.
        QPointer<QVariantAnimation> clock = dots->clock();
        delete dots;
        EXPECT_TRUE(clock.isNull()) << "released with the component";
    }
}

TEST(PhysicsEmptyEnterTest, EntersOnceAndIsNotRestartedByNewContent) {
    PhysicsEmptyEnter enter(new QLabel(QStringLiteral("Ничего не найдено")));
    EXPECT_DOUBLE_EQ(enter.value(), 0.0);
    EXPECT_DOUBLE_EQ(enter.transformEffect()->opacity(), 0.0);
    enter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&enter));
    ASSERT_EQ(enter.animation()->state(), QAbstractAnimation::Running);
    EXPECT_EQ(enter.animation()->duration(), 320);

    // Half of the 320 ms. The event loop is not run by the test after this, so the time stays at
    // 160 until the check below, although the animation is still running.
    enter.animation()->setCurrentTime(160);
    const double v = enter.value();
    EXPECT_NEAR(v, AppCurves::easeOutBack(0.5), 1e-3);
    EXPECT_GT(v, 1.0) << "ease-out-back overshoots half way through";
    EXPECT_DOUBLE_EQ(enter.transformEffect()->opacity(), 1.0) << "opacity is clamped";
    // The scale runs from 0.9 to 1.0 and, unlike the opacity, follows the overshoot past 1.
    EXPECT_NEAR(enter.transformEffect()->scaleX(), 0.9 + 0.1 * v, 1e-9);

    enter.setChild(new QLabel(QStringLiteral("В каталоге пока нет провайдеров.")));
    enter.hide();
    enter.show();
    EXPECT_EQ(enter.animation()->currentTime(), 160) << "not restarted";
    EXPECT_NEAR(enter.value(), v, 1e-9);

    settle(enter.animation());
    EXPECT_DOUBLE_EQ(enter.value(), 1.0);
    EXPECT_TRUE(enter.transformEffect()->isIdentity());
    // Showing again after the end must not replay the entrance either: the animation stays stopped
    // at its end value.
    enter.hide();
    enter.show();
    EXPECT_EQ(enter.animation()->state(), QAbstractAnimation::Stopped);
    EXPECT_DOUBLE_EQ(enter.value(), 1.0);
}

// The values fit amplitude × sin(3πt) × (1 − t). At t = 1/6 the sine is 1, which gives 2 × 5/6 ≈
// 1.667; at t = 0.5 it is −1, which gives −1.
TEST(PhysicsListWiggleTest, ShiftDecaysOverOneAndAHalfSwings) {
    EXPECT_DOUBLE_EQ(PhysicsListWiggle::wiggleOffset(0.0, 2.0), 0.0);
    EXPECT_NEAR(PhysicsListWiggle::wiggleOffset(1.0, 2.0), 0.0, 1e-12);
    EXPECT_NEAR(PhysicsListWiggle::wiggleOffset(1.0 / 6.0, 2.0), 2.0 * 5.0 / 6.0, 1e-9);
    EXPECT_LT(PhysicsListWiggle::wiggleOffset(0.5, 2.0), 0.0) << "swings back to the left";

    // The effect is on only while the content is shifted.
    PhysicsListWiggle wiggle(new QLabel(QStringLiteral("Рейтинги")));
    EXPECT_DOUBLE_EQ(wiggle.amplitude(), 2.0);
    EXPECT_FALSE(wiggle.transformEffect()->isEnabled());
    wiggle.setProgress(1.0 / 6.0);
    EXPECT_NEAR(wiggle.offsetX(), 1.6667, 1e-4);
    EXPECT_DOUBLE_EQ(wiggle.transformEffect()->offset().y(), 0.0);
    EXPECT_TRUE(wiggle.transformEffect()->isEnabled());
    wiggle.setProgress(1.0);
    // Exactly zero here, where the bare formula above is allowed a rounding error: a leftover
    // shift, however tiny, would not be rest.
    EXPECT_EQ(wiggle.offsetX(), 0.0);
    EXPECT_TRUE(wiggle.transformEffect()->isIdentity());
    EXPECT_FALSE(wiggle.transformEffect()->isEnabled());
}

// Back at rest a widget is drawn as itself, not from the picture Qt kept of its last moved frame
// (which differs in its antialiased edges): a button whose press came to nothing, or content that
// faded in, looks exactly as before.
TEST(PhysicsTransformEffectTest, BackAtRestTheWidgetLooksAsBefore) {
    // Two ways into the same effect: set directly on the pill and faded, or used through the press
    // squash and scaled.
    for (const bool fade : {false, true}) {
        QWidget page;
        page.setAutoFillBackground(true);
        QPalette palette = page.palette();
        palette.setColor(QPalette::Window, QColor(0x0c, 0x0c, 0x11));
        page.setPalette(palette);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(20, 20, 20, 20);
        auto *pill = new Pill;
        PhysicsPressSquash *squash = nullptr;
        PhysicsTransformEffect *effect = nullptr;
        if (fade) {
            effect = new PhysicsTransformEffect(pill);
            effect->setBackdropPainted(false);
            pill->setGraphicsEffect(effect);
            layout->addWidget(pill);
        } else {
            squash = new PhysicsPressSquash(pill);
            layout->addWidget(squash);
        }
        page.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
        const QImage before = page.grab().toImage();

        if (fade) {
            effect->setOpacity(0.6);
            // Without this grab no changed frame would be painted, and the test would pass without
            // ever having had a moved picture to fall back on.
            page.grab(); // a frame of the fade drawn
            effect->setOpacity(1.0);
        } else {
            QTest::mousePress(pill, Qt::LeftButton);
            settle(squash->scaleAnimation());
            page.grab(); // a squashed frame drawn
            QTest::mouseRelease(pill, Qt::LeftButton);
            settle(squash->scaleAnimation());
            ASSERT_DOUBLE_EQ(squash->scaleX(), 1.0);
        }
        const QImage after = page.grab().toImage();
        int differ = 0;
        // Counts each differing pixel as one, without tolerance. The page is not resized in
        // between, so both images have the same size.
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                differ += before.pixel(x, y) != after.pixel(x, y);
        EXPECT_EQ(differ, 0) << (fade ? "faded in" : "pressed") << ": pixels drawn otherwise";
    }
}
