#include "storage_rest/rest_cloud_storage.h"

#include "http/reply_finished.h"

#include "json_nesting.h"

#include "firebase_core/firebase_core.h"
#include "http/bounded_reply.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMetaEnum>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

#include <nlohmann/json.hpp>

#include <memory>

Q_LOGGING_CATEGORY(lcCloudStorage, "storage")

namespace {

using StorageJson = nlohmann::ordered_json;

QString trimmedStorageBase(QString base) {
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString storageNetworkErrorName(QNetworkReply::NetworkError error) {
    // The error text of a reply names its URL; the code's name is enough and names nothing.
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return name ? QString::fromLatin1(name) : QStringLiteral("network error %1").arg(int(error));
}

CloudStorageException storageFailure(const QString &why) {
    qCWarning(lcCloudStorage).noquote() << "upload failed:" << why;
    return CloudStorageException(("cloud storage upload failed: " + why).toStdString());
}

struct StorageReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply)
            reply->deleteLater();
    }
};

} // namespace

RestCloudStorage::RestCloudStorage(std::chrono::milliseconds timeout) : mTimeout(timeout) {}

QUrl RestCloudStorage::downloadUrl(const QString &base, const QString &bucket, const QString &objectPath,
                                   const QString &token) {
    QUrl url(trimmedStorageBase(base) + QStringLiteral("/v0/b/") + QString::fromLatin1(QUrl::toPercentEncoding(bucket)) +
             QStringLiteral("/o/") + QString::fromLatin1(QUrl::toPercentEncoding(objectPath)));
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
    if (bucket.isEmpty() || !url.isValid() ||
        (url.scheme() != QLatin1String("https") && url.scheme() != QLatin1String("http")))
        throw storageFailure(QStringLiteral("bad storage address"));

    auto network = std::make_shared<QNetworkAccessManager>();
    network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, contentType.toUtf8());
    request.setRawHeader("Authorization", "Firebase " + idToken.toUtf8());
    HttpRules::keepRedirectsManual(request);
    std::unique_ptr<QNetworkReply, StorageReplyDeleter> reply(network->post(request, bytes));
    BoundedReplyBody reader(reply.get(), kMaxAnswerBytes);

    bool timedOut = false;
    QTimer timer;
    timer.setSingleShot(true);
    QNetworkReply *raw = reply.get();
    QObject::connect(&timer, &QTimer::timeout, raw, [&timedOut, raw] {
        timedOut = true;
        raw->abort();
    });
    if (timeout.count() > 0)
        timer.start(timeout);
    if (!co_await ReplyFinished(raw)) {
        (void)reply.release(); // gone with its manager
        throw storageFailure(QStringLiteral("the connection was closed"));
    }
    timer.stop();

    if (timedOut)
        throw storageFailure(QStringLiteral("timed out after %1 ms").arg(timeout.count()));
    const QByteArray data = reader.take();
    if (reader.exceeded())
        throw storageFailure(reader.exceededMessage());
    const QVariant statusAttr = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttr.isValid())
        throw storageFailure(storageNetworkErrorName(raw->error()));
    const int status = statusAttr.toInt();
    if (status < 200 || status > 299)
        throw storageFailure(QStringLiteral("HTTP %1").arg(status));
    const StorageJson doc = parseBoundedJson<StorageJson>(data);
    const auto tokens = doc.is_object() ? doc.find("downloadTokens") : doc.end();
    if (!doc.is_object() || tokens == doc.end() || !tokens->is_string())
        throw storageFailure(QStringLiteral("answer without a download token"));
    const QString token = QString::fromStdString(tokens->get<std::string>()).split(QLatin1Char(',')).first().trimmed();
    if (token.isEmpty())
        throw storageFailure(QStringLiteral("answer without a download token"));
    QString name = objectPath;
    if (const auto stored = doc.find("name"); stored != doc.end() && stored->is_string() && !stored->get<std::string>().empty())
        name = QString::fromStdString(stored->get<std::string>());
    co_return downloadUrl(base, bucket, name, token).toString(QUrl::FullyEncoded);
}
