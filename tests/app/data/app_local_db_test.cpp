/*
 * Exercises the local SQLite database from its first open to its failures: schema creation and
 * upgrade, the one-time import of old preferences, locking between the UI and writer threads, and
 * damaged, unreadable or read-only files. Most tests prepare the file or the preferences first,
 * then open the database and compare query results, file contents or log lines. The outcome of an
 * open, good or bad, is kept for the process, so a test that needs another one must reset the
 * database first. Loops over cases also give each case its own XDG folders and end with a reset.
 */
#include "fakes/memory_preferences_store.h"
#include "app/data/db_test_fixture.h"
#include "theme/theme_mode_store.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSemaphore>
#include <QtCore/QThread>
#include <QtSql/QSqlDriver>

#include <dlfcn.h>

#include <functional>

namespace {

// These texts are compared character by character with what SQLite stored, so line breaks and
// indentation count. The same constants build the version 1 database further down.
const QString kKv = QStringLiteral("CREATE TABLE kv (\n  key TEXT PRIMARY KEY NOT NULL,\n  value TEXT NOT NULL\n)");
const QString kFavProvider = QStringLiteral("CREATE TABLE fav_provider (\n  id TEXT PRIMARY KEY NOT NULL\n)");
const QString kFavTariff = QStringLiteral(
    "CREATE TABLE fav_tariff (\n  provider_id TEXT NOT NULL,\n  tariff_id TEXT NOT NULL,\n  PRIMARY KEY (provider_id, tariff_id)\n)");
const QString kUserReview = QStringLiteral(
    "CREATE TABLE user_review (\n  id TEXT PRIMARY KEY NOT NULL,\n  provider_id TEXT NOT NULL,\n  payload TEXT NOT NULL\n)");
const QString kIndex = QStringLiteral("CREATE INDEX idx_user_review_provider ON user_review(provider_id)");
// Starts at the blank before the table name, so that "CREATE TABLE" can be put in front to give
// the text as SQLite stores it.
const QString kSavedComparisonBody = QStringLiteral(
    " saved_comparison (\n  id TEXT PRIMARY KEY NOT NULL,\n  title TEXT NOT NULL,\n  kind TEXT NOT NULL,\n"
    "  payload TEXT NOT NULL,\n  saved_at INTEGER NOT NULL\n)");

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Counts by name prefix, so connections of other names, such as "setup" below, are left out.
int connectionsOfLocalDb() {
    int n = 0;
    for (const QString &name : QSqlDatabase::connectionNames())
        n += name.startsWith(QLatin1String("thepelora_local_db")) ? 1 : 0;
    return n;
}

// Runs statements on the database file through a connection of its own.
void prepareFile(const QString &path, const QStringList &statements) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // The inner block destroys this handle before removeDatabase runs; Qt warns that a
        // connection is still in use when a handle to it is left.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("setup"));
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString &sql : statements)
            sqlRun(db, sql);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("setup"));
}

// A case that puts something at the database's path before the database opens.
struct DbFileCase {
    const char *name;
    std::function<void(const QString &path)> prepare;
};

// Closes the database and makes its folder under the current data home; the database's path.
QString freshDatabaseFolder() {
    // The reset comes first, because an earlier open would otherwise be reused and the file
    // prepared at the new path never looked at.
    AppLocalDb::resetForTesting();
    const QString path = AppLocalDb::databasePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    return path;
}

} // namespace

