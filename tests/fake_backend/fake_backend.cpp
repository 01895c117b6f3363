/*
 * Runs a small scriptable HTTP/1.1 server on the loopback interface, all on one thread's event
 * loop. A FakeConnection gathers bytes from its socket until a request is complete and hands it to
 * FakeBackend::onRequest, which picks an answer from the queue, the fixed answers or the routes,
 * logs the request and passes the answer back to deliver. The connection then writes, delays,
 * holds back, streams or drops it according to the fields of FakeResponse. Connections update the
 * backend's set of open connections, held answers and stream counters directly, and leave that set
 * through forget or close. FakeUnacceptingPeer stands apart and offers a port on which connecting
 * hangs.
 */
#include "fake_backend.h"

#include "default_routes.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <cstdio>
#include <stdexcept>

#ifndef PELORA_FIXTURES_DIR
// This fallback is a relative path, so fixtures are then looked up from the directory the program
// is started in.
#define PELORA_FIXTURES_DIR "tests/fixtures"
#endif

namespace {

// Checked while the blank line that ends the head has not arrived; a larger buffer is answered
// with 431.
constexpr qsizetype maxHeaderBytes = 64 * 1024;
// The limit itself is still accepted: a Content-Length of 67108864 passes, 67108865 is answered
// with 413.
constexpr qsizetype maxBodyBytes = 64 * 1024 * 1024;

// A code without an entry still needs some text in the status line. The 431 sent by onReadyRead,
// for example, goes out as "431 Status"; clients act on the number.
QByteArray reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Status";
    }
}

