#pragma once

#include "data/local_db_exception.h"
#include "utils/shared_task.h"

#include <QtCore/QString>
#include <QtSql/QSqlDatabase>

#include <qcoro/qcorotask.h>

// The one local SQLite database "thepelora.db" (schema version 2). The first init() opens,
// creates or upgrades it and moves legacy data out of the preferences store; every later or
// concurrent call shares that one open. A failed open stays failed for the process.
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

    // Closes the connection and forgets the remembered open, as a new process would start (the
    // reset registry runs it after every test).
    static void resetForTesting();

private:
    AppLocalDb() = default;
    QCoro::Task<QSqlDatabase> openAndMigrate();
    void close();

    QString mConnectionName;
    SharedTask<QSqlDatabase> mOpen;
};
