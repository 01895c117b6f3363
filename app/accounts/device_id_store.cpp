/*
 * Gives the installation one lasting identifier: a non-empty stored value is returned as is, and
 * otherwise a new one is generated, stored and returned.
 */
#include "accounts/device_id_store.h"
#include "utils/secure_random.h"

#include "preferences/preferences_store.h"


namespace {
const QString kKey = QStringLiteral("device_install_id_v1");
}

QCoro::Task<QString> DeviceIdStore::getOrCreate() {
    auto &prefs = PreferencesStore::instance();
    if (const auto stored = prefs.getString(kKey); stored && !stored->isEmpty())
        co_return *stored;

    // Sixteen random bytes make 32 hex digits, so the id is 36 characters long with its prefix.
    const QString id = QStringLiteral("dev_") + QString::fromLatin1(secureRandomBytes(16).toHex());
    prefs.setString(kKey, id);
    co_return id;
}
