#pragma once

#include "theme/app_theme.h"
#include "theme/theme_mode.h"

#include <QtCore/QMetaObject>

class AppThemeScope;
class QWidget;

// Puts a theme on the running QApplication: palette, style sheet and the default text face.
// Theme changes take effect at once (no transition) and cost only a palette change: the style
// sheet is the same for every theme, and the kit's components repaint from the new palette.
class AppThemeApplier {
public:
    // The desktop's choice between light and dark: its stated preference when it has one, else
    // the lightness of the platform palette's window colour (Qt 6.4 has no colour-scheme query).
    static ThemeBrightness systemBrightness();
    static ThemeBrightness resolve(ThemeMode mode);

    // Applies the theme for mode; with a scope, also tells it what "system" means now.
    static void apply(ThemeMode mode, AppThemeScope *scope = nullptr);
    static void apply(const AppThemeData &theme);
    // The brightness last applied, if any.
    static std::optional<ThemeBrightness> appliedBrightness();

    // Applies scope's mode now and again whenever it or the desktop's preference changes; the
    // connections live with scope.
    static QMetaObject::Connection follow(AppThemeScope *scope);

    // Re-evaluates style-sheet rules after a dynamic property changed (kit components need none).
    static void repolish(QWidget *widget);
};