// Compact output on one line. Invalid UTF-8 in a string becomes the replacement character, where
// the default error handler would throw in the middle of answering.
QByteArray dumpJson(const FakeJson &json) {
    return QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FakeRequest

QByteArray FakeRequest::header(QByteArrayView name) const {
    // With repeated headers the first one sent wins. An empty result can mean absent or empty;
    // hasHeader tells the two apart.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool FakeRequest::hasHeader(QByteArrayView name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString FakeRequest::queryValue(const QString &name) const { return query.queryItemValue(name, QUrl::FullyDecoded); }

FakeJson FakeRequest::json() const {
    // The last argument turns parse exceptions off, so a malformed or empty body gives a discarded
    // value that the handler has to check for.
    return FakeJson::parse(body.constBegin(), body.constEnd(), nullptr, false);
}

// ---------------------------------------------------------------------------------------------
// FakeResponse

FakeResponse FakeResponse::json(const FakeJson &body, int status) {
    return bytes(dumpJson(body), status, "application/json; charset=utf-8");
}

FakeResponse FakeResponse::text(const QString &body, int status, const QByteArray &contentType) {
    return bytes(body.toUtf8(), status, contentType);
}

FakeResponse FakeResponse::bytes(const QByteArray &body, int status, const QByteArray &contentType) {
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

FakeResponse FakeResponse::empty(int status) {
    FakeResponse r;
    r.status = status;
    return r;
}

FakeResponse FakeResponse::silence() {
    FakeResponse r;
    r.kind = Kind::Silence;
    return r;
}

FakeResponse FakeResponse::closeConnection() {
    FakeResponse r;
    r.kind = Kind::Close;
    return r;
}

// Built on text(), so the answer also has a short body and its matching Content-Length.
FakeResponse FakeResponse::redirect(int status, const QString &location) {
    FakeResponse r = text(QStringLiteral("moved"), status);
    r.headers.append({"Location", location.toUtf8()});
    return r;
}

// Negative arguments are clamped to 0. An interval of 0 selects pacing by the client, and 0 chunks
// ends the stream right after its head and any prefix.
FakeResponse FakeResponse::stream(const QByteArray &chunk, int intervalMs, int maxChunks, const QByteArray &contentType) {
    FakeResponse r = bytes(chunk, 200, contentType);
    r.kind = Kind::Stream;
    r.streamIntervalMs = qMax(0, intervalMs);
    r.streamMaxChunks = qMax(0, maxChunks);
    return r;
}

// Like the other modifiers this changes a copy, so one base response can be reused for several
// scripts. With a 10-byte body and a length of 100, the client gets 10 bytes, then the connection
// closes while it still expects 90.
FakeResponse FakeResponse::withAnnouncedLength(qint64 length) const {
    FakeResponse r = *this;
    r.announcedLength = length;
    return r;
}

// Replaces the first header of that name, whatever its case, so
// json(...).withHeader("content-type", "text/html") does not send two types. A name not there yet
// is appended.
FakeResponse FakeResponse::withHeader(const QByteArray &name, const QByteArray &value) const {
    FakeResponse r = *this;
    for (auto &h : r.headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
            h = {name, value};
            return r;
        }
    }
    r.headers.append({name, value});
    return r;
}

FakeResponse FakeResponse::withDelay(int ms) const {
    FakeResponse r = *this;
    r.delayMs = qMax(0, ms);
    return r;
}

FakeResponse FakeResponse::heldBack() const {
    FakeResponse r = *this;
    r.held = true;
    return r;
}

// The flag is read in answerFor, so it has an effect on queued and fixed answers, not on what a
// route handler returns.
FakeResponse FakeResponse::afterRoute() const {
    FakeResponse r = *this;
    r.runsRoute = true;
    return r;
}

FakeResponse FakeResponse::withoutContentLength() const {
    FakeResponse r = *this;
    r.withoutLength = true;
    return r;
}

FakeResponse FakeResponse::withStreamPrefix(const QByteArray &prefix) const {
    FakeResponse r = *this;
    r.streamPrefix = prefix;
    return r;
}

// deliver looks at this flag for streams; an ordinary answer ignores it.
FakeResponse FakeResponse::withChunkedEncoding() const {
    FakeResponse r = *this;
    r.chunked = true;
    return r;
}

// ---------------------------------------------------------------------------------------------
// FakePathPattern

FakePathPattern::FakePathPattern(const QString &pattern) : mText(pattern) {
    QString body = pattern;
    bool openEnd = false;
    if (body.endsWith(QLatin1Char('*'))) {
        openEnd = true;
        body.chop(1);
    }
    QString regex = QStringLiteral("^");
    qsizetype i = 0;
    while (i < body.size()) {
        const qsizetype open = body.indexOf(QLatin1Char('{'), i);
        const qsizetype close = open < 0 ? -1 : body.indexOf(QLatin1Char('}'), open);
        // No complete placeholder is left, so the rest is literal text; a "{" without a closing
        // "}" therefore matches itself.
        if (open < 0 || close < 0) {
            regex += QRegularExpression::escape(body.mid(i));
            break;
        }
        regex += QRegularExpression::escape(body.mid(i, open - i));
        // Names are stored in the order of their groups, which is what lets match pair them up by
        // index.
        mNames << body.mid(open + 1, close - open - 1);
        regex += QStringLiteral("([^/]+)");
        i = close + 1;
    }
    regex += openEnd ? QStringLiteral(".*$") : QStringLiteral("$");
    // A decoded path may contain a line break (%0A); with this option the open end matches across
    // it.
    mRegex = QRegularExpression(regex, QRegularExpression::DotMatchesEverythingOption);
}

bool FakePathPattern::match(const QString &path, QHash<QString, QString> *params) const {
    // A default-constructed pattern holds an empty expression, which would match every path; it
    // has to match none.
    if (mText.isEmpty())
        return false;
    const QRegularExpressionMatch m = mRegex.match(path);
    if (!m.hasMatch())
        return false;
    // The map is touched on a match alone, so callers can try one rule after another on the same
    // map. Group 0 is the whole match, so name n belongs to group n + 1; a name used twice keeps
    // its last segment.
    if (params) {
        params->clear();
        for (qsizetype n = 0; n < mNames.size(); ++n)
            params->insert(mNames.at(n), m.captured(int(n) + 1));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// FakeConnection: one client connection, one request, then closed (or, kept alive, the next).

class FakeConnection : public QObject {
public:
    FakeConnection(FakeBackend *backend, QTcpSocket *socket, int serial)
        : QObject(backend), mBackend(backend), mSocket(socket), mSerial(serial) {
        // Sockets from nextPendingConnection belong to the server; taking this one over ties its
        // lifetime to the connection object.
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        connect(socket, &QTcpSocket::disconnected, this, [this] { mBackend->forget(this); });
        connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError) {
            // Not every socket error ends the connection, so it is forgotten only once the socket
            // is really unconnected. A disconnected signal for the same event does no harm,
            // because forget acts once per connection.
            if (mSocket->state() == QAbstractSocket::UnconnectedState)
                mBackend->forget(this);
        });
    }

    // Works through the special cases in a fixed order: silence, delay, hold, a client that has
    // gone, close, and at last the bytes. Delay and hold each clear their own flag on a copy and
    // call deliver again, so withDelay(100).heldBack() first waits 100 ms and then joins the held
    // answers.
    void deliver(const FakeResponse &response) {
        if (response.kind == FakeResponse::Kind::Silence)
            return; // kept open until the client gives up or the server closes
        if (response.delayMs > 0) {
            // With this object as the timer's context, a connection deleted during the delay takes
            // the pending call with it.
            QTimer::singleShot(response.delayMs, this, [this, response] {
                FakeResponse now = response;
                now.delayMs = 0;
                deliver(now);
            });
            return;
        }
        if (response.held) {
            FakeResponse now = response;
            now.held = false;
            // The test may release the answer long after the client hung up and the connection was
            // deleted; the QPointer is null by then and the answer is dropped.
            mBackend->mHeld.append([connection = QPointer<FakeConnection>(this), now] {
                if (connection)
                    connection->deliver(now);
            });
            return;
        }
        // After a delay or a hold the client may have left, so the state is checked here, just
        // before anything is written.
        if (mSocket->state() != QAbstractSocket::ConnectedState) {
            mBackend->forget(this);
            return;
        }
        if (response.kind == FakeResponse::Kind::Close) {
            mSocket->abort();
            mBackend->forget(this);
            return;
        }
        const bool streaming = response.kind == FakeResponse::Kind::Stream;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
        for (const auto &[name, value] : response.headers) {
            // Both headers are worked out below from how the body is sent; copying scripted ones
            // as well could send contradicting values.
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0 || name.compare("Connection", Qt::CaseInsensitive) == 0)
                continue;
            out += name + ": " + value + "\r\n";
        }
        if (response.announcedLength)
            out += "Content-Length: " + QByteArray::number(*response.announcedLength) + "\r\n";
        else if (!streaming && !response.withoutLength)
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (streaming && response.chunked)
            out += "Transfer-Encoding: chunked\r\n";
        // The connection can be reused only if the client can tell where the body ends. A stream,
        // a missing length or an invented one would leave it unable to find the start of the next
        // answer.
        const bool keepAlive = mBackend->mKeepAlive && !streaming && !response.withoutLength && !response.announcedLength;
        out += keepAlive ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
        if (streaming) {
            mSocket->write(out);
            startStream(response);
            return;
        }
        // An answer to HEAD keeps the Content-Length of the body it leaves out: for a 120-byte
        // body it announces 120 and sends none.
        if (mRequestMethod != "HEAD")
            out += response.body;
        mSocket->write(out);
        if (keepAlive) {
            startNextRequest();
            return;
        }
        mSocket->disconnectFromHost(); // after the bytes are written
    }

    // Used by FakeBackend::close, which has already taken the connection out of its set and
    // deletes it afterwards. The signals are cut before the abort, so that the socket's
    // disconnected signal does not call back into the backend.
    void drop() {
        endStream();
        disconnect(mSocket, nullptr, this, nullptr);
        mSocket->abort();
    }

    // Can be reached from sendChunk, forget and drop for the same stream; the flag makes sure that
    // the count of active streams goes down once.
    void endStream() {
        if (!mStreaming)
            return;
        mStreaming = false;
        --mBackend->mActiveStreams;
        if (mBackend->mVerbose) {
            std::fprintf(stderr, "stream %s %s ended after %lld bytes\n", mRequestMethod.constData(),
                         mRequestTarget.constData(), static_cast<long long>(mStreamSent));
            std::fflush(stderr);
        }
    }

private:
    // Paced by a timer, or by the client: the next chunk once the previous one left our buffer.
    void startStream(const FakeResponse &response) {
        mStreamChunk = response.body;
        mStreamFramed = response.chunked;
        // A framed chunk is its size in hex, CRLF, the data and CRLF, built once because every
        // chunk is the same. A 26-byte body gives "1a\r\n", the data and "\r\n", 32 bytes in all.
        if (mStreamFramed)
            mStreamChunk = QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n";
        mStreamLeft = response.streamMaxChunks;
        mStreaming = true;
        if (!response.streamPrefix.isEmpty()) {
            // The prefix has to be a chunk of its own in a framed stream, as raw bytes there would
            // be read as a chunk size.
            const QByteArray prefix = mStreamFramed ? QByteArray::number(response.streamPrefix.size(), 16) + "\r\n"
                                                          + response.streamPrefix + "\r\n"
                                                    : response.streamPrefix;
            mSocket->write(prefix);
            mBackend->mStreamedBytes += prefix.size();
            mStreamSent += prefix.size();
        }
        ++mBackend->mActiveStreams;
        if (response.streamIntervalMs > 0) {
            auto *timer = new QTimer(this);
            connect(timer, &QTimer::timeout, this, [this] { sendChunk(); });
            timer->start(response.streamIntervalMs);
        } else {
            connect(mSocket, &QTcpSocket::bytesWritten, this, [this] {
                // The signal also comes for partial writes, and for the head and the prefix.
                // Waiting for an empty buffer keeps a slow client from piling up chunks in memory.
                if (mSocket->bytesToWrite() == 0)
                    sendChunk();
            });
        }
        // The first chunk goes out at once. The end is noticed one call after the last chunk: with
        // 3 chunks at 100 ms, data is written at 0, 100 and 200 ms and the stream ends at 300 ms.
        sendChunk();
    }

    void sendChunk() {
        // The timer and bytesWritten stay connected after the end of the stream, so late calls
        // must do nothing.
        if (!mStreaming)
            return;
        if (mStreamLeft <= 0 || mSocket->state() != QAbstractSocket::ConnectedState) {
            // The stream is marked as ended before the closing chunk is written, since the
            // bytesWritten signal of that write leads back into sendChunk.
            endStream();
            if (mSocket->state() == QAbstractSocket::ConnectedState) {
                if (mStreamFramed)
                    mSocket->write("0\r\n\r\n");
                mSocket->disconnectFromHost();
            }
            return;
        }
        --mStreamLeft;
        mSocket->write(mStreamChunk);
        mBackend->mStreamedBytes += mStreamChunk.size();
        mStreamSent += mStreamChunk.size();
        // The observer gets the backend's total over all streams, not that of this connection.
        if (mBackend->mStreamObserver)
            mBackend->mStreamObserver(mBackend->mStreamedBytes);
    }

    void fail(int status, const QByteArray &message) {
        mDone = true;
        deliver(FakeResponse::text(QString::fromUtf8(message), status));
    }

    // Kept alive: ready for the next request (a client never pipelines, so nothing is buffered).
    void startNextRequest() {
        mDone = false;
        mHeaderEnd = -1;
        mBodyLength = 0;
        mRequest = FakeRequest();
        // Bytes that have already arrived bring no further readyRead, so reading is started by
        // hand. The call is queued because this runs inside deliver, which may itself have been
        // called from onReadyRead.
        if (mSocket->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, [this] { onReadyRead(); }, Qt::QueuedConnection);
    }

    // A request may arrive in any number of pieces, so this runs again for each and returns until
    // enough is buffered. The head is parsed once, when its blank line shows up; after that only
    // the body length is compared.
    void onReadyRead() {
        if (mDone) {
            mSocket->readAll(); // one request per connection
            return;
        }
        mBuffer += mSocket->readAll();
        if (mHeaderEnd < 0) {
            const qsizetype end = mBuffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (mBuffer.size() > maxHeaderBytes)
                    fail(431, "request head too large");
                return;
            }
            // Points just past the blank line. For "GET /a HTTP/1.1\r\nHost: x\r\n\r\n" the marker
            // is found at 24 and the body would start at 28.
            mHeaderEnd = end + 4;
            if (!parseHead(mBuffer.left(end)))
                return;
        }
        // Without a Content-Length mBodyLength stays 0 and the request is complete as soon as its
        // head is.
        if (mBuffer.size() - mHeaderEnd < mBodyLength)
            return;
        mRequest.body = mBuffer.mid(mHeaderEnd, mBodyLength);
        mBuffer.clear();
        // Must be set before onRequest: an immediate answer on a kept-alive connection resets it
        // in startNextRequest, and setting it afterwards would make the next request be thrown
        // away.
        mDone = true;
        mRequest.connection = mSerial;
        mBackend->onRequest(this, std::move(mRequest));
    }

    // Fills mRequest and mBodyLength from the head. When it returns false, fail has already sent
    // the error answer and the caller must just stop.
    bool parseHead(const QByteArray &head) {
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        if (first.size() != 3 || !first.at(2).startsWith("HTTP/1.") || first.at(1).isEmpty()) {
            fail(400, "malformed request line");
            return false;
        }
        mRequest.method = first.at(0);
        mRequestMethod = mRequest.method;
        mRequest.target = first.at(1);
        mRequestTarget = mRequest.target;
        const qsizetype q = mRequest.target.indexOf('?');
        // The query is split off before decoding, so an encoded question mark stays in the path:
        // "/a%3Fb?x=1" gives the path "/a?b" and the query x=1.
        const QByteArray rawPath = q < 0 ? mRequest.target : mRequest.target.left(q);
        mRequest.path = QUrl::fromPercentEncoding(rawPath);
        if (q >= 0)
            mRequest.query = QUrlQuery(QString::fromUtf8(mRequest.target.mid(q + 1)));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype colon = line.indexOf(':');
            // Refuses both a line without a colon (-1) and one with an empty name (0).
            if (colon <= 0) {
                fail(400, "malformed header line");
                return false;
            }
            mRequest.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
        }
        // The end of a body is found by its length alone, so a request in any transfer coding is
        // turned down here instead of being misread.
        if (mRequest.hasHeader("Transfer-Encoding")) {
            fail(411, "only bodies with Content-Length are supported");
            return false;
        }
        if (mRequest.hasHeader("Content-Length")) {
            bool ok = false;
            mBodyLength = mRequest.header("Content-Length").toLongLong(&ok);
            if (!ok || mBodyLength < 0) {
                fail(400, "bad Content-Length");
                return false;
            }
            if (mBodyLength > maxBodyBytes) {
                fail(413, "body too large");
                return false;
            }
        }
        return true;
    }

    FakeBackend *mBackend;
    QTcpSocket *mSocket;
    int mSerial;
    QByteArray mBuffer;
    // -1 while the head is incomplete; afterwards the index in mBuffer where the body starts.
    qsizetype mHeaderEnd = -1;
    qsizetype mBodyLength = 0;
    // Set from the moment a request is complete or refused until startNextRequest; bytes that
    // arrive meanwhile are discarded.
    bool mDone = false;
    FakeRequest mRequest;
    // The method and target are kept apart from mRequest, which is moved to the backend before
    // deliver and endStream need them.
    QByteArray mRequestMethod;
    QByteArray mRequestTarget;
    QByteArray mStreamChunk;
    qint64 mStreamSent = 0;
    bool mStreamFramed = false;
    int mStreamLeft = 0;
    bool mStreaming = false;
};

