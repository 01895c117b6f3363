/*
 * Keeps the theme choice as a short text under one key of the local database. Loading awaits the
 * database, reads the text and parses it, with dark standing in for a missing value; saving writes
 * the text before it involves the settings sync.
 */
#include "theme/theme_mode_store.h"

#include "data/app_local_db.h"
#include "data/local_settings_sync.h"
#include "utils/errors.h"

#include <QtCore/QLoggingCategory>

ThemeMode ThemeModeStore::parse(const QString &text) {
    if (text == QLatin1String("light"))
        return ThemeMode::Light;
    if (text == QLatin1String("system"))
        return ThemeMode::System;
    // Unrecognised text lands here too, so a stored "blue" gives dark rather than an error.
    return ThemeMode::Dark;
}

QCoro::Task<ThemeMode> ThemeModeStore::load() {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    const std::optional<QString> value = kvRead(db, LocalDbKv::themeMode);
    co_return value ? parse(*value) : ThemeMode::Dark;
}

QCoro::Task<> ThemeModeStore::save(ThemeMode mode) {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    kvWrite(db, LocalDbKv::themeMode, themeModeName(mode));
    // If the write or this step throws, no push is scheduled.
    co_await LocalSettingsSync::instance().bumpSettingsSyncAppliedClock();
    LocalSettingsSync::instance().scheduleUserCloudPush();
}

QCoro::Task<ThemeMode> ThemeModeStore::loadOrDefault() {
    try {
        co_return co_await load();
    } catch (const std::exception &e) {
        qWarning().noquote() << "theme mode unavailable, using dark:" << describeException(e);
        co_return ThemeMode::Dark;
    }
}
