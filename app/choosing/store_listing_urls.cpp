/*
 * Works out the store addresses for Android and iOS from remote configuration. A Play address
 * comes back in every case, since the built-in one stands in for a missing or unusable remote
 * value, while the iOS address may be absent. resolve() asks for Play first and then iOS, and
 * handles a failure of each separately.
 */
#include "choosing/store_listing_urls.h"

#include "config/build_settings.h"
#include "remote_config/remote_config.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

#include <exception>

namespace {

// Writes to out only on success; a text without a scheme, such as "example/app", is refused even
// where QUrl accepts it as a relative address.
bool parsesWithScheme(const QString &text, QUrl *out) {
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    *out = url;
    return true;
}

QString playUrl() {
    const QString remote = RemoteConfig::instance().getString(QStringLiteral("update_url_android_play")).trimmed();
    QUrl url;
    if (!remote.isEmpty() && parsesWithScheme(remote, &url))
        return remote;
    return StoreListingUrls::builtInPlayUrl();
}

std::optional<QString> iosUrl() {
    const auto &config = RemoteConfig::instance();
    const QString remote = config.getString(QStringLiteral("update_url_ios")).trimmed();
    QUrl url;
    // Three schemes pass here; a remote address with another one is not returned but falls through
    // to the numeric app id below.
    if (!remote.isEmpty() && parsesWithScheme(remote, &url)) {
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("https") || scheme == QLatin1String("http") || scheme == QLatin1String("itms-apps"))
            return remote;
    }
    // ASCII digits only: \d would also take other scripts' digits.
    static const QRegularExpression appId(QStringLiteral("^[0-9]{6,12}$"));
    const QString id = config.getString(QStringLiteral("ios_app_store_id")).trimmed();
    if (appId.match(id).hasMatch())
        return QStringLiteral("https://") + QString::fromLatin1(BuildSettings::appStoreHost) + QStringLiteral("/app/id") + id;
    return std::nullopt;
}

} // namespace

QString StoreListingUrls::builtInPlayUrl() {
    return QStringLiteral("https://") + QString::fromLatin1(BuildSettings::playStoreHost) +
           QStringLiteral("/store/apps/details?id=com.vanter.thepelora");
}

QCoro::Task<StoreListings> StoreListingUrls::resolve() {
    StoreListings result;
    try {
        result.play = playUrl();
    } catch (const std::exception &) {
        logCaughtFailure(lcDeepLink(), QStringLiteral("StoreListingUrls.resolve"));
        // A failure on the Play side ends the work early, so iOS is not even tried.
        co_return StoreListings{std::nullopt, builtInPlayUrl()};
    }
    try {
        result.ios = iosUrl();
    } catch (const std::exception &) {
        logCaughtFailure(lcDeepLink(), QStringLiteral("StoreListingUrls.resolve"));
        // The Play address found above is kept when the iOS lookup throws.
        result.ios = std::nullopt;
    }
    co_return result;
}