// ---------------------------------------------------------------------------------------------
// FakeBackend

FakeBackend::FakeBackend(QString fixturesDir, QObject *parent)
    : QObject(parent), mFixturesDir(std::move(fixturesDir)), mServer(new QTcpServer(this)) {
    // Paths are built as directory, "/" and name, so trailing slashes are removed; a lone "/" is
    // kept, as it is the root.
    while (mFixturesDir.size() > 1 && mFixturesDir.endsWith(QLatin1Char('/')))
        mFixturesDir.chop(1);
    connect(mServer, &QTcpServer::newConnection, this, &FakeBackend::onNewConnection);
    // The default routes go in first. routeAnswer searches from the end, so whatever a test
    // registers later takes precedence.
    installDefaultRoutes(*this);
}

// Connections are dropped here, while the backend's members still exist, because ending a stream
// changes mActiveStreams.
FakeBackend::~FakeBackend() { close(); }

QString FakeBackend::defaultFixturesDir() { return QStringLiteral(PELORA_FIXTURES_DIR); }

bool FakeBackend::listen(quint16 port) {
    // A server that already listens keeps its port, whatever port was asked for.
    if (mServer->isListening())
        return true;
    if (!mServer->listen(QHostAddress::LocalHost, port)) {
        mError = mServer->errorString();
        return false;
    }
    // Remembered because the server reports no port once closed, and a test may want to listen on
    // the same one again.
    mPort = mServer->serverPort();
    mError.clear();
    return true;
}

