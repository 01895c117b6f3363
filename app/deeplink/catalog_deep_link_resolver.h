#pragma once

#include "catalog/catalog_models.h"
#include "catalog/catalog_provider_tariff.h"

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class CatalogController;

// Finds a link's targets in the live catalogue. Every lookup reads the list current at that
// moment: a refresh may replace it between two calls.
class CatalogDeepLinkResolver {
public:
    // A link opened at start-up usually beats the catalogue: it waits this long for the load.
    static constexpr qint64 kCatalogWaitDeadlineMs = 8000;
    static constexpr qint64 kCatalogWaitStepMs = 120;

    // What the resolver reads of a catalogue.
    struct Source {
        std::function<CatalogProviderList()> providers;
        std::function<bool()> isLoading;
    };

    // Over the app's controller; a controller destroyed meanwhile reads as an empty catalogue
    // that is not loading.
    explicit CatalogDeepLinkResolver(const CatalogController &controller);
    explicit CatalogDeepLinkResolver(Source source);

    // The first provider whose id equals the trimmed id; none for a blank id.
    std::optional<CatalogProvider> findProvider(const QString &id) const;
    // findProvider for each id, the found ones in the ids' order (a repeated id repeats).
    CatalogProviderList findProviders(const QStringList &ids) const;
    // With a non-blank provider id, only that provider's tariffs are searched; without one, the
    // first provider in catalogue order that has the tariff. None for a blank tariff id.
    std::optional<CatalogProviderTariff> findTariff(const std::optional<QString> &providerId,
                                                    const QString &tariffId) const;
    // True at once for a loaded, non-empty catalogue; otherwise waits (AppClock) while the
    // catalogue is loading, at most kCatalogWaitDeadlineMs, and tells whether it has providers.
    QCoro::Task<bool> waitForCatalogLoaded() const;

private:
    Source mSource;
};
