#include "net/image_loader.h"

#include "http/http_exchange.h"

#include "private_files.h"
#include "reset_registry.h"
#include "utils/app_clock.h"
#include "utils/detach.h"
#include "utils/worker_run.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFuture>
#include <QtCore/QMetaEnum>
#include <QtCore/QStandardPaths>
#include <QtGui/QImageReader>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>


Q_LOGGING_CATEGORY(lcImages, "images")

namespace {

// What the decoding thread hands back.
struct DecodedImage {
    QImage image;
    ImageLoadError error = ImageLoadError::none;
    QString message;
    QString storeError; // the image decoded but could not be written to the disk cache
};

// Decoding thread.
DecodedImage decodeImageBytes(const QByteArray &bytes, qint64 maxPixels) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // EXIF orientation of photos
    if (!reader.canRead())
        return {{}, ImageLoadError::corrupt, QStringLiteral("not an image in a known format")};
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxPixels)
        return {{}, ImageLoadError::tooLarge,
                QStringLiteral("image of %1x%2 pixels is over the limit").arg(size.width()).arg(size.height())};
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return {{}, ImageLoadError::corrupt, QStringLiteral("cannot decode the image: ") + reader.errorString()};
    if (qint64(image.width()) * image.height() > maxPixels)
        return {{}, ImageLoadError::tooLarge, QStringLiteral("image over the pixel limit")};
    // Converted here so that painting on the UI thread needs no conversion.
    image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    return {std::move(image)};
}

// Decoding thread. A cached file that is unreadable or no image is removed.
DecodedImage readCachedImage(const QString &path, qint64 maxBytes, qint64 maxPixels) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {{}, ImageLoadError::corrupt, QStringLiteral("cannot open the cached file: ") + file.errorString()};
    DecodedImage decoded;
    if (file.size() > maxBytes)
        decoded = {{}, ImageLoadError::tooLarge, QStringLiteral("cached file over the size limit")};
    else
        decoded = decodeImageBytes(file.readAll(), maxPixels);
    if (decoded.error == ImageLoadError::none) // a use: the file is among the last to be trimmed
        file.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
    file.close();
    if (decoded.error != ImageLoadError::none)
        QFile::remove(path);
    return decoded;
}

// Decoding thread. Removes the least recently used cache files until the folder holds at most
// maxBytes (the file just written, the newest, goes last).
void trimImageCache(const QString &folder, qint64 maxBytes) {
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.img")}, QDir::Files | QDir::Hidden,
                                                           QDir::Time | QDir::Reversed);
    qint64 total = 0;
    for (const QFileInfo &file : files)
        total += file.size();
    for (const QFileInfo &file : files) {
        if (total <= maxBytes)
            break;
        if (QFile::remove(file.absoluteFilePath()))
            total -= file.size();
    }
}

// Decoding thread. Only bytes that decode are cached.
DecodedImage decodeAndStore(const QByteArray &bytes, qint64 maxPixels, const QString &folder, const QString &path,
                            qint64 maxCacheBytes) {
    DecodedImage decoded = decodeImageBytes(bytes, maxPixels);
    if (decoded.error != ImageLoadError::none)
        return decoded;
    if (!PrivateFiles::ensureFolder(folder))
        decoded.storeError = QStringLiteral("cannot create the cache folder with mode 0700");
    else if (QString error; !PrivateFiles::writeFile(path, bytes, &error))
        decoded.storeError = QStringLiteral("cannot write the cache file: ") + error;
    else
        trimImageCache(folder, maxCacheBytes);
    return decoded;
}

// An address fit for the log: no user info, query or fragment (attachment links carry tokens).
QString imageLogUrl(const QUrl &url) {
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
}

QString imageNetworkErrorText(QNetworkReply::NetworkError error) {
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error);
    return QStringLiteral("network error ") + (name ? QString::fromLatin1(name) : QString::number(int(error)));
}

