#pragma once

#include <QtGui/QColor>

class QObject;

// The named colours of the interface. Screens take the palette of the current theme with
// AppPalette::of and never use raw colours for these roles.
struct AppPalette {
    QColor background;    // page background
    QColor surface;       // cards, app bars, navigation bars
    QColor surfaceMuted;  // input fill, inset boxes
    QColor border;        // outlines of cards, inputs and buttons
    QColor divider;       // dividers
    QColor textPrimary;   // main text and icons
    QColor textSecondary; // secondary text, unselected navigation icons
    QColor textTertiary;  // hints, captions, disabled text
    QColor accent;        // primary actions, selection
    QColor accentStrong;  // accent where more contrast is needed: links and texts in the accent tone
    QColor accentSoft;    // accent tint, disabled primary button
    QColor onAccent;      // texts and glyphs on an accent fill (a dark label: white on the bright accent reads at 2.3:1)
    QColor success;
    QColor successSoft;
    QColor successText;
    QColor warningSoft;
    QColor warningText;
    QColor infoSoft;
    QColor infoText;
    QColor scrim; // dimming behind overlays

    static const AppPalette &light();
    static const AppPalette &dark();
    // The palette used when no theme is known.
    static const AppPalette &fallback() { return light(); }

    // Palette of the current theme above context (the AppPaletteSource published there); the
    // light palette when there is none.
    static const AppPalette &of(const QObject *context);

    // Every colour interpolated channel by channel towards other (t = 0 gives this, 1 gives other).
    AppPalette lerp(const AppPalette &other, double t) const;
    // Without another palette, this palette unchanged.
    AppPalette lerp(const AppPalette *other, double t) const;

    bool operator==(const AppPalette &other) const = default;
};

// What publishes the palette to a part of the screen tree (AppThemeScope, which resolves the
// theme mode): AppPalette::of finds it by its scope key, so the palette needs nothing of the scope.
class AppPaletteSource {
public:
    // The key the source is published under (AppThemeScope's class name, ScopeOf).
    static constexpr const char *kScopeKey = "AppThemeScope";
    virtual const AppPalette &palette() const = 0;

protected:
    ~AppPaletteSource() = default;
};

// The contrast of two opaque colours as the accessibility guidelines measure it (1 to 21): small
// texts need 4.5, large texts and the outlines of controls 3.
double contrastRatio(const QColor &a, const QColor &b);