void FakeBackend::close() {
    mServer->close();
    // Works on a copy and empties the set first, so a call to forget during the loop finds nothing
    // to remove and cannot disturb the iteration.
    const auto open = mConnections;
    mConnections.clear();
    for (FakeConnection *c : open) {
        c->drop();
        c->deleteLater();
    }
}

bool FakeBackend::isListening() const { return mServer->isListening(); }

quint16 FakeBackend::port() const { return mPort; }

QString FakeBackend::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

QString FakeBackend::errorString() const { return mError; }

int FakeBackend::openConnections() const { return int(mConnections.size()); }

void FakeBackend::route(const QByteArray &method, const FakePathPattern &pattern, Handler handler) {
    mRoutes.append(Route{Rule{method, pattern}, std::move(handler)});
}

// Each repetition is an entry of its own and is used up separately; with times at 0 or below
// nothing is queued.
void FakeBackend::enqueue(const QByteArray &method, const FakePathPattern &pattern, FakeResponse response, int times) {
    for (int i = 0; i < times; ++i)
        mQueue.append(Scripted{Rule{method, pattern}, response});
}

void FakeBackend::setAnswer(const QByteArray &method, const FakePathPattern &pattern, FakeResponse response) {
    mFixed.append(Scripted{Rule{method, pattern}, std::move(response)});
}

