#pragma once

#include <QtCore/QCache>
#include <QtCore/QHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QThreadPool>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

class QNetworkAccessManager;
class QNetworkRequest;

Q_DECLARE_LOGGING_CATEGORY(lcImages) // "images"

enum class ImageLoadError {
    none,
    refused,   // not an http/https address, or a redirect to one
    tooLarge,  // more bytes than the cap, or more pixels than the decoder accepts
    network,   // no answer, cut short, timed out, too many redirects
    status,    // an answer other than 2xx
    corrupt,   // bytes that do not decode to an image
    cancelled, // the loader went away first
};

enum class ImageSource { memory, disk, network };

struct ImageResult {
    QImage image; // null on failure
    ImageLoadError error = ImageLoadError::none;
    QString message; // why it failed (no query string, no credentials)
    ImageSource source = ImageSource::network;

    bool ok() const { return error == ImageLoadError::none && !image.isNull(); }
};

class ImageLoader;

// One caller's wait for one image. Deleting it withdraws the caller; when the last caller waiting
// for an address withdraws, its download is aborted.
class ImageTicket : public QObject {
    Q_OBJECT
public:
    ~ImageTicket() override;

    QUrl url() const { return mUrl; }
    // Done at creation for a refused address or an image in the memory cache.
    bool isDone() const { return mDone; }
    const ImageResult &result() const { return mResult; }

Q_SIGNALS:
    // Emitted once when the result arrives after creation.
    void done();

private:
    friend class ImageLoader;
    ImageTicket(ImageLoader *loader, QUrl url, QString key);
    void finish(ImageResult result);

    QPointer<ImageLoader> mLoader;
    QUrl mUrl;
    QString mKey;
    bool mDone = false;
    ImageResult mResult;
};

struct ImageLoaderOptions {
    static constexpr qint64 defaultMaxBytes = 5 * 1024 * 1024;

    qint64 maxBytes = defaultMaxBytes;            // per image, checked on the header and while reading
    qint64 memoryCacheBytes = 48 * 1024 * 1024;   // decoded images kept in memory
    // Files kept on disk; the least recently used go first when a new file passes this.
    qint64 diskCacheBytes = 256 * 1024 * 1024;
    qint64 maxPixels = 16 * 1024 * 1024;          // larger images are refused before decoding
    int maxRedirects = 5;
    std::chrono::milliseconds timeout = std::chrono::seconds(60); // per request, on AppClock
    QString cacheDir; // empty: <XDG cache>/ThePelora/images
};

// Network images (provider logos, banner slides, chat attachments): fetched over http/https
// without credentials, capped in size, kept in a bounded disk cache (0600 files keyed by the full
// address, so a new "?v=" fetches again) and in a bounded memory cache, decoded off the UI thread. Concurrent
// requests for one address share one download.
//
//     auto ticket = ImageLoader::instance().request(url);
//     if (ticket->isDone()) show(ticket->result());
//     else connect(ticket.get(), &ImageTicket::done, ...);
class ImageLoader : public QObject {
    Q_OBJECT
public:
    explicit ImageLoader(ImageLoaderOptions options = {}, QObject *parent = nullptr);
    ~ImageLoader() override;

    // The App's loader, created on first use with the default options.
    static ImageLoader &instance();

    // Whether url may be fetched at all: http or https with a host and without user info.
    // Otherwise why (if given) says what is wrong.
    static bool isFetchable(const QUrl &url, QString *why = nullptr);

    std::unique_ptr<ImageTicket> request(const QUrl &url);
    // request() for a coroutine.
    QCoro::Task<ImageResult> load(QUrl url);

    const ImageLoaderOptions &options() const { return mOptions; }
    QString cacheDir() const { return mOptions.cacheDir; }
    // The disk cache file of url (whether or not it exists).
    QString cacheFilePath(const QUrl &url) const;
    // Addresses being fetched (from disk or the network) right now.
    int pendingCount() const { return int(mFetches.size()); }
    void clearMemoryCache() { mMemory.clear(); }

private:
    struct Fetch;
    struct Download;

    static QString cacheKey(const QUrl &url);
    void withdraw(ImageTicket *ticket);
    QCoro::Task<> run(std::shared_ptr<Fetch> fetch);
    QCoro::Task<Download> download(std::shared_ptr<Fetch> fetch);
    void complete(const std::shared_ptr<Fetch> &fetch, ImageResult result);

    ImageLoaderOptions mOptions;
    QNetworkAccessManager *mNetwork = nullptr;
    QHash<QString, std::shared_ptr<Fetch>> mFetches;
    QCache<QString, QImage> mMemory;
    bool mClosing = false;
    // Decoding only: a 5 MiB image would block the UI for a visible moment.
    QThreadPool mDecoders;

    friend class ImageTicket;
};
