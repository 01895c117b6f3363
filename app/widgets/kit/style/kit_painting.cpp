#include "widgets/kit/style/kit_painting.h"
#include "theme/app_palette.h"

#include <QtWidgets/QPushButton>

#include <QtCore/QCache>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPen>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One pass of a box blur of the given radius over the alpha mask, along rows or columns.
void kitBoxBlurPass(QImage &mask, int radius, bool horizontal) {
    const int w = mask.width();
    const int h = mask.height();
    const int lines = horizontal ? h : w;
    const int length = horizontal ? w : h;
    const int window = 2 * radius + 1;
    std::vector<int> source(length);
    for (int line = 0; line < lines; ++line) {
        auto at = [&](int i) -> uchar & {
            return horizontal ? mask.scanLine(line)[i] : mask.scanLine(i)[line];
        };
        for (int i = 0; i < length; ++i)
            source[i] = at(i);
        int sum = 0;
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? source[i] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = uchar(sum / window);
            const int out = i - radius;
            const int in = i + radius + 1;
            sum += (in < length ? source[in] : 0) - (out >= 0 ? source[out] : 0);
        }
    }
}

// The blurred shape in colour, in device pixels, with the blur's reach on every side.
QImage kitShadowImage(const QSizeF &shape, qreal radius, const QColor &colour, qreal blurRadius, qreal dpr) {
    // Three box passes approximate a Gaussian; the blur radius is twice its sigma (as in CSS).
    const qreal sigma = blurRadius * dpr / 2;
    const int box = std::max(0, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    const int reach = 3 * box + 1;
    const QSize size(int(std::ceil(shape.width() * dpr)) + 2 * reach, int(std::ceil(shape.height() * dpr)) + 2 * reach);
    QImage mask(size, QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        p.drawRoundedRect(QRectF(reach, reach, shape.width() * dpr, shape.height() * dpr), radius * dpr, radius * dpr);
    }
    for (int pass = 0; pass < 3 && box > 0; ++pass) {
        kitBoxBlurPass(mask, box, true);
        kitBoxBlurPass(mask, box, false);
    }
    QImage shadow(size, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(colour);
    QPainter p(&shadow);
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    p.drawImage(0, 0, mask);
    p.end();
    shadow.setDevicePixelRatio(dpr);
    return shadow;
}

} // namespace

void paintSoftShadow(QPainter &painter, const QRectF &shape, qreal radius, const QColor &colour, QPointF offset,
                     qreal blurRadius) {
    if (shape.isEmpty() || !colour.isValid() || colour.alpha() == 0)
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal blur = std::max<qreal>(0, blurRadius);
    radius = std::clamp<qreal>(radius, 0, std::min(shape.width(), shape.height()) / 2);
    // The shadow of a long side is the same all along it: only a shape just large enough for the
    // corners and the blur's reach is blurred (once, cached), and its middle row and column are
    // stretched. A huge bubble costs what a small one does.
    const qreal reach = std::ceil(blur * 1.5 + 2 / dpr);
    const qreal core = 2 * std::ceil(radius + reach) + 2;
    const QSizeF small(std::min(shape.width(), core), std::min(shape.height(), core));
    // Shadows are repainted with every frame of their owner; blurring is the slow part.
    static QCache<QString, QImage> cache(64);
    const QString key = QStringLiteral("%1x%2 r%3 b%4 d%5 c%6")
                            .arg(small.width())
                            .arg(small.height())
                            .arg(radius)
                            .arg(blur)
                            .arg(dpr)
                            .arg(colour.rgba(), 0, 16);
    QImage *image = cache.object(key);
    if (!image) {
        image = new QImage(kitShadowImage(small, radius, colour, blur, dpr));
        cache.insert(key, image);
    }
    const QSizeF logical = image->deviceIndependentSize();
    const QSizeF grow(shape.width() - small.width(), shape.height() - small.height());
    const QRectF target(shape.center().x() + offset.x() - (logical.width() + grow.width()) / 2,
                        shape.center().y() + offset.y() - (logical.height() + grow.height()) / 2,
                        logical.width() + grow.width(), logical.height() + grow.height());
    if (grow.width() <= 0 && grow.height() <= 0) {
        painter.drawImage(target.topLeft(), *image);
        return;
    }
    // Nine parts: the corners as they are, the middle row and column (one device pixel of the
    // image) stretched over what the shape adds.
    const int w = image->width();
    const int h = image->height();
    const int midX = w / 2;
    const int midY = h / 2;
    const int xs[] = {0, midX, midX + 1, w};
    const int ys[] = {0, midY, midY + 1, h};
    const qreal txs[] = {target.left(), target.left() + midX / dpr, target.right() - (w - midX - 1) / dpr, target.right()};
    const qreal tys[] = {target.top(), target.top() + midY / dpr, target.bottom() - (h - midY - 1) / dpr, target.bottom()};
    const bool smooth = painter.testRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            const QRectF to(QPointF(txs[col], tys[row]), QPointF(txs[col + 1], tys[row + 1]));
            const QRectF from(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1]));
            if (to.width() > 0 && to.height() > 0 && from.width() > 0 && from.height() > 0)
                painter.drawImage(to, *image, from);
        }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

