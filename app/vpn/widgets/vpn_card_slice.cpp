/*
 * Draws one row's part of a card by painting a whole rounded outline and clipping it to the row,
 * so that stacked rows look like one surface.
 */
#include "vpn/widgets/vpn_card_slice.h"

#include "vpn/vpn_shield_palette.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

namespace {
constexpr qreal kVpnCardRadius = 14;
} // namespace

void paintVpnCardSlice(QPainter &painter, const QWidget *row, bool top, bool last, const QColor &fill) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(row);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box(row->rect());
    // The card's outline: a rounded rectangle reaching past the slice's open edges, clipped to it.
    const QRectF card = box.adjusted(0.5, top ? 0.5 : -kVpnCardRadius * 2, -0.5, last ? -0.5 : kVpnCardRadius * 2);
    QPainterPath shape;
    shape.addRoundedRect(card, kVpnCardRadius, kVpnCardRadius);
    // A middle row 40 px tall has its card from y -28 to 68; the 14 px corners lie outside the
    // clip and only the side lines show.
    painter.setClipRect(box);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(pal.border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);
    painter.restore();
}
