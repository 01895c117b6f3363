/*
 * Builds the two fixed palettes, finds the one that applies to a screen object, blends palettes
 * and measures contrast. light and dark each fill a static through makePalette on their first
 * call, and of returns the palette of the source found in the scope registry or else the light
 * one. lerp returns a new palette by value, so the shared ones stay unchanged.
 */
#include "theme/app_palette.h"

#include "utils/scope_registry.h"

#include <QtCore/QtGlobal>

#include <algorithm>
#include <cmath>

namespace {

AppPalette makePalette(std::initializer_list<QRgb> argb) {
    // One value per field. The assertion works only in debug builds; with a shorter list, next
    // would read past the end.
    Q_ASSERT(argb.size() == 20);
    auto it = argb.begin();
    // fromRgba keeps the top byte as alpha, which scrim needs: 0x60000000 is black at alpha 96.
    auto next = [&it] { return QColor::fromRgba(*it++); };
    AppPalette p;
    p.background = next();
    p.surface = next();
    p.surfaceMuted = next();
    p.border = next();
    p.divider = next();
    p.textPrimary = next();
    p.textSecondary = next();
    p.textTertiary = next();
    p.accent = next();
    p.accentStrong = next();
    p.accentSoft = next();
    p.onAccent = next();
    p.success = next();
    p.successSoft = next();
    p.successText = next();
    p.warningSoft = next();
    p.warningText = next();
    p.infoSoft = next();
    p.infoText = next();
    p.scrim = next();
    return p;
}

// Rounds to the nearest integer and clamps, so a t outside 0..1 still gives a valid channel.
int lerpChannel(int a, int b, double t) {
    return qBound(0, int(std::lround(a + (b - a) * t)), 255);
}

// Alpha is blended like the colours: halfway between the light scrim (96) and the dark one (153)
// it is 124.5, rounded to 125.
QColor lerpColor(const QColor &a, const QColor &b, double t) {
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

} // namespace

const AppPalette &AppPalette::of(const QObject *context) {
    // AppPaletteSource is not a QObject, so a run-time cast is needed to reach it; a null result
    // leads to the fallback.
    if (const auto *source = dynamic_cast<const AppPaletteSource *>(ScopeRegistry::find(context, AppPaletteSource::kScopeKey)))
        return source->palette();
    return fallback();
}

const AppPalette &AppPalette::light() {
    static const AppPalette p = makePalette({
        0xFFF5F5FA, 0xFFFFFFFF, 0xFFF5F5FA, 0xFFE5E5EE, 0xFFEEEEF5, 0xFF1A1A2E, 0xFF666688,
        0xFF6C6C8C, 0xFF22C55E, 0xFF147838, 0xFFDCFCE7, 0xFF052E16, 0xFF22C55E, 0xFFDCFCE7, 0xFF15803D,
        0xFFFEF9C3, 0xFFA16207, 0xFFEFF6FF, 0xFF1E40AF, 0x60000000,
    });
    return p;
}

const AppPalette &AppPalette::dark() {
    // Same order as in light: the place in the list alone decides which role a value gets.
    static const AppPalette p = makePalette({
        0xFF0A0A0F, 0xFF16161F, 0xFF1E1E2A, 0xFF2A2A3A, 0xFF2A2A3A, 0xFFFFFFFF, 0xFF8888AA,
        0xFF8484A0, 0xFF22C55E, 0xFF4ADE80, 0xFF14532D, 0xFF052E16, 0xFF22C55E, 0xFF14532D, 0xFF86EFAC,
        0xFF422006, 0xFFFBBF24, 0xFF1E3A5F, 0xFF93C5FD, 0x99000000,
    });
    return p;
}

AppPalette AppPalette::lerp(const AppPalette &o, double t) const {
    // r starts with invalid colours, so a field added to AppPalette needs its own line here, and
    // one in makePalette.
    AppPalette r;
    r.background = lerpColor(background, o.background, t);
    r.surface = lerpColor(surface, o.surface, t);
    r.surfaceMuted = lerpColor(surfaceMuted, o.surfaceMuted, t);
    r.border = lerpColor(border, o.border, t);
    r.divider = lerpColor(divider, o.divider, t);
    r.textPrimary = lerpColor(textPrimary, o.textPrimary, t);
    r.textSecondary = lerpColor(textSecondary, o.textSecondary, t);
    r.textTertiary = lerpColor(textTertiary, o.textTertiary, t);
    r.accent = lerpColor(accent, o.accent, t);
    r.accentStrong = lerpColor(accentStrong, o.accentStrong, t);
    r.accentSoft = lerpColor(accentSoft, o.accentSoft, t);
    r.onAccent = lerpColor(onAccent, o.onAccent, t);
    r.success = lerpColor(success, o.success, t);
    r.successSoft = lerpColor(successSoft, o.successSoft, t);
    r.successText = lerpColor(successText, o.successText, t);
    r.warningSoft = lerpColor(warningSoft, o.warningSoft, t);
    r.warningText = lerpColor(warningText, o.warningText, t);
    r.infoSoft = lerpColor(infoSoft, o.infoSoft, t);
    r.infoText = lerpColor(infoText, o.infoText, t);
    r.scrim = lerpColor(scrim, o.scrim, t);
    return r;
}

double contrastRatio(const QColor &a, const QColor &b) {
    const auto luminance = [](const QColor &c) {
        // Undoes the sRGB curve, because the weights below apply to linear light. They add up to
        // 1, so white has luminance 1 and black 0; alpha plays no part.
        const auto channel = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    // The lighter colour goes on top, so the argument order does not matter. White on black gives
    // 1.05 / 0.05 = 21, two equal colours give 1.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

AppPalette AppPalette::lerp(const AppPalette *other, double t) const {
    return other ? lerp(*other, t) : *this;
}
