/*
 * Opens the application's SQLite database, brings its tables up to date, takes over legacy
 * preferences once, and runs writes on a thread of their own. Callers of init() share one opening
 * task, whose result is the main connection. A corrupt file is set aside and replaced, while a
 * file with a newer schema is opened read-only. Each write first awaits init(), then opens a
 * short-lived connection with the same path and options. close() gives up the main connection
 * before it waits for queued writes.
 */
#include "data/app_local_db.h"

#include "preferences/preferences_store.h"
#include "private_files.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/off_thread.h"
#include "reset_registry.h"
#include "utils/json_reader.h"

#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtSql/QSqlError>

#include <functional>

namespace {

// Files SQLite keeps beside the database; they belong to it when it is set aside.
const QStringList kDbCompanionSuffixes{QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")};

const QString kCreateKv = QStringLiteral("CREATE TABLE kv (\n"
                                         "  key TEXT PRIMARY KEY NOT NULL,\n"
                                         "  value TEXT NOT NULL\n"
                                         ")");
const QString kCreateFavProvider = QStringLiteral("CREATE TABLE fav_provider (\n"
                                                  "  id TEXT PRIMARY KEY NOT NULL\n"
                                                  ")");
const QString kCreateFavTariff = QStringLiteral("CREATE TABLE fav_tariff (\n"
                                                "  provider_id TEXT NOT NULL,\n"
                                                "  tariff_id TEXT NOT NULL,\n"
                                                "  PRIMARY KEY (provider_id, tariff_id)\n"
                                                ")");
// payload holds the whole review as JSON; id and provider_id repeat two of its fields so that SQL
// can find the row.
const QString kCreateUserReview = QStringLiteral("CREATE TABLE user_review (\n"
                                                 "  id TEXT PRIMARY KEY NOT NULL,\n"
                                                 "  provider_id TEXT NOT NULL,\n"
                                                 "  payload TEXT NOT NULL\n"
                                                 ")");
const QString kCreateUserReviewIndex =
    QStringLiteral("CREATE INDEX idx_user_review_provider ON user_review(provider_id)");
// Used for new files and for upgrades alike, hence IF NOT EXISTS; the other tables are created
// only at version 0.
const QString kCreateSavedComparison = QStringLiteral("CREATE TABLE IF NOT EXISTS saved_comparison (\n"
                                                      "  id TEXT PRIMARY KEY NOT NULL,\n"
                                                      "  title TEXT NOT NULL,\n"
                                                      "  kind TEXT NOT NULL,\n"
                                                      "  payload TEXT NOT NULL,\n"
                                                      "  saved_at INTEGER NOT NULL\n"
                                                      ")");

// Keys of the older preferences store. They are read during the migration and removed at its end.
const QString kPrefThemeMode = QStringLiteral("app_theme_mode");
const QString kPrefOfferEmail = QStringLiteral("user_offer_email");
const QString kPrefFavProviders = QStringLiteral("fav_provider_ids");
const QString kPrefFavTariffs = QStringLiteral("fav_tariff_keys");
const QString kPrefReviews = QStringLiteral("user_provider_reviews_json");

// SQLite answers 0 for a file whose version was never set, which is how createOrUpgrade()
// recognises a new database.
int userVersion(const QSqlDatabase &db) {
    QSqlQuery q = sqlRun(db, QStringLiteral("PRAGMA user_version"));
    return q.next() ? q.value(0).toInt() : 0;
}

// Creation and upgrade run in one transaction with the version change, so an interrupted
// first start never leaves tables behind a version of 0.
void createOrUpgrade(QSqlDatabase &db) {
    const int version = userVersion(db);
    if (version >= AppLocalDb::schemaVersion)
        return;
    runInTransaction(db, [&] {
        if (version == 0) {
            for (const QString &sql : {kCreateKv, kCreateFavProvider, kCreateFavTariff, kCreateUserReview,
                                       kCreateUserReviewIndex, kCreateSavedComparison})
                sqlRun(db, sql);
        } else {
            // Any older version above 0 already has the other tables and gets just this one.
            sqlRun(db, kCreateSavedComparison);
        }
        sqlRun(db, QStringLiteral("PRAGMA user_version = %1").arg(AppLocalDb::schemaVersion));
    });
}

// Legacy reviews: stops at the first element of the wrong shape; rows written so far stay.
void migrateReviews(const QSqlDatabase &db, const QString &text) {
    try {
        const std::optional<Json> doc = json::tryParse(text);
        if (!doc || !doc->is_array())
            return;
        for (const Json &element : *doc) {
            if (!element.is_object())
                return;
            const std::optional<QString> id = json::optString(element, "id");
            const std::optional<QString> providerId = json::optString(element, "providerId");
            // Skips just this element, whereas one that is not an object ends the loop: from [A,
            // 5, B] only A is stored.
            if (!id || !providerId)
                continue;
            // When two elements share an id, the later one replaces the earlier.
            sqlRun(db, QStringLiteral("INSERT OR REPLACE INTO user_review (id, provider_id, payload) VALUES (?, ?, ?)"),
                   {*id, *providerId, json::dumpQ(element)});
        }
    } catch (...) {
        // Ends this step only.
        logCaughtFailure(lcLocalDb(), QStringLiteral("legacy reviews migration"));
    }
}

// Needs the tables from createOrUpgrade(). The marker in kv is written after the copies, so a run
// cut short before it starts again at the next opening; the OR IGNORE and OR REPLACE inserts then
// accept rows that are already there.
void migratePreferences(const QSqlDatabase &db) {
    {
        // The inner block destroys this query before the writes begin, so no unfinished SELECT
        // keeps a read open on the connection.
        QSqlQuery q = sqlRun(db, QStringLiteral("SELECT key FROM kv WHERE key = ? LIMIT 1"), {QString(LocalDbKv::prefsMigrated)});
        if (q.next())
            return;
    }
    PreferencesStore &prefs = PreferencesStore::instance();

    if (const auto theme = prefs.getString(kPrefThemeMode); theme && !theme->isEmpty())
        kvWrite(db, LocalDbKv::themeMode, *theme);

    if (const auto email = prefs.getString(kPrefOfferEmail)) {
        const QString trimmed = email->trimmed();
        if (!trimmed.isEmpty())
            kvWrite(db, LocalDbKv::offerEmail, trimmed);
    }

    for (const QString &id : prefs.getStringList(kPrefFavProviders).value_or(QStringList{})) {
        if (!id.isEmpty())
            sqlRun(db, QStringLiteral("INSERT OR IGNORE INTO fav_provider (id) VALUES (?)"), {id});
    }

    for (const QString &key : prefs.getStringList(kPrefFavTariffs).value_or(QStringList{})) {
        // A key that does not split into provider and tariff is left out, and the rest are still
        // copied.
        if (const auto parts = splitTariffKey(key))
            sqlRun(db, QStringLiteral("INSERT OR IGNORE INTO fav_tariff (provider_id, tariff_id) VALUES (?, ?)"),
                   {parts->first, parts->second});
    }

    if (const auto reviews = prefs.getString(kPrefReviews); reviews && !reviews->isEmpty())
        migrateReviews(db, *reviews);

    kvWrite(db, LocalDbKv::prefsMigrated, QStringLiteral("1"));

    // Comes after the marker: stopping earlier leaves the old values for another run, and stopping
    // midway leaves only leftovers that the marker makes later starts ignore.
    for (const QString &key : {kPrefThemeMode, kPrefOfferEmail, kPrefFavProviders, kPrefFavTariffs, kPrefReviews})
        prefs.remove(key);
}

} // namespace

AppLocalDb &AppLocalDb::instance() {
    static AppLocalDb db;
    PELORA_REGISTER_RESET("AppLocalDb", [] { AppLocalDb::resetForTesting(); });
    return db;
}

// Names the cause of a failed write. SQLite's "full" is taken at its word, its permission and
// read-only codes are checked against the file system, and other codes rely on that diagnosis
// alone.
PrivateFiles::WriteFailure localDbWriteFailure(const LocalDbException &error) {
    constexpr int kSqlitePerm = 3;
    constexpr int kSqliteReadOnly = 8;
    constexpr int kSqliteFull = 13;
    switch (error.sqliteCode) {
    case kSqliteFull:
        return PrivateFiles::WriteFailure::noSpace;
    case kSqlitePerm:
    case kSqliteReadOnly: {
        // A full volume can make SQLite open read-only as well.
        const auto seen = PrivateFiles::diagnoseWriteFailure(AppLocalDb::databasePath());
        // The diagnosis counts only when it finds a full or read-only volume; with any other
        // finding, SQLite's refusal is reported as missing permission.
        return seen == PrivateFiles::WriteFailure::noSpace || seen == PrivateFiles::WriteFailure::readOnly
                   ? seen
                   : PrivateFiles::WriteFailure::noPermission;
    }
    default:
        return PrivateFiles::diagnoseWriteFailure(AppLocalDb::databasePath());
    }
}

// AppDataLocation includes the application's name, so that name has to be set before the first
// call.
QString AppLocalDb::databasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
           + QLatin1String(fileName);
}

