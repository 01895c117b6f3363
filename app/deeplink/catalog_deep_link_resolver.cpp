/*
 * Looks up providers and tariffs by id through two callbacks, so the same searches work over a
 * live controller or over a Source handed in. A lookup fetches the list anew and returns copies,
 * which a later refresh does not touch. waitForCatalogLoaded() polls the same callbacks and is
 * meant to be awaited before searching, while the list may still be empty.
 */
#include "deeplink/catalog_deep_link_resolver.h"

#include "catalog/catalog_controller.h"
#include "utils/app_clock.h"

#include <QtCore/QPointer>

CatalogDeepLinkResolver::CatalogDeepLinkResolver(const CatalogController &controller) {
    // The callbacks hold the QPointer and not this resolver, so a copy of mSource keeps working
    // after the resolver is gone.
    QPointer<const CatalogController> guard(&controller);
    mSource.providers = [guard] { return guard ? guard->providers() : CatalogProviderList(); };
    mSource.isLoading = [guard] { return guard && guard->isLoading(); };
}

CatalogDeepLinkResolver::CatalogDeepLinkResolver(Source source) : mSource(std::move(source)) {}

std::optional<CatalogProvider> CatalogDeepLinkResolver::findProvider(const QString &id) const {
    const QString wanted = id.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    const CatalogProviderList providers = mSource.providers();
    for (const CatalogProvider &provider : providers) {
        if (provider.id == wanted)
            return provider;
    }
    return std::nullopt;
}

CatalogProviderList CatalogDeepLinkResolver::findProviders(const QStringList &ids) const {
    CatalogProviderList found;
    // An unknown id is skipped, so the result can be shorter than ids.
    for (const QString &id : ids) {
        if (auto provider = findProvider(id))
            found << std::move(*provider);
    }
    return found;
}

std::optional<CatalogProviderTariff> CatalogDeepLinkResolver::findTariff(const std::optional<QString> &providerId,
                                                                         const QString &tariffId) const {
    const QString wanted = tariffId.trimmed();
    if (wanted.isEmpty())
        return std::nullopt;
    const auto tariffOf = [&wanted](const CatalogProvider &provider) -> std::optional<CatalogProviderTariff> {
        for (const CatalogTariff &tariff : provider.tariffs) {
            if (tariff.tariffId == wanted)
                return CatalogProviderTariff{provider, tariff};
        }
        return std::nullopt;
    };
    // A blank provider id counts as none given: "  " searches the whole catalogue.
    if (providerId && !providerId->trimmed().isEmpty()) {
        // A named provider that lacks the tariff is a miss: another provider's tariff of the
        // same id would be a different product.
        const auto provider = findProvider(*providerId);
        return provider ? tariffOf(*provider) : std::nullopt;
    }
    const CatalogProviderList providers = mSource.providers();
    for (const CatalogProvider &provider : providers) {
        if (auto found = tariffOf(provider))
            return found;
    }
    return std::nullopt;
}

QCoro::Task<bool> CatalogDeepLinkResolver::waitForCatalogLoaded() const {
    // The sources are copied: the resolver may be gone when a step ends.
    const Source source = mSource;
    if (!source.isLoading() && !source.providers().isEmpty())
        co_return true;
    const qint64 deadline = AppClock::nowMs() + kCatalogWaitDeadlineMs;
    // The clock is checked only between steps: a load that does not end takes about 67 steps of
    // 120 ms, some 8040 ms. An empty catalogue that is not loading skips the loop and gives false
    // at once.
    while (AppClock::nowMs() < deadline && source.isLoading())
        co_await AppClock::delay(kCatalogWaitStepMs);
    co_return !source.providers().isEmpty();
}
