/*
 * Imitates an object store with an upload and a download route. An upload needs a valid ID token,
 * is kept as Base64 under "<bucket>/<name>" in one shared document, and is answered with a fresh
 * download token. The download route looks the object up by the same key and asks for that token
 * in the query instead of an Authorization header.
 */
#include "default_routes.h"
#include "identity_routes.h"

#include <QtCore/QUuid>

namespace {

const QString kStorageData = QStringLiteral("storage/objects");

// Any status but 401 is labelled INVALID_ARGUMENT, so use it for 401 and 400 only; the download
// route builds its 404 and 403 itself.
FakeResponse storageError(int status, const QString &message) {
    return googleApiError(status, status == 401 ? QStringLiteral("UNAUTHENTICATED") : QStringLiteral("INVALID_ARGUMENT"),
                          message);
}

// The Storage REST API takes the ID token as "Firebase <token>" (or "Bearer <token>").
bool storageAuthorised(const FakeRequest &request) {
    const QByteArray header = request.header("Authorization");
    // The trailing space is part of the scheme, so that mid() leaves the bare token. The first
    // scheme that matches decides.
    for (const QByteArray &scheme : {QByteArray("Firebase "), QByteArray("Bearer ")})
        if (header.startsWith(scheme))
            return FakeIdentity::verifyIdToken(QString::fromLatin1(header.mid(scheme.size()))).has_value();
    return false;
}

// The object name of "/v0/b/{bucket}/o/<name>" as received (the path is already decoded).
QString storageObjectName(const FakeRequest &request) {
    // Cutting the prefix off keeps slashes inside the name: "/v0/b/pics/o/a/b.png" gives
    // "a/b.png". A path of another form gives an empty name.
    const QString prefix = QStringLiteral("/v0/b/") + request.param(QStringLiteral("bucket")) + QStringLiteral("/o/");
    return request.path.startsWith(prefix) ? request.path.mid(prefix.size()) : QString();
}

} // namespace

void installStorageRoutes(FakeBackend &backend) {
    backend.route("POST", "/v0/b/{bucket}/o", [&backend](const FakeRequest &request) {
        if (!storageAuthorised(request))
            return storageError(401, QStringLiteral("Permission denied. No valid ID token."));
        const QString name = request.queryValue(QStringLiteral("name"));
        if (name.isEmpty() || request.body.isEmpty())
            return storageError(400, QStringLiteral("An object name and a body are required."));
        const QString bucket = request.param(QStringLiteral("bucket"));
        const QString contentType = QString::fromLatin1(request.header("Content-Type"));
        const QString token = QUuid::createUuid().toString(QUuid::WithoutBraces);
        FakeJson &objects = backend.data(kStorageData);
        if (!objects.is_object())
            objects = FakeJson::object();
        // Uploading to an existing name replaces the object and its token, so a download address
        // made earlier stops working.
        objects[str(bucket + QLatin1Char('/') + name)] = {
            {"base64", request.body.toBase64().toStdString()}, {"contentType", str(contentType)}, {"token", str(token)}};
        // The size is sent as a string, as the Storage API writes 64-bit numbers in JSON.
        return FakeResponse::json({{"name", str(name)},
                                   {"bucket", str(bucket)},
                                   {"generation", "1"},
                                   {"contentType", str(contentType)},
                                   {"size", std::to_string(request.body.size())},
                                   {"downloadTokens", str(token)}});
    });

    backend.route("GET", "/v0/b/{bucket}/o/*", [&backend](const FakeRequest &request) {
        const FakeJson &objects = backend.data(kStorageData);
        const std::string key = str(request.param(QStringLiteral("bucket")) + QLatin1Char('/') + storageObjectName(request));
        if (!objects.is_object() || !objects.contains(key))
            return googleApiError(404, QStringLiteral("NOT_FOUND"), QStringLiteral("Not Found."));
        const FakeJson &object = objects[key];
        // Checked after the lookup: an unknown object is 404 whatever token is sent, a known one
        // with the wrong token 403.
        if (request.queryValue(QStringLiteral("token")) != qstr(object["token"]))
            return googleApiError(403, QStringLiteral("PERMISSION_DENIED"), QStringLiteral("Permission denied."));
        return FakeResponse::bytes(QByteArray::fromBase64(qstr(object["base64"]).toLatin1()), 200,
                                   qstr(object["contentType"]).toLatin1());
    });
}