QCoro::Task<QSqlDatabase> AppLocalDb::init() {
    // The task is kept, so later callers await the same opening instead of starting a second one.
    if (!mOpen.valid())
        mOpen = SharedTask<QSqlDatabase>::start(openAndMigrate());
    co_return co_await mOpen;
}

QCoro::Task<QSqlDatabase> AppLocalDb::openAndMigrate() {
    const QString path = databasePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!PrivateFiles::ensureFolder(folder)) {
        qCWarning(lcLocalDb) << "cannot create the data folder with mode 0700:" << folder;
        throw LocalDbException(QStringLiteral("cannot create the data folder ") + folder);
    }
    try {
        co_return openFile(path);
    } catch (const LocalDbException &e) {
        // Other failures go to the caller, and the file keeps its name.
        if (!e.reportsCorruption())
            throw;
    }
    // Only what SQLite itself calls corrupt gets here: without this every later start would run
    // on a database that can save nothing. The old file is kept beside it for whoever wants it,
    // moved while its connection is still open, since closing it may clean up its companions.
    const QString aside = PrivateFiles::setAside(path, QStringLiteral("corrupt"), kDbCompanionSuffixes);
    // Must precede the second openFile(), which overwrites mConnectionName and would leave the
    // failed connection registered with no name to remove it by.
    dropConnection();
    if (aside.isEmpty()) {
        qCWarning(lcLocalDb) << "the local database is corrupt and cannot be moved aside:" << path;
        throw LocalDbException(QStringLiteral("the local database is corrupt and cannot be moved aside"));
    }
    qCWarning(lcLocalDb) << "the local database is corrupt; set aside as" << aside << "and starting an empty one";
    // Outside the try block, so a second failure reaches the caller and replacement is attempted
    // once per opening.
    co_return openFile(path);
}

