#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

// The installation's random key (64 lower-case hex digits) in secure storage under
// "install_device_key_v1". The backend exchanges it for the custom token of the installation's
// guest account; a sign-out to guest rotates it.
class InstallationDeviceKey {
public:
    InstallationDeviceKey() = delete;

    static inline const QString kStorageKey = QStringLiteral("install_device_key_v1");

    // The stored key (16 to 128 characters count as valid), else the legacy preferences value
    // moved into secure storage, else a new key. When the keyring fails, the key is kept in
    // memory for the run (KeyringStatus says so); never fails for the keyring's sake.
    static QCoro::Task<QString> getOrCreate();
    // Makes, stores and returns a new key; in memory for the run when the keyring fails.
    static QCoro::Task<QString> rotate();
    // Moves the run's in-memory key into the keyring. A key made because the stored one could not
    // be read never replaces it: when the keyring holds a valid key, that one stays and the run's
    // key is dropped. True when the keyring took it or kept its own (or there was none and the
    // keyring answers); false while it still fails.
    static QCoro::Task<bool> storeRunOnlyKey();
    static bool hasRunOnlyKey();

    static bool isValidKey(const QString &value);
    // 64 digits of "0123456789abcdef" from the system's secure random generator.
    static QString randomHex();
};
