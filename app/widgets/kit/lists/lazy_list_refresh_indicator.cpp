/*
 * Draws a bordered disc with an accent arc that either grows with the pull or turns while
 * refreshing. The looping animation serves only as a clock: its value changes request repaints,
 * and paintEvent() reads the current angle from it. Whether it is running also decides which of
 * the two arcs is drawn.
 */
#include "widgets/kit/lists/lazy_list_refresh_indicator.h"

#include "theme/app_palette.h"
#include "widgets/kit/style/kit_painting.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QPainter>

#include <algorithm>

namespace {

constexpr qreal kIndicatorStroke = 2.5;
constexpr int kIndicatorTurnMs = 1000;

} // namespace

LazyListRefreshIndicator::LazyListRefreshIndicator(QWidget *parent) : QWidget(parent), mSpin(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("lazyListRefreshIndicator"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kSize, kSize);
    mSpin->setStartValue(0.0);
    mSpin->setEndValue(360.0);
    mSpin->setDuration(kIndicatorTurnMs);
    // A loop count of -1 repeats until stop() is called.
    mSpin->setLoopCount(-1);
    connect(mSpin, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    hide();
}

void LazyListRefreshIndicator::setProgress(qreal progress) {
    mProgress = std::clamp(progress, 0.0, 1.0);
    update();
}

void LazyListRefreshIndicator::setSpinning(bool spinning) {
    if (spinning)
        mSpin->start();
    else
        mSpin->stop();
    update();
}

void LazyListRefreshIndicator::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc = QRectF(rect()).adjusted(2, 2, -2, -2);
    paintRoundedRect(p, disc, disc.width() / 2, palette.surface, palette.border, 1);
    QPen pen(palette.accent, kIndicatorStroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const QRectF arc = disc.adjusted(10, 10, -10, -10);
    const bool spinning = mSpin->state() == QAbstractAnimation::Running;
    // Qt measures arc angles counterclockwise from three o'clock, so 90 is the top and a negative
    // span runs clockwise. A quarter turn into the spin the value is 90 and the arc starts at 0,
    // three o'clock.
    const qreal start = spinning ? 90 - mSpin->currentValue().toReal() : 90;
    const qreal span = spinning ? -270 : -300 * mProgress;
    // drawArc() takes sixteenths of a degree: progress 0.5 spans -150 degrees, passed as -2400.
    p.drawArc(arc, int(start * 16), int(span * 16));
}
