#pragma once

#include "theme/theme_mode.h"

#include <qcoro/qcorotask.h>

// Reads and writes the user's theme choice in the local database.
class ThemeModeStore {
public:
    virtual ~ThemeModeStore();
    virtual QCoro::Task<ThemeMode> load();
    virtual QCoro::Task<> save(ThemeMode mode);
};
