#pragma once

#include "utils/errors.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include "utils/app_log.h" // lcLocalDb, the data layer's log

// A statement or open of the local database that failed; the text carries the driver's error
// and sqliteCode SQLite's result code (0 when there is none).
class LocalDbException : public AppException {
public:
    explicit LocalDbException(QString message, int sqliteCode = 0)
        : AppException(std::move(message)), sqliteCode(sqliteCode) {}
    LocalDbException(const QString &what, const QSqlError &error);

    // SQLite found the file not to be a database, or a malformed one (SQLITE_NOTADB,
    // SQLITE_CORRUPT); any other failure (permissions, disk, locks) is not corruption.
    bool reportsCorruption() const;

    int sqliteCode;
};

// Prepares sql on db, binds params in order and executes it; throws LocalDbException on
// failure, logged with the statement. The returned query is positioned before its first row.
QSqlQuery sqlRun(const QSqlDatabase &db, const QString &sql, const QVariantList &params = {});

#include <functional>
#include <optional>
#include <utility>

// The value of a row of the kv table, or none.
std::optional<QString> kvRead(const QSqlDatabase &db, const QString &key);
// Writes a row of the kv table, replacing an existing one.
void kvWrite(const QSqlDatabase &db, const QString &key, const QString &value);

// Runs steps in one transaction: committed when they return, rolled back when they throw.
void runInTransaction(QSqlDatabase &db, const std::function<void()> &steps);

// A tariff key "provider|tariff" split at its first "|"; none when either side would be empty.
std::optional<std::pair<QString, QString>> splitTariffKey(const QString &key);
