#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrlQuery>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;
class FakeConnection;

using FakeJson = nlohmann::ordered_json;
using FakeHeaders = QList<std::pair<QByteArray, QByteArray>>;

// Text in and out of the fixtures' JSON (a non-string value reads as empty).
inline std::string str(const QString &text) { return text.toStdString(); }
inline QString qstr(const FakeJson &value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// One request as the fake backend received it.
struct FakeRequest {
    int sequence = 0;           // 1, 2, ... in order of arrival
    QByteArray method;          // "GET", "POST", ...
    QByteArray target;          // the request target as sent ("/a%20b?x=1")
    QString path;               // percent-decoded path without the query
    QUrlQuery query;
    FakeHeaders headers;        // in the order sent, names as sent
    QByteArray body;
    qint64 receivedAtMs = 0;    // wall clock, when the whole request had arrived
    int connection = 0;         // 1, 2, ... per connection accepted: requests on one kept-alive
                                // connection share it
    // {name} segments of the pattern that answered; in requests(method, pattern) and
    // lastRequest(method, pattern), those of the pattern asked for when it has placeholders.
    QHash<QString, QString> params;

    QByteArray header(QByteArrayView name) const; // case-insensitive; empty when absent
    bool hasHeader(QByteArrayView name) const;
    QString queryValue(const QString &name) const; // fully decoded; empty when absent
    QString param(const QString &name) const { return params.value(name); }
    // The body as JSON; is_discarded() when it is not JSON.
    FakeJson json() const;
};

// What the fake backend does with a request: answer (after delayMs), stay silent for ever,
// close the connection without answering (after delayMs), or stream a body chunk by chunk.
struct FakeResponse {
    enum class Kind { Answer, Silence, Close, Stream };

    Kind kind = Kind::Answer;
    int status = 200;
    FakeHeaders headers;        // Content-Length and Connection are added when sent
    QByteArray body;            // of a stream: the chunk sent again and again
    int delayMs = 0;
    bool held = false; // kept back until FakeBackend::releaseHeld (after delayMs)
    // Sent as Content-Length instead of the body's size (an answer that lies about its length).
    std::optional<qint64> announcedLength;
    // A stream sends its chunk every streamIntervalMs (0: whenever the client has taken the
    // previous one) until streamMaxChunks were sent or the client hung up, then closes.
    int streamIntervalMs = 0;
    int streamMaxChunks = 0;
    bool withoutLength = false; // no Content-Length: the body ends when the connection closes
    bool chunked = false;       // a stream sent with Transfer-Encoding: chunked
    QByteArray streamPrefix;    // a stream's first bytes, sent once before its chunks (a header)
    bool runsRoute = false;     // the default route handles the request first (see afterRoute)

    static FakeResponse json(const FakeJson &body, int status = 200);
    static FakeResponse text(const QString &body, int status = 200,
                             const QByteArray &contentType = "text/plain; charset=utf-8");
    static FakeResponse bytes(const QByteArray &body, int status = 200,
                              const QByteArray &contentType = "application/octet-stream");
    static FakeResponse empty(int status);
    static FakeResponse silence();
    // Note: Qt's HTTP client resends a GET once when its connection closes before any byte of
    // an answer (a budget per connection, restored by a success), so script a close with
    // setAnswer, or enqueue it twice, when the client must see the failure. Requests that change
    // something are never resent (HttpExchange sends their bodies once).
    static FakeResponse closeConnection();
    // status (301, 302, 307, 308, ...) with "Location: location".
    static FakeResponse redirect(int status, const QString &location);
    // An endless-looking body: chunk after chunk, without Content-Length (ended by closing),
    // bounded by maxChunks so that a client which keeps reading still sees an end.
    static FakeResponse stream(const QByteArray &chunk, int intervalMs, int maxChunks,
                               const QByteArray &contentType = "application/json; charset=utf-8");

    FakeResponse withHeader(const QByteArray &name, const QByteArray &value) const;
    FakeResponse withDelay(int ms) const;
    // Sent only once the test calls FakeBackend::releaseHeld: an order of answers that does
    // not hang on how fast the client is.
    FakeResponse heldBack() const;
    // As a queued or fixed answer: the default route does its work first (an order is saved),
    // then a close or silence replaces its answer, and an answer sends the route's own after
    // this one's delay. A lost answer to a request that was carried out.
    FakeResponse afterRoute() const;
    FakeResponse withAnnouncedLength(qint64 length) const;
    FakeResponse withoutContentLength() const;
    // A stream framed as chunked transfer encoding (ends with the last chunk, if ever).
    FakeResponse withChunkedEncoding() const;
    // A stream that starts with prefix, then sends its chunk again and again.
    FakeResponse withStreamPrefix(const QByteArray &prefix) const;
};

// A path pattern: literal text, "{name}" for one non-empty segment, and an optional "*" at the
// end for any rest (also empty). "*" alone matches every path.
class FakePathPattern {
public:
    FakePathPattern() = default;
    FakePathPattern(const QString &pattern); // NOLINT: implicit on purpose
    FakePathPattern(const char *pattern) : FakePathPattern(QString::fromUtf8(pattern)) {}
    bool match(const QString &path, QHash<QString, QString> *params = nullptr) const;
    const QString &text() const { return mText; }
    bool hasPlaceholders() const { return !mNames.isEmpty(); }

private:
    QString mText;
    QStringList mNames;
    QRegularExpression mRegex;
};

// An HTTP/1.1 server on 127.0.0.1 for tests and for trying the App against sample data. It speaks
// HTTP itself over QTcpServer (rather than QHttpServer) because delays, silence and dropped
// connections need full control of each socket. Bodies need a Content-Length; every answer
// closes its connection unless keep-alive was asked for (setKeepAlive).
//
//   FakeBackend backend;                 // default routes over tests/fixtures
//   backend.listen();                    // backend.baseUrl() == "http://127.0.0.1:<port>"
//   backend.route("GET", "/api/items/{id}", [&](const FakeRequest &r) {
//       return FakeResponse::json({{"id", r.param("id").toStdString()}});
//   });
//   backend.enqueue("GET", "/api/*", FakeResponse::empty(503).withDelay(100));
//   backend.setAnswer("POST", "/api/orders", FakeResponse::silence());
//   backend.waitForRequests("GET", "/api/items/{id}");
//   backend.lastRequest("GET", "/api/items/{id}")->param("id");
// Requests are answered, in this order of precedence, by:
//   1. the oldest queued answer (enqueue) whose method and pattern match, used once;
//   2. the fixed answer (setAnswer) set last whose method and pattern match;
//   3. the default route (route) registered last whose method and pattern match;
//   4. 404 with {"error": "no route", ...}.
// method "*" matches every method. Everything runs on the thread's event loop.
class FakeBackend : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const FakeRequest &)>;

    // Installs the default routes of every area (default_routes.cpp) over fixturesDir.
    explicit FakeBackend(QString fixturesDir = defaultFixturesDir(), QObject *parent = nullptr);
    ~FakeBackend() override;

    static QString defaultFixturesDir(); // the source tree's tests/fixtures

    // Starts listening on 127.0.0.1; port 0 picks a free one. False (see errorString) on failure.
    bool listen(quint16 port = 0);
    // Stops listening and drops every open connection, silent and delayed ones included; the
    // port then refuses connections until listen(port()) again.
    void close();
    bool isListening() const;
    quint16 port() const; // the one listened on last, also after close()
    QString baseUrl() const; // "http://127.0.0.1:<port>", no trailing "/"
    QString errorString() const;
    int openConnections() const;

    // Default handlers; a later registration for a matching request wins over an earlier one.
    void route(const QByteArray &method, const FakePathPattern &pattern, Handler handler);
    // Scripted answers: `response` for the next `times` matching requests.
    void enqueue(const QByteArray &method, const FakePathPattern &pattern, FakeResponse response, int times = 1);
    void setAnswer(const QByteArray &method, const FakePathPattern &pattern, FakeResponse response);
    void clearAnswers();          // queued and fixed answers; the default routes stay
    int queuedAnswers() const;    // queued answers not used yet

    // Fixtures: files under fixturesDir(), JSON unless said otherwise.
    QString fixturesDir() const { return mFixturesDir; }
    QByteArray fixtureBytes(const QString &relativePath) const; // throws std::runtime_error
    FakeJson fixture(const QString &relativePath) const;        // throws std::runtime_error
    // Mutable state of an area, read by its default routes at request time: loaded on first use
    // from <fixturesDir>/<name>.json (null when there is no such file); tests may change it.
    FakeJson &data(const QString &name);
    void resetData(); // forgets every change; the next use reloads from the fixtures
    // Keeps the state in file across restarts (the sample backend of scripts/run): what it holds
    // replaces the fixtures' areas now, and every request that is not a read writes it anew.
    // False, with errorString(), when the file exists but cannot be read as such a state.
    bool keepStateIn(const QString &file);

    // The request log, oldest first.
    QList<FakeRequest> requests() const { return mLog; }
    QList<FakeRequest> requests(const QByteArray &method, const FakePathPattern &pattern) const;
    int requestCount(const QByteArray &method = "*", const FakePathPattern &pattern = "*") const;
    std::optional<FakeRequest> lastRequest(const QByteArray &method = "*",
                                           const FakePathPattern &pattern = "*") const;
    void clearLog();
    // Runs the event loop until the log holds at least count matching requests; false on time-out.
    bool waitForRequests(const QByteArray &method, const FakePathPattern &pattern, int count = 1,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // Body bytes written by streamed answers since the server was made (what left this side,
    // not what the client kept).
    qint64 streamedBytes() const { return mStreamedBytes; }
    // Called on the backend's thread after each streamed chunk, with the total so far.
    void setStreamObserver(std::function<void(qint64)> observer) { mStreamObserver = std::move(observer); }
    // Streamed answers still sending.
    int activeStreams() const { return mActiveStreams; }

    // Sends the answers kept back by FakeResponse::heldBack so far; how many there were.
    int releaseHeld();

    // Answers with a length keep their connection open for the client's next request (a stream,
    // a close or silence still end it). Off by default.
    void setKeepAlive(bool keepAlive) { mKeepAlive = keepAlive; }
    bool keepAlive() const { return mKeepAlive; }

    // Whether the server writes one line per request to stderr (the program turns it on).
    void setVerbose(bool verbose) { mVerbose = verbose; }

signals:
    void requestReceived(const FakeRequest &request);

private:
    struct Rule {
        QByteArray method;
        FakePathPattern pattern;
        bool matches(const FakeRequest &request, QHash<QString, QString> *params = nullptr) const;
        // A copy of request with the params of this pattern when it has placeholders.
        std::optional<FakeRequest> found(const FakeRequest &request) const;
    };
    struct Scripted {
        Rule rule;
        FakeResponse response;
    };
    struct Route {
        Rule rule;
        Handler handler;
    };

    void onNewConnection();
    void onRequest(FakeConnection *connection, FakeRequest request);
    FakeResponse answerFor(FakeRequest &request);
    FakeResponse routeAnswer(FakeRequest &request);
    void forget(FakeConnection *connection);
    void saveState();

    QString mFixturesDir;
    QList<std::function<void()>> mHeld;
    QTcpServer *mServer = nullptr;
    QSet<FakeConnection *> mConnections;
    QList<Scripted> mQueue;
    QList<Scripted> mFixed;
    QList<Route> mRoutes;
    std::map<QString, FakeJson> mData;
    QString mStateFile;
    QList<FakeRequest> mLog;
    int mSequence = 0;
    quint16 mPort = 0;
    bool mVerbose = false;
    bool mKeepAlive = false;
    int mConnectionSerial = 0;
    QString mError;
    qint64 mStreamedBytes = 0;
    std::function<void(qint64)> mStreamObserver;
    int mActiveStreams = 0;

    friend class FakeConnection;
};

// A port on 127.0.0.1 whose listener never accepts: its accept queue is full (backlog 0, filled by
// a connection of its own, accepting paused), so the kernel ignores a new connection's SYN and a
// client stays "connecting" until it gives up.
class FakeUnacceptingPeer {
public:
    FakeUnacceptingPeer();
    ~FakeUnacceptingPeer();
    FakeUnacceptingPeer(const FakeUnacceptingPeer &) = delete;
    FakeUnacceptingPeer &operator=(const FakeUnacceptingPeer &) = delete;

    // Whether the queue is full, i.e. a further connection really hangs.
    bool isReady() const { return mReady; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

private:
    QTcpServer *mServer;
    QList<QTcpSocket *> mFillers;
    bool mReady = false;
};
