#pragma once

#include "theme/app_typography.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QColor>
#include <QtGui/QLinearGradient>

class QPainter;
class QRectF;

// The fixed dark look of the premium pages: a black page, white text at several opacities, the
// brand gradient (violet to pink, left to right) and the gold gradient (yellow to orange).
namespace ProviderDetailDesign {

inline constexpr QRgb kBrandStart = 0xFF9333EA;
inline constexpr QRgb kBrandEnd = 0xFFDB2777;
inline constexpr QRgb kGoldStart = 0xFFEAB308;
inline constexpr QRgb kGoldEnd = 0xFFF97316;
inline constexpr QRgb kCardFill = 0xFF16161F;
inline constexpr QRgb kStarGold = 0xFFFACC15;

QColor white(qreal opacity = 1);
QColor brand(qreal opacity = 1); // the brand violet
QLinearGradient brandGradient(const QRectF &rect);
// The brand for text: the violet and the gradient lightened until they read on the page's dark
// fills (at least 4.5:1 on the cards; onBrandFill: on the violet-to-pink fill of a highlighted tile).
inline constexpr QRgb kBrandTextStart = 0xFFC084FC;
inline constexpr QRgb kBrandTextEnd = 0xFFF472B6;
inline constexpr QRgb kBrandTextOnFill = 0xFFE9D5FF;
QColor brandText(bool onBrandFill = false);
QLinearGradient brandTextGradient(const QRectF &rect);
QLinearGradient goldGradient(const QRectF &rect);

// A text style in a fixed colour ("SF Pro Display" for names and large numbers, "SF Pro Text"
// for the rest).
KitTextStyle textStyle(FontRole role, qreal pixelSize, int weight, const QColor &color,
                       std::optional<qreal> lineHeight = std::nullopt);

// The accent glow under a shape: #9333EA at strength (0..1), blur 24, drawn 4 inside the shape's
// edge. Paint it before the shape; it reaches about 20 beyond it.
KitShadow accentGlow(qreal strength);
void paintAccentGlow(QPainter &painter, const QRectF &shape, qreal radius, qreal strength);

} // namespace ProviderDetailDesign
