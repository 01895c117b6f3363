#include "data/app_local_db.h"

#include "preferences/preferences_store.h"
#include "reset_registry.h"
#include "utils/json_reader.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtSql/QSqlError>

#include <functional>

namespace {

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
const QString kCreateUserReview = QStringLiteral("CREATE TABLE user_review (\n"
                                                 "  id TEXT PRIMARY KEY NOT NULL,\n"
                                                 "  provider_id TEXT NOT NULL,\n"
                                                 "  payload TEXT NOT NULL\n"
                                                 ")");
const QString kCreateUserReviewIndex =
    QStringLiteral("CREATE INDEX idx_user_review_provider ON user_review(provider_id)");
const QString kCreateSavedComparison = QStringLiteral("CREATE TABLE IF NOT EXISTS saved_comparison (\n"
                                                      "  id TEXT PRIMARY KEY NOT NULL,\n"
                                                      "  title TEXT NOT NULL,\n"
                                                      "  kind TEXT NOT NULL,\n"
                                                      "  payload TEXT NOT NULL,\n"
                                                      "  saved_at INTEGER NOT NULL\n"
                                                      ")");

const QString kMigratedKey = QStringLiteral("_prefs_migrated");
const QString kPrefThemeMode = QStringLiteral("app_theme_mode");
const QString kPrefOfferEmail = QStringLiteral("user_offer_email");
const QString kPrefFavProviders = QStringLiteral("fav_provider_ids");
const QString kPrefFavTariffs = QStringLiteral("fav_tariff_keys");
const QString kPrefReviews = QStringLiteral("user_provider_reviews_json");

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
            if (!id || !providerId)
                continue;
            sqlRun(db, QStringLiteral("INSERT OR REPLACE INTO user_review (id, provider_id, payload) VALUES (?, ?, ?)"),
                   {*id, *providerId, json::dumpQ(element)});
        }
    } catch (...) {
        // Ends this step only.
    }
}

void migratePreferences(const QSqlDatabase &db) {
    {
        QSqlQuery q = sqlRun(db, QStringLiteral("SELECT key FROM kv WHERE key = ? LIMIT 1"), {kMigratedKey});
        if (q.next())
            return;
    }
    PreferencesStore &prefs = PreferencesStore::instance();

    if (const auto theme = prefs.getString(kPrefThemeMode); theme && !theme->isEmpty())
        kvWrite(db, kPrefThemeMode, *theme);

    if (const auto email = prefs.getString(kPrefOfferEmail)) {
        const QString trimmed = email->trimmed();
        if (!trimmed.isEmpty())
            kvWrite(db, kPrefOfferEmail, trimmed);
    }

    for (const QString &id : prefs.getStringList(kPrefFavProviders).value_or(QStringList{})) {
        if (!id.isEmpty())
            sqlRun(db, QStringLiteral("INSERT OR IGNORE INTO fav_provider (id) VALUES (?)"), {id});
    }

    for (const QString &key : prefs.getStringList(kPrefFavTariffs).value_or(QStringList{})) {
        if (const auto parts = splitTariffKey(key))
            sqlRun(db, QStringLiteral("INSERT OR IGNORE INTO fav_tariff (provider_id, tariff_id) VALUES (?, ?)"),
                   {parts->first, parts->second});
    }

    if (const auto reviews = prefs.getString(kPrefReviews); reviews && !reviews->isEmpty())
        migrateReviews(db, *reviews);

    kvWrite(db, kMigratedKey, QStringLiteral("1"));

    for (const QString &key : {kPrefThemeMode, kPrefOfferEmail, kPrefFavProviders, kPrefFavTariffs, kPrefReviews})
        prefs.remove(key);
}

} // namespace

AppLocalDb &AppLocalDb::instance() {
    static AppLocalDb db;
    PELORA_REGISTER_RESET("AppLocalDb", [] { AppLocalDb::resetForTesting(); });
    return db;
}

QString AppLocalDb::databasePath() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
           + QLatin1String(fileName);
}

QCoro::Task<QSqlDatabase> AppLocalDb::init() {
    if (!mOpen.valid())
        mOpen = SharedTask<QSqlDatabase>::start(openAndMigrate());
    co_return co_await mOpen;
}

QCoro::Task<QSqlDatabase> AppLocalDb::openAndMigrate() {
    static int connectionSerial = 0;
    mConnectionName = QStringLiteral("thepelora_local_db_%1").arg(++connectionSerial);

    const QString path = databasePath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), mConnectionName);
    db.setDatabaseName(path);
    if (!db.open())
        throw LocalDbException(QStringLiteral("cannot open the local database: ") + db.lastError().text());

    createOrUpgrade(db);
    migratePreferences(db);
    co_return db;
}

void AppLocalDb::close() {
    mOpen = {};
    if (mConnectionName.isEmpty())
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(mConnectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(mConnectionName);
    mConnectionName.clear();
}

void AppLocalDb::resetForTesting() { instance().close(); }
