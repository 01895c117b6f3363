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

std::optional<QString> kvRead(const QSqlDatabase &db, const QString &key) {
    QSqlQuery q = sqlRun(db, QStringLiteral("SELECT value FROM kv WHERE key = ? LIMIT 1"), {key});
    if (!q.next())
        return std::nullopt;
    return q.value(0).toString();
}

void kvWrite(const QSqlDatabase &db, const QString &key, const QString &value) {
    sqlRun(db, QStringLiteral("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)"), {key, value});
}

void runInTransaction(QSqlDatabase &db, const std::function<void()> &steps) {
    if (!db.transaction())
        throw LocalDbException(QStringLiteral("cannot begin a transaction: ") + db.lastError().text());
    try {
        steps();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QString error = db.lastError().text();
        db.rollback();
        throw LocalDbException(QStringLiteral("cannot commit: ") + error);
    }
}

std::optional<std::pair<QString, QString>> splitTariffKey(const QString &key) {
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    if (bar <= 0 || bar == key.size() - 1)
        return std::nullopt;
    return std::make_pair(key.left(bar), key.mid(bar + 1));
}
