#include "data/local_db_exception.h"

namespace {

constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADb = 26;

// The primary result code (the low byte of an extended one) the driver reported.
int sqliteCodeOf(const QSqlError &error) {
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? (code & 0xff) : 0;
}

// Callers often fall back to a default and drop the error, so every failure is logged here,
// where its statement is known (never its values).
[[noreturn]] void throwLoggedDbFailure(const LocalDbException &failure) {
    qCWarning(lcLocalDb).noquote() << failure.message();
    throw failure;
}

[[noreturn]] void throwLoggedSqlFailure(const QString &what, const QString &sql, const QSqlError &error) {
    throwLoggedDbFailure(LocalDbException(QStringLiteral("%1 \"%2\": ").arg(what, sql), error));
}

} // namespace

LocalDbException::LocalDbException(const QString &what, const QSqlError &error)
    : LocalDbException(what + error.text(), sqliteCodeOf(error)) {}

bool LocalDbException::reportsCorruption() const {
    return sqliteCode == kSqliteCorrupt || sqliteCode == kSqliteNotADb;
}

QSqlQuery sqlRun(const QSqlDatabase &db, const QString &sql, const QVariantList &params) {
    QSqlQuery query(db);
    if (!query.prepare(sql))
        throwLoggedSqlFailure(QStringLiteral("cannot prepare"), sql, query.lastError());
    for (const QVariant &p : params)
        query.addBindValue(p);
    if (!query.exec())
        throwLoggedSqlFailure(QStringLiteral("cannot run"), sql, query.lastError());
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
    // IMMEDIATE takes the write lock up front, so a write of the writer thread is waited out
    // (the driver's busy timeout). A deferred transaction that has read first is answered
    // "database is locked" at once instead: SQLite will not wait where it could deadlock.
    {
        QSqlQuery begin(db);
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE")))
            throwLoggedDbFailure(LocalDbException(QStringLiteral("cannot begin a transaction: "), begin.lastError()));
    }
    try {
        steps();
    } catch (...) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        const QSqlError error = db.lastError();
        db.rollback();
        throwLoggedDbFailure(LocalDbException(QStringLiteral("cannot commit: "), error));
    }
}

std::optional<std::pair<QString, QString>> splitTariffKey(const QString &key) {
    const qsizetype bar = key.indexOf(QLatin1Char('|'));
    if (bar <= 0 || bar == key.size() - 1)
        return std::nullopt;
    return std::make_pair(key.left(bar), key.mid(bar + 1));
}
