#pragma once

#include "secure_storage/secure_storage.h"

#include <QtCore/QHash>
#include <QtCore/QStringList>

// Secure storage in memory for tests; can be told to fail its reads or writes.
class FakeSecureStorage : public SecureStorage {
public:
    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

    QHash<QString, QString> values;
    bool failReads = false;
    bool failWrites = false;
    QStringList calls; // "read:<key>", "write:<key>", "remove:<key>"
};
