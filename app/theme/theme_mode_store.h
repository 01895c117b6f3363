#pragma once

#include "theme/theme_mode.h"

#include <qcoro/qcorotask.h>

// Reads and writes the theme mode as the `kv` row "app_theme_mode" of the local database.
// Virtual so that screen tests can substitute their own.
class ThemeModeStore {
public:
    virtual ~ThemeModeStore() = default;

    // "light", "dark", "system"; a missing row or any other text reads as dark. Fails when
    // the database cannot be opened or read.
    virtual QCoro::Task<ThemeMode> load();
    // Writes the row, then moves the settings sync clock and arms a cloud push.
    virtual QCoro::Task<> save(ThemeMode mode);

    // load(), or dark when it fails: start-up must go on without a usable database.
    QCoro::Task<ThemeMode> loadOrDefault();

    // The stored text read as a mode (dark for anything unknown).
    static ThemeMode parse(const QString &text);
};
