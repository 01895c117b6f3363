#pragma once

#include "secure_storage/secure_storage.h"

// Secrets in the desktop's keyring over the Secret Service (qtkeychain). There is no plain-text
// fallback: without a keyring every call fails.
class KeychainSecureStorage : public SecureStorage {
public:
    explicit KeychainSecureStorage(QString service = QString::fromLatin1(kDefaultService));

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<> write(const QString &key, const QString &value) override;
    QCoro::Task<> remove(const QString &key) override;

    QString service() const { return mService; }

private:
    QString mService;
};
