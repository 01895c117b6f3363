#pragma once

#include "data/local_db_exception.h"
#include "private_files.h"
#include "utils/shared_task.h"

#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <qcoro/qcorotask.h>

#include <functional>

// The rows of the kv table, all named here.
namespace LocalDbKv {
inline constexpr QLatin1String themeMode{"app_theme_mode"}; // "light", "dark" or "system"
inline constexpr QLatin1String offerEmail{"user_offer_email"};
// Set once the legacy values have moved out of the preferences store.
inline constexpr QLatin1String prefsMigrated{"_prefs_migrated"};
// The cloud sync's applied clocks (ms since the epoch) and the account they belong to.
inline constexpr QLatin1String settingsSyncAppliedMs{"_sync_settings_applied_ms"};
inline constexpr QLatin1String favoritesSyncAppliedMs{"_sync_favorites_applied_ms"};
inline constexpr QLatin1String syncClocksUid{"_sync_clocks_uid"};
// A local favourites change the cloud has not been given yet (a new text at every change), set
// with the change and removed by the push that carried it: a change the process ended before
// pushing goes out at the next start, and no remote list is applied over it meanwhile.
inline constexpr QLatin1String favoritesUnpushed{"_sync_favorites_unpushed"};
// The body of the last successful catalogue answer, exactly as received, and when it was
// stored (ms since the epoch; written only).
inline constexpr QLatin1String catalogOfflineJson{"catalog_offline_json"};
inline constexpr QLatin1String catalogOfflineSavedAt{"catalog_offline_saved_at"};
} // namespace LocalDbKv

// Why a failure of the local database happened on the disk's side: SQLite's "full" as no space,
// its read-only and permission codes, and an open or I/O failure as what the data folder shows.
PrivateFiles::WriteFailure localDbWriteFailure(const LocalDbException &error);

// The one local SQLite database "thepelora.db" (schema version 2), mode 0600 in a 0700 folder.
// The first init() opens, creates or upgrades it and moves legacy data out of the preferences
// store; every later or concurrent call shares that one open. A failed open stays failed for
// the process. A file SQLite reports as corrupt is set aside as "thepelora.db.corrupt-<time>"
// (with its journals) and a fresh one is made; one with a newer schema version is opened
// read-only. Both are logged under "data".
class AppLocalDb {
public:
    static constexpr int schemaVersion = 2;
    static constexpr const char *fileName = "thepelora.db";

    static AppLocalDb &instance();

    // The open database; cheap after the first call. Throws LocalDbException when the open,
    // the schema or the migration failed.
    QCoro::Task<QSqlDatabase> init();

    // The file under the application's data folder.
    static QString databasePath();

    // steps in one transaction on the database's writer thread, over a connection of its own
    // with this one's options (a database of a newer version stays read-only): for writes that
    // take SQLite longer than a frame. Writes run in the order they were asked for; what steps
    // throws is thrown here. steps owns what it reads.
    QCoro::Task<> writeOffThread(std::function<void(QSqlDatabase &)> steps);

    // Closes the connection, waits for the writer thread's writes and forgets the remembered
    // open, as a new process would start (the reset registry runs it after every test).
    static void resetForTesting();

private:
    AppLocalDb() = default;
    QCoro::Task<QSqlDatabase> openAndMigrate();
    QSqlDatabase openFile(const QString &path);
    QSqlDatabase openConnection(const QString &path, bool readOnly);
    void dropConnection();
    void close();

    QString mConnectionName;
    SharedTask<QSqlDatabase> mOpen;
};
