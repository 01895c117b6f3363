/*
 * Draws a fixed-size chip, a bolt icon followed by a short text, in tints of the palette's accent
 * colour. The compact flag picks one set of measurements, and sizeHint and paintEvent both read
 * that set and the same font, so the space asked for matches what is painted. Colours are looked
 * up at paint time, so a theme change needs only a repaint.
 */
#include "catalog/widgets/lte_badge_chip.h"
#include "widgets/kit/style/app_icon.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QFontMetricsF>
#include <QtGui/QPainter>

#include <cmath>

namespace {
constexpr qreal kLteRadius = 20;
constexpr qreal kLteIconGap = 4;
constexpr qreal kLteLineHeight = 1.2;

struct LteChipMetrics {
    qreal icon;
    qreal fontSize;
    qreal padH;
    qreal padV;
};

LteChipMetrics lteChipMetrics(bool compact) {
    return compact ? LteChipMetrics{10, 10, 8, 2} : LteChipMetrics{12, 11, 10, 3};
}

QFont lteChipFont(bool compact) { return AppTypography::font(FontRole::Text, lteChipMetrics(compact).fontSize, 700); }

} // namespace

LteBadgeChip::LteBadgeChip(bool compact, QWidget *parent) : QWidget(parent), mCompact(compact) {
    setObjectName(QStringLiteral("lteBadgeChip"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(text());
    repaintOnThemeChange(this);
}

void LteBadgeChip::setCompact(bool compact) {
    if (compact == mCompact)
        return;
    mCompact = compact;
    // The two sets differ in size, so the layout has to ask for sizeHint again as well.
    updateGeometry();
    update();
}

QColor LteBadgeChip::fillColor() const { return withOpacity(AppPalette::of(this).accent, 0.12); }
QColor LteBadgeChip::outlineColor() const { return withOpacity(AppPalette::of(this).accent, 0.35); }
QColor LteBadgeChip::contentColor() const { return AppPalette::of(this).accent; }

QSize LteBadgeChip::sizeHint() const {
    const LteChipMetrics m = lteChipMetrics(mCompact);
    const qreal textWidth = QFontMetricsF(lteChipFont(mCompact)).horizontalAdvance(text());
    // The taller of icon and text line sets the height: the regular chip has max(12, 11 * 1.2 =
    // 13.2) + 2 * 3 = 19.2, rounded up to 20.
    const qreal line = std::max(m.icon, m.fontSize * kLteLineHeight);
    return QSize(int(std::ceil(2 * m.padH + m.icon + kLteIconGap + textWidth)), int(std::ceil(2 * m.padV + line)));
}

void LteBadgeChip::paintEvent(QPaintEvent *) {
    const LteChipMetrics m = lteChipMetrics(mCompact);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF box = rect();
    // Capped at half the height, which makes the ends half circles: 10 for a chip 20 high.
    paintRoundedRect(p, box, std::min(kLteRadius, box.height() / 2), fillColor(), outlineColor(), 1);
    const QColor content = contentColor();
    AppIcons::paint(p, QRectF(m.padH, (box.height() - m.icon) / 2, m.icon, m.icon), AppIcon::Bolt, content);
    p.setFont(lteChipFont(mCompact));
    p.setPen(content);
    const qreal x = m.padH + m.icon + kLteIconGap;
    p.drawText(QRectF(x, 0, box.width() - x, box.height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

#include "moc_lte_badge_chip.cpp"
