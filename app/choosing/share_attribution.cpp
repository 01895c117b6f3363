/*
 * Settles the campaign and referrer of a share link. The campaign starts as a fixed name for the
 * kind and gives way to a configured one; the referrer comes from the first source that has it,
 * and the coroutine returns there. Standard exceptions from the configuration or the device id are
 * logged and do not reach the caller.
 */
#include "choosing/share_attribution.h"

#include "remote_config/remote_config.h"
#include "accounts/device_id_store.h"
#include "identity/firebase_bootstrap.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/errors.h"

#include <exception>

QCoro::Task<ShareAttributionResult> ShareAttribution::resolve(ShareAttributionKind kind) {
    const bool tariff = kind == ShareAttributionKind::tariff;
    ShareAttributionResult result;
    // Set before the configuration is read, so a failure there still leaves a usable campaign.
    result.campaign = tariff ? QStringLiteral("share_tariff") : QStringLiteral("share_provider");
    try {
        auto &config = RemoteConfig::instance();
        const QString campaign =
            config.getString(tariff ? QStringLiteral("share_campaign_tariff") : QStringLiteral("share_campaign_provider"))
                .trimmed();
        if (!campaign.isEmpty())
            result.campaign = campaign;
        // Trimmed, so a value of spaces alone counts as not set.
        const QString refOverride = config.getString(QStringLiteral("share_ref_override")).trimmed();
        if (!refOverride.isEmpty()) {
            result.ref = refOverride;
            co_return result;
        }
    } catch (const std::exception &) {
        // Keeps the campaign as far as it was settled.
        logCaughtFailure(lcDeepLink(), QStringLiteral("ShareAttribution"));
    }

    if (FirebaseBootstrap::authenticated()) {
        if (const auto uid = FirebaseBootstrap::activeUid()) {
            result.ref = *uid;
            co_return result;
        }
    }
    try {
        result.ref = co_await DeviceIdStore::getOrCreate();
    } catch (const std::exception &e) {
        // A share link without a referrer is still a good link.
        debugPrint(QStringLiteral("ShareAttribution: ") + describeException(e));
    }
    co_return result;
}
