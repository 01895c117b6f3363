/*
 * Checks the breathing border and glow drawn around a card: its look at a given breath, the
 * animation that drives the breath, and the cached way of painting the glows. The controller
 * yields controllerValue(), the easing curve turns that into breath(), and lookAt() gives the
 * widths, opacities and blurs for a breath. The look and painting tests call static functions with
 * values of their own and open no window. The two animation tests have to show a frame first,
 * because nothing runs before that, and one of them switches the shared fake appearance.
 */
#include "catalog/widgets/premium_provider_card_frame.h"
#include "fakes/fake_system_appearance.h"
#include "theme/app_curves.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// The cast is unchecked: it holds only while the running SystemAppearance instance really is the
// fake one.
FakeSystemAppearance &frameTestDesktop() { return static_cast<FakeSystemAppearance &>(SystemAppearance::instance()); }

// The card has no parent and goes straight into a frame; the tests never delete it themselves. The
// geometry and size hint checks count on the fixed 320 by 140.
QWidget *frameTestCard() {
    auto *card = new QWidget;
    card->setObjectName(QStringLiteral("framedCard"));
    card->setFixedSize(320, 140);
    return card;
}

} // namespace

TEST(PremiumProviderCardFrameTest, LookFollowsTheBreath) {
    struct Row {
        qreal v, width, ring, glow, blur, spread, drop;
    };
    // The middle row is the midpoint of the outer two, for example a width of 1.5 + 0.5 * (2.15 -
    // 1.5) = 1.825.
    for (const Row &r : {Row{0, 1.5, 0.24, 0.04, 5, 0, 1}, Row{0.5, 1.825, 0.34, 0.09, 9.5, 0.175, 1.5},
                         Row{1, 2.15, 0.44, 0.14, 14, 0.35, 2}}) {
        const auto l = PremiumProviderCardFrame::lookAt(r.v);
        EXPECT_NEAR(l.borderWidth, r.width, 1e-9) << r.v;
        EXPECT_NEAR(l.ringOpacity, r.ring, 1e-9) << r.v;
        EXPECT_NEAR(l.glowOpacity, r.glow, 1e-9) << r.v;
        EXPECT_NEAR(l.glowBlur, r.blur, 1e-9) << r.v;
        EXPECT_NEAR(l.glowSpread, r.spread, 1e-9) << r.v;
        EXPECT_NEAR(l.cyanGlowDrop, r.drop, 1e-9) << r.v;
    }
    const QList<QColor> ring = PremiumProviderCardFrame::ringColors(0.4);
    // The last colour repeats the first, and the alphas also end where they began, so the two ends
    // of the list meet without a step.
    const QList<QRgb> rgb{0xA78BFA, 0x93C5FD, 0x67E8F9, 0xFCD34D, 0xF9A8D4, 0xA78BFA};
    const QList<qreal> alpha{0.4, 0.38, 0.36, 0.34, 0.38, 0.4};
    ASSERT_EQ(ring.size(), 6);
    for (int i = 0; i < 6; ++i) {
        // rgb() reports a full alpha byte, so it is masked off here and alpha is compared
        // separately, to within one 8-bit step.
        EXPECT_EQ(ring[i].rgb() & 0xFFFFFF, rgb[i]) << i;
        EXPECT_NEAR(ring[i].alphaF(), alpha[i], 1.0 / 255) << i;
    }
}

TEST(PremiumProviderCardFrameTest, BreathesBackAndForthAroundAnUntouchedCard) {
    QWidget *card = frameTestCard();
    PremiumProviderCardFrame frame(card);
    EXPECT_FALSE(frame.isBreathing()) << "nothing runs before the frame is shown";
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));

    ASSERT_TRUE(frame.motionApplied());
    EXPECT_TRUE(frame.isBreathing());
    QVariantAnimation *controller = frame.controller();
    EXPECT_EQ(controller->duration(), 2 * 3000) << "3 s out, 3 s back";
    EXPECT_EQ(controller->loopCount(), -1);

    const QRect before = card->geometry();
    EXPECT_EQ(before, QRect(2, 2, 320, 140));
    EXPECT_EQ(frame.sizeHint().height(), 140 + 2 + 2 + 10) << "10 below the frame for the card's gap";
    // Seeking replaces waiting. 1500 ms is half of the way out and 4500 ms half of the way back.
    // The last sample is 5999 because an endless loop wraps 6000 to its start; it lies 1/3000 from
    // zero, inside the tolerance.
    for (const auto &[ms, value] : {std::pair{0, 0.0}, {1500, 0.5}, {3000, 1.0}, {4500, 0.5}, {5999, 0.0}}) {
        controller->setCurrentTime(ms);
        EXPECT_NEAR(frame.controllerValue(), value, 1e-3) << ms;
        EXPECT_NEAR(frame.breath(), AppCurves::easeInOut(frame.controllerValue()), 1e-12) << ms;
        EXPECT_EQ(card->geometry(), before) << "the card is not moved or resized by the breath";
    }

    frame.hide();
    EXPECT_EQ(controller->state(), QAbstractAnimation::Paused) << "a hidden frame holds its breath";
    frame.show();
    EXPECT_TRUE(frame.isBreathing());
}

