/*
 * Refreshes remote configuration at start-up and answers that no update is required, whatever the
 * refresh brings. evaluate registers the defaults, then fetches through the retry helper; a
 * failure that gets past the helper is logged and swallowed. The fetched values are not read here:
 * the refresh itself is the whole effect.
 */
#include "startup/app_update_gate.h"

#include "choosing/store_listing_urls.h"
#include "remote_config/remote_config.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <chrono>
#include <exception>

namespace {

QHash<QString, QString> updateDefaults() {
    const QString play = StoreListingUrls::builtInPlayUrl();
    return {
        {QStringLiteral("min_build_android"), QStringLiteral("0")},
        {QStringLiteral("min_build_ios"), QStringLiteral("0")},
        {QStringLiteral("force_update_title"), QStringLiteral("Нужно обновление")},
        {QStringLiteral("force_update_body"),
         QStringLiteral("Установите новую версию приложения, чтобы продолжить пользоваться сервисом.")},
        {QStringLiteral("update_url_android_play"), play},
        {QStringLiteral("update_url_android_apk"), play},
        {QStringLiteral("update_url_ios"), QString()},
        {QStringLiteral("ios_app_store_id"), QString()},
    };
}

// A std::exception from the last attempt is logged and not rethrown, so the caller cannot tell it
// from success. With two attempts, a first failure waits 2000 ms and a second returns at once.
QCoro::Task<> fetchAndActivateWithRetry(RemoteConfig &config) {
    for (int attempt = 1; attempt <= AppUpdateGate::kFetchAttempts; ++attempt) {
        try {
            co_await config.fetchAndActivate();
            co_return;
        } catch (const std::exception &) {
            logCaughtFailure(lcStartup(), QStringLiteral("RemoteConfig.fetchAndActivate (attempt %1)").arg(attempt));
        }
        // The wait sits outside the handler because C++ allows no co_await inside a catch block.
        if (attempt < AppUpdateGate::kFetchAttempts)
            co_await AppClock::delay(AppUpdateGate::kRetryDelayMs);
    }
}

} // namespace

QCoro::Task<AppUpdateGateResult> AppUpdateGate::evaluate(bool firebaseReady) {
    if (!firebaseReady)
        co_return AppUpdateGateResult::noUpdate();
    try {
        auto &config = RemoteConfig::instance();
        using namespace std::chrono_literals;
        config.setConfigSettings(30s, 900s);
        // Set before the fetch, so the defaults are handed over even when both attempts fail.
        co_await config.setDefaults(updateDefaults());
        co_await fetchAndActivateWithRetry(config);
    } catch (...) {
        // Never blocks the start: without remote configuration nobody is asked to update.
        logCaughtFailure(lcStartup(), QStringLiteral("AppUpdateGate.evaluate"));
    }
    co_return AppUpdateGateResult::noUpdate();
}
