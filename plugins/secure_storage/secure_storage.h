#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

// The platform's store for secrets (the installation key). Reads and writes are asynchronous
// because the store may sit behind a service that asks the user to unlock it.
class SecureStorageException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecureStorage {
public:
    // The service name entries are filed under when a store is made without one.
    static constexpr const char *kDefaultService = "com.vanter.thepelora";

    virtual ~SecureStorage() = default;

    // The stored text, or none when the key has no entry. Throws SecureStorageException when
    // the store cannot be read (a locked keyring included): an entry that may exist is never
    // reported as absent.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    // Replaces the entry. Throws SecureStorageException when the store cannot be written.
    virtual QCoro::Task<> write(const QString &key, const QString &value) = 0;
    // Removes the entry; a missing entry is not a failure.
    virtual QCoro::Task<> remove(const QString &key) = 0;

    // The registered store; the system keychain when nothing was registered.
    static SecureStorage &instance();
    static void setInstance(std::shared_ptr<SecureStorage> storage);
};
