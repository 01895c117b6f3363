#pragma once

#include <QtCore/QString>

// The user's theme choice.
enum class ThemeMode { System, Light, Dark };

// "system", "light", "dark"
QString themeModeName(ThemeMode mode);