void FakeBackend::clearAnswers() {
    mQueue.clear();
    mFixed.clear();
}

int FakeBackend::queuedAnswers() const { return int(mQueue.size()); }

QByteArray FakeBackend::fixtureBytes(const QString &relativePath) const {
    QFile file(mFixturesDir + QLatin1Char('/') + relativePath);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("fixture not found: " + file.fileName().toStdString());
    return file.readAll();
}

FakeJson FakeBackend::fixture(const QString &relativePath) const {
    const QByteArray bytes = fixtureBytes(relativePath);
    FakeJson json = FakeJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (json.is_discarded())
        throw std::runtime_error("fixture is not valid JSON: " + relativePath.toStdString());
    return json;
}

// The reference stays valid while other areas are loaded, since std::map does not move its
// elements, but resetData ends it. A missing file is remembered as null, so a file created later
// is not seen until a reset. If loading throws, nothing is stored and the next call tries again.
FakeJson &FakeBackend::data(const QString &name) {
    auto it = mData.find(name);
    if (it != mData.end())
        return it->second;
    FakeJson loaded;
    if (QFile::exists(mFixturesDir + QLatin1Char('/') + name + QStringLiteral(".json")))
        loaded = fixture(name + QStringLiteral(".json"));
    return mData.emplace(name, std::move(loaded)).first->second;
}

