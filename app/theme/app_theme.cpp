/*
 * Assembles a complete theme for one brightness: takes the matching palette, derives the QPalette
 * from it, adds the style sheet and asks the installed provider for the VPN palette. light and
 * dark are shortcuts to forBrightness, which makes a new value on each call. The provider is state
 * shared by the whole process, so a theme built before it is set keeps a null VPN palette.
 */
#include "theme/app_theme.h"

#include "theme/app_typography.h"
#include "reset_registry.h"

namespace {

// A function-local static exists from the first call on, so the provider can be set even while
// other statics are being initialised. The registered reset empties it again.
AppTheme::VpnShieldPaletteProvider &vpnShieldProvider() {
    static AppTheme::VpnShieldPaletteProvider provider;
    PELORA_REGISTER_RESET("AppTheme.vpnShieldPaletteProvider", [] { provider = nullptr; });
    return provider;
}

} // namespace

AppThemeData AppTheme::light() {
    return forBrightness(ThemeBrightness::Light);
}

AppThemeData AppTheme::dark() {
    return forBrightness(ThemeBrightness::Dark);
}

AppThemeData AppTheme::forBrightness(ThemeBrightness brightness) {
    AppThemeData t;
    t.brightness = brightness;
    t.palette = brightness == ThemeBrightness::Dark ? AppPalette::dark() : AppPalette::light();
    t.qpalette = buildQPalette(t.palette);
    t.styleSheet = styleSheet();
    // Calling an empty std::function throws, so it is tested first.
    if (const auto &provider = vpnShieldProvider())
        t.vpnShieldPalette = provider(brightness);
    return t;
}

void AppTheme::setVpnShieldPaletteProvider(VpnShieldPaletteProvider provider) {
    vpnShieldProvider() = std::move(provider);
}

QPalette AppTheme::buildQPalette(const AppPalette &p) {
    const QColor white(Qt::white);
    QPalette q;
    // QPalette stores its colours per group, so all three are filled. Disabled differs only in the
    // text colour and the highlight; the other roles are the same in each group.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = g == QPalette::Disabled;
        const QColor text = disabled ? p.textTertiary : p.textPrimary;
        q.setColor(g, QPalette::Window, p.background);
        q.setColor(g, QPalette::WindowText, text);
        q.setColor(g, QPalette::Base, p.surface);
        q.setColor(g, QPalette::AlternateBase, p.surfaceMuted);
        q.setColor(g, QPalette::Text, text);
        q.setColor(g, QPalette::PlaceholderText, p.textTertiary);
        q.setColor(g, QPalette::Button, p.surface);
        q.setColor(g, QPalette::ButtonText, text);
        q.setColor(g, QPalette::BrightText, white);
        q.setColor(g, QPalette::Highlight, disabled ? p.accentSoft : p.accent);
        q.setColor(g, QPalette::HighlightedText, white);
        q.setColor(g, QPalette::Link, p.accentStrong);
        q.setColor(g, QPalette::LinkVisited, p.accentStrong);
        q.setColor(g, QPalette::ToolTipBase, p.surface);
        q.setColor(g, QPalette::ToolTipText, p.textPrimary);
        q.setColor(g, QPalette::Light, p.surface);
        q.setColor(g, QPalette::Midlight, p.divider);
        q.setColor(g, QPalette::Mid, p.border);
        q.setColor(g, QPalette::Dark, p.border);
        q.setColor(g, QPalette::Shadow, p.scrim);
    }
    return q;
}

QString AppTheme::styleSheet() { return QString(); }

ThemeBrightness resolveThemeBrightness(ThemeMode mode, ThemeBrightness system) {
    // There is no default label, so the compiler can warn when a new mode is not handled. System
    // leaves the switch and takes the platform's value.
    switch (mode) {
    case ThemeMode::Light:
        return ThemeBrightness::Light;
    case ThemeMode::Dark:
        return ThemeBrightness::Dark;
    case ThemeMode::System:
        break;
    }
    return system;
}
