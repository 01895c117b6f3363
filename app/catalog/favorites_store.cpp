/*
 * Reads and flips favourites kept as rows in the local database: a row in fav_provider means the
 * provider is a favourite. Each method first awaits AppLocalDb's connection and then runs its SQL,
 * and only toggleProvider writes.
 */
#include "catalog/favorites_store.h"

#include "catalog/catalog_models.h"
#include "data/app_local_db.h"
#include "data/local_settings_sync.h"
#include "sync/user_local_data_hub.h"

#include <QtCore/QUuid>
#include <QtSql/QSqlQuery>

namespace {

// Takes the connection from the caller so that toggleProvider can run the check inside its own
// transaction.
bool favoriteProviderRowExists(const QSqlDatabase &db, const QString &id) {
    QSqlQuery query = sqlRun(db, QStringLiteral("SELECT id FROM fav_provider WHERE id = ? LIMIT 1"), {id});
    return query.next();
}

} // namespace

QCoro::Task<QSet<QString>> FavoritesStore::getProviderIds() {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    QSqlQuery query = sqlRun(db, QStringLiteral("SELECT id FROM fav_provider"));
    QSet<QString> ids;
    while (query.next())
        ids.insert(query.value(0).toString());
    co_return ids;
}

QCoro::Task<QSet<QString>> FavoritesStore::getTariffKeys() {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    QSqlQuery query = sqlRun(db, QStringLiteral("SELECT provider_id, tariff_id FROM fav_tariff"));
    QSet<QString> keys;
    while (query.next())
        keys.insert(catalogTariffKey(query.value(0).toString(), query.value(1).toString()));
    co_return keys;
}

QCoro::Task<bool> FavoritesStore::isProviderFavorite(QString id) {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    co_return favoriteProviderRowExists(db, id);
}

// The id is taken by value because the coroutine may suspend before using it; a reference could
// outlive the caller's string.
QCoro::Task<> FavoritesStore::toggleProvider(QString id) {
    QSqlDatabase db = co_await AppLocalDb::instance().init();
    // The read and the write in one transaction: two toggles never both see the same state.
    runInTransaction(db, [&] {
        if (favoriteProviderRowExists(db, id))
            sqlRun(db, QStringLiteral("DELETE FROM fav_provider WHERE id = ?"), {id});
        else
            sqlRun(db, QStringLiteral("INSERT OR IGNORE INTO fav_provider (id) VALUES (?)"), {id});
        // A new UUID on every toggle, so toggling twice restores the row but still leaves a
        // different mark.
        kvWrite(db, LocalDbKv::favoritesUnpushed, QUuid::createUuid().toString(QUuid::WithoutBraces));
    });
    // Fired after the transaction, since listeners such as CatalogScreen answer by reading the
    // favourites again.
    UserLocalDataHub::instance().fire();
    LocalSettingsSync::instance().scheduleUserCloudPush();
}
