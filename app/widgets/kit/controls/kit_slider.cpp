/*
 * Turns pointer positions into stepped values and values back into pixels, for a slider drawn by
 * hand and a plain progress bar. Painting, the bubble and valueAt() share one geometry,
 * trackLeft() to trackRight(), so the thumb is drawn where a press would choose its value. Mouse
 * handlers feed valueAt() into QAbstractSlider's slider position and then trigger SliderMove,
 * which makes that position the value; valueChanged then repaints. The progress bar has no input
 * and repaints only when its clamped share changes.
 */
#include "widgets/kit/controls/kit_slider.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr qreal kSliderThumb = 20;
constexpr qreal kSliderTrack = 4;
constexpr int kSliderHeight = 48;
// Room above the track for the value bubble.
constexpr qreal kSliderBubbleHeight = 26;
constexpr qreal kSliderBubbleGap = 6;

QFont kitSliderLabelFont() { return AppTypography::font(FontRole::Text, 13, 600); }

} // namespace

KitSlider::KitSlider(QWidget *parent) : QAbstractSlider(parent) {
    setOrientation(Qt::Horizontal);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Page Up and Page Down move the value by 1 instead of Qt's default 10.
    setPageStep(1);
    repaintOnThemeChange(this);
    connect(this, &QAbstractSlider::valueChanged, this, qOverload<>(&QWidget::update));
    // Pressing and releasing can leave the value as it was, yet the halo around the thumb depends
    // on the held state, so both need a repaint of their own.
    connect(this, &QAbstractSlider::sliderPressed, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractSlider::sliderReleased, this, qOverload<>(&QWidget::update));
}

QSize KitSlider::sizeHint() const { return QSize(240, kSliderHeight + int(kSliderBubbleHeight)); }

QSize KitSlider::minimumSizeHint() const { return QSize(int(2 * kSliderThumb), sizeHint().height()); }

// Inset by the thumb's radius plus 4 px, so the thumb at the minimum lies wholly inside the
// widget.
qreal KitSlider::trackLeft() const { return kSliderThumb / 2 + 4; }

// On a widget too narrow for both insets the track shrinks to zero length instead of turning
// negative.
qreal KitSlider::trackRight() const { return std::max(trackLeft(), width() - kSliderThumb / 2 - 4); }

// Centres the track in what is left under the bubble's room: at the hinted height of 74 that is 26
// + 48 / 2 = 50.
qreal KitSlider::trackY() const { return kSliderBubbleHeight + (height() - kSliderBubbleHeight) / 2.0; }

// Maps x to a share of the track, then rounds to whole steps counted from the minimum. At width
// 240 the track runs from 14 to 226; with range 1 to 50 and step 1, x = 120 gives share 0.5, raw
// 25.5, 24.5 steps, rounded to 25, so value 26.
int KitSlider::valueAt(qreal x) const {
    const qreal span = trackRight() - trackLeft();
    const qreal share = span <= 0 ? 0 : std::clamp((x - trackLeft()) / span, 0.0, 1.0);
    const qreal raw = minimum() + share * (maximum() - minimum());
    // A single step of 0 would divide by zero below.
    const int step = std::max(1, singleStep());
    const qint64 steps = std::llround((raw - minimum()) / step);
    // Rounding can pass the end when the range isn't a multiple of the step: for 0 to 10 by 4, the
    // right end gives 3 steps, 12, cut to 10. The maximum can thus be chosen though it is off the
    // grid.
    return std::clamp(int(minimum() + steps * step), minimum(), maximum());
}

QPointF KitSlider::thumbCentre() const {
    const int range = maximum() - minimum();
    // With an empty range there is nothing to divide by, and the thumb rests at the left end.
    const qreal share = range <= 0 ? 0 : qreal(value() - minimum()) / range;
    return QPointF(trackLeft() + share * (trackRight() - trackLeft()), trackY());
}

void KitSlider::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled())
        p.setOpacity(0.5);
    const QPointF thumb = thumbCentre();
    const qreal y = trackY() - kSliderTrack / 2;
    paintRoundedRect(p, QRectF(trackLeft(), y, trackRight() - trackLeft(), kSliderTrack), kSliderTrack / 2,
                     palette.accentSoft);
    // The accent part ends under the thumb's centre; the thumb, painted later, covers that end.
    paintRoundedRect(p, QRectF(trackLeft(), y, thumb.x() - trackLeft(), kSliderTrack), kSliderTrack / 2, palette.accent);
    if (hasFocus() || isSliderDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(palette.accent, 0.16));
        p.drawEllipse(thumb, kSliderThumb, kSliderThumb);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(palette.accent);
    p.drawEllipse(thumb, kSliderThumb / 2, kSliderThumb / 2);

    const QRectF bubble = valueBubbleRect();
    paintRoundedRect(p, bubble, kSliderBubbleHeight / 2, palette.accent);
    p.setFont(kitSliderLabelFont());
    p.setPen(palette.onAccent);
    p.drawText(bubble, Qt::AlignCenter, valueLabel());
}

QRectF KitSlider::valueBubbleRect() const {
    const QPointF thumb = thumbCentre();
    const qreal textWidth = QFontMetricsF(kitSliderLabelFont()).horizontalAdvance(valueLabel());
    // Never narrower than it is high, so a single digit sits in a full circle; longer text gets 8
    // px on each side.
    const qreal w = std::max(kSliderBubbleHeight, textWidth + 16);
    // Near the ends the bubble stops at the widget's edge and is no longer centred on the thumb.
    // The inner max keeps the upper bound from falling below 0 when the bubble is wider than the
    // widget, which std::clamp requires.
    const qreal left = std::clamp(thumb.x() - w / 2, 0.0, std::max(0.0, width() - w));
    return QRectF(left, thumb.y() - kSliderThumb / 2 - kSliderBubbleGap - kSliderBubbleHeight, w, kSliderBubbleHeight);
}

void KitSlider::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Has to precede setSliderPosition(), which emits sliderMoved only while the slider is down.
    setSliderDown(true);
    setSliderPosition(valueAt(event->position().x()));
    // Commits the position as the value, so the value follows the pointer even when tracking is
    // off.
    triggerAction(SliderMove);
}

void KitSlider::mouseMoveEvent(QMouseEvent *event) {
    if (!isSliderDown()) {
        event->ignore();
        return;
    }
    event->accept();
    setSliderPosition(valueAt(event->position().x()));
    triggerAction(SliderMove);
}

void KitSlider::mouseReleaseEvent(QMouseEvent *event) {
    if (!isSliderDown() || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // Sets the last position while the slider is still down; letting go then makes Qt commit it if
    // it differs from the value.
    setSliderPosition(valueAt(event->position().x()));
    setSliderDown(false);
}

// KitLinearProgress

KitLinearProgress::KitLinearProgress(QWidget *parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(4);
    repaintOnThemeChange(this);
}

void KitLinearProgress::setValue(double value) {
    value = std::clamp(value, 0.0, 1.0);
    // Compared after clamping, so 1.2 following 1.0 causes no repaint.
    if (value == mValue)
        return;
    mValue = value;
    update();
}

void KitLinearProgress::paintEvent(QPaintEvent *) {
    const AppPalette &palette = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = rect();
    const qreal radius = box.height() / 2;
    paintRoundedRect(p, box, radius, palette.accentSoft);
    if (mValue > 0)
        paintRoundedRect(p, QRectF(box.left(), box.top(), box.width() * mValue, box.height()), radius, palette.accent);
}

#include "moc_kit_slider.cpp"
