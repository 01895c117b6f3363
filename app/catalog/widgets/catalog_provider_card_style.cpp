/*
 * Works out the colours and box decorations of a provider card from three values: a palette, a
 * dark flag and a premium flag. The static of() fills them from the theme around a context object,
 * and the const getters then compute each colour on demand. The style is a snapshot, so after a
 * theme change it has to be taken again.
 */
#include "catalog/widgets/catalog_provider_card_style.h"

#include "theme/app_theme_scope.h"

#include <QtCore/QRectF>

namespace {

// "colour at alpha a": the colour with its alpha set to a.
QColor cardStyleAlpha(QColor colour, qreal alpha) {
    // Replaces the colour's own alpha rather than multiplying it, so a translucent colour ends at
    // exactly the given alpha.
    colour.setAlphaF(alpha);
    return colour;
}

} // namespace

QLinearGradient CatalogCardGradient::across(const QRectF &box) const {
    // The end points are in the painter's coordinates, so a gradient fits only the box it was made
    // for. Both share one y, so the colour changes only from left to right.
    QLinearGradient gradient(box.left(), box.center().y(), box.right(), box.center().y());
    gradient.setColorAt(0, QColor::fromRgba(from));
    gradient.setColorAt(1, QColor::fromRgba(to));
    return gradient;
}

CatalogProviderCardStyle CatalogProviderCardStyle::of(const QObject *context, bool isPremium) {
    const AppThemeScope *scope = AppThemeScope::maybeOf(context);
    // With no theme scope above the context the card counts as light.
    return CatalogProviderCardStyle{AppPalette::of(context), scope && scope->brightness() == ThemeBrightness::Dark,
                                    isPremium};
}

// The dark literals are alpha first: 0xB3 is 179, and 179 / 255 gives white at about 0.70.
QColor CatalogProviderCardStyle::rankTextStart() const {
    return isDark ? QColor::fromRgba(0xB3FFFFFF) : cardStyleAlpha(palette.textPrimary, 0.78);
}

// The rank fades downwards, but its foot still reads (4.5:1 on the card).
QColor CatalogProviderCardStyle::rankTextEnd() const {
    return isDark ? QColor::fromRgba(0x8CFFFFFF) : palette.textTertiary;
}

QColor CatalogProviderCardStyle::highlightFill() const {
    return isDark ? QColor::fromRgba(0x339333EA) : cardStyleAlpha(palette.accent, 0.12);
}

QColor CatalogProviderCardStyle::highlightBorder() const {
    return isDark ? QColor::fromRgba(0x4D9333EA) : cardStyleAlpha(palette.accent, 0.28);
}

QColor CatalogProviderCardStyle::statBorder() const {
    return isDark ? QColor::fromRgba(0x0DFFFFFF) : cardStyleAlpha(palette.border, 0.65);
}

// Both themes let the background show through the surface; only the light one adds a shadow, a
// faint accent at 0.06.
CatalogCardDecoration CatalogProviderCardStyle::premiumGlassDecoration() const {
    if (isDark)
        return {cardStyleAlpha(palette.surface, 0.8), cardStyleAlpha(Qt::white, 0.16), 0.5, radius(), std::nullopt};
    return {cardStyleAlpha(palette.surface, 0.86), cardStyleAlpha(palette.border, 0.75), 0.5, radius(),
            CatalogCardDecoration::Shadow{cardStyleAlpha(palette.accent, 0.06), 12, QPointF(0, 4)}};
}

CatalogCardDecoration CatalogProviderCardStyle::cardDecoration() const {
    if (isPremium)
        return premiumGlassDecoration();
    return {palette.surface, palette.border, 0.5, radius(), std::nullopt};
}

QColor CatalogProviderCardStyle::statBoxFill() const {
    return isDark ? QColor::fromRgba(0x4D000000) : palette.surfaceMuted;
}

QColor CatalogProviderCardStyle::statBoxGlyph() const {
    return isDark ? QColor::fromRgba(0xFF9333EA) : palette.accent;
}

QColor CatalogProviderCardStyle::highlightChipText() const {
    return isDark ? QColor::fromRgba(0xFFD8B4FE) : palette.accentStrong;
}

QColor CatalogProviderCardStyle::actionButtonFill() const {
    return isDark ? cardStyleAlpha(Qt::white, 0.1) : palette.surfaceMuted;
}

QColor CatalogProviderCardStyle::actionButtonBorder() const {
    return isDark ? QColor::fromRgba(0x33FFFFFF) : palette.border;
}