TEST(PremiumProviderCardFrameTest, StaysStillWhenAnimationsAreTurnedOff) {
    frameTestDesktop().setAnimationsDisabled(true);
    PremiumProviderCardFrame still(frameTestCard());
    still.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&still));
    EXPECT_FALSE(still.isBreathing());
    EXPECT_DOUBLE_EQ(still.controllerValue(), 0.55);
    EXPECT_DOUBLE_EQ(still.breath(), AppCurves::easeInOut(0.55));

    // Turning animations back on leaves a frame already shown still; a new frame breathes.
    frameTestDesktop().setAnimationsDisabled(false);
    // Hiding and showing again gives the frame a chance to pick up the new setting, and it must
    // not take it.
    still.hide();
    still.show();
    EXPECT_FALSE(still.isBreathing());
    EXPECT_DOUBLE_EQ(still.controllerValue(), 0.55);
    PremiumProviderCardFrame fresh(frameTestCard());
    fresh.show();
    EXPECT_TRUE(fresh.isBreathing());

    // Likewise a breathing frame does not stop when the setting turns off later.
    frameTestDesktop().setAnimationsDisabled(true);
    EXPECT_TRUE(fresh.isBreathing());
}

// The glows drawn from the cached nine-part image match the glows stroked one by one: no seam
// where the parts meet, none of them shifted, at any card size and pixel ratio.
TEST(PremiumProviderCardFrameTest, CachedGlowsMatchTheStrokedOnes) {
    const auto paint = [](QSize card, qreal dpr, qreal breath, bool cached) {
        // The area leaves 2 px on each side of the card and 10 more below: 320 by 140 becomes 324
        // by 154.
        const QRect area(0, 0, card.width() + 4, card.height() + 14);
        QImage image(area.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        // The image holds device pixels, 648 by 308 at ratio 2, while painting uses logical ones.
        // Without the ratio the drawing would fill only the top left quarter.
        image.setDevicePixelRatio(dpr);
        // On an opaque white ground the alpha stays full, so comparing red, green and blue is
        // enough.
        image.fill(Qt::white);
        QPainter p(&image);
        PremiumProviderCardFrame::paintAround(p, area, QRect(QPoint(2, 2), card), breath, cached);
        return image;
    };
    // The 42 by 50 card leaves the least room between its corners.
    for (const QSize card : {QSize(320, 140), QSize(388, 236), QSize(42, 50)}) {
        for (const qreal dpr : {1.0, 2.0}) {
            for (const qreal breath : {0.0, 0.5, 1.0}) {
                const QImage stroked = paint(card, dpr, breath, false);
                const QImage cached = paint(card, dpr, breath, true);
                // The largest difference in a single channel over the whole image, and the first
                // pixel that shows it, so that a failure names a place to look at.
                int worst = 0;
                QPoint at;
                for (int y = 0; y < stroked.height(); ++y) {
                    for (int x = 0; x < stroked.width(); ++x) {
                        const QRgb a = stroked.pixel(x, y);
                        const QRgb b = cached.pixel(x, y);
                        const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                                std::abs(qBlue(a) - qBlue(b))});
                        if (d > worst) {
                            worst = d;
                            at = QPoint(x, y);
                        }
                    }
                }
                // Two levels out of 255 are allowed for rounding between the two ways of drawing.
                EXPECT_LE(worst, 2) << card.width() << "x" << card.height() << " @" << dpr << " breath " << breath
                                    << ": at " << at.x() << "," << at.y();
            }
        }
    }
}
