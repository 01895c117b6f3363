#include "data/local_db_exception.h"

#include <QtSql/QSqlError>

QSqlQuery sqlRun(const QSqlDatabase &db, const QString &sql, const QVariantList &params) {
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throw LocalDbException(QStringLiteral("cannot prepare \"%1\": %2").arg(sql, query.lastError().text()));
    for (const QVariant &p : params)
        query.addBindValue(p);
    if (!query.exec())
        throw LocalDbException(QStringLiteral("cannot run \"%1\": %2").arg(sql, query.lastError().text()));
    return query;
}
