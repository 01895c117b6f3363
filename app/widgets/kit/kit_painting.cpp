/*
 * Gathers stateless helpers for colours and painting, plus a factory for flat text buttons. The
 * colour helpers work on values alone; the paint functions draw through the caller's painter and
 * treat an invalid or fully transparent fill, border or scrim as nothing to draw.
 */
#include "widgets/kit/kit_painting.h"
#include "theme/app_palette.h"

#include <QtWidgets/QPushButton>

#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * std::clamp<qreal>(opacity, 0, 1));
    return colour;
}

bool isDarkPalette(const QPalette &palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QColor defaultScrimColor(const QPalette &palette) {
    return isDarkPalette(palette) ? AppPalette::dark().scrim : AppPalette::light().scrim;
}

QPainterPath roundedRectPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl) {
    // No radius may exceed half the shorter side, or neighbouring arcs would overlap. In a 100 by
    // 40 rectangle a radius of 30 becomes 20.
    const qreal limit = std::min(r.width(), r.height()) / 2;
    tl = std::clamp<qreal>(tl, 0, limit);
    tr = std::clamp<qreal>(tr, 0, limit);
    br = std::clamp<qreal>(br, 0, limit);
    bl = std::clamp<qreal>(bl, 0, limit);
    QPainterPath path;
    // The outline runs clockwise from the end of the top left corner. Each line stops where the
    // next arc begins, and the sweeps are negative because Qt measures angles counter-clockwise. A
    // zero radius skips its arc and leaves a square corner.
    path.moveTo(r.left() + tl, r.top());
    path.lineTo(r.right() - tr, r.top());
    if (tr > 0)
        path.arcTo(QRectF(r.right() - 2 * tr, r.top(), 2 * tr, 2 * tr), 90, -90);
    path.lineTo(r.right(), r.bottom() - br);
    if (br > 0)
        path.arcTo(QRectF(r.right() - 2 * br, r.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.lineTo(r.left() + bl, r.bottom());
    if (bl > 0)
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.lineTo(r.left(), r.top() + tl);
    if (tl > 0)
        path.arcTo(QRectF(r.left(), r.top(), 2 * tl, 2 * tl), 180, -90);
    path.closeSubpath();
    return path;
}

void paintRoundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill, const QColor &border,
                      qreal borderWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    const bool stroke = border.isValid() && border.alpha() > 0 && borderWidth > 0;
    if (fill.isValid() && fill.alpha() > 0) {
        painter.setBrush(fill);
        painter.drawRoundedRect(rect, radius, radius);
    }
    if (stroke) {
        // The stroke is centred on its path: move the path in by half the width.
        const qreal half = borderWidth / 2;
        // With width 2 and radius 12 the path moves in by 1 and its radius drops to 11, so the
        // outer edge of the stroke still follows rect with radius 12.
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, borderWidth));
        const qreal r = std::max<qreal>(0, radius - half);
        painter.drawRoundedRect(inner, r, r);
    }
    painter.restore();
}

// Unlike paintRoundedRect this leaves the render hints alone, so the caller's painter decides
// whether the edge is antialiased.
void paintRoundedWash(QPainter &painter, const QRectF &rect, qreal radius, const QColor &colour) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, colour);
}

void paintScrim(QPainter &painter, const QRectF &rect, const QColor &scrim) {
    if (scrim.isValid() && scrim.alpha() > 0)
        painter.fillRect(rect, scrim);
}

// The button is created without a parent; the caller has to place it in a layout or give it one.
QPushButton *flatTextButton(const QString &label, const QString &objectName, const QColor &colour) {
    auto *button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, colour);
    button->setPalette(pal);
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    return button;
}
