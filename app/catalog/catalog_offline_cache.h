#pragma once

#include "catalog/catalog_models.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The providers of one catalogue document, as published: every object element of its
// "providers" list mapped with mapCatalogApiEntry (entries that map to none are skipped), then
// only the providers with active tariffs, in the document's order. Throws when the text is not a
// JSON object or anything in it has the wrong JSON type: the whole document is then unusable.
CatalogProviderList mapCatalogApiBody(const QString &body);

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