void FakeBackend::resetData() { mData.clear(); }

bool FakeBackend::keepStateIn(const QString &file) {
    QFile saved(file);
    if (saved.exists()) {
        if (!saved.open(QIODevice::ReadOnly)) {
            mError = saved.errorString();
            return false;
        }
        const QByteArray bytes = saved.readAll();
        const FakeJson state = FakeJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
        // Covers both a parse failure, which gives a discarded value, and valid JSON of another
        // type.
        if (!state.is_object()) {
            mError = QStringLiteral("%1 is not a saved state").arg(file);
            return false;
        }
        for (const auto &[name, value] : state.items())
            mData[QString::fromStdString(name)] = value;
    }
    // Set last, so that a file which could not be read as a state is not taken as the target of
    // later saves.
    mStateFile = file;
    return true;
}

// Writes the areas present in mData, meaning those used or restored so far. QSaveFile puts the
// text in a temporary file and replaces the old one on commit, so a failed write leaves the
// previous state in place.
void FakeBackend::saveState() {
    FakeJson state = FakeJson::object();
    for (const auto &[name, value] : mData)
        state[name.toStdString()] = value;
    // Tokens and passwords of sample accounts: private to the user, replaced whole.
    QSaveFile file(mStateFile);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "state not saved: %s\n", qPrintable(file.errorString()));
        return;
    }
    // The permissions are narrowed while the new file is still empty, before any state is in it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const std::string text = state.dump(-1, ' ', false, FakeJson::error_handler_t::replace);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()) || !file.commit())
        std::fprintf(stderr, "state not saved: %s\n", qPrintable(file.errorString()));
}

