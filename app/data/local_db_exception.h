#pragma once

#include "utils/errors.h"

#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

// A statement or open of the local database that failed; the text carries the driver's error.
class LocalDbException : public AppException {
public:
    using AppException::AppException;
};

// Prepares sql on db, binds params in order and executes it; throws LocalDbException on
// failure. The returned query is positioned before its first row.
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