QSqlDatabase AppLocalDb::openFile(const QString &path) {
    // Created private first: SQLite gives a new file the umask's mode and its journals the
    // mode of the database file.
    if (!PrivateFiles::ensureFile(path))
        qCWarning(lcLocalDb) << "cannot give the database file mode 0600:" << path;
    QSqlDatabase db = openConnection(path, false);
    const int version = userVersion(db);
    // Checked before any table is created or preference copied, since both would write to the
    // file.
    if (version > schemaVersion) {
        // Written by a newer application: never downgraded or written under its feet.
        qCWarning(lcLocalDb).nospace() << "the local database has schema version " << version
                                       << ", newer than this application's " << schemaVersion
                                       << "; opened read-only, changes will not be saved";
        // The local handle has to go first: Qt expects no handle in use when removeDatabase()
        // runs.
        db = QSqlDatabase();
        dropConnection();
        return openConnection(path, true);
    }
    // The order is fixed, as the migration reads and writes tables made here.
    createOrUpgrade(db);
    migratePreferences(db);
    return db;
}

QSqlDatabase AppLocalDb::openConnection(const QString &path, bool readOnly) {
    static int connectionSerial = 0;
    // Each opening gets a fresh name, "..._1" then "..._2", because addDatabase() with a name in
    // use replaces that connection. It is recorded before open(), so dropConnection() can also
    // clean up after a failed attempt.
    mConnectionName = QStringLiteral("thepelora_local_db_%1").arg(++connectionSerial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mConnectionName);
    db.setDatabaseName(path);
    if (readOnly)
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        LocalDbException failure(QStringLiteral("cannot open the local database: "), db.lastError());
        qCWarning(lcLocalDb).noquote() << failure.message();
        throw failure;
    }
    return db;
}

void AppLocalDb::dropConnection() {
    if (mConnectionName.isEmpty())
        return;
    {
        // The argument false fetches the connection without opening it. The block ends the
        // handle's life before removeDatabase() below.
        QSqlDatabase db = QSqlDatabase::database(mConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    mConnectionName.clear();
}

namespace {

// One thread, so that writes land in the order they were asked for.
QThreadPool &writerThread() {
    static WorkerPool pool(1, QStringLiteral("local db writer"));
    return pool;
}

// Opens a connection for each call because Qt ties a QSqlDatabase to the thread that created it.
bool writeOnConnectionOfItsOwn(const QString &path, const QString &options,
                               const std::function<void(QSqlDatabase &)> &steps) {
    // One fixed name is enough: the pool has a single thread, so two writes never hold it
    // together.
    const QString name = QStringLiteral("thepelora_local_db_writer");
    // Declared first, so it runs after the connection below is gone.
    const auto removeAtEnd = qScopeGuard([&name] { QSqlDatabase::removeDatabase(name); });
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(path);
    // Carries the main connection's options over, so a database opened read-only for its newer
    // schema is read-only here too.
    db.setConnectOptions(options);
    if (!db.open())
        throw LocalDbException(QStringLiteral("cannot open the local database on its writer thread: "), db.lastError());
    runInTransaction(db, [&] { steps(db); });
    // The value tells nothing; failure is reported by exception.
    return true;
}

} // namespace

// Awaiting init() first means the tables exist before steps runs. steps runs on the writer thread
// with that thread's connection, so it must use the database it is given, and whatever it captures
// has to remain valid until then.
QCoro::Task<> AppLocalDb::writeOffThread(std::function<void(QSqlDatabase &)> steps) {
    const QSqlDatabase db = co_await init();
    // Only the path and options cross over, as copies; the main connection stays on its own
    // thread.
    co_await offThreadOn(writerThread(), [path = db.databaseName(), options = db.connectOptions(),
                                          steps = std::move(steps)] {
        return writeOnConnectionOfItsOwn(path, options, steps);
    });
}

void AppLocalDb::close() {
    // Cleared so that the next init() opens anew instead of handing out the connection removed
    // below.
    mOpen = {};
    // Our connection first: a read it still holds would keep a waiting write from committing.
    dropConnection();
    // Blocks the calling thread until the queued writes have finished.
    writerThread().waitForDone();
}

void AppLocalDb::resetForTesting() { instance().close(); }
