#pragma once

#include "theme/app_palette.h"
#include "theme/theme_mode.h"

#include <QtCore/QString>
#include <QtGui/QPalette>

#include <functional>
#include <memory>

enum class ThemeBrightness { Light, Dark };

// Light and dark stand for themselves; system follows the platform's brightness.
ThemeBrightness resolveThemeBrightness(ThemeMode mode, ThemeBrightness system);

// Palette of the VPN screens; defined and provided by the VPN client.
struct VpnShieldPalette;

// A complete theme: the palette, the QPalette the application uses and the application style
// sheet.
//
// The style sheet is the same for both themes and draws nothing: the kit's components
// (widgets/kit/kit_*.h: KitButton, KitTextField, KitCard, KitListTile, ...) paint themselves
// from AppPalette::of, so switching the theme only replaces the application's QPalette and
// repaints; no widget is re-polished. (Colours in a style sheet, palette(...) references
// included, are fixed when a widget is polished and would need every widget re-polished.)
struct AppThemeData {
    ThemeBrightness brightness = ThemeBrightness::Light;
    AppPalette palette;
    QPalette qpalette;
    QString styleSheet; // AppTheme::styleSheet(), whatever the brightness
    // Extension slot for the VPN screens' palette of this brightness; null until its provider is set.
    std::shared_ptr<const VpnShieldPalette> vpnShieldPalette;

    bool isDark() const { return brightness == ThemeBrightness::Dark; }
};

class AppTheme {
public:
    static AppThemeData light();
    static AppThemeData dark();
    static AppThemeData forBrightness(ThemeBrightness brightness);

    // Installed by the VPN client so that every theme carries its palette.
    using VpnShieldPaletteProvider = std::function<std::shared_ptr<const VpnShieldPalette>(ThemeBrightness)>;
    static void setVpnShieldPaletteProvider(VpnShieldPaletteProvider provider);

    // The pieces a theme is built from, for custom surfaces.
    static QPalette buildQPalette(const AppPalette &p);
    // The application style sheet: one for both themes, without colours (empty today).
    static QString styleSheet();
};
