/*
 * Draws a round button and keeps its circle, rather than its widget rect, as the reference for
 * size, position and hit tests. Setters that change the geometry go through resizeToCircle(),
 * which fixes the widget's size, places it again and repaints; colour and glyph setters only
 * repaint. Once pinTo() has stored a corner, place() computes the position from the parent's size,
 * and an event filter on the parent calls it again at each resize. The filter follows the button
 * when it is given another parent.
 */
#include "widgets/kit/controls/kit_floating_button.h"

#include "theme/app_palette.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/focus_ring.h"

#include <QtCore/QEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QPainter>

#include <algorithm>

namespace {
constexpr qreal kFloatingPressOverlay = 0.12;
}

KitFloatingButton::KitFloatingButton(uint glyph, QWidget *parent) : QAbstractButton(parent), mGlyph(glyph) {
    setCursor(Qt::PointingHandCursor);
    KitFocusRing::ensureInstalled();
    // The ring hugs the circle: the widget's rect holds the shadow too, which may reach past the
    // parent's edge and cut a ring drawn round it.
    KitFocusRing::setPaintedByWidget(this);
    // Focus comes by keyboard only, so a click leaves it where it was, for example in a text
    // editor.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
    resizeToCircle();
}

void KitFloatingButton::setDiameter(int diameter) {
    // At least 1 px, so zero or a negative diameter can't give an empty or inverted circle.
    mDiameter = std::max(1, diameter);
    resizeToCircle();
}

void KitFloatingButton::setGlyph(uint codePoint, KitColorRef color, int size) {
    mGlyph = codePoint;
    mGlyphColor = color;
    mGlyphSize = size;
    update();
}

void KitFloatingButton::setFill(KitColorRef color) { setGradientFill(color, color); }

void KitFloatingButton::setGradientFill(KitColorRef from, KitColorRef to) {
    mFillFrom = from;
    mFillTo = to;
    update();
}

std::pair<QColor, QColor> KitFloatingButton::fillColors() const {
    const AppPalette &pal = AppPalette::of(this);
    return {mFillFrom.resolve(pal), mFillTo.resolve(pal)};
}

void KitFloatingButton::setShadow(std::optional<KitShadow> shadow) {
    mShadow = std::move(shadow);
    resizeToCircle();
}

int KitFloatingButton::reach() const { return mShadow ? shadowReach(*mShadow) : 0; }

QRectF KitFloatingButton::circleRect() const { return QRectF(reach(), reach(), mDiameter, mDiameter); }

// The reach counts on both sides: a 56 px circle whose shadow reaches 20 px needs a 96 px square.
QSize KitFloatingButton::sizeHint() const { return QSize(mDiameter + 2 * reach(), mDiameter + 2 * reach()); }

void KitFloatingButton::resizeToCircle() {
    setFixedSize(sizeHint());
    place();
    update();
}

void KitFloatingButton::pinTo(Qt::Corner corner, int margin) {
    mCorner = corner;
    mMargin = margin;
    // Qt keeps one entry per filter object, so pinning again doesn't make the filter run twice.
    if (parentWidget())
        parentWidget()->installEventFilter(this);
    place();
}

void KitFloatingButton::place() {
    QWidget *host = parentWidget();
    if (!mCorner || !host)
        return;
    // The shadow may reach past the parent's edge; the circle keeps the margin.
    const int r = reach();
    const bool right = *mCorner == Qt::TopRightCorner || *mCorner == Qt::BottomRightCorner;
    const bool bottom = *mCorner == Qt::BottomLeftCorner || *mCorner == Qt::BottomRightCorner;
    // Subtracting r makes up for the shadow's room. With a host 400 wide, margin 16, diameter 56
    // and reach 20, x is 308; the circle then spans 328 to 384, 16 px short of the edge.
    const int x = right ? host->width() - mMargin - mDiameter - r : mMargin - r;
    const int y = bottom ? host->height() - mMargin - mDiameter - r : mMargin - r;
    move(x, y);
    raise();
}

bool KitFloatingButton::event(QEvent *event) {
    // The filter has to come off here, while parentWidget() still returns the old parent; by
    // ParentChange it returns the new one.
    if (event->type() == QEvent::ParentAboutToChange && parentWidget())
        parentWidget()->removeEventFilter(this);
    const bool handled = QAbstractButton::event(event);
    if (event->type() == QEvent::ParentChange && mCorner && parentWidget()) {
        parentWidget()->installEventFilter(this);
        place();
    }
    return handled;
}

bool KitFloatingButton::eventFilter(QObject *watched, QEvent *event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QAbstractButton::eventFilter(watched, event);
}

bool KitFloatingButton::hitButton(const QPoint &pos) const {
    const QRectF c = circleRect();
    // Measures from the middle of the pixel, hence the half-pixel shift.
    const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - c.center();
    // Compares squared distances, which avoids a root: for 56 px the limit is 56 * 56 / 4 = 784,
    // the radius 28 squared.
    return d.x() * d.x() + d.y() * d.y() <= c.width() * c.width() / 4;
}

void KitFloatingButton::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF c = circleRect();
    if (mShadow)
        paintShadow(p, c, mDiameter / 2.0, *mShadow);
    QLinearGradient fill(c.topLeft(), c.topRight());
    fill.setColorAt(0, mFillFrom.resolve(pal));
    fill.setColorAt(1, mFillTo.resolve(pal));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(c);
    const QColor glyphColor = mGlyphColor.resolve(pal);
    if (isDown()) {
        p.setBrush(withOpacity(glyphColor, kFloatingPressOverlay));
        p.drawEllipse(c);
    }
    const QRectF glyphBox(c.center() - QPointF(mGlyphSize / 2.0, mGlyphSize / 2.0), QSizeF(mGlyphSize, mGlyphSize));
    AppIcons::paint(p, glyphBox, mGlyph, glyphColor);
    if (KitFocusRing::visibleOn(this)) {
        // The ring's box grows by at most 3 px and never beyond the shadow's room, so it stays
        // inside the widget; without a shadow it is the circle's own box.
        const qreal out = std::min(3, reach());
        KitFocusRing::paint(p, c.adjusted(-out, -out, out, out), mDiameter / 2.0 + out, this);
    }
}

#include "moc_kit_floating_button.cpp"