bool FakeBackend::Rule::matches(const FakeRequest &request, QHash<QString, QString> *params) const {
    if (method != "*" && method.compare(request.method, Qt::CaseInsensitive) != 0)
        return false;
    return pattern.match(request.path, params);
}

std::optional<FakeRequest> FakeBackend::Rule::found(const FakeRequest &request) const {
    QHash<QString, QString> params;
    if (!matches(request, &params))
        return std::nullopt;
    FakeRequest r = request;
    if (pattern.hasPlaceholders())
        r.params = std::move(params);
    return r;
}

QList<FakeRequest> FakeBackend::requests(const QByteArray &method, const FakePathPattern &pattern) const {
    const Rule rule{method, pattern};
    QList<FakeRequest> out;
    for (const FakeRequest &r : mLog)
        if (auto found = rule.found(r))
            out << *found;
    return out;
}

int FakeBackend::requestCount(const QByteArray &method, const FakePathPattern &pattern) const {
    const Rule rule{method, pattern};
    int n = 0;
    for (const FakeRequest &r : mLog)
        if (rule.matches(r))
            ++n;
    return n;
}

std::optional<FakeRequest> FakeBackend::lastRequest(const QByteArray &method, const FakePathPattern &pattern) const {
    const Rule rule{method, pattern};
    for (auto it = mLog.crbegin(); it != mLog.crend(); ++it)
        if (auto found = rule.found(*it))
            return found;
    return std::nullopt;
}

void FakeBackend::clearLog() { mLog.clear(); }

