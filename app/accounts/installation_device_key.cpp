#include "accounts/installation_device_key.h"
#include "identity/keyring_status.h"
#include "utils/errors.h"
#include "utils/secure_random.h"

#include "preferences/preferences_store.h"
#include "reset_registry.h"
#include "secure_storage/secure_storage.h"

namespace {

// The key of a run whose keyring failed: made once, held in memory only, stored in the keyring
// once it answers again (storeRunOnlyKey), so the guest it signed in stays the same.
QString &runOnlyKey() {
    static QString key;
    PELORA_REGISTER_RESET("InstallationDeviceKey", [] { runOnlyKey().clear(); });
    return key;
}

// Whether the run's key was made while the stored one could not be read (a locked keyring): it
// then stands in for a key that may well exist and must not replace it.
bool &runKeyMayShadowStored() {
    static bool mayShadow = false;
    PELORA_REGISTER_RESET("InstallationDeviceKey.shadow", [] { runKeyMayShadowStored() = false; });
    return mayShadow;
}

QString keepForRun(const QString &key, const std::exception &failure, bool storedUnread = false) {
    runOnlyKey() = key;
    runKeyMayShadowStored() = storedUnread;
    KeyringStatus::instance().markUnavailable(describeException(failure));
    return key;
}

} // namespace

bool InstallationDeviceKey::isValidKey(const QString &value) { return value.size() >= 16 && value.size() <= 128; }

QString InstallationDeviceKey::randomHex() {
    return QString::fromLatin1(secureRandomBytes(32).toHex());
}

QCoro::Task<QString> InstallationDeviceKey::getOrCreate() {
    if (const QString &kept = runOnlyKey(); !kept.isEmpty())
        co_return kept;
    auto &storage = SecureStorage::instance();
    auto &prefs = PreferencesStore::instance();
    // Older versions kept the key in the preferences; that copy is also the run's key when the
    // keyring cannot take it.
    const std::optional<QString> legacy = prefs.getString(kStorageKey);
    const bool legacyValid = legacy && isValidKey(*legacy);
    QString key;
    std::optional<QString> stored;
    try {
        stored = co_await storage.read(kStorageKey);
    } catch (const SecureStorageException &e) {
        co_return keepForRun(legacyValid ? *legacy : randomHex(), e, true);
    }
    if (stored && isValidKey(*stored))
        co_return *stored;
    try {
        // The preferences copy goes only after secure storage holds the key.
        key = legacyValid ? *legacy : randomHex();
        co_await storage.write(kStorageKey, key);
    } catch (const SecureStorageException &e) {
        co_return keepForRun(key, e);
    }
    if (legacyValid) {
        try {
            prefs.remove(kStorageKey);
        } catch (const PreferencesException &) {
            // Secure storage is read first, so a leftover copy is never used again.
        }
    }
    co_return key;
}

QCoro::Task<QString> InstallationDeviceKey::rotate() {
    const QString key = randomHex();
    try {
        co_await SecureStorage::instance().write(kStorageKey, key);
    } catch (const SecureStorageException &e) {
        co_return keepForRun(key, e);
    }
    runOnlyKey().clear();
    runKeyMayShadowStored() = false;
    co_return key;
}

QCoro::Task<bool> InstallationDeviceKey::storeRunOnlyKey() {
    const QString key = runOnlyKey();
    try {
        if (key.isEmpty()) {
            // Nothing to move: a read tells whether the keyring answers now.
            co_await SecureStorage::instance().read(kStorageKey);
            co_return true;
        }
        // A key the keyring held all along (it was only locked) is the installation's: it stays,
        // and the run's stand-in goes.
        if (runKeyMayShadowStored()) {
            const auto stored = co_await SecureStorage::instance().read(kStorageKey);
            if (stored && isValidKey(*stored)) {
                if (runOnlyKey() == key) {
                    runOnlyKey().clear();
                    runKeyMayShadowStored() = false;
                }
                co_return runOnlyKey().isEmpty();
            }
        }
        co_await SecureStorage::instance().write(kStorageKey, key);
    } catch (const SecureStorageException &) {
        co_return false;
    }
    // A rotation meanwhile made another run key: that one waits for the next try.
    if (runOnlyKey() == key) {
        runOnlyKey().clear();
        runKeyMayShadowStored() = false;
    }
    co_return runOnlyKey().isEmpty();
}

bool InstallationDeviceKey::hasRunOnlyKey() { return !runOnlyKey().isEmpty(); }
