#include "fakes/virtual_clock.h"

#include "fake_backend.h"
#include "fake_backend_thread.h"
#include "image_routes.h"
#include "net/image_loader.h"
#include "test_support.h"

#include <QtCore/QBuffer>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtGui/QImage>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslKey>
#include <QtNetwork/QSslServer>
#include <QtNetwork/QSslSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace {

QByteArray imageLoaderPng(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QString imageErrorName(ImageLoadError error) {
    switch (error) {
    case ImageLoadError::none: return QStringLiteral("none");
    case ImageLoadError::refused: return QStringLiteral("refused");
    case ImageLoadError::tooLarge: return QStringLiteral("tooLarge");
    case ImageLoadError::network: return QStringLiteral("network");
    case ImageLoadError::status: return QStringLiteral("status");
    case ImageLoadError::corrupt: return QStringLiteral("corrupt");
    case ImageLoadError::cancelled: return QStringLiteral("cancelled");
    }
    return {};
}

// "ok 40x20 network" or "corrupt: <message>".
QString describeImageResult(const ImageResult &r) {
    if (r.ok()) {
        static const char *sources[] = {"memory", "disk", "network"};
        return QStringLiteral("ok %1x%2 %3").arg(r.image.width()).arg(r.image.height()).arg(QLatin1String(sources[int(r.source)]));
    }
    return imageErrorName(r.error) + QStringLiteral(": ") + r.message;
}

// This process's resident memory in bytes.
qint64 residentBytes() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
}

// An https server on 127.0.0.1 with the fixtures' loopback certificate, which the process trusts
// while it lives. Each request gets the answer of route(path) ("302 ...\r\nLocation: ..." lines
// without the end of the head, or a whole answer ending in an empty line), then the connection
// closes.
class LoopbackHttpsServer {
public:
    explicit LoopbackHttpsServer(std::function<QByteArray(const QByteArray &path)> route) : mRoute(std::move(route)) {
        const QString dir = FakeBackend::defaultFixturesDir() + QStringLiteral("/tls/");
        QFile pem(dir + QStringLiteral("loopback.pem"));
        QFile key(dir + QStringLiteral("loopback.key"));
        if (!pem.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly))
            return;
        const QSslCertificate certificate(pem.readAll());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(certificate);
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
        mServer.setSslConfiguration(tls);
        QSslConfiguration trusting = mTrusted;
        trusting.addCaCertificate(certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
        QObject::connect(&mServer, &QTcpServer::pendingConnectionAvailable, &mServer, [this] {
            while (auto *socket = qobject_cast<QSslSocket *>(mServer.nextPendingConnection()))
                serve(socket);
        });
        mServer.listen(QHostAddress::LocalHost, 0);
    }
    ~LoopbackHttpsServer() { QSslConfiguration::setDefaultConfiguration(mTrusted); }

    bool isListening() const { return mServer.isListening(); }
    QString origin() const { return QStringLiteral("https://127.0.0.1:%1").arg(mServer.serverPort()); }
    int requests() const { return mRequests; }

private:
    void serve(QSslSocket *socket) {
        QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket] {
            QByteArray &head = mHeads[socket];
            head += socket->readAll();
            if (!head.contains("\r\n\r\n"))
                return;
            ++mRequests;
            const QByteArray path = head.split(' ').value(1);
            mHeads.remove(socket);
            socket->write(mRoute(path) + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
            socket->disconnectFromHost();
        });
    }

    std::function<QByteArray(const QByteArray &)> mRoute;
    const QSslConfiguration mTrusted = QSslConfiguration::defaultConfiguration();
    QSslServer mServer;
    QHash<QSslSocket *, QByteArray> mHeads;
    int mRequests = 0;
};

class ImageLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen());
        logo = imageLoaderPng({40, 20}, Qt::red);
        FakeImages::put(backend, QStringLiteral("logo.png"), logo);
    }

    QUrl url(const QString &path) const { return QUrl(backend.baseUrl() + path); }
    int imageRequests() const { return backend.requestCount("GET", "*"); }
    // The cache files present (none is ever left half-written).
    QStringList cachedFiles(const ImageLoader &loader) const {
        return QDir(loader.cacheDir()).entryList(QDir::Files | QDir::Hidden);
    }

    TempXdg xdg;
    FakeBackend backend;
    QByteArray logo;
};

} // namespace

TEST_F(ImageLoaderTest, FirstLoadCachesPrivatelyOnDiskAndInMemory) {
    ScopedUmask permissive(0022);
    ImageLoader loader;
    const QUrl logoUrl = url(QStringLiteral("/images/logo.png"));

    const ImageResult first = runTask(loader.load(logoUrl));
    EXPECT_EQ(describeImageResult(first), QStringLiteral("ok 40x20 network"));
    EXPECT_EQ(first.image.pixelColor(5, 5), QColor(Qt::red));

    // Under the XDG cache folder, private, holding exactly the bytes served.
    EXPECT_EQ(loader.cacheDir(), xdg.cacheHome() + QStringLiteral("/ThePelora/images"));
    const QString file = loader.cacheFilePath(logoUrl);
    EXPECT_TRUE(file.startsWith(loader.cacheDir() + QLatin1Char('/')));
    EXPECT_EQ(fileMode(loader.cacheDir()), 0700);
    EXPECT_EQ(fileMode(file), 0600);
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), logo);

    // No credentials travel with an image request.
    const auto sent = backend.lastRequest("GET", "/images/logo.png");
    ASSERT_TRUE(sent);
    EXPECT_FALSE(sent->hasHeader("Authorization"));
    EXPECT_FALSE(sent->hasHeader("Cookie"));

    EXPECT_EQ(describeImageResult(runTask(loader.load(logoUrl))), QStringLiteral("ok 40x20 memory"));
    EXPECT_EQ(imageRequests(), 1);
    EXPECT_EQ(loader.pendingCount(), 0);
}

TEST_F(ImageLoaderTest, AnotherLoaderReadsTheDiskCacheAndANewVersionFetchesAgain) {
    const QUrl v1 = url(QStringLiteral("/images/logo.png?v=1"));
    const QUrl v2 = url(QStringLiteral("/images/logo.png?v=2"));
    {
        ImageLoader first;
        EXPECT_EQ(describeImageResult(runTask(first.load(v1))), QStringLiteral("ok 40x20 network"));
    }
    ImageLoader second;
    EXPECT_EQ(describeImageResult(runTask(second.load(v1))), QStringLiteral("ok 40x20 disk"));
    EXPECT_EQ(imageRequests(), 1);
    // A fragment names the same image.
    EXPECT_EQ(describeImageResult(runTask(second.load(url(QStringLiteral("/images/logo.png?v=1#top"))))),
              QStringLiteral("ok 40x20 memory"));

    EXPECT_EQ(describeImageResult(runTask(second.load(v2))), QStringLiteral("ok 40x20 network"));
    EXPECT_EQ(imageRequests(), 2);
    EXPECT_EQ(backend.lastRequest()->queryValue(QStringLiteral("v")), QStringLiteral("2"));
    EXPECT_NE(second.cacheFilePath(v1), second.cacheFilePath(v2));
    EXPECT_EQ(cachedFiles(second).size(), 2);
}

