#pragma once

#include "theme/app_palette.h"

#include <QtCore/QPointF>
#include <QtGui/QColor>
#include <QtGui/QLinearGradient>

#include <optional>

class QObject;
class QRectF;

// A two-colour gradient drawn from a box's left edge to its right edge.
struct CatalogCardGradient {
    QRgb from;
    QRgb to;

    QLinearGradient across(const QRectF &box) const;
    bool operator==(const CatalogCardGradient &) const = default;
};

// The provider card's fixed gradients. White text sits on each, so every stop is the design's
// colour darkened, hue kept, until white reads at 4.5:1 or more.
namespace CatalogCardGradients {
inline constexpr CatalogCardGradient kBlueCyan{0xFF196CF4, 0xFF047F94};   // verified, LTE badge
inline constexpr CatalogCardGradient kVioletPink{0xFF8452F5, 0xFFDD1779}; // verifiedPlus
inline constexpr CatalogCardGradient kAmber{0xFFA06707, 0xFF917002};      // partnerElite
inline constexpr CatalogCardGradient kGoldOrange{0xFF916F05, 0xFFC35305}; // "ТОП", rating pill
inline constexpr CatalogCardGradient kPurplePink{0xFF9333EA, 0xFFDB2777}; // "PRO", compared
} // namespace CatalogCardGradients

// A card's box: fill, outline and an optional drop shadow.
struct CatalogCardDecoration {
    struct Shadow {
        QColor color;
        qreal blur = 0;
        QPointF offset;
        bool operator==(const Shadow &) const = default;
    };
    QColor fill;
    QColor border;
    qreal borderWidth = 0;
    qreal radius = 0;
    std::optional<Shadow> shadow;

    bool operator==(const CatalogCardDecoration &) const = default;
};

// The colours of one provider card, for the theme it sits in; every part of the card paints
// from it.
struct CatalogProviderCardStyle {
    AppPalette palette;
    bool isDark = false;
    bool isPremium = false;

    // The style for the theme above context.
    static CatalogProviderCardStyle of(const QObject *context, bool isPremium);

    qreal radius() const { return 16; }
    QColor rankTextStart() const;
    QColor rankTextEnd() const;
    QColor highlightFill() const;
    QColor highlightBorder() const;
    QColor statBorder() const;
    CatalogCardDecoration premiumGlassDecoration() const;
    CatalogCardDecoration cardDecoration() const;

    QColor statBoxFill() const;
    QColor statBoxGlyph() const;
    QColor highlightChipText() const;
    QColor actionButtonFill() const;
    QColor actionButtonBorder() const;
};
