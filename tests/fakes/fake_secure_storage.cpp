/*
 * Keeps the values in a hash and records each operation with its key, before a set failure flag
 * makes it throw. Writing and removing share one flag.
 */
#include "fakes/fake_secure_storage.h"

QCoro::Task<std::optional<QString>> FakeSecureStorage::read(const QString &key) {
    calls << QStringLiteral("read:") + key;
    if (failReads)
        throw SecureStorageException("secure storage locked");
    const auto it = values.constFind(key);
    // A missing key gives none, whereas a stored empty string comes back as an empty string.
    if (it == values.constEnd())
        co_return std::nullopt;
    co_return *it;
}

QCoro::Task<> FakeSecureStorage::write(const QString &key, const QString &value) {
    calls << QStringLiteral("write:") + key;
    if (failWrites)
        throw SecureStorageException("secure storage not writable");
    values.insert(key, value);
    co_return;
}

QCoro::Task<> FakeSecureStorage::remove(const QString &key) {
    calls << QStringLiteral("remove:") + key;
    if (failWrites)
        throw SecureStorageException("secure storage not writable");
    values.remove(key);
    co_return;
}
