/*
 * Draws one line of text centred on a rounded box and sizes the widget to fit it. Setters store a
 * value and ask for a repaint; those that can change the text's extent also call updateGeometry,
 * so a parent layout reads sizeHint again. Colours are kept as KitColorRef and resolved against
 * the current palette on each call, so the repaint on a theme change is enough to show the new
 * ones.
 */
#include "reviews/widgets/app_pill_badge.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/kit_painting.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace {

constexpr qreal kPillBadgeRadius = 20;
constexpr qreal kPillBadgePadH = 12;
constexpr qreal kPillBadgePadV = 6;

} // namespace

AppPillBadge::AppPillBadge(const QString &label, KitColorRef background, KitColorRef foreground, qreal fontSize,
                           QWidget *parent)
    : QWidget(parent), mLabel(label), mBackground(background), mForeground(foreground), mFontSize(fontSize) {
    setObjectName(QStringLiteral("appPillBadge"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

void AppPillBadge::setLabel(const QString &label) {
    mLabel = label;
    updateGeometry();
    update();
}

void AppPillBadge::setColors(KitColorRef background, KitColorRef foreground) {
    mBackground = background;
    mForeground = foreground;
    // No updateGeometry here: colours have no part in sizeHint.
    update();
}

void AppPillBadge::setFontSize(qreal fontSize) {
    mFontSize = fontSize;
    updateGeometry();
    update();
}

QColor AppPillBadge::backgroundColor() const { return mBackground.resolve(AppPalette::of(this)); }
QColor AppPillBadge::foregroundColor() const { return mForeground.resolve(AppPalette::of(this)); }
QFont AppPillBadge::labelFont() const { return AppTypography::font(FontRole::Text, mFontSize, 600); }

QSize AppPillBadge::sizeHint() const {
    // Line height 1: the line is as high as the font size.
    const qreal width = QFontMetricsF(labelFont()).horizontalAdvance(mLabel);
    // Rounding up keeps a fractional text width from being cut. At font size 11 the height is 11 +
    // 2 * 6 = 23.
    return QSize(int(std::ceil(width + 2 * kPillBadgePadH)), int(std::ceil(mFontSize + 2 * kPillBadgePadV)));
}

void AppPillBadge::paintEvent(QPaintEvent *) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = rect();
    // Capping the radius at half the height gives half-circle ends: a 23 high box uses 11.5, and
    // the constant 20 takes over only above a height of 40.
    paintRoundedRect(p, box, std::min(kPillBadgeRadius, box.height() / 2), backgroundColor());
    p.setFont(labelFont());
    p.setPen(foregroundColor());
    p.drawText(box.adjusted(kPillBadgePadH, 0, -kPillBadgePadH, 0), Qt::AlignCenter | Qt::TextSingleLine, mLabel);
}

#include "moc_app_pill_badge.cpp"
