#include "vpn/widgets/vpn_flag_pixmaps.h"

#include "theme/app_palette.h"
#include "vpn/widgets/vpn_shield_style.h"

#include <QtCore/QHash>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

namespace {

QFont vpnFlagFont() {
    QFont font;
    font.setFamilies({QStringLiteral("Noto Color Emoji")});
    font.setPixelSize(18);
    return font;
}

// Flags drawn so far, by flag and screen scale: a handful of countries. A flag's emoji comes
// from a colour font whose glyph the font engine decodes from PNG at every measure and paint;
// drawn once and kept, a row of a long list shows it for the cost of a pixmap.
struct VpnFlagPixmaps {
    QHash<QString, QSize> sizes;
    QHash<QString, QPixmap> pixmaps;
};

VpnFlagPixmaps &vpnFlagPixmaps() {
    static VpnFlagPixmaps cache;
    return cache;
}

} // namespace

QSize vpnFlagSize(const QString &flag) {
    QHash<QString, QSize> &sizes = vpnFlagPixmaps().sizes;
    if (const auto it = sizes.constFind(flag); it != sizes.cend())
        return *it;
    const QFontMetrics metrics(vpnFlagFont());
    const QSize size(metrics.horizontalAdvance(flag), metrics.height());
    sizes.insert(flag, size);
    return size;
}

void paintVpnFlag(QPainter &painter, const QWidget *row, const QString &flag, int x) {
    if (flag.isEmpty())
        return;
    const qreal scale = row->devicePixelRatioF();
    // The pen shows only where a font without colour glyphs stands in.
    const QColor pen = vpnShieldColor(VpnRole::textPrimary).resolve(AppPalette::of(row));
    const QString key = flag + QLatin1Char('@') + QString::number(scale) + pen.name(QColor::HexArgb);
    const QSize size = vpnFlagSize(flag);
    QHash<QString, QPixmap> &pixmaps = vpnFlagPixmaps().pixmaps;
    auto it = pixmaps.find(key);
    if (it == pixmaps.end()) {
        QPixmap pixmap((QSizeF(size) * scale).toSize());
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setFont(vpnFlagFont());
        p.setPen(pen);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignVCenter, flag);
        p.end();
        it = pixmaps.insert(key, pixmap);
    }
    painter.drawPixmap(QPoint(x, (row->height() - size.height()) / 2), *it);
}
