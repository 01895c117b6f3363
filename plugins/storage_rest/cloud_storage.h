#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <stdexcept>

// A failed upload: no Firebase app, a refusal, a network failure or an answer without a
// download token. Its text never carries the ID token.
class CloudStorageException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cloud Storage for Firebase as the App uses it: the fallback store of chat and report pictures.
class CloudStorage {
public:
    virtual ~CloudStorage() = default;

    // Stores bytes as the object objectPath ("report_attachments/<uid>/<ms>.png") with the
    // content type as its metadata, authorised by the signed-in session's ID token; gives the
    // object's download URL. Throws CloudStorageException on any failure.
    virtual QCoro::Task<QString> putData(QString objectPath, QByteArray bytes, QString contentType, QString idToken) = 0;

    // The registered implementation (the host registers the REST one, tests a fake); throws
    // MissingServiceError when none is.
    static CloudStorage &instance();
    static void setInstance(std::shared_ptr<CloudStorage> storage);
};