bool isImageRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QNetworkRequest makeImageRequest(const QUrl &url) {
    QNetworkRequest request(url);
    // Redirects are followed by hand, so that each hop is checked like the first address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No credentials of any kind: no cookies either way, no remembered authentication.
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    request.setRawHeader("Accept", "image/*");
    // Pictures come compressed already. Asked for as they are, they are never inflated by Qt: the
    // cap then counts the bytes that cross the network, and a small gzip stream that stands for
    // gigabytes costs no inflating at all.
    request.setRawHeader("Accept-Encoding", "identity");
    return request;
}

QPointer<ImageLoader> &sharedImageLoader() {
    static QPointer<ImageLoader> loader;
    return loader;
}

} // namespace

// ---------------------------------------------------------------------------------------------

struct ImageLoader::Fetch {
    QUrl url;
    QString key;
    QList<ImageTicket *> tickets;
    std::shared_ptr<HttpExchangeAbort> abort; // of the request in flight
    // Every caller withdrew, or the loader is going away: the task touches nothing any more.
    bool cancelled = false;
};

struct ImageLoader::Download {
    QByteArray bytes;
    ImageLoadError error = ImageLoadError::none;
    QString message;
};

ImageTicket::ImageTicket(ImageLoader *loader, QUrl url, QString key)
    : mLoader(loader), mUrl(std::move(url)), mKey(std::move(key)) {}

ImageTicket::~ImageTicket() {
    if (!mDone && mLoader)
        mLoader->withdraw(this);
}

void ImageTicket::finish(ImageResult result) {
    if (mDone)
        return;
    mDone = true;
    mResult = std::move(result);
    Q_EMIT done();
}

ImageLoader::ImageLoader(ImageLoaderOptions options, QObject *parent)
    : QObject(parent), mOptions(std::move(options)), mNetwork(new QNetworkAccessManager(this)) {
    if (mOptions.cacheDir.isEmpty())
        mOptions.cacheDir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images");
    mMemory.setMaxCost(qMax<qint64>(0, mOptions.memoryCacheBytes));
    mDecoders.setMaxThreadCount(2);
}

ImageLoader::~ImageLoader() {
    // Tasks still running see their fetch cancelled and stop; callers still waiting are told.
    mClosing = true;
    const auto fetches = mFetches;
    mFetches.clear();
    QList<QPointer<ImageTicket>> waiting;
    for (const auto &fetch : fetches) {
        fetch->cancelled = true;
        for (ImageTicket *ticket : std::as_const(fetch->tickets))
            waiting.append(ticket);
        fetch->tickets.clear();
        if (fetch->abort)
            fetch->abort->abort();
    }
    for (const QPointer<ImageTicket> &ticket : std::as_const(waiting))
        if (ticket)
            ticket->finish({{}, ImageLoadError::cancelled, QStringLiteral("the image loader was closed")});
    mDecoders.waitForDone();
}

ImageLoader &ImageLoader::instance() {
    PELORA_REGISTER_RESET("ImageLoader", [] { delete sharedImageLoader().data(); });
    QPointer<ImageLoader> &loader = sharedImageLoader();
    if (!loader)
        loader = new ImageLoader({}, QCoreApplication::instance());
    return *loader;
}

bool ImageLoader::isFetchable(const QUrl &url, QString *why) {
    QString reason;
    const QString scheme = url.scheme().toLower();
    if (url.isEmpty())
        reason = QStringLiteral("no address");
    else if (!url.isValid())
        reason = QStringLiteral("not a valid address");
    else if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        reason = scheme.isEmpty() ? QStringLiteral("an address without a scheme is not http or https")
                                  : QStringLiteral("the scheme \"%1\" is not http or https").arg(scheme.left(16));
    else if (url.host().isEmpty())
        reason = QStringLiteral("an address without a host");
    else if (!url.userInfo().isEmpty())
        reason = QStringLiteral("an address carrying credentials");
    if (why)
        *why = reason;
    return reason.isEmpty();
}

QString ImageLoader::cacheKey(const QUrl &url) {
    // The fragment never reaches the server; everything else, the query included, names the image.
    return url.adjusted(QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
}

QString ImageLoader::cacheFilePath(const QUrl &url) const {
    const QByteArray hash = QCryptographicHash::hash(cacheKey(url).toUtf8(), QCryptographicHash::Sha256).toHex();
    return mOptions.cacheDir + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".img");
}

