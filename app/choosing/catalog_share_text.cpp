/*
 * Produces the text and subject for sharing a provider or a tariff. forProvider and forTariff take
 * the same steps: await the attribution, put it into the deep link, await the store listings, then
 * pass everything to compose. They take the catalogue objects by value because they still read
 * them after a co_await, when an object held by the caller may be gone.
 */
#include "choosing/catalog_share_text.h"

#include "navigation/deep_link_urls.h"
#include "choosing/share_attribution.h"

#include <QtCore/QStringList>

QString CatalogShareText::providerTitle(const CatalogProvider &provider) {
    return provider.name + QStringLiteral(" — The Pelora");
}

QString CatalogShareText::tariffTitle(const CatalogProvider &provider, const CatalogTariff &tariff) {
    return tariff.name + QStringLiteral(" · ") + provider.name + QStringLiteral(" — The Pelora");
}

QString CatalogShareText::compose(const QString &title, const QString &shareUrl, const StoreListings &stores) {
    // The empty string becomes the blank line between the link and the store lines.
    QStringList lines{title, shareUrl, QString(), QStringLiteral("Нет приложения — скачайте The Pelora:"),
                      QStringLiteral("Google Play: ") + stores.play};
    if (stores.ios)
        lines << QStringLiteral("App Store: ") + *stores.ios;
    QString text = lines.join(QLatin1Char('\n'));
    // Only the end is trimmed: with an empty play address and no App Store listing the text ends
    // in "Google Play:". The test for 0 comes first, so text.at() is never asked for index -1.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}

QCoro::Task<CatalogShareContent> CatalogShareText::forProvider(CatalogProvider provider) {
    const ShareAttributionResult attribution = co_await ShareAttribution::resolve(ShareAttributionKind::provider);
    const QString url = DeepLinkUrls::buildShareUrl(ProviderDeepLink(provider.id, attribution.campaign, attribution.ref));
    const StoreListings stores = co_await StoreListingUrls::resolve();
    co_return CatalogShareContent{compose(providerTitle(provider), url, stores), provider.name};
}

QCoro::Task<CatalogShareContent> CatalogShareText::forTariff(CatalogProvider provider, CatalogTariff tariff) {
    const ShareAttributionResult attribution = co_await ShareAttribution::resolve(ShareAttributionKind::tariff);
    const QString url = DeepLinkUrls::buildShareUrl(
        TariffDeepLink(tariff.tariffId, provider.id, attribution.campaign, attribution.ref));
    const StoreListings stores = co_await StoreListingUrls::resolve();
    co_return CatalogShareContent{compose(tariffTitle(provider, tariff), url, stores), tariff.name};
}
