#pragma once

#include "storage_rest/cloud_storage.h"

#include <QtCore/QUrl>

#include <chrono>

// Cloud Storage over the Firebase Storage REST API, under FirebaseCore::options().storageBase
// (a setting: the production host, or the development backend) and the project's bucket:
//   POST {base}/v0/b/{bucket}/o?name={object}      the bytes, Content-Type the content type,
//                                                  "Authorization: Firebase <ID token>"
// The answer's first "downloadTokens" entry makes the download URL
//   {base}/v0/b/{bucket}/o/{object, percent-encoded}?alt=media&token={token}.
class RestCloudStorage : public CloudStorage {
public:
    static constexpr std::chrono::milliseconds kDefaultTimeout{60'000};
    static constexpr qint64 kMaxAnswerBytes = 256 * 1024;

    explicit RestCloudStorage(std::chrono::milliseconds timeout = kDefaultTimeout);

    QCoro::Task<QString> putData(QString objectPath, QByteArray bytes, QString contentType, QString idToken) override;

    // The download URL of an object given its first download token.
    static QUrl downloadUrl(const QString &base, const QString &bucket, const QString &objectPath, const QString &token);

private:
    std::chrono::milliseconds mTimeout;
};
