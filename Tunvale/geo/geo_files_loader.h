#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class HttpExchangeAbort;

// Fetches the Xray geo files geoip.dat and geosite.dat into a folder, both at once. Each body is
// streamed into a temporary file beside its destination and renamed over it only when the
// transfer ended with HTTP 200, so a failed or aborted transfer leaves the old copy in place.
// Shared by reference: create with create(); each running transfer holds the loader.
class GeoFilesLoader : public QObject, public std::enable_shared_from_this<GeoFilesLoader> {
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(double)>;
    enum class GeoFile { GeoIP, GeoSite };

    // Default sources: the release branch of a public geo rule list for geoip.dat, the latest
    // release of a public geosite list for geosite.dat; the environment variables replace them
    // (a mirror, or a local server in tests).
    static const QString builtInGeoIPUrl;
    static const QString builtInGeoSiteUrl;
    static constexpr const char *geoIPUrlVariable = "THEPELORA_GEOIP_URL";
    static constexpr const char *geoSiteUrlVariable = "THEPELORA_GEOSITE_URL";
    static QUrl defaultGeoIPUrl();
    static QUrl defaultGeoSiteUrl();
    // The longest a transfer waits for data before it fails with timedOut.
    static constexpr int defaultRequestTimeoutMs = 60'000;
    // The most a file may hold (both lists are a few tens of MB); more fails the transfer.
    static constexpr qint64 defaultMaxFileBytes = 256 * 1024 * 1024;
    // The longest one transfer may take, however steadily its bytes arrive.
    static constexpr int defaultDeadlineMs = 15 * 60'000;

    static std::shared_ptr<GeoFilesLoader> create();
    ~GeoFilesLoader() override;

    QUrl geoIPUrl() const { return mGeoIPUrl; }
    void setGeoIPUrl(const QUrl &url) { mGeoIPUrl = url; }
    QUrl geoSiteUrl() const { return mGeoSiteUrl; }
    void setGeoSiteUrl(const QUrl &url) { mGeoSiteUrl = url; }
    int requestTimeoutMs() const { return mRequestTimeoutMs; }
    void setRequestTimeoutMs(int ms) { mRequestTimeoutMs = ms; }
    qint64 maxFileBytes() const { return mMaxFileBytes; }
    void setMaxFileBytes(qint64 bytes) { mMaxFileBytes = bytes; }
    int deadlineMs() const { return mDeadlineMs; }
    void setDeadlineMs(int ms) { mDeadlineMs = ms; }

    // Downloads both files into the folder `into` (created with its parents when missing). Returns
    // once both are in place; otherwise throws the TunnelError of the transfer that failed first,
    // after both transfers have ended. The optional URLs replace the settings for this call only;
    // the callback gets the mean of both files' fractions (0 to 1) on this thread.
    QCoro::Task<void> loadGeoFiles(QString into, std::optional<QUrl> geoSiteURL = std::nullopt,
                                   std::optional<QUrl> geoIPURL = std::nullopt,
                                   ProgressCallback progressCallback = {});

    // Aborts every running transfer; each fails with cancelled and keeps the old file.
    void abort();

    // One file's fraction as its transfer reports it: stored, then the mean of both files goes to
    // the callback of the latest load (the other file counts 0 until it has reported).
    void fileProgress(GeoFile file, double fraction);
    double geoIPProgress() const { return mGeoIPProgress; }
    double geoSiteProgress() const { return mGeoSiteProgress; }
    // Progress connections of transfers still being watched (kept after a failed load).
    qsizetype observerCount() const { return mObservers.size(); }

private:
    GeoFilesLoader();
    QCoro::Task<void> downloadFile(QUrl from, QString to, GeoFile file);

    QUrl mGeoIPUrl;
    QUrl mGeoSiteUrl;
    double mGeoIPProgress = 0;
    double mGeoSiteProgress = 0;
    ProgressCallback mProgressCallback;
    QList<std::shared_ptr<bool>> mObservers; // false once the observation ended
    QList<std::shared_ptr<HttpExchangeAbort>> mRunning;
    QNetworkAccessManager *mNetwork;
    int mRequestTimeoutMs = defaultRequestTimeoutMs;
    qint64 mMaxFileBytes = defaultMaxFileBytes;
    int mDeadlineMs = defaultDeadlineMs;
};
