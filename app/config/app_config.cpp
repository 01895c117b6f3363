/*
 * Decides which backend origin requests are built under: an accepted remote value, else the
 * built-in default. The start-up step fetches a string from Remote Config and passes it to the
 * setter, which stores the normalised result in one process-wide optional that apiBaseUrl() reads
 * on each call. The development override replaces the default and also becomes the sole origin the
 * check accepts.
 */
#include "config/app_config.h"

#include "config/build_settings.h"
#include "firebase_core/firebase_core.h"
#include "remote_config/remote_config.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "reset_registry.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>

namespace {

const QString kApiBaseUrlKey = QStringLiteral("vps_api_base_url");

// Handed out by reference, so the setter, the getters and the reset work on the same value.
std::optional<QString> &runtimeValue() {
    static std::optional<QString> value;
    PELORA_REGISTER_RESET("AppConfig", [] { AppConfig::resetForTesting(); });
    return value;
}

int effectivePort(const QUrl &url) {
    if (url.port() >= 0)
        return url.port();
    return url.scheme() == QLatin1String("https") ? 443 : 80;
}

} // namespace

std::optional<QString> AppConfig::runtimeApiBaseUrl() { return runtimeValue(); }

QString AppConfig::apiBaseUrl() {
    const auto &runtime = runtimeValue();
    if (runtime && !runtime->isEmpty())
        return *runtime;
    return defaultApiOrigin();
}

bool AppConfig::apiBaseUrlConfigured() { return !apiBaseUrl().trimmed().isEmpty(); }

void AppConfig::setRuntimeApiBaseUrl(const QString &value) { runtimeValue() = normalizeAllowedBase(value); }

QString AppConfig::defaultApiOrigin() {
    const QString dev = devBackendOverride();
    if (!dev.isEmpty())
        return dev;
    return QString::fromUtf8(BuildSettings::defaultApiOrigin);
}

std::optional<QString> AppConfig::normalizeAllowedBase(const QString &value) {
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    QString text = value.trimmed();
    text.remove(trailingSlashes);
    if (text.isEmpty())
        return std::nullopt;
    const QString placeholder = QString::fromUtf8(BuildSettings::configPlaceholderHost);
    // The emptiness test matters: each string contains the empty string, so an unset placeholder
    // would reject every value.
    if (!placeholder.isEmpty() && text.contains(placeholder))
        return std::nullopt;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QString host = url.host().toLower();
    if (host.isEmpty())
        return std::nullopt;

    const QString dev = devBackendOverride();
    if (!dev.isEmpty()) {
        // The development backend is the only allowed origin, http included.
        const QUrl devUrl(dev);
        if (url.scheme() == devUrl.scheme() && host == devUrl.host().toLower()
            && effectivePort(url) == effectivePort(devUrl))
            return text;
        return std::nullopt;
    }

    const QString allowedHost = QUrl(QString::fromUtf8(BuildSettings::defaultApiOrigin)).host().toLower();
    if (url.scheme() == QLatin1String("https") && host == allowedHost)
        return text;
    return std::nullopt;
}

void AppConfig::resetForTesting() { runtimeValue().reset(); }

QCoro::Task<> applyHttpApiBaseFromRemoteConfig() {
    if (!FirebaseCore::hasApp())
        co_return;
    try {
        RemoteConfig &config = RemoteConfig::instance();
        config.setConfigSettings(AppConfig::remoteConfigFetchTimeout, AppConfig::remoteConfigMinimumFetchInterval);
        QHash<QString, QString> defaults;
        // With this default, a key the service does not supply reads as the built-in origin.
        defaults.insert(kApiBaseUrlKey, AppConfig::defaultApiOrigin());
        co_await config.setDefaults(defaults);
        co_await config.fetchAndActivate();
        QString value = config.getString(kApiBaseUrlKey).trimmed();
        // A VPN server's host is never the backend.
        const QString blocked = QString::fromUtf8(BuildSettings::blockedVpnHost);
        if (!blocked.isEmpty() && value.contains(blocked))
            value = AppConfig::defaultApiOrigin();
        // An empty string must not reach the setter, which would store none and drop an earlier
        // accepted value.
        if (!value.isEmpty())
            AppConfig::setRuntimeApiBaseUrl(value);
    } catch (...) {
        // No network, a service error or an unreadable answer: the base URL stays as it was.
        logCaughtFailure(lcConfig(), QStringLiteral("applyHttpApiBaseFromRemoteConfig"));
    }
}