void paintShadow(QPainter &painter, const QRectF &shape, qreal radius, const KitShadow &shadow) {
    const qreal s = shadow.spread;
    paintSoftShadow(painter, shape.adjusted(-s, -s, s, s), std::max<qreal>(0, radius + s), shadow.color, shadow.offset,
                    shadow.blur);
}

int shadowReach(const KitShadow &shadow) {
    const qreal offset = std::max(std::abs(shadow.offset.x()), std::abs(shadow.offset.y()));
    return int(std::ceil(std::max<qreal>(0, shadow.blur + shadow.spread + offset)));
}

QColor withOpacity(QColor colour, qreal opacity) {
    colour.setAlphaF(colour.alphaF() * std::clamp<qreal>(opacity, 0, 1));
    return colour;
}

bool isDarkPalette(const QPalette &palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

QColor defaultScrimColor(const QPalette &palette) {
    return isDarkPalette(palette) ? AppPalette::dark().scrim : AppPalette::light().scrim;
}

QPainterPath roundedRectPath(const QRectF &r, qreal tl, qreal tr, qreal br, qreal bl) {
    const qreal limit = std::min(r.width(), r.height()) / 2;
    tl = std::clamp<qreal>(tl, 0, limit);
    tr = std::clamp<qreal>(tr, 0, limit);
    br = std::clamp<qreal>(br, 0, limit);
    bl = std::clamp<qreal>(bl, 0, limit);
    QPainterPath path;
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
        const QRectF inner = rect.adjusted(half, half, -half, -half);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(border, borderWidth));
        const qreal r = std::max<qreal>(0, radius - half);
        painter.drawRoundedRect(inner, r, r);
    }
    painter.restore();
}

void paintRoundedWash(QPainter &painter, const QRectF &rect, qreal radius, const QColor &colour) {
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, colour);
}

void paintScrim(QPainter &painter, const QRectF &rect, const QColor &scrim) {
    if (scrim.isValid() && scrim.alpha() > 0)
        painter.fillRect(rect, scrim);
}

QPushButton *flatTextButton(const QString &label, const QString &objectName, const QColor &colour) {
    auto *button = new QPushButton(label);
    button->setObjectName(objectName);
    button->setFlat(true);
    // Enter presses it as Space does: Qt reads Enter on a push button only where it may be a
    // dialog's default, and these sit in sheets, dialogs and bars of the kit, not in a QDialog.
    button->setAutoDefault(true);
    button->setCursor(Qt::PointingHandCursor);
    QPalette pal = button->palette();
    pal.setColor(QPalette::ButtonText, colour);
    button->setPalette(pal);
    QFont font = button->font();
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    return button;
}