bool FakeBackend::waitForRequests(const QByteArray &method, const FakePathPattern &pattern, int count,
                                  std::chrono::milliseconds timeout) {
    // The server lives on this thread, so waiting has to process events; a plain sleep would keep
    // the request from arriving. Requests logged earlier count too: with count 1 and a match
    // already in the log this returns at once, so clear the log first to wait for a new one.
    QDeadlineTimer deadline(timeout);
    while (requestCount(method, pattern) < count && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
    return requestCount(method, pattern) >= count;
}

void FakeBackend::onNewConnection() {
    // One signal may stand for several waiting connections, so all of them are taken.
    while (QTcpSocket *socket = mServer->nextPendingConnection())
        mConnections.insert(new FakeConnection(this, socket, ++mConnectionSerial));
}

int FakeBackend::releaseHeld() {
    // The list is emptied before anything is sent, so an answer held back meanwhile waits for the
    // next release. The returned number includes answers whose client has gone.
    const QList<std::function<void()>> held = std::exchange(mHeld, {});
    for (const auto &send : held)
        send();
    return int(held.size());
}

void FakeBackend::forget(FakeConnection *connection) {
    // The set decides whether there is still something to do, so repeated calls are harmless.
    // Deletion is deferred because the caller is often a method or signal handler of this very
    // connection.
    if (mConnections.remove(connection)) {
        connection->endStream();
        connection->deleteLater();
    }
}

// Trying a rule also fills request.params on a match, so the request that is logged afterwards has
// the segments of the pattern that answered it.
FakeResponse FakeBackend::answerFor(FakeRequest &request) {
    std::optional<FakeResponse> scripted;
    for (qsizetype i = 0; i < mQueue.size() && !scripted; ++i) {
        // takeAt removes the entry, so it is used once; entries that do not match keep their place
        // in the queue.
        if (mQueue.at(i).rule.matches(request, &request.params))
            scripted = mQueue.takeAt(i).response;
    }
    for (auto it = mFixed.crbegin(); it != mFixed.crend() && !scripted; ++it)
        if (it->rule.matches(request, &request.params))
            scripted = it->response;
    if (scripted && !scripted->runsRoute)
        return *scripted;
    if (scripted) {
        // The route runs for its effects even when its answer is discarded. With a plain scripted
        // answer the route's own is sent and only the delay is taken over: a 503 with 200 ms and
        // afterRoute sends what the route returned, 200 ms later.
        FakeResponse routed = routeAnswer(request);
        if (scripted->kind != FakeResponse::Kind::Answer)
            return *scripted;
        return routed.withDelay(scripted->delayMs);
    }
    return routeAnswer(request);
}

FakeResponse FakeBackend::routeAnswer(FakeRequest &request) {
    for (auto it = mRoutes.crbegin(); it != mRoutes.crend(); ++it) {
        if (!it->rule.matches(request, &request.params))
            continue;
        try {
            // A handler may throw, for example when a fixture is missing. It becomes a 500 with
            // the message, so the test sees the cause and the exception does not travel through
            // the event loop.
            return it->handler(request);
        } catch (const std::exception &e) {
            return FakeResponse::json({{"error", "fake backend handler failed"}, {"message", e.what()}}, 500);
        }
    }
    return FakeResponse::json({{"error", "no route"},
                               {"method", request.method.toStdString()},
                               {"path", request.path.toStdString()}},
                              404);
}

// The order matters: the answer is chosen first, which runs the route and fills params, then the
// state is saved, the request logged and announced, and the answer delivered last. A request found
// in the log has therefore not necessarily been answered yet.
void FakeBackend::onRequest(FakeConnection *connection, FakeRequest request) {
    request.sequence = ++mSequence;
    request.receivedAtMs = QDateTime::currentMSecsSinceEpoch();
    const FakeResponse response = answerFor(request);
    if (!mStateFile.isEmpty() && request.method != "GET" && request.method != "HEAD")
        saveState();
    if (mVerbose) {
        const QByteArray outcome = response.kind == FakeResponse::Kind::Silence ? QByteArray("silence")
                                   : response.kind == FakeResponse::Kind::Close  ? QByteArray("close")
                                   : response.kind == FakeResponse::Kind::Stream ? QByteArray("stream")
                                                                                 : QByteArray::number(response.status);
        std::fprintf(stderr, "%s %s -> %s\n", request.method.constData(), request.target.constData(), outcome.constData());
        std::fflush(stderr);
    }
    mLog.append(request);
    QPointer<FakeConnection> guard(connection);
    emit requestReceived(request);
    // A slot of requestReceived may close the backend or run the event loop. The guard covers a
    // connection already deleted, the set one that was dropped and still awaits deletion.
    if (guard && mConnections.contains(connection))
        connection->deliver(response);
}

// ---------------------------------------------------------------------------------------------
// FakeUnacceptingPeer

FakeUnacceptingPeer::FakeUnacceptingPeer() : mServer(new QTcpServer) {
    // The smallest backlog means few fillers are needed. If one handshake fits, the first filler
    // connects, the second times out after 150 ms, and mReady becomes true.
    mServer->setListenBacklogSize(0);
    if (!mServer->listen(QHostAddress::LocalHost, 0))
        return;
    mServer->pauseAccepting();
    // Linux queues backlog + 1 finished handshakes; fill the queue until a connection hangs.
    for (int i = 0; i < 8 && !mReady; ++i) {
        auto *filler = new QTcpSocket;
        // Fillers stay open for the life of the object, because their places in the queue are what
        // keeps further clients waiting.
        mFillers << filler;
        filler->connectToHost(QHostAddress::LocalHost, mServer->serverPort());
        mReady = !filler->waitForConnected(150);
    }
}

FakeUnacceptingPeer::~FakeUnacceptingPeer() {
    // The sockets and the server have no parent, so they are deleted by hand.
    for (QTcpSocket *filler : std::as_const(mFillers)) {
        filler->abort();
        delete filler;
    }
    mServer->close();
    delete mServer;
}

QString FakeUnacceptingPeer::baseUrl() const {
    return QStringLiteral("http://127.0.0.1:%1").arg(mServer->serverPort());
}

#include "moc_fake_backend.cpp"
