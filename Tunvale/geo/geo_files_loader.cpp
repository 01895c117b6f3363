/*
 * Downloads the two geo files side by side and puts each in place only after a complete HTTP 200
 * answer. loadGeoFiles starts two downloadFile coroutines through geoTransferChild, waits for
 * both, then rethrows the earliest failure. Each downloadFile enters an abort handle in mRunning,
 * through which abort() reaches it, and a flag in mObservers, which gates its progress reports.
 * Chunks pass from HttpExchange::fetch through the write lambda into a PrivateFiles::FileWriter,
 * and a failed exchange becomes a TunnelError that names the file. The loader must be owned by a
 * shared_ptr, since the coroutines call shared_from_this().
 */
#include "geo_files_loader.h"

#include "http/http_exchange.h"

#include "private_files.h"
#include "tunnel_error.h"

#include <QtCore/QDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

const QString GeoFilesLoader::builtInGeoIPUrl =
    QStringLiteral("https://raw.githubusercontent.com/Loyalsoldier/v2ray-rules-dat/release/geoip.dat");
const QString GeoFilesLoader::builtInGeoSiteUrl =
    QStringLiteral("https://github.com/Loyalsoldier/v2ray-rules-dat/releases/latest/download/geosite.dat");

namespace {

// An unset variable and one set to nothing both read as empty here, so either gives the built-in
// source.
QUrl geoSourceSetting(const char *variable, const QString &builtIn) {
    const QString value = qEnvironmentVariable(variable);
    return QUrl(value.isEmpty() ? builtIn : value);
}

// Used for the failures left once downloadFile has ruled out a cancel, the size cap, file faults
// and its own deadline. A network error not listed becomes downloadFailed.
TunnelErrorCode geoTransferErrorCode(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return TunnelErrorCode::hostUnreachable;
    case QNetworkReply::HostNotFoundError:
        return TunnelErrorCode::hostNotFound;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // only the request's own transfer time-out cancels unasked
        return TunnelErrorCode::downloadTimedOut;
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProtocolFailure:
        return TunnelErrorCode::connectionLost;
    case QNetworkReply::SslHandshakeFailedError:
        return TunnelErrorCode::secureConnectionFailed;
    case QNetworkReply::TooManyRedirectsError:
        return TunnelErrorCode::tooManyRedirects;
    default:
        return TunnelErrorCode::downloadFailed;
    }
}

// Lets no exception out, so loadGeoFiles can await both transfers to their end even when the first
// one fails. firstError refers into the caller's frame, which therefore must outlive the child.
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

// The sources are read from the environment once, here; a later change of a variable reaches only
// loaders made after it. mNetwork is a child object, deleted with the loader.
GeoFilesLoader::GeoFilesLoader()
    : mGeoIPUrl(defaultGeoIPUrl()), mGeoSiteUrl(defaultGeoSiteUrl()), mNetwork(new QNetworkAccessManager(this)) {}

// A progress lambda holds a raw this; the cleared flag keeps it from calling fileProgress on a
// loader that is gone.
GeoFilesLoader::~GeoFilesLoader() {
    for (const auto &observer : std::as_const(mObservers))
        *observer = false;
}

void GeoFilesLoader::abort() {
    // Copied: an aborted exchange ends at once and its transfer leaves the list meanwhile.
    const QList<std::shared_ptr<HttpExchangeAbort>> running = mRunning;
    for (const auto &transfer : running)
        transfer->abort();
}

void GeoFilesLoader::fileProgress(GeoFile file, double fraction) {
    double &own = file == GeoFile::GeoIP ? mGeoIPProgress : mGeoSiteProgress;
    const double other = file == GeoFile::GeoIP ? mGeoSiteProgress : mGeoIPProgress;
    own = fraction;
    // With geoip.dat at 0.4 and geosite.dat at 0.2 the callback gets (0.4 + 0.2) * 0.5 = 0.3.
    if (mProgressCallback)
        mProgressCallback((fraction + other) * 0.5);
}

QCoro::Task<void> GeoFilesLoader::loadGeoFiles(QString into, std::optional<QUrl> geoSiteURL,
                                              std::optional<QUrl> geoIPURL, ProgressCallback progressCallback) {
    const auto self = shared_from_this();
    const QUrl geoIPSource = geoIPURL.value_or(mGeoIPUrl);
    const QUrl geoSiteSource = geoSiteURL.value_or(mGeoSiteUrl);
    // Checked before the callback is stored and a transfer starts, so a bad folder leaves a load
    // already running and its callback untouched.
    if (!QDir().mkpath(into) || !QFileInfo(into).isDir()) {
        throw TunnelError(TunnelErrorCode::folderNotCreated,
                          QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(into)));
    }
    mProgressCallback = std::move(progressCallback);
    const QDir folder(into);

    std::exception_ptr firstError;
    // QCoro tasks start when called: both transfers are under way before the first co_await below,
    // which only sets the order of waiting.
    auto geoIP = geoTransferChild(downloadFile(geoIPSource, folder.filePath(QStringLiteral("geoip.dat")), GeoFile::GeoIP),
                                  firstError);
    auto geoSite = geoTransferChild(
        downloadFile(geoSiteSource, folder.filePath(QStringLiteral("geosite.dat")), GeoFile::GeoSite), firstError);
    co_await std::move(geoIP);
    co_await std::move(geoSite);
    // Thrown only now, when neither transfer can touch firstError any more. The files are
    // committed one by one, so one may already be new although the load throws for the other.
    if (firstError)
        std::rethrow_exception(firstError);
    for (const auto &observer : std::as_const(mObservers))
        *observer = false;
    mObservers.clear();
}