std::unique_ptr<ImageTicket> ImageLoader::request(const QUrl &url) {
    QString why;
    if (!isFetchable(url, &why)) {
        std::unique_ptr<ImageTicket> ticket(new ImageTicket(this, url, QString()));
        // Only the reason: a refused address (a data: URL, a local path) is not worth logging whole.
        qCWarning(lcImages).noquote() << "image refused:" << why;
        ticket->finish({{}, ImageLoadError::refused, why});
        return ticket;
    }
    const QString key = cacheKey(url);
    std::unique_ptr<ImageTicket> ticket(new ImageTicket(this, url, key));
    if (mClosing) {
        ticket->finish({{}, ImageLoadError::cancelled, QStringLiteral("the image loader was closed")});
        return ticket;
    }
    if (const QImage *cached = mMemory.object(key)) {
        ticket->finish({*cached, ImageLoadError::none, {}, ImageSource::memory});
        return ticket;
    }
    std::shared_ptr<Fetch> &fetch = mFetches[key];
    if (fetch) {
        fetch->tickets.append(ticket.get());
        return ticket;
    }
    fetch = std::make_shared<Fetch>();
    fetch->url = url;
    fetch->key = key;
    fetch->tickets.append(ticket.get());
    detachTask(lcImages(), QStringLiteral("ImageLoader.fetch"), run(fetch));
    return ticket;
}

QCoro::Task<ImageResult> ImageLoader::load(QUrl url) {
    const std::unique_ptr<ImageTicket> ticket = request(url);
    if (!ticket->isDone())
        co_await qCoro(ticket.get(), &ImageTicket::done);
    co_return ticket->result();
}

void ImageLoader::withdraw(ImageTicket *ticket) {
    const auto it = mFetches.constFind(ticket->mKey);
    if (it == mFetches.cend())
        return;
    const std::shared_ptr<Fetch> fetch = it.value();
    if (!fetch->tickets.removeOne(ticket) || !fetch->tickets.isEmpty())
        return;
    // Nobody waits any more. The entry goes at once, so that a new request starts afresh.
    fetch->cancelled = true;
    mFetches.remove(fetch->key);
    if (fetch->abort)
        fetch->abort->abort(); // resumes the task, which sees the cancellation and ends
}

QCoro::Task<> ImageLoader::run(std::shared_ptr<Fetch> fetch) {
    const QString path = cacheFilePath(fetch->url);
    const qint64 maxBytes = mOptions.maxBytes;
    const qint64 maxPixels = mOptions.maxPixels;
    if (QFileInfo::exists(path)) {
        const QFuture<DecodedImage> reading =
            runOnWorker(mDecoders, [path, maxBytes, maxPixels] { return readCachedImage(path, maxBytes, maxPixels); });
        const DecodedImage cached = co_await reading;
        if (fetch->cancelled)
            co_return;
        if (cached.error == ImageLoadError::none) {
            complete(fetch, {cached.image, ImageLoadError::none, {}, ImageSource::disk});
            co_return;
        }
        qCWarning(lcImages).noquote() << "cached image set aside, fetching it again:" << imageLogUrl(fetch->url)
                                      << cached.message;
    }

    const Download downloaded = co_await download(fetch);
    if (fetch->cancelled)
        co_return;
    if (downloaded.error != ImageLoadError::none) {
        complete(fetch, {{}, downloaded.error, downloaded.message});
        co_return;
    }
    const QString folder = mOptions.cacheDir;
    const qint64 maxCacheBytes = mOptions.diskCacheBytes;
    const QFuture<DecodedImage> decoding =
        runOnWorker(mDecoders, [bytes = downloaded.bytes, maxPixels, folder, path, maxCacheBytes] {
            return decodeAndStore(bytes, maxPixels, folder, path, maxCacheBytes);
        });
    const DecodedImage decoded = co_await decoding;
    if (fetch->cancelled)
        co_return;
    if (!decoded.storeError.isEmpty())
        qCWarning(lcImages).noquote() << "image not cached on disk:" << imageLogUrl(fetch->url) << decoded.storeError;
    complete(fetch, {decoded.image, decoded.error, decoded.message, ImageSource::network});
}