TEST_F(ImageLoaderTest, OnlyHttpAndHttpsAddressesAreFetched) {
    ImageLoader loader;
    const QString port = QString::number(backend.port());
    struct Case {
        QString address;
        QString message;
    };
    const QList<Case> cases = {
        {QStringLiteral("file:///etc/hosts"), QStringLiteral("the scheme \"file\" is not http or https")},
        {QStringLiteral("data:image/png;base64,") + QString::fromLatin1(logo.toBase64()),
         QStringLiteral("the scheme \"data\" is not http or https")},
        {QStringLiteral("ftp://127.0.0.1:%1/images/logo.png").arg(port), QStringLiteral("the scheme \"ftp\" is not http or https")},
        {QStringLiteral("javascript:alert(1)"), QStringLiteral("the scheme \"javascript\" is not http or https")},
        {QStringLiteral("/images/logo.png"), QStringLiteral("an address without a scheme is not http or https")},
        {QString(), QStringLiteral("no address")},
        {QStringLiteral("http:///images/logo.png"), QStringLiteral("an address without a host")},
        {QStringLiteral("http://user:hunter2@127.0.0.1:%1/images/logo.png").arg(port),
         QStringLiteral("an address carrying credentials")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address.left(60).toStdString());
        LogCapture log;
        const auto ticket = loader.request(QUrl(c.address));
        ASSERT_TRUE(ticket->isDone()); // refused at once, nothing started
        EXPECT_EQ(describeImageResult(ticket->result()), QStringLiteral("refused: ") + c.message);
        EXPECT_TRUE(log.contains(QStringLiteral("images: image refused: ") + c.message));
        EXPECT_FALSE(log.contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(log.contains(QStringLiteral("/etc/hosts")));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(imageRequests(), 0);
    EXPECT_EQ(loader.pendingCount(), 0);
    EXPECT_TRUE(cachedFiles(loader).isEmpty());
}

// The cap holds whether the size is announced or not, and on every hop of a redirect.
TEST_F(ImageLoaderTest, TheSizeCapHoldsAtItsBoundAndNothingOverItIsKept) {
    const QByteArray png = logo;
    backend.route("GET", "/sized/exact", [png](const FakeRequest &) { return FakeResponse::bytes(png, 200, "image/png"); });
    backend.route("GET", "/sized/exact-stream", [png](const FakeRequest &) {
        return FakeResponse::bytes(png, 200, "image/png").withoutContentLength();
    });
    backend.setAnswer("GET", "/sized/redirect",
                      FakeResponse::empty(302).withHeader("Location", "/images/oversized/9000"));
    struct Case {
        QString path;
        qint64 maxBytes;
        QString expected;
    };
    const qint64 exact = png.size();
    const QString over = QStringLiteral("tooLarge: the image is larger than %1 bytes");
    const QList<Case> cases = {
        {QStringLiteral("/sized/exact"), exact, QStringLiteral("ok 40x20 network")},
        {QStringLiteral("/sized/exact-stream"), exact, QStringLiteral("ok 40x20 network")},
        {QStringLiteral("/sized/exact"), exact - 1, over.arg(exact - 1)},
        {QStringLiteral("/sized/exact-stream"), exact - 1, over.arg(exact - 1)},
        {QStringLiteral("/images/oversized/9000"), 8000, over.arg(8000)},
        {QStringLiteral("/images/oversized-stream/900000"), 8000, over.arg(8000)},
        {QStringLiteral("/sized/redirect"), 8000, over.arg(8000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " cap " + std::to_string(c.maxBytes));
        TempXdg fresh;
        ImageLoaderOptions options;
        options.maxBytes = c.maxBytes;
        ImageLoader loader(options);
        const int before = imageRequests();
        EXPECT_EQ(describeImageResult(runTask(loader.load(url(c.path)))), c.expected);
        if (c.expected.startsWith(QLatin1String("ok")))
            continue;
        // Nothing kept: not on disk, not in memory (a second try asks the server again).
        EXPECT_TRUE(cachedFiles(loader).isEmpty());
        EXPECT_TRUE(runTask(loader.load(url(c.path))).error == ImageLoadError::tooLarge);
        EXPECT_EQ(imageRequests() - before, c.path.contains(QLatin1String("redirect")) ? 4 : 2);
    }
}

TEST_F(ImageLoaderTest, AnEndlessChunkedBodyIsCutAtTheCapAndTheConnectionDropped) {
    // 256 MiB offered as fast as the client takes it: the cut must stop the reading, not just the keeping.
    backend.setAnswer("GET", "/endless.png",
                      FakeResponse::stream(QByteArray(64 * 1024, 'x'), 0, 4096, "image/png").withChunkedEncoding());
    ImageLoader loader;
    const ImageResult result = runTask(loader.load(url(QStringLiteral("/endless.png"))));
    EXPECT_EQ(describeImageResult(result),
              QStringLiteral("tooLarge: the image is larger than %1 bytes").arg(ImageLoaderOptions::defaultMaxBytes));
    ASSERT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
    // What left the server also fills the loopback's socket buffers (several MB); without the cut
    // it sent all 256 MiB.
    EXPECT_LT(backend.streamedBytes(), ImageLoaderOptions::defaultMaxBytes + 12 * 1024 * 1024);
}

// The same endless picture, gzip-encoded although the loader asks for it as it is: small
// compressed chunks that each stand for many bytes. It is cut at the picture's cap like a
// plain one, not held to the time-out, and nothing inflates it: what is read is what arrived.
TEST_F(ImageLoaderTest, AGzipEncodedEndlessPictureIsCutAtTheCapNotHeldToTheTimeOut) {
    // A gzip member's header, then deflate blocks that are never the last: raw ("stored") blocks
    // of 65534 bytes (the length, then its complement, little-endian), or compressed ones of
    // 1037 bytes that each stand for 1 MiB of "x" (each ends with a full flush, so each is alike).
    const QByteArray gzipHeader = QByteArray::fromHex("1f8b0800000000000003");
    const QByteArray stored = QByteArray::fromHex("00feff0100") + QByteArray(0xfffe, 'x');
    const QByteArray compressed =
        QByteArray::fromHex("ecc13101000000c2a0da8b6f085fa0") + QByteArray(1016, '\0') + QByteArray::fromHex("3e030000ffff");
    const QString tooLarge = QStringLiteral("tooLarge: the image is larger than 1048576 bytes");
    const QString corrupt = QStringLiteral("corrupt: ");
    const struct {
        const char *what;
        QByteArray chunk;
        bool chunked;
        QString expected;
    } cases[] = {
        {"stored blocks, chunked", stored, true, tooLarge},
        {"compressed blocks, chunked", compressed, true, tooLarge},
        // A length within the cap ends the body there: 1 MB of compressed bytes is no picture.
        {"stored blocks, a length within the cap", stored, false, corrupt},
        {"compressed blocks, a length within the cap", compressed, false, corrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        FakeResponse answer =
            FakeResponse::stream(c.chunk, 0, 4096, "image/png").withStreamPrefix(gzipHeader).withHeader("Content-Encoding", "gzip");
        backend.setAnswer("GET", "/gzip.png", c.chunked ? answer.withChunkedEncoding() : answer.withAnnouncedLength(1000 * 1000));
        ImageLoaderOptions options;
        options.maxBytes = 1024 * 1024;
        ImageLoader loader(options);
        const ImageResult result = runTask(loader.load(url(QStringLiteral("/gzip.png"))), std::chrono::seconds(30));
        EXPECT_TRUE(describeImageResult(result).startsWith(c.expected)) << describeImageResult(result).toStdString();
        ASSERT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
        EXPECT_EQ(backend.lastRequest("GET", "/gzip.png")->header("Accept-Encoding"), "identity");
    }
}

// The UI thread busy (decoding, layout, another screen) just after an endless picture and good
// ones were asked for: nothing of ours runs meanwhile, so the network thread must stop reading by
// itself. The server runs on a thread of its own and keeps offering the endless body.
TEST_F(ImageLoaderTest, AnEndlessBodyAmongGoodImagesStaysBoundedWhileTheUiThreadIsBusy) {
    FakeBackendThread server;
    ASSERT_TRUE(server.isListening());
    const QByteArray png = logo;
    server.call([&png](FakeBackend &b) { FakeImages::put(b, QStringLiteral("good.png"), png); });
    const auto streamed = [&server] { return server.get([](FakeBackend &b) { return b.streamedBytes(); }); };
    constexpr qint64 kMiB = 1024 * 1024;
    const qint64 cap = ImageLoaderOptions::defaultMaxBytes;

    ImageLoader loader;
    const qint64 residentBefore = residentBytes();
    qint64 residentPeak = residentBefore;
    const auto sample = [&residentPeak] { residentPeak = std::max(residentPeak, residentBytes()); };
    std::vector<std::unique_ptr<ImageTicket>> tickets;
    tickets.push_back(loader.request(QUrl(server.baseUrl() + QStringLiteral("/images/endless/slide.png"))));
    for (int n = 0; n < 4; ++n)
        tickets.push_back(loader.request(QUrl(server.baseUrl() + QStringLiteral("/images/good.png?n=%1").arg(n))));

    // Held until far more than the cap could explain has left the server, or for 3 s.
    const QDeadlineTimer hold(3000);
    for (qint64 sent = 0; !hold.hasExpired() && sent < 128 * kMiB;) {
        sent = server.waitForStreamedBeyond(sent, hold); // each chunk the server sends wakes it
        sample();
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            sample();
            return std::all_of(tickets.cbegin(), tickets.cend(), [](const auto &t) { return t->isDone(); });
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(describeImageResult(tickets.front()->result()),
              QStringLiteral("tooLarge: the image is larger than %1 bytes").arg(cap));
    for (std::size_t n = 1; n < tickets.size(); ++n)
        EXPECT_EQ(describeImageResult(tickets.at(n)->result()), QStringLiteral("ok 40x20 network"));
    // The server saw the client leave, near the cap: past it only by what the loopback's socket
    // buffers hold.
    ASSERT_TRUE(waitUntil([&] { return server.get([](FakeBackend &b) { return b.activeStreams(); }) == 0; }));
    EXPECT_LT(streamed(), cap + 12 * kMiB);
    EXPECT_LT(residentPeak - residentBefore, 64 * kMiB);
}

// Images follow redirects to any web address, but never from https down to http: what came
// over TLS is not swapped for bytes anyone on the way can write.
TEST_F(ImageLoaderTest, ARedirectFromHttpsDownToHttpIsRefused) {
    const QByteArray plain = url(QStringLiteral("/images/logo.png")).toEncoded();
    QByteArray secure;
    LoopbackHttpsServer tls([&](const QByteArray &path) -> QByteArray {
        if (path == "/down.png")
            return "HTTP/1.1 302 Found\r\nLocation: " + plain;
        if (path == "/up.png")
            return "HTTP/1.1 301 Moved Permanently\r\nLocation: " + secure;
        return "HTTP/1.1 404 Not Found\r\nX-Path: " + path.left(40);
    });
    ASSERT_TRUE(tls.isListening());
    secure = (tls.origin() + QStringLiteral("/missing.png")).toLatin1();
    ImageLoader loader;
    LogCapture log;
    EXPECT_EQ(describeImageResult(runTask(loader.load(QUrl(tls.origin() + QStringLiteral("/down.png"))))),
              QStringLiteral("refused: redirect from https down to http"));
    EXPECT_EQ(imageRequests(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("images: image failed: ") + tls.origin() + QStringLiteral("/down.png")));
    // https to https is followed.
    EXPECT_EQ(describeImageResult(runTask(loader.load(QUrl(tls.origin() + QStringLiteral("/up.png"))))),
              QStringLiteral("status: HTTP 404"));
    EXPECT_EQ(tls.requests(), 3);
}

TEST_F(ImageLoaderTest, BadAnswersAreErrorsAndNeverCached) {
    FakeImages::put(backend, QStringLiteral("text.png"), "<html>not found</html>", "text/html");
    FakeImages::put(backend, QStringLiteral("huge.png"), imageLoaderPng({400, 300}, Qt::blue));
    backend.setAnswer("GET", "/private.png", FakeResponse::empty(401).withHeader("WWW-Authenticate", "Basic realm=\"x\""));
    backend.setAnswer("GET", "/cut.png", FakeResponse::closeConnection());
    struct Case {
        QString path;
        QString expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("/images/corrupt.png"), QStringLiteral("corrupt: cannot decode the image: ")},
        {QStringLiteral("/images/text.png"), QStringLiteral("corrupt: not an image in a known format")},
        {QStringLiteral("/images/huge.png"), QStringLiteral("tooLarge: image of 400x300 pixels is over the limit")},
        {QStringLiteral("/images/missing.png"), QStringLiteral("status: HTTP 404")},
        {QStringLiteral("/private.png"), QStringLiteral("status: HTTP 401")},
        {QStringLiteral("/cut.png"), QStringLiteral("network: network error RemoteHostClosedError")},
    };
    ImageLoaderOptions options;
    options.maxPixels = 100'000;
    ImageLoader loader(options);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        LogCapture log;
        const ImageResult result = runTask(loader.load(url(c.path)));
        EXPECT_TRUE(describeImageResult(result).startsWith(c.expected)) << describeImageResult(result).toStdString();
        EXPECT_TRUE(result.image.isNull());
        EXPECT_TRUE(log.contains(QStringLiteral("images: image failed: ") + backend.baseUrl() + c.path));
    }
    EXPECT_TRUE(cachedFiles(loader).isEmpty());
    EXPECT_EQ(loader.pendingCount(), 0);
}

TEST_F(ImageLoaderTest, ACorruptCacheFileIsReplacedFromTheNetwork) {
    ImageLoader loader;
    const QUrl logoUrl = url(QStringLiteral("/images/logo.png"));
    const QString file = loader.cacheFilePath(logoUrl);
    QDir().mkpath(loader.cacheDir());
    QFile junk(file);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(FakeImages::corruptBytes());
    junk.close();

    LogCapture log;
    EXPECT_EQ(describeImageResult(runTask(loader.load(logoUrl))), QStringLiteral("ok 40x20 network"));
    EXPECT_TRUE(log.contains(QStringLiteral("cached image set aside, fetching it again")));
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), logo);
}

TEST_F(ImageLoaderTest, RedirectsAreFollowedOnlyToHttpAndOnlySoFar) {
    const QString port = QString::number(backend.port());
    backend.setAnswer("GET", "/go/relative", FakeResponse::empty(302).withHeader("Location", "/images/logo.png"));
    backend.setAnswer("GET", "/go/absolute",
                      FakeResponse::empty(301).withHeader("Location", "http://127.0.0.1:" + port.toLatin1() + "/go/relative"));
    backend.setAnswer("GET", "/go/file", FakeResponse::empty(307).withHeader("Location", "file:///etc/passwd"));
    backend.setAnswer("GET", "/go/ftp", FakeResponse::empty(308).withHeader("Location", "ftp://127.0.0.1/x.png"));
    backend.setAnswer("GET", "/go/loop", FakeResponse::empty(302).withHeader("Location", "/go/loop"));
    backend.setAnswer("GET", "/go/nowhere", FakeResponse::empty(302));
    struct Case {
        QString path;
        QString expected;
        int requests;
    };
    const QList<Case> cases = {
        {QStringLiteral("/go/relative"), QStringLiteral("ok 40x20 network"), 2},
        {QStringLiteral("/go/absolute"), QStringLiteral("ok 40x20 network"), 3},
        {QStringLiteral("/go/file"), QStringLiteral("refused: redirect to an unsafe address: the scheme \"file\" is not http or https"), 1},
        {QStringLiteral("/go/ftp"), QStringLiteral("refused: redirect to an unsafe address: the scheme \"ftp\" is not http or https"), 1},
        {QStringLiteral("/go/loop"), QStringLiteral("network: more than 5 redirects"), 6},
        {QStringLiteral("/go/nowhere"), QStringLiteral("status: HTTP 302 without a Location"), 1},
    };
    ImageLoader loader;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        backend.clearLog();
        const QUrl address = url(c.path);
        EXPECT_EQ(describeImageResult(runTask(loader.load(address))), c.expected);
        EXPECT_EQ(imageRequests(), c.requests);
        // Kept under the address asked for, not the one redirected to.
        EXPECT_EQ(QFile::exists(loader.cacheFilePath(address)), c.expected.startsWith(QLatin1String("ok")));
    }
}

