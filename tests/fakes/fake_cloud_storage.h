#pragma once

#include "storage_rest/cloud_storage.h"

#include <QtCore/QList>

#include <memory>
#include <optional>

// Cloud Storage for tests: records every upload and answers with `nextUrl` (a download URL), or
// fails when it is none (the default, so that no fallback succeeds unless a test says so).
class FakeCloudStorage : public CloudStorage {
public:
    struct Upload {
        QString objectPath;
        QByteArray bytes;
        QString contentType;
        QString idToken;
    };

    // A new fake registered in the slot.
    static std::shared_ptr<FakeCloudStorage> install();

    QCoro::Task<QString> putData(QString objectPath, QByteArray bytes, QString contentType, QString idToken) override;

    QList<Upload> uploads;
    std::optional<QString> nextUrl;
};
