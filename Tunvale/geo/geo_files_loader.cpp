#include "geo_files_loader.h"

#include "http/bounded_reply.h"
#include "http/reply_finished.h"

#include "tunnel_error.h"

#include <QtCore/QDir>
#include <QtCore/QPointer>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcoronetworkreply.h>

const QString GeoFilesLoader::builtInGeoIPUrl =
    QStringLiteral("https://raw.githubusercontent.com/Loyalsoldier/v2ray-rules-dat/release/geoip.dat");
const QString GeoFilesLoader::builtInGeoSiteUrl =
    QStringLiteral("https://github.com/Loyalsoldier/v2ray-rules-dat/releases/latest/download/geosite.dat");

namespace {

const char *const geoAbortedProperty = "geoFilesLoaderAborted";

QUrl geoSourceSetting(const char *variable, const QString &builtIn) {
    const QString value = qEnvironmentVariable(variable);
    return QUrl(value.isEmpty() ? builtIn : value);
}

// Qt reports a non-2xx answer as an error of its content, protocol or server ranges; those are
// HTTP answers, told apart by their status, not transfer failures.
bool geoHttpLevelError(QNetworkReply::NetworkError error) {
    return error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownServerError &&
           error != QNetworkReply::ProtocolFailure;
}

int geoTransferErrorCode(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return UrlLoadingError::cannotConnectToHost;
    case QNetworkReply::HostNotFoundError:
        return UrlLoadingError::cannotFindHost;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the request's own transfer time-out cancels unasked
        return UrlLoadingError::timedOut;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProtocolFailure:
        return UrlLoadingError::networkConnectionLost;
    case QNetworkReply::SslHandshakeFailedError:
        return UrlLoadingError::secureConnectionFailed;
    case QNetworkReply::TooManyRedirectsError:
        return UrlLoadingError::httpTooManyRedirects;
    default:
        return UrlLoadingError::unknown;
    }
}

QCoro::Task<void> geoTransferChild(QCoro::Task<void> transfer, std::exception_ptr &firstError) {
    try {
        co_await std::move(transfer);
    } catch (...) {
        // Children record their failure the moment they end, so the earliest one wins.
        if (!firstError)
            firstError = std::current_exception();
    }
}

} // namespace

QUrl GeoFilesLoader::defaultGeoIPUrl() {
    return geoSourceSetting(geoIPUrlVariable, builtInGeoIPUrl);
}

QUrl GeoFilesLoader::defaultGeoSiteUrl() {
    return geoSourceSetting(geoSiteUrlVariable, builtInGeoSiteUrl);
}

std::shared_ptr<GeoFilesLoader> GeoFilesLoader::create() {
    return std::shared_ptr<GeoFilesLoader>(new GeoFilesLoader());
}

GeoFilesLoader::GeoFilesLoader()
    : mGeoIPUrl(defaultGeoIPUrl()), mGeoSiteUrl(defaultGeoSiteUrl()), mNetwork(new QNetworkAccessManager(this)) {
    mNetwork->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

GeoFilesLoader::~GeoFilesLoader() {
    for (const auto &observer : std::as_const(mObservers))
        QObject::disconnect(observer);
}

void GeoFilesLoader::abort() {
    // Copied: an aborted reply finishes at once and its transfer leaves the list meanwhile.
    const QList<QNetworkReply *> running = mRunning;
    for (QNetworkReply *reply : running) {
        reply->setProperty(geoAbortedProperty, true);
        reply->abort();
    }
}

void GeoFilesLoader::fileProgress(GeoFile file, double fraction) {
    double &own = file == GeoFile::GeoIP ? mGeoIPProgress : mGeoSiteProgress;
    const double other = file == GeoFile::GeoIP ? mGeoSiteProgress : mGeoIPProgress;
    own = fraction;
    if (mProgressCallback)
        mProgressCallback((fraction + other) * 0.5);
}

QCoro::Task<void> GeoFilesLoader::loadGeoFiles(QString into, std::optional<QUrl> geoSiteURL,
                                              std::optional<QUrl> geoIPURL, ProgressCallback progressCallback) {
    const auto self = shared_from_this();
    const QUrl geoIPSource = geoIPURL.value_or(mGeoIPUrl);
    const QUrl geoSiteSource = geoSiteURL.value_or(mGeoSiteUrl);
    if (!QDir().mkpath(into) || !QFileInfo(into).isDir()) {
        throw TunnelError(TunnelError::fileSystemDomain, FileSystemError::cannotCreateFolder,
                          QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(into)));
    }
    mProgressCallback = std::move(progressCallback);
    const QDir folder(into);

    std::exception_ptr firstError;
    auto geoIP = geoTransferChild(downloadFile(geoIPSource, folder.filePath(QStringLiteral("geoip.dat")), GeoFile::GeoIP),
                                  firstError);
    auto geoSite = geoTransferChild(
        downloadFile(geoSiteSource, folder.filePath(QStringLiteral("geosite.dat")), GeoFile::GeoSite), firstError);
    co_await std::move(geoIP);
    co_await std::move(geoSite);
    if (firstError)
        std::rethrow_exception(firstError);
    for (const auto &observer : std::as_const(mObservers))
        QObject::disconnect(observer);
    mObservers.clear();
}