TEST_F(DbTest, FreshInstallCreatesSchemaWithExactStatements) {
    EXPECT_EQ(AppLocalDb::databasePath(), xdg.dataHome() + QStringLiteral("/ThePelora/thepelora.db"));
    openDb();
    EXPECT_TRUE(QFileInfo::exists(AppLocalDb::databasePath()));
    EXPECT_EQ(rows(QStringLiteral("PRAGMA user_version")), QStringList{QStringLiteral("2")});
    // Ordering by rowid gives the order of creation. The indexes SQLite makes by itself for the
    // text primary keys have no SQL text, so the condition drops them.
    const QStringList schema = rows(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid"));
    // SQLite keeps each statement's text as written, less an "IF NOT EXISTS".
    const QStringList expected{
                          QStringLiteral("kv|") + kKv,
                          QStringLiteral("fav_provider|") + kFavProvider,
                          QStringLiteral("fav_tariff|") + kFavTariff,
                          QStringLiteral("user_review|") + kUserReview,
                          QStringLiteral("idx_user_review_provider|") + kIndex,
                          QStringLiteral("saved_comparison|CREATE TABLE") + kSavedComparisonBody,
                      };
    // Joined into one string, so a mismatch is printed as readable text and a missing or extra
    // statement shows up too.
    EXPECT_EQ(schema.join(QStringLiteral("\n--\n")).toStdString(), expected.join(QStringLiteral("\n--\n")).toStdString());
}

TEST_F(DbTest, VersionOneDatabaseGainsSavedComparisonAndKeepsData) {
    // A complete version 1 file: it has no saved_comparison table, and the marker row says that
    // the preferences were imported already.
    prepareFile(AppLocalDb::databasePath(),
                {kKv, kFavProvider, kFavTariff, kUserReview, kIndex,
                 QStringLiteral("INSERT INTO kv (key, value) VALUES ('app_theme_mode', 'light')"),
                 QStringLiteral("INSERT INTO kv (key, value) VALUES ('_prefs_migrated', '1')"),
                 QStringLiteral("INSERT INTO fav_provider (id) VALUES ('p1')"),
                 QStringLiteral("INSERT INTO fav_tariff (provider_id, tariff_id) VALUES ('p1', 't1')"),
                 QStringLiteral("PRAGMA user_version = 1")});
    openDb();
    EXPECT_EQ(rows(QStringLiteral("PRAGMA user_version")), QStringList{QStringLiteral("2")});
    // The upgraded table must have the very text a fresh install gets, so both routes end in the
    // same schema.
    EXPECT_EQ(rows(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'saved_comparison'")),
              QStringList{QStringLiteral("CREATE TABLE") + kSavedComparisonBody});
    EXPECT_EQ(rows(QStringLiteral("SELECT key, value FROM kv ORDER BY key")),
              (QStringList{QStringLiteral("_prefs_migrated|1"), QStringLiteral("app_theme_mode|light")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM fav_provider")), QStringList{QStringLiteral("p1")});
    EXPECT_EQ(rows(QStringLiteral("SELECT provider_id, tariff_id FROM fav_tariff")), QStringList{QStringLiteral("p1|t1")});
    // Zero reads, because the marker alone decides that there is nothing to import.
    EXPECT_EQ(prefs->readCount(), 0);
}

TEST_F(DbTest, ConcurrentCallersShareOneOpen) {
    // Both calls are made before either task is run to its end, so the second one meets an open
    // that is not finished. The last call, made once the database is open, must not add a
    // connection either.
    auto first = AppLocalDb::instance().init();
    auto second = AppLocalDb::instance().init();
    const QSqlDatabase a = runTask(std::move(first));
    const QSqlDatabase b = runTask(std::move(second));
    EXPECT_TRUE(a.isOpen());
    EXPECT_EQ(a.connectionName(), b.connectionName());
    EXPECT_EQ(connectionsOfLocalDb(), 1);
    EXPECT_EQ(runTask(AppLocalDb::instance().init()).connectionName(), a.connectionName());
    EXPECT_EQ(connectionsOfLocalDb(), 1);
}

namespace {

// Calls handler whenever SQLite finds the database locked on db's connection (in place of the
// driver's busy timeout): the moment a transaction starts waiting. SQLite's own function, from
// the library the Qt driver loaded.
void onBusy(const QSqlDatabase &db, int (*handler)(void *, int), void *arg) {
    using SetBusyHandler = int (*)(void *, int (*)(void *, int), void *);
    // RTLD_NOLOAD gives a handle only if the library is in the process already and never loads a
    // second copy, whose functions must not be used on the driver's connection. The dlclose at the
    // end drops just this extra reference.
    void *library = ::dlopen("libsqlite3.so.0", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const auto setBusyHandler = reinterpret_cast<SetBusyHandler>(::dlsym(library, "sqlite3_busy_handler"));
    // The variant stores the sqlite3 pointer itself, so constData points at that pointer and has
    // to be dereferenced once.
    const QVariant handle = db.driver()->handle();
    ASSERT_TRUE(setBusyHandler && handle.isValid());
    setBusyHandler(*static_cast<void *const *>(handle.constData()), handler, arg);
    ::dlclose(library);
}

} // namespace

// A write of the writer thread holds the lock while the UI thread's transaction reads and then
// writes: the latter waits for it instead of failing with "database is locked". The reset waits
// for a write still under way.
TEST_F(DbTest, TransactionsWaitForTheWriterThreadAndTheResetWaitsForItsWrites) {
    // Shared by both halves of the test: each writer releases it once and each half takes that
    // permit, so the count is back at zero for the second half.
    QSemaphore holding;
    {
        // The writer holds its write open until the UI thread's transaction finds it locked.
        QSqlDatabase db = openDb();
        // The busy handler keeps a pointer to this struct until the reset closes the connection,
        // so no statement may run on that connection between the end of this block and the reset.
        struct Waiting {
            QSemaphore go;
            bool seen = false;
        } waiting;
        onBusy(db, [](void *arg, int) {
            auto *w = static_cast<Waiting *>(arg);
            // SQLite calls the handler again for each retry, but only the first call may let the
            // writer go on; later ones would pile up permits.
            if (!std::exchange(w->seen, true))
                w->go.release();
            QThread::yieldCurrentThread();
            // Non-zero tells SQLite to try the lock again; zero would end the wait with a busy
            // error.
            return 1;
        }, &waiting);
        auto writing = AppLocalDb::instance().writeOffThread([&holding, &waiting](QSqlDatabase &w) {
            // The insert comes before the signal, so the write lock is already held when the UI
            // thread starts its transaction.
            sqlRun(w, QStringLiteral("INSERT INTO fav_provider (id) VALUES ('from-writer')"));
            holding.release();
            waiting.go.acquire();
        });
        // The limit of ten seconds turns a writer that never starts into a failed test instead of
        // a hang.
        ASSERT_TRUE(holding.tryAcquire(1, 10'000));
        EXPECT_NO_THROW(runInTransaction(db, [&] {
            // Reading first is the hard case: a transaction that began as a reader may be refused
            // the write lock at once, without the busy handler being called. Such a refusal would
            // leave the writer blocked, hence the release after the transaction.
            sqlRun(db, QStringLiteral("SELECT id FROM fav_provider"));
            sqlRun(db, QStringLiteral("INSERT INTO fav_provider (id) VALUES ('from-ui')"));
        }));
        if (!waiting.seen) // it failed at once: let the writer finish
            waiting.go.release();
        runTask(std::move(writing));
        EXPECT_EQ(rows(QStringLiteral("SELECT id FROM fav_provider ORDER BY id")),
                  (QStringList{QStringLiteral("from-ui"), QStringLiteral("from-writer")}));
    }
    AppLocalDb::resetForTesting(); // a connection without that handler from here on

    // A read left open on the UI thread's connection keeps the writer's commit waiting until the
    // reset closes that connection; the reset then waits for the commit.
    QSqlQuery reading = sqlRun(openDb(), QStringLiteral("SELECT id FROM fav_provider"));
    // Two rows are stored by now, so after one step the query is unfinished and keeps its read
    // lock.
    ASSERT_TRUE(reading.next());
    auto late = AppLocalDb::instance().writeOffThread([&holding](QSqlDatabase &w) {
        // Signalled before the write, because the commit cannot finish until the reset has closed
        // the reading connection; a signal after it would come too late.
        holding.release();
        kvWrite(w, QStringLiteral("late"), QStringLiteral("1"));
    });
    ASSERT_TRUE(holding.tryAcquire(1, 10'000));
    AppLocalDb::resetForTesting();
    // Queried before the task is awaited: the row must be there as soon as the reset returns.
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM kv WHERE key = 'late'")), QStringList{QStringLiteral("1")});
    runTask(std::move(late));
}

TEST_F(DbTest, UnopenableDatabaseKeepsFailingAndThemeFallsBackToDark) {
    // The data folder is a regular file: nothing can be created below it.
    const QString blocker = xdg.path() + QStringLiteral("/not-a-folder");
    {
        QFile f(blocker);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", blocker.toUtf8());
    EXPECT_THROW(openDb(), LocalDbException);
    // The working folder is restored before the next attempt, so the second failure can only come
    // from the remembered result, not from the path.
    qputenv("XDG_DATA_HOME", saved);

    // Not retried within the process, even once the folder would work.
    EXPECT_THROW(openDb(), LocalDbException);
    ThemeModeStore store;
    // load passes the failure on, while loadOrDefault turns the same failure into the dark theme.
    EXPECT_THROW(runTask(store.load()), LocalDbException);
    EXPECT_EQ(runTask(store.loadOrDefault()), ThemeMode::Dark);
    EXPECT_FALSE(QFileInfo::exists(AppLocalDb::databasePath()));
}

TEST_F(DbTest, CorruptFileIsSetAsideWithItsCompanionsAndAFreshOneWorks) {
    const DbFileCase cases[] = {
        {"not a database",
         [](const QString &path) {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             f.write(QByteArray(4096, 'x'));
         }},
        {"malformed schema page",
         [](const QString &path) {
             prepareFile(path, {kKv, QStringLiteral("INSERT INTO kv (key, value) VALUES ('app_theme_mode', 'light')"),
                                QStringLiteral("PRAGMA user_version = 2")});
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             // SQLite's file header takes the first 100 bytes and stays intact, so the file still
             // looks like a database. Bytes 100 to 499 hold the start of the schema page and
             // become garbage.
             f.seek(100); // past the file header: the schema's own page
             f.write(QByteArray(400, '\xff'));
         }},
    };
    for (const DbFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A data home for each case, so the second does not find the files set aside by the first.
        TempXdg own;
        const QString path = freshDatabaseFolder();
        c.prepare(path);
        {
            // Written after the case's own preparation, which might open the path with SQLite and
            // would then meet this junk.
            QFile wal(path + QStringLiteral("-wal"));
            ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
            wal.write("not a wal either");
        }
        // Taken before the open, so the file set aside can be shown to hold the damaged bytes
        // unchanged.
        const QByteArray damaged = readBytes(path);

        LogCapture log;
        openDb();
        EXPECT_EQ(rows(QStringLiteral("PRAGMA user_version")), QStringList{QStringLiteral("2")});
        ThemeModeStore store;
        runTask(store.save(ThemeMode::Light));
        EXPECT_EQ(runTask(store.load()), ThemeMode::Light);

        // SQLite's shared-memory index (-shm), when it made one, goes along with the rest.
        QStringList aside =
            QDir(QFileInfo(path).absolutePath()).entryList({QStringLiteral("thepelora.db.corrupt-*")}, QDir::Files);
        aside.removeIf([](const QString &name) { return name.endsWith(QLatin1String("-shm")); });
        // The listing is sorted by name, so the database comes before the same name with "-wal"
        // added.
        ASSERT_EQ(aside.size(), 2) << aside.join(u' ').toStdString();
        const QString asidePath = QFileInfo(path).absolutePath() + QLatin1Char('/') + aside[0];
        EXPECT_EQ(aside[1], aside[0] + QStringLiteral("-wal"));
        EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
        EXPECT_EQ(readBytes(asidePath), damaged);
        EXPECT_EQ(readBytes(asidePath + QStringLiteral("-wal")), QByteArray("not a wal either"));
        EXPECT_EQ(fileMode(path), 0600);
        EXPECT_TRUE(log.lines().filter(QStringLiteral("data: the local database is corrupt; set aside as")).size() == 1)
            << log.lines().join(u'\n').toStdString();
        // Closes the database while its folder still exists; the temporary folders go only when
        // the loop body ends.
        AppLocalDb::resetForTesting();
    }
}

TEST_F(DbTest, DatabaseThatCannotBeOpenedIsNotSetAside) {
    const DbFileCase cases[] = {
        {"a folder in its place", [](const QString &path) { ASSERT_TRUE(QDir().mkpath(path)); }},
        {"no permission to read it",
         [](const QString &path) {
             prepareFile(path, {kKv, QStringLiteral("PRAGMA user_version = 2")});
             // An empty permission set takes away every mode bit, the owner's read bit included.
             ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions()));
         }},
    };
    for (const DbFileCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempXdg own;
        const QString path = freshDatabaseFolder();
        c.prepare(path);
        // The listing includes folders, since in the first case the entry at the database's path
        // is one. An equal listing afterwards shows that nothing was renamed, added or removed.
        const QStringList before = QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        {
            // Root may read a file whatever its mode bits say, which would let the second case
            // open its file.
            FileModesBindRoot asUser;
            EXPECT_THROW(openDb(), LocalDbException);
        }
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        AppLocalDb::resetForTesting();
    }
}

TEST_F(DbTest, ReadOnlyDatabaseIsNeverWrittenAndItsFailedWritesAreLogged) {
    struct Case {
        const char *name;
        int userVersion;
        bool writeProtected;
        const char *openWarning;
    };
    // Two ways to become read-only: a schema version of 3 against the known 2 in a writable file,
    // and a current schema in a file without write permission. A null warning means that no
    // message is checked for the open.
    const Case cases[] = {
        {"newer schema version", 3, false, "data: the local database has schema version 3, newer than this application's 2"},
        {"write-protected file", 2, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempXdg own;
        AppLocalDb::resetForTesting();
        prefs = MemoryPreferencesStore::install();
        const QString path = AppLocalDb::databasePath();
        prepareFile(path, {kKv, kFavProvider, QStringLiteral("INSERT INTO kv (key, value) VALUES ('app_theme_mode', 'light')"),
                           QStringLiteral("INSERT INTO kv (key, value) VALUES ('_prefs_migrated', '1')"),
                           QStringLiteral("PRAGMA user_version = %1").arg(c.userVersion)});
        if (c.writeProtected) {
            ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::ReadOwner));
        }
        // Three different values tell the sources apart: light is in the database, system in the
        // preferences, and dark is what the failing save tries to store.
        prefs->setString(QStringLiteral("app_theme_mode"), QStringLiteral("system"));
        const QByteArray before = readBytes(path);

        FileModesBindRoot asUser;
        // Starts before the load, since that is what opens the database and logs the version
        // warning.
        LogCapture log;
        ThemeModeStore store;
        EXPECT_EQ(runTask(store.load()), ThemeMode::Light); // still read
        if (c.openWarning) {
            EXPECT_TRUE(log.contains(QString::fromLatin1(c.openWarning))) << log.lines().join(u'\n').toStdString();
        }
        EXPECT_THROW(runTask(store.save(ThemeMode::Dark)), LocalDbException);
        EXPECT_THROW(sqlRun(openDb(), QStringLiteral("INSERT INTO fav_provider (id) VALUES ('p1')")), LocalDbException);

        const QStringList failures = log.lines().filter(QStringLiteral("data: cannot run"));
        // One line for each of the two refused writes above, the theme first. The successful read
        // adds none.
        ASSERT_EQ(failures.size(), 2) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(failures[0].contains(QStringLiteral("INSERT OR REPLACE INTO kv")));
        EXPECT_TRUE(failures[0].contains(QStringLiteral("readonly")));
        EXPECT_FALSE(failures[0].contains(QStringLiteral("dark"))); // the statement, never its values
        EXPECT_EQ(readBytes(path), before);
        EXPECT_EQ(prefs->getString(QStringLiteral("app_theme_mode")), QStringLiteral("system")); // not migrated
        AppLocalDb::resetForTesting();
    }
}

TEST_F(DbTest, MigratesLegacyPreferencesOnce) {
    prefs->setString(QStringLiteral("app_theme_mode"), QStringLiteral("light"));
    // The surrounding blanks and the line break are trimmed from this value, unlike those of the
    // favourite " p2 " below.
    prefs->setString(QStringLiteral("user_offer_email"), QStringLiteral("  me@example.com \n"));
    // Four entries become two rows: the empty one is dropped and the second "p1" is the same key
    // as the first. " p2 " keeps its blanks and therefore sorts before "p1".
    prefs->setStringList(QStringLiteral("fav_provider_ids"),
                         {QStringLiteral("p1"), QString(), QStringLiteral(" p2 "), QStringLiteral("p1")});
    // A key needs text on both sides of a separator, so "|b", "a|" and "ab" are dropped and two of
    // the five remain.
    prefs->setStringList(QStringLiteral("fav_tariff_keys"),
                         {QStringLiteral("a|b"), QStringLiteral("|b"), QStringLiteral("a|"), QStringLiteral("ab"),
                          QStringLiteral("a|b|c")});
    // The bare 7 ends the import, so r1 and r2 are stored and r3 is not, although r3 itself is
    // well formed. The payload keeps each element's own key order, as r2 shows with providerId in
    // front.
    prefs->setString(QStringLiteral("user_provider_reviews_json"),
                     QStringLiteral(R"([{"id":"r1","providerId":"p1","stars":4.5},{"providerId":"p1","id":"r2"},7,)"
                                    R"({"id":"r3","providerId":"p1"}])"));
    prefs->setBool(QStringLiteral("onboarding_seen_v1"), true);

    openDb();
    EXPECT_EQ(rows(QStringLiteral("SELECT key, value FROM kv ORDER BY key")),
              (QStringList{QStringLiteral("_prefs_migrated|1"), QStringLiteral("app_theme_mode|light"),
                           QStringLiteral("user_offer_email|me@example.com")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id FROM fav_provider ORDER BY id")),
              (QStringList{QStringLiteral(" p2 "), QStringLiteral("p1")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT provider_id, tariff_id FROM fav_tariff ORDER BY tariff_id")),
              (QStringList{QStringLiteral("a|b"), QStringLiteral("a|b|c")}));
    EXPECT_EQ(rows(QStringLiteral("SELECT id, provider_id, payload FROM user_review ORDER BY id")),
              (QStringList{QStringLiteral(R"(r1|p1|{"id":"r1","providerId":"p1","stars":4.5})"),
                           QStringLiteral(R"(r2|p1|{"providerId":"p1","id":"r2"})")}));
    // Imported keys are removed from the preferences, while one that has no place in the database
    // stays.
    EXPECT_EQ(prefs->values().keys(), QStringList{QStringLiteral("onboarding_seen_v1")});

    // A later start finds the marker and leaves the preferences alone.
    AppLocalDb::resetForTesting();
    prefs->setString(QStringLiteral("app_theme_mode"), QStringLiteral("system"));
    // Counted after the setString above, so only what the second open does could change the
    // numbers.
    const int reads = prefs->readCount(), writes = prefs->writeCount;
    openDb();
    EXPECT_EQ(prefs->readCount(), reads);
    EXPECT_EQ(prefs->writeCount, writes);
    EXPECT_EQ(rows(QStringLiteral("SELECT value FROM kv WHERE key = 'app_theme_mode'")), QStringList{QStringLiteral("light")});
}

TEST_F(DbTest, LegacyReviewsStopAtTheFirstMalformedElement) {
    struct Case {
        const char *json;
        QStringList ids;
    };
    // A null or missing id skips just that element, so the first case still reaches r2. A value of
    // the wrong type ends the import but keeps what came before: the number 5 leaves only r1, and
    // so does a list as providerId, even where the id is missing too. An object at the top or a
    // list that is never closed gives no rows, and a repeated id gives one.
    const Case cases[] = {
        {R"([{"id":"r1","providerId":"p"},{"id":null,"providerId":"p"},{"providerId":"p"},{"id":"r2","providerId":"p"}])",
         {QStringLiteral("r1"), QStringLiteral("r2")}},
        {R"([{"id":"r1","providerId":"p"},{"id":5,"providerId":"p"},{"id":"r3","providerId":"p"}])",
         {QStringLiteral("r1")}},
        {R"([{"id":"r1","providerId":"p"},{"providerId":["p"]},{"id":"r3","providerId":"p"}])", {QStringLiteral("r1")}},
        {R"([{"id":"r1","providerId":"p"},"r2",{"id":"r3","providerId":"p"}])", {QStringLiteral("r1")}},
        {R"({"id":"r1","providerId":"p"})", {}},
        {R"([{"id":"r1","providerId":"p"})", {}},
        {R"([{"id":"r1","providerId":"p"},{"id":"r1","providerId":"q"}])", {QStringLiteral("r1")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        TempXdg own;
        AppLocalDb::resetForTesting();
        prefs = MemoryPreferencesStore::install();
        prefs->setString(QStringLiteral("user_provider_reviews_json"), QString::fromUtf8(c.json));
        // A second, valid preference, so that the empty store at the end covers more than the
        // reviews.
        prefs->setStringList(QStringLiteral("fav_provider_ids"), {QStringLiteral("p")});

        openDb();
        EXPECT_EQ(rows(QStringLiteral("SELECT id FROM user_review ORDER BY id")), c.ids);
        // Bad reviews do not hold back the marker, so the import counts as done and is not tried
        // again.
        EXPECT_EQ(rows(QStringLiteral("SELECT value FROM kv WHERE key = '_prefs_migrated'")), QStringList{QStringLiteral("1")});
        EXPECT_TRUE(prefs->values().isEmpty());
        AppLocalDb::resetForTesting();
    }
}

TEST_F(DbTest, PreferencesThatCannotBeWrittenFailTheOpen) {
    prefs->setString(QStringLiteral("app_theme_mode"), QStringLiteral("light"));
    prefs->failWrites = true;
    EXPECT_THROW(openDb(), PreferencesException);
    // The second attempt must fail in the same way, and with the preferences' own exception type
    // instead of LocalDbException.
    EXPECT_THROW(openDb(), PreferencesException);
}
