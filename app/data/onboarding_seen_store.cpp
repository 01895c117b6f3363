/*
 * Keeps the onboarding flag in the preferences store; reading and setting it both run the legacy
 * migration first, which does its work once until a reset.
 */
#include "data/onboarding_seen_store.h"

#include "preferences/preferences_store.h"
#include "reset_registry.h"

namespace {

const QString kSeenKey = QStringLiteral("onboarding_seen_v1");
const QString kLegacyAuthKey = QStringLiteral("auth_flow_completed_v1");

bool &legacyMigrated() {
    static bool done = false;
    PELORA_REGISTER_RESET("OnboardingSeenStore", [] { OnboardingSeenStore::resetForTesting(); });
    return done;
}

} // namespace

void OnboardingSeenStore::migrateLegacyOnce() {
    if (legacyMigrated())
        return;
    // Set before the store is touched, so a migration that throws is not tried again by the next
    // call.
    legacyMigrated() = true;
    PreferencesStore &prefs = PreferencesStore::instance();
    // A value already under the new key wins, even false; only a legacy true is carried over.
    if (!prefs.getBool(kSeenKey).has_value() && prefs.getBool(kLegacyAuthKey).value_or(false))
        prefs.setBool(kSeenKey, true);
    // Comes after the copy, which still reads the old key.
    if (prefs.contains(kLegacyAuthKey))
        prefs.remove(kLegacyAuthKey);
}

QCoro::Task<bool> OnboardingSeenStore::isSeen() {
    migrateLegacyOnce();
    co_return PreferencesStore::instance().getBool(kSeenKey).value_or(false);
}

QCoro::Task<> OnboardingSeenStore::markSeen() {
    migrateLegacyOnce();
    PreferencesStore::instance().setBool(kSeenKey, true);
    co_return;
}

void OnboardingSeenStore::resetForTesting() { legacyMigrated() = false; }