TEST_F(ImageLoaderTest, CookiesFromAnImageServerAreNeverSentBack) {
    const QByteArray png = logo;
    backend.route("GET", "/cookie/{name}", [png](const FakeRequest &) {
        return FakeResponse::bytes(png, 200, "image/png").withHeader("Set-Cookie", "sid=secret; Path=/");
    });
    ImageLoader loader;
    ASSERT_TRUE(runTask(loader.load(url(QStringLiteral("/cookie/a.png")))).ok());
    ASSERT_TRUE(runTask(loader.load(url(QStringLiteral("/cookie/b.png")))).ok());
    const auto second = backend.lastRequest("GET", "/cookie/b.png");
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->hasHeader("Cookie"));
}

TEST_F(ImageLoaderTest, CallersOfOneAddressShareOneDownload) {
    backend.setAnswer("GET", "/images/logo.png", FakeResponse::bytes(logo, 200, "image/png").withDelay(150));
    ImageLoader loader;
    const QUrl logoUrl = url(QStringLiteral("/images/logo.png"));
    auto a = loader.request(logoUrl);
    auto b = loader.request(logoUrl);
    auto c = loader.request(logoUrl);
    EXPECT_EQ(loader.pendingCount(), 1);
    ASSERT_TRUE(backend.waitForRequests("GET", "/images/logo.png"));
    c.reset(); // one caller leaving does not stop the others' download
    ASSERT_TRUE(waitUntil([&] { return a->isDone() && b->isDone(); }));
    EXPECT_EQ(describeImageResult(a->result()), QStringLiteral("ok 40x20 network"));
    EXPECT_EQ(describeImageResult(b->result()), QStringLiteral("ok 40x20 network"));
    EXPECT_EQ(imageRequests(), 1);
}

