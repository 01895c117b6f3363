/*
 * Builds shareable web addresses from link intents: the concrete type picks the path, and the
 * optional parts follow as a query in a fixed order.
 */
#include "navigation/deep_link_urls.h"

#include "config/build_settings.h"

#include <QtCore/QUrl>

namespace {

// A slash is encoded too, so an id a/b stays one path segment, a%2Fb. The result is pure ASCII,
// which makes fromLatin1 exact.
QString encode(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

// An absent and an empty value are both skipped, so no key appears without a value.
void addParam(QStringList &query, const char *key, const std::optional<QString> &value) {
    if (value && !value->isEmpty())
        query << QString::fromLatin1(key) + QLatin1Char('=') + encode(*value);
}

} // namespace

QString DeepLinkUrls::webOrigin() { return QStringLiteral("https://") + QString::fromLatin1(BuildSettings::webSiteHost); }

QString DeepLinkUrls::buildShareUrl(const CatalogDeepLinkIntent &intent) {
    QString path;
    QStringList query;
    if (auto provider = dynamic_cast<const ProviderDeepLink *>(&intent)) {
        path = QStringLiteral("/l/v2/catalog/provider/") + encode(provider->providerId);
    } else if (auto tariff = dynamic_cast<const TariffDeepLink *>(&intent)) {
        path = QStringLiteral("/l/v2/catalog/tariff/") + encode(tariff->tariffId);
        addParam(query, "providerId", tariff->providerId);
    } else {
        return {};
    }
    addParam(query, "campaign", intent.campaign);
    addParam(query, "ref", intent.ref);
    QString url = webOrigin() + path;
    if (!query.isEmpty())
        url += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return url;
}
