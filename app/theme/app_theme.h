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
class VpnShieldPalette;

// A complete theme: the palette, the QPalette the application uses and the application style
// sheet that draws the shared components.
//
// Style-sheet vocabulary (set the dynamic property before the widget is shown, or call
// AppThemeApplier::repolish after changing it):
//   QFrame[variant="appBar"]          app bar: surface, no shadow, no outline
//   QLabel[variant="appBarTitle"]     app bar title: Display 17, 600, textPrimary, start-aligned
//   QFrame[variant="card"]            card: surface, radius 12, 1 px border outline (no margin)
//   QPushButton[variant="filled"]     accent fill, white text, Text 15/600, min height 48, radius 12;
//                                     disabled: accentSoft fill, accent text at 50 %
//   QPushButton[variant="outlined"]   textPrimary text, 1 px border outline, Text 15/500, min height 48,
//                                     radius 12; disabled text textTertiary
//   QPushButton[variant="text"]       accent text, Text 14/500, no fill, no outline
//   QLineEdit, QTextEdit, QPlainTextEdit   surfaceMuted fill, radius 12, padding 12/14, Text 15,
//                                     1 px border; focused: 2 px accent; [error="true"]: 1 px #EF4444
//   QFrame[variant="divider"]         1 px line in divider (horizontal; vertical with [orientation="vertical"])
//   QCheckBox::indicator              radius 4, 2 px border outline; checked: accent fill, white tick
//   QWidget[variant="listTile"]       radius 12, padding 2 vertical / 16 horizontal (QFrame or WA_StyledBackground)
//   QWidget[variant="bottomNav"]      transparent bar
//   QToolButton[variant="navItem"]    label Text 10; textSecondary, weight 400; checked: accent, 500
//                                     (icons are drawn by the screen in the same colours)
// Widgets whose background comes from the style sheet must be QFrames (or have
// Qt::WA_StyledBackground set). Full-width buttons take an expanding horizontal size policy.
struct AppThemeData {
    ThemeBrightness brightness = ThemeBrightness::Light;
    AppPalette palette;
    QPalette qpalette;
    QString styleSheet;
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
    static QString buildStyleSheet(const AppPalette &p);

    // Resource of the tick drawn in checked check boxes.
    static QString checkMarkResource();
};