TEST_F(ImageLoaderTest, TheLastCallerLeavingAbortsTheDownload) {
    backend.setAnswer("GET", "/images/logo.png", FakeResponse::silence());
    ImageLoader loader;
    const QUrl logoUrl = url(QStringLiteral("/images/logo.png"));
    auto a = loader.request(logoUrl);
    auto b = loader.request(logoUrl);
    ASSERT_TRUE(backend.waitForRequests("GET", "/images/logo.png"));
    ASSERT_EQ(backend.openConnections(), 1);
    bool signalled = false;
    QObject::connect(a.get(), &ImageTicket::done, [&] { signalled = true; });
    a.reset();
    EXPECT_EQ(backend.openConnections(), 1);
    b.reset();
    EXPECT_EQ(loader.pendingCount(), 0);
    EXPECT_TRUE(waitUntil([&] { return backend.openConnections() == 0; })); // the client hung up
    EXPECT_FALSE(signalled);
    EXPECT_TRUE(cachedFiles(loader).isEmpty());

    // Asking again starts afresh.
    backend.clearAnswers();
    EXPECT_EQ(describeImageResult(runTask(loader.load(logoUrl))), QStringLiteral("ok 40x20 network"));
    EXPECT_EQ(imageRequests(), 2);
}

TEST_F(ImageLoaderTest, ASilentServerTimesOutOnTheAppClock) {
    ScopedVirtualClock clock;
    backend.setAnswer("GET", "/images/logo.png", FakeResponse::silence());
    ImageLoaderOptions options;
    options.timeout = std::chrono::seconds(20);
    ImageLoader loader(options);
    auto ticket = loader.request(url(QStringLiteral("/images/logo.png")));
    ASSERT_TRUE(backend.waitForRequests("GET", "/images/logo.png"));
    clock->advance(19'999);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ticket->isDone());
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return ticket->isDone(); }));
    EXPECT_EQ(describeImageResult(ticket->result()), QStringLiteral("network: no complete answer within 20000 ms"));
    EXPECT_TRUE(waitUntil([&] { return backend.openConnections() == 0; }));
}