QCoro::Task<void> GeoFilesLoader::downloadFile(QUrl from, QString to, GeoFile file) {
    const auto self = shared_from_this(); // the transfer holds the loader
    const QString fileName = QFileInfo(to).fileName();

    QNetworkRequest request(from);
    // Qt's own time-out covers a silent peer between bytes; the exchange's deadline one that trickles.
    request.setTransferTimeout(mRequestTimeoutMs);
    const auto abort = std::make_shared<HttpExchangeAbort>();
    mRunning.append(abort);
    // Also when this frame goes away mid-transfer.
    struct RunningTransfer {
        // The raw pointer stays valid: self is declared earlier in the frame and so is destroyed
        // after this guard.
        GeoFilesLoader *loader;
        std::shared_ptr<HttpExchangeAbort> abort;
        ~RunningTransfer() {
            loader->mRunning.removeOne(abort);
            abort->abort();
        }
    } running{this, abort};

    // The body goes to a temporary file beside the destination; only commit() replaces the old
    // copy, so a working file survives every failed or aborted transfer.
    PrivateFiles::FileWriter target(to);
    // Remembers what the file did while the exchange ran, so that the catch block can tell a file
    // that could not be created from one that could not be written.
    enum class Sink { notOpened, open, cannotCreate, cannotWrite } sink = Sink::notOpened;
    const auto write = [&](int status, const QByteArray &chunk) {
        if (status != 200)
            return true; // not ours to keep, but still counted against the cap
        // Opened at the first chunk of a 200 answer, so an error page never creates a file.
        if (sink == Sink::notOpened)
            sink = target.open() ? Sink::open : Sink::cannotCreate;
        if (sink == Sink::open && !target.write(chunk))
            sink = Sink::cannotWrite;
        return sink == Sink::open;
    };
    // Watched until the load that started it ends well (a failed one keeps its observations).
    auto observed = std::make_shared<bool>(true);
    mObservers.append(observed);
    const auto progress = [this, file, observed](qint64 received, qint64 total) {
        // Without a known total there is no fraction to report. 5 of 20 MB gives 0.25.
        if (*observed && total > 0)
            fileProgress(file, double(received) / double(total));
    };

    // Bounded like every download: an endless body is cut at the cap, never filling the disk, and
    // a body that trickles ends at the deadline.
    HttpAnswer answer;
    try {
        answer = co_await HttpExchange::fetch(*mNetwork, "GET", request, QByteArray(), std::chrono::milliseconds(mDeadlineMs),
                                              std::chrono::milliseconds(0),
                                              {.maxBodyBytes = mMaxFileBytes,
                                               .redirects = RedirectPolicy::web,
                                               .sink = write,
                                               .progress = progress,
                                               .abort = abort});
    } catch (const HttpClientException &e) {
        // The order of the checks matters: the cancel comes first, so whatever reason the
        // broken-off exchange gives, the caller sees downloadCancelled.
        if (abort->aborted())
            throw TunnelError(TunnelErrorCode::downloadCancelled,
                              QStringLiteral("%1: download cancelled").arg(fileName));
        if (e.reason == HttpClientException::Reason::tooLarge)
            throw TunnelError(TunnelErrorCode::downloadTooLarge,
                              QStringLiteral("%1: %2").arg(fileName, e.message()));
        if (sink == Sink::cannotCreate)
            throw TunnelError(TunnelErrorCode::downloadNotCreated,
                              QStringLiteral("%1: cannot create the download file").arg(fileName));
        if (sink == Sink::cannotWrite)
            throw TunnelError(TunnelErrorCode::fileNotSaved,
                              QStringLiteral("%1: cannot write the download: %2").arg(fileName, target.errorString()));
        if (e.reason == HttpClientException::Reason::timeout && e.networkError == QNetworkReply::TimeoutError)
            throw TunnelError(TunnelErrorCode::downloadTimedOut,
                              QStringLiteral("%1: not complete within %2 ms").arg(fileName).arg(mDeadlineMs));
        throw TunnelError(geoTransferErrorCode(QNetworkReply::NetworkError(e.networkError)),
                          QStringLiteral("%1: %2").arg(fileName, e.message()));
    }
    const int status = answer.statusCode;
    // Any other status fails, other 2xx codes included, since write kept no bytes for it. A 404
    // page was read and dropped, and the target was never opened.
    if (status != 200) {
        throw TunnelError(TunnelErrorCode::badServerResponse,
                          QStringLiteral("%1: bad server response (HTTP %2)").arg(fileName).arg(status));
    }
    if (sink == Sink::notOpened && !target.open()) { // an empty body
        throw TunnelError(TunnelErrorCode::downloadNotCreated,
                          QStringLiteral("%1: cannot create the download file").arg(fileName));
    }
    if (!target.commit()) {
        throw TunnelError(TunnelErrorCode::fileNotSaved,
                          QStringLiteral("%1: cannot move the download into place: %2").arg(fileName, target.errorString()));
    }
}

#include "moc_geo_files_loader.cpp"