QCoro::Task<ImageLoader::Download> ImageLoader::download(std::shared_ptr<Fetch> fetch) {
    const qint64 cap = mOptions.maxBytes;
    const std::chrono::milliseconds timeout = mOptions.timeout;
    const int maxRedirects = mOptions.maxRedirects;
    QUrl current = fetch->url;
    for (int redirects = 0;; ++redirects) {
        // Redirects are followed here, one exchange each, so that each hop is checked like the
        // first address and gets the whole time-out.
        fetch->abort = std::make_shared<HttpExchangeAbort>();
        HttpAnswer answer;
        try {
            answer = co_await HttpExchange::fetch(*mNetwork, "GET", makeImageRequest(current), QByteArray(), timeout,
                                                  std::chrono::milliseconds(0),
                                                  {.maxBodyBytes = cap,
                                                   .redirects = RedirectPolicy::returned,
                                                   .clock = &AppClock::http(),
                                                   .abort = fetch->abort});
        } catch (const HttpClientException &e) {
            // The loader may be gone: nothing of it is touched once the fetch is cancelled.
            if (fetch->cancelled)
                co_return {};
            fetch->abort.reset();
            if (e.reason == HttpClientException::Reason::tooLarge)
                co_return {{}, ImageLoadError::tooLarge, QStringLiteral("the image is larger than %1 bytes").arg(cap)};
            if (e.reason == HttpClientException::Reason::timeout)
                co_return {{}, ImageLoadError::network, QStringLiteral("no complete answer within %1 ms").arg(timeout.count())};
            co_return {{}, ImageLoadError::network,
                       e.networkError == QNetworkReply::NoError ? QStringLiteral("no HTTP answer")
                                                                 : imageNetworkErrorText(QNetworkReply::NetworkError(e.networkError))};
        }
        if (fetch->cancelled)
            co_return {};
        fetch->abort.reset();

        const int status = answer.statusCode;
        if (isImageRedirectStatus(status)) {
            const QByteArray location = answer.headers.value(QStringLiteral("location")).toLatin1();
            const QUrl next = current.resolved(QUrl::fromEncoded(location.trimmed()));
            QString why;
            if (location.trimmed().isEmpty())
                co_return {{}, ImageLoadError::status, QStringLiteral("HTTP %1 without a Location").arg(status)};
            if (!isFetchable(next, &why))
                co_return {{}, ImageLoadError::refused, QStringLiteral("redirect to an unsafe address: ") + why};
            // What arrived over TLS must not be swapped for bytes anyone on the way can write.
            if (current.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0
                && next.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
                co_return {{}, ImageLoadError::refused, QStringLiteral("redirect from https down to http")};
            if (redirects >= maxRedirects)
                co_return {{}, ImageLoadError::network, QStringLiteral("more than %1 redirects").arg(maxRedirects)};
            current = next;
            continue;
        }
        if (status < 200 || status >= 300)
            co_return {{}, ImageLoadError::status, QStringLiteral("HTTP %1").arg(status)};
        co_return {std::move(answer.body), ImageLoadError::none, {}};
    }
}

void ImageLoader::complete(const std::shared_ptr<Fetch> &fetch, ImageResult result) {
    if (result.ok())
        mMemory.insert(fetch->key, new QImage(result.image), qMax<qsizetype>(1, result.image.sizeInBytes()));
    else
        qCWarning(lcImages).noquote() << "image failed:" << imageLogUrl(fetch->url) << result.message;
    if (mFetches.value(fetch->key) == fetch)
        mFetches.remove(fetch->key);
    // A caller's handler may delete other tickets of this fetch.
    QList<QPointer<ImageTicket>> waiting;
    for (ImageTicket *ticket : std::as_const(fetch->tickets))
        waiting.append(ticket);
    fetch->tickets.clear();
    fetch->cancelled = true; // nothing more to do; a late withdraw finds no entry
    for (const QPointer<ImageTicket> &ticket : std::as_const(waiting))
        if (ticket)
            ticket->finish(result);
}

#include "moc_image_loader.cpp"