TEST_F(ImageLoaderTest, TheMemoryCacheIsBounded) {
    FakeImages::put(backend, QStringLiteral("other.png"), imageLoaderPng({40, 20}, Qt::green));
    ImageLoaderOptions options;
    options.memoryCacheBytes = 40 * 20 * 4; // room for one decoded image
    ImageLoader loader(options);
    const QUrl first = url(QStringLiteral("/images/logo.png"));
    const QUrl second = url(QStringLiteral("/images/other.png"));
    ASSERT_TRUE(runTask(loader.load(first)).ok());
    ASSERT_TRUE(runTask(loader.load(second)).ok());
    EXPECT_EQ(runTask(loader.load(second)).source, ImageSource::memory);
    EXPECT_EQ(runTask(loader.load(first)).source, ImageSource::disk); // evicted by the second
    EXPECT_EQ(imageRequests(), 2);
}

TEST_F(ImageLoaderTest, TheDiskCacheIsBoundedAndDropsTheLeastRecentlyUsedFirst) {
    ImageLoaderOptions options;
    options.memoryCacheBytes = 0; // every repeated load reads the disk
    options.diskCacheBytes = 2 * logo.size();
    ImageLoader loader(options);
    const QUrl v1 = url(QStringLiteral("/images/logo.png?v=1"));
    const QUrl v2 = url(QStringLiteral("/images/logo.png?v=2"));
    const QUrl v3 = url(QStringLiteral("/images/logo.png?v=3"));
    ASSERT_TRUE(runTask(loader.load(v1)).ok());
    ASSERT_TRUE(runTask(loader.load(v2)).ok());
    const auto age = [&](const QUrl &image, int seconds) {
        QFile file(loader.cacheFilePath(image));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime));
    };
    age(v1, 7200);
    age(v2, 3600);
    // v1 was written first but used last: v2 is the one to go.
    EXPECT_EQ(runTask(loader.load(v1)).source, ImageSource::disk);
    EXPECT_EQ(runTask(loader.load(v3)).source, ImageSource::network);

    EXPECT_TRUE(QFile::exists(loader.cacheFilePath(v1)));
    EXPECT_FALSE(QFile::exists(loader.cacheFilePath(v2)));
    EXPECT_TRUE(QFile::exists(loader.cacheFilePath(v3)));
    EXPECT_EQ(cachedFiles(loader).size(), 2);
}

TEST_F(ImageLoaderTest, ALoaderClosedMidDownloadReleasesItsCallers) {
    backend.setAnswer("GET", "/images/logo.png", FakeResponse::silence());
    auto loader = std::make_unique<ImageLoader>();
    auto ticket = loader->request(url(QStringLiteral("/images/logo.png")));
    ASSERT_TRUE(backend.waitForRequests("GET", "/images/logo.png"));
    loader.reset();
    ASSERT_TRUE(ticket->isDone());
    EXPECT_EQ(ticket->result().error, ImageLoadError::cancelled);
    ticket.reset(); // withdrawing from a loader that is gone is harmless
    EXPECT_TRUE(waitUntil([&] { return backend.openConnections() == 0; }));
}
