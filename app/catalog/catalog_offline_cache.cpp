#include "catalog/catalog_offline_cache.h"

#include "catalog/catalog_api_reader.h"
#include "catalog/catalog_log.h"
#include "data/app_local_db.h"
#include "utils/app_clock.h"
#include "utils/off_thread.h"

CatalogOfflineCache &CatalogOfflineCache::instance() {
    static CatalogOfflineCache *cache = new CatalogOfflineCache();
    return *cache;
}

QCoro::Task<> CatalogOfflineCache::saveFromApiJson(QString body) {
    // A few megabytes that SQLite takes longer than a frame to store. Both rows or neither: a
    // stamp must not describe another body.
    co_await AppLocalDb::instance().writeOffThread([body = std::move(body), savedAtMs = AppClock::nowMs()](QSqlDatabase &db) {
        kvWrite(db, LocalDbKv::catalogOfflineJson, body);
        kvWrite(db, LocalDbKv::catalogOfflineSavedAt, QString::number(savedAtMs));
    });
}

QCoro::Task<std::optional<CatalogProviderList>> CatalogOfflineCache::loadProviders() {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    const std::optional<QString> stored = kvRead(db, LocalDbKv::catalogOfflineJson);
    if (!stored)
        co_return std::nullopt;
    std::optional<CatalogProviderList> providers;
    try {
        providers = co_await offThread([body = *stored] { return mapCatalogApiBody(body); });
    } catch (...) {
        // A copy stored by an older version whose shape no longer maps: as if there were none.
        logCaughtFailure(lcCatalog(), QStringLiteral("CatalogOfflineCache.loadProviders"));
    }
    co_return providers;
}

QCoro::Task<std::optional<qint64>> CatalogOfflineCache::loadSavedAtMs() {
    const QSqlDatabase db = co_await AppLocalDb::instance().init();
    const std::optional<QString> stored = kvRead(db, LocalDbKv::catalogOfflineSavedAt);
    bool ok = false;
    const qint64 ms = stored ? stored->toLongLong(&ok) : 0;
    if (!ok || ms <= 0)
        co_return std::nullopt;
    co_return ms;
}
