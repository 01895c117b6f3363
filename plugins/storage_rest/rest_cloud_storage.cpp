/*
 * Uploads one object over the Firebase Storage REST interface and turns the answer into a download
 * URL. putData checks the app, the ID token and the configured address, sends the bytes in a
 * single POST, then takes the download token and the stored name from the JSON for downloadUrl.
 * Failures it detects go through storageFailure, which logs the reason and builds the exception to
 * throw.
 */
#include "storage_rest/rest_cloud_storage.h"

#include "json_nesting.h"

#include "firebase_core/firebase_core.h"
#include "http/http_exchange.h"

#include <QtCore/QLoggingCategory>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>

#include <memory>

Q_LOGGING_CATEGORY(lcCloudStorage, "storage")

namespace {

using StorageJson = nlohmann::ordered_json;

// The paths appended later begin with a slash, so trailing ones are removed here.
QString trimmedStorageBase(QString base) {
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// The reason lands in both the log and the exception text, so the ID token must not be part of it.
CloudStorageException storageFailure(const QString &why) {
    qCWarning(lcCloudStorage).noquote() << "upload failed:" << why;
    return CloudStorageException(("cloud storage upload failed: " + why).toStdString());
}

} // namespace

RestCloudStorage::RestCloudStorage(std::chrono::milliseconds timeout) : mTimeout(timeout) {}

QUrl RestCloudStorage::downloadUrl(const QString &base, const QString &bucket, const QString &objectPath,
                                   const QString &token) {
    // Slashes inside the object path are escaped too, which keeps it one path segment:
    // "chat/a.png" becomes "chat%2Fa.png".
    QUrl url(trimmedStorageBase(base) + QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) +
             QStringLiteral("/o/") + QString::fromLatin1(QUrl::toPercentEncoding(objectPath)));
    // The token is already percent-encoded, so StrictMode takes it without Qt's tolerant
    // corrections.
    url.setQuery(QStringLiteral("alt=media&token=") + QString::fromLatin1(QUrl::toPercentEncoding(token)),
                 QUrl::StrictMode);
    return url;
}

QCoro::Task<QString> RestCloudStorage::putData(QString objectPath, QByteArray bytes, QString contentType,
                                               QString idToken) {
    const std::chrono::milliseconds timeout = mTimeout; // this object may go while the upload runs
    if (!FirebaseCore::hasApp())
        throw storageFailure(QStringLiteral("no Firebase app"));
    if (idToken.isEmpty())
        throw storageFailure(QStringLiteral("no ID token"));
    const FirebaseOptions options = FirebaseCore::options();
    const QString base = trimmedStorageBase(options.storageBase);
    const QString bucket = options.storageBucket.trimmed();
    QUrl url(base + QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) + QStringLiteral("/o"));
    url.setQuery(QStringLiteral("name=") + QString::fromLatin1(QUrl::toPercentEncoding(objectPath)), QUrl::StrictMode);
    // The bucket needs its own test, because a path with an empty segment still makes a valid URL.
    if (bucket.isEmpty() || !url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw storageFailure(QStringLiteral("bad storage address"));

    // Lives in the coroutine frame, so it lasts as long as the upload even if this object does
    // not.
    QNetworkAccessManager network;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType.toUtf8());
    request.setRawHeader("Authorization", "Firebase " + idToken.toUtf8());
    HttpAnswer answer;
    // A timeout of zero or less is passed on as no deadline.
    try {
        // No redirect is followed: the ID token would go with it.
        answer = co_await HttpExchange::fetch(network, "POST", request, bytes,
                                              timeout.count() > 0 ? timeout : HttpExchange::kNoDeadline,
                                              std::chrono::milliseconds(0),
                                              {.maxBodyBytes = kMaxAnswerBytes, .redirects = RedirectPolicy::returned});
    } catch (const HttpClientException &e) {
        if (e.reason == HttpClientException::Reason::timeout)
            throw storageFailure(QStringLiteral("timed out after %1 ms").arg(timeout.count()));
        if (e.reason == HttpClientException::Reason::tooLarge)
            throw storageFailure(e.message());
        throw storageFailure(HttpExchange::networkErrorName(e.networkError));
    }
    const QByteArray &data = answer.body;
    const int status = answer.statusCode;
    // Redirects come back as plain answers, so a 302 is refused here along with 4xx and 5xx.
    if (status < 200 || status > 299)
        throw storageFailure(QStringLiteral("HTTP %1").arg(status));
    const StorageJson doc = parseBoundedJson<StorageJson>(data);
    // A non-object has no keys to search and takes end(); the next test rejects it before tokens
    // is dereferenced.
    const auto tokens = doc.is_object() ? doc.find("downloadTokens") : doc.end();
    if (!doc.is_object() || tokens == doc.end() || !tokens->is_string())
        throw storageFailure(QStringLiteral("answer without a download token"));
    // The field may list several tokens separated by commas, and one is enough: "a1,b2" gives
    // "a1".
    const QString token = QString::fromStdString(tokens->get<std::string>()).split(QLatin1Char(',')).first().trimmed();
    if (token.isEmpty())
        throw storageFailure(QStringLiteral("answer without a download token"));
    // The name the server reports wins; the requested path serves when the answer has none or an
    // empty one.
    QString name = objectPath;
    if (const auto stored = doc.find("name"); stored != doc.end() && stored->is_string() && !stored->get<std::string>().empty())
        name = QString::fromStdString(stored->get<std::string>());
    // FullyEncoded keeps non-ASCII characters of the path escaped in the returned string.
    co_return downloadUrl(base, bucket, name, token).toString(QUrl::FullyEncoded);
}
