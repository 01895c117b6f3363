/*
 * Maps each theme choice to the lowercase word that ThemeModeStore saves and parses back.
 */
#include "theme/theme_mode.h"

QString themeModeName(ThemeMode mode) {
    switch (mode) {
    case ThemeMode::System:
        return QStringLiteral("system");
    case ThemeMode::Light:
        return QStringLiteral("light");
    case ThemeMode::Dark:
        break;
    }
    return QStringLiteral("dark");
}
