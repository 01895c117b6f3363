/*
 * Supplies ThemeModeStore with defaults: loading yields Dark, saving does nothing.
 */
#include "theme/theme_mode_store.h"

ThemeModeStore::~ThemeModeStore() = default;

QCoro::Task<ThemeMode> ThemeModeStore::load() {
    co_return ThemeMode::Dark;
}

QCoro::Task<> ThemeModeStore::save(ThemeMode) {
    co_return;
}
