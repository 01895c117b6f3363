/*
 * Supplies the colours, gradients, text styles and glow that the premium pages' widgets paint
 * with. The functions keep no state.
 */
#include "choosing/widgets/provider_detail_design.h"

#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/kit_painting.h"

#include <QtGui/QPainter>

namespace ProviderDetailDesign {

namespace {
// The blur of 24 less the inset of 4 gives the glow its reach of about 20 beyond the shape.
constexpr qreal kAccentGlowBlur = 24;
constexpr qreal kAccentGlowSpread = -4;
} // namespace

QColor white(qreal opacity) { return withOpacity(QColor(Qt::white), opacity); }

QColor brand(qreal opacity) { return withOpacity(QColor::fromRgba(kBrandStart), opacity); }

QColor brandText(bool onBrandFill) { return QColor::fromRgba(onBrandFill ? kBrandTextOnFill : kBrandTextStart); }

// The gradient is tied to the given rect's left and right edges, so pass the rect that is then
// painted; another one would shift the colours.
QLinearGradient brandTextGradient(const QRectF &rect) {
    QLinearGradient g(rect.topLeft(), rect.topRight());
    g.setColorAt(0, QColor::fromRgba(kBrandTextStart));
    g.setColorAt(1, QColor::fromRgba(kBrandTextEnd));
    return g;
}

QLinearGradient brandGradient(const QRectF &rect) {
    QLinearGradient g(rect.topLeft(), rect.topRight());
    g.setColorAt(0, QColor::fromRgba(kBrandStart));
    g.setColorAt(1, QColor::fromRgba(kBrandEnd));
    return g;
}

QLinearGradient goldGradient(const QRectF &rect) {
    QLinearGradient g(rect.topLeft(), rect.topRight());
    g.setColorAt(0, QColor::fromRgba(kGoldStart));
    g.setColorAt(1, QColor::fromRgba(kGoldEnd));
    return g;
}

KitTextStyle textStyle(FontRole role, qreal pixelSize, int weight, const QColor &color, std::optional<qreal> lineHeight) {
    // The font is made once and captured. The returned style ignores the palette it is handed, so
    // the text keeps its colour under any theme.
    const QFont font = AppFonts::font(role, pixelSize, weight);
    return [font, color, lineHeight](const AppPalette &) { return TextStyle{font, lineHeight, color}; };
}

KitShadow accentGlow(qreal strength) { return KitShadow{brand(strength), kAccentGlowBlur, kAccentGlowSpread, QPointF()}; }

void paintAccentGlow(QPainter &painter, const QRectF &shape, qreal radius, qreal strength) {
    if (strength <= 0)
        return;
    paintShadow(painter, shape, radius, accentGlow(strength));
}

} // namespace ProviderDetailDesign
