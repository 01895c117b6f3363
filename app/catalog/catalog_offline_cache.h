#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The last good catalogue answer, kept in the local database's kv table so that the catalogue
// still shows when the backend cannot be reached.
class CatalogOfflineCache {
public:
    static CatalogOfflineCache &instance();

    // Stores body as the offline copy and the time of the save. Fails when the database does.
    QCoro::Task<> saveFromApiJson(QString body);

    // The providers of the stored copy; none when there is none or it no longer maps (logged).
    // A database failure reaches the caller.
    QCoro::Task<std::optional<CatalogProviderList>> loadProviders();

    // When the stored copy was saved (milliseconds since the epoch); none when unknown.
    QCoro::Task<std::optional<qint64>> loadSavedAtMs();

private:
    CatalogOfflineCache() = default;
};