QCoro::Task<void> GeoFilesLoader::downloadFile(QUrl from, QString to, GeoFile file) {
    const auto self = shared_from_this(); // the transfer holds the loader
    const QString fileName = QFileInfo(to).fileName();

    QNetworkRequest request(from);
    request.setTransferTimeout(mRequestTimeoutMs);
    QNetworkReply *const raw = mNetwork->get(request);
    mRunning.append(raw);
    // Also when this frame goes away mid-transfer: nothing may call back into it afterwards. Only
    // our own connections go; the reply's internal ones still have to tell the network thread.
    struct RunningTransfer {
        GeoFilesLoader *loader;
        QNetworkReply *reply;
        ~RunningTransfer() {
            loader->mRunning.removeOne(reply);
            if (reply->isRunning())
                reply->abort();
            reply->deleteLater();
        }
    } running{this, raw};

    // The body goes to a temporary file beside the destination; only commit() replaces the old
    // copy, so a working file survives every failed or aborted transfer.
    QSaveFile target(to);
    target.setDirectWriteFallback(false);
    enum class Sink { notOpened, open, cannotCreate, cannotWrite } sink = Sink::notOpened;
    const auto write = [&](const QByteArray &chunk) {
        if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
            return true; // not ours to keep, but still counted against the cap
        if (sink == Sink::notOpened)
            sink = target.open(QIODevice::WriteOnly) ? Sink::open : Sink::cannotCreate;
        if (sink == Sink::open && target.write(chunk) != chunk.size())
            sink = Sink::cannotWrite;
        return sink == Sink::open;
    };
    // Bounded like every download: an endless body is cut at the cap, never filling the disk, and
    // a body that trickles ends at the deadline.
    BoundedReplyBody reader(raw, mMaxFileBytes, write);
    bool pastDeadline = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [raw, &pastDeadline] {
        pastDeadline = true;
        raw->abort();
    });
    deadline.start(mDeadlineMs);
    mObservers.append(QObject::connect(raw, &QNetworkReply::downloadProgress, this,
                                       [this, file](qint64 received, qint64 total) {
                                           if (total > 0)
                                               fileProgress(file, double(received) / double(total));
                                       }));

    // Never resumed inside the reply's own signal (an abort from the reader or a time-out finishes it).
    co_await ReplyFinished(raw); // the reply lives until this frame's end
    deadline.stop();
    if (raw->error() == QNetworkReply::NoError)
        reader.take(); // whatever the last readyRead left

    if (reader.exceeded()) {
        throw TunnelError(TunnelError::urlLoadingDomain, UrlLoadingError::dataLengthExceedsMaximum,
                          QStringLiteral("%1: %2").arg(fileName, reader.exceededMessage()));
    }
    if (pastDeadline) {
        throw TunnelError(TunnelError::urlLoadingDomain, UrlLoadingError::timedOut,
                          QStringLiteral("%1: not complete within %2 ms").arg(fileName).arg(mDeadlineMs));
    }
    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (raw->property(geoAbortedProperty).toBool()) {
        throw TunnelError(TunnelError::urlLoadingDomain, UrlLoadingError::cancelled,
                          QStringLiteral("%1: download cancelled").arg(fileName));
    }
    if (sink == Sink::cannotCreate) {
        throw TunnelError(TunnelError::urlLoadingDomain, UrlLoadingError::cannotCreateFile,
                          QStringLiteral("%1: cannot create the download file").arg(fileName));
    }
    if (sink == Sink::cannotWrite) {
        throw TunnelError(TunnelError::fileSystemDomain, FileSystemError::cannotWriteFile,
                          QStringLiteral("%1: cannot write the download: %2").arg(fileName, target.errorString()));
    }
    const bool httpAnswer = status.isValid() && status.toInt() > 0;
    if (error != QNetworkReply::NoError && !(httpAnswer && status.toInt() != 200 && geoHttpLevelError(error))) {
        throw TunnelError(TunnelError::urlLoadingDomain, geoTransferErrorCode(error),
                          QStringLiteral("%1: %2").arg(fileName, raw->errorString()));
    }
    if (!httpAnswer || status.toInt() != 200) {
        throw TunnelError(TunnelError::urlLoadingDomain, UrlLoadingError::badServerResponse,
                          QStringLiteral("%1: bad server response (HTTP %2)").arg(fileName).arg(status.toInt()));
    }
    if (sink == Sink::notOpened && !target.open(QIODevice::WriteOnly)) { // an empty body
        throw TunnelError(TunnelError::urlLoadingDomain, UrlLoadingError::cannotCreateFile,
                          QStringLiteral("%1: cannot create the download file").arg(fileName));
    }
    if (!target.commit()) {
        throw TunnelError(TunnelError::fileSystemDomain, FileSystemError::cannotWriteFile,
                          QStringLiteral("%1: cannot move the download into place: %2").arg(fileName, target.errorString()));
    }
}
