#include "accounts/installation_device_key.h"
#include "utils/secure_random.h"

#include "preferences/preferences_store.h"
#include "secure_storage/secure_storage.h"


bool InstallationDeviceKey::isValidKey(const QString &value) { return value.size() >= 16 && value.size() <= 128; }

QString InstallationDeviceKey::randomHex() {
    return QString::fromLatin1(secureRandomBytes(32).toHex());
}

QCoro::Task<QString> InstallationDeviceKey::getOrCreate() {
    auto &storage = SecureStorage::instance();
    if (const auto stored = co_await storage.read(kStorageKey); stored && isValidKey(*stored))
        co_return *stored;

    // Older versions kept the key in the preferences: move it once. The preferences copy goes
    // only after secure storage holds the key.
    auto &prefs = PreferencesStore::instance();
    if (const auto legacy = prefs.getString(kStorageKey); legacy && isValidKey(*legacy)) {
        co_await storage.write(kStorageKey, *legacy);
        try {
            prefs.remove(kStorageKey);
        } catch (const PreferencesException &) {
            // Secure storage is read first, so a leftover copy is never used again.
        }
        co_return *legacy;
    }

    const QString key = randomHex();
    co_await storage.write(kStorageKey, key);
    co_return key;
}

QCoro::Task<QString> InstallationDeviceKey::rotate() {
    const QString key = randomHex();
    co_await SecureStorage::instance().write(kStorageKey, key);
    co_return key;
}
