/*
 * Runs a scriptable HTTP server and talks to it over real local sockets, checking both the answers
 * that come back and the requests it recorded. Most tests start a server on an empty temporary
 * fixture directory, script answers, add routes or write fixture files, then send requests and
 * compare a plain copy of the outcome. An answer is looked up first among the queued ones, then
 * the fixed ones, then the routes, and many expectations depend on that order. The remaining tests
 * build their own servers, to restart them over a kept state file or to serve the source tree's
 * fixtures.
 */
#include "fake_backend.h"
#include "identity_routes.h"
#include "image_routes.h"

#include "support/test_support.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A finished exchange copied out of its reply, so a test can go on reading it after the reply
// object is gone.
struct Result {
    int status = 0; // 0 when no HTTP answer arrived
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    qint64 elapsedMs = 0;

    // HTTP header names ignore case, so the comparison does too. The first match wins, and an
    // absent header gives an empty array, the same as a header with an empty value.
    QByteArray header(const QByteArray &name) const {
        for (const auto &[k, v] : headers)
            if (k.compare(name, Qt::CaseInsensitive) == 0)
                return v;
        return {};
    }
};

// One request over real HTTP, waited for on a nested event loop.
Result send(QNetworkAccessManager &nam, const QByteArray &method, const QString &url, const QByteArray &body = {},
            const QList<std::pair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 0) {
    QNetworkRequest request{QUrl(url)};
    for (const auto &[k, v] : headers)
        request.setRawHeader(k, v);
    // With zero no client timeout is set, and only the ten-second wait below bounds the request.
    if (timeoutMs > 0)
        request.setTransferTimeout(timeoutMs);
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *reply = nam.sendCustomRequest(request, method, body);
    // This is a non-fatal check: if the wait runs out the failure is recorded, but the function
    // still goes on and returns what the unfinished reply holds.
    EXPECT_TRUE(waitUntil([&] { return reply->isFinished(); }, std::chrono::seconds(10)));
    Result r;
    r.elapsedMs = clock.elapsed();
    // Without an HTTP answer the attribute is an invalid variant, which toInt() turns into 0;
    // tests read that 0 as "no answer".
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.error = reply->error();
    // An aborted reply, such as one ended by the transfer timeout, is already closed, and reading
    // a closed device only gives a warning. The body then stays empty.
    if (reply->isOpen())
        r.body = reply->readAll();
    r.headers = reply->rawHeaderPairs();
    reply->deleteLater();
    return r;
}

// Each test gets a fresh object, so scripts, log and data never carry over. Members are destroyed
// in reverse order: the client goes first, then the server, then the directory the server reads
// from. Keep that order when adding members.
class FakeBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        backend = std::make_unique<FakeBackend>(fixtures.path());
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
        // against a server that is not listening.
        ASSERT_TRUE(backend->listen()) << backend->errorString().toStdString();
    }
    // The name may contain subdirectories, which are created first. The file is flushed and closed
    // when the function returns. Write a fixture before its first use, because the server keeps a
    // loaded document in memory. A failed assertion leaves only this helper, not the calling test.
    void writeFixture(const QString &name, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(fixtures.path() + QLatin1Char('/') + name).absolutePath());
        QFile f(fixtures.path() + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The path is appended as given, so callers percent-encode it themselves. Call it only while
    // the server exists.
    QString url(const QString &path) const { return backend->baseUrl() + path; }

    QTemporaryDir fixtures;
    std::unique_ptr<FakeBackend> backend;
    QNetworkAccessManager nam;
};

TEST(FakePathPatternTest, MatchesLiteralsPlaceholdersAndOpenEnds) {
    struct Case {
        const char *pattern;
        const char *path;
        bool matches;
        QHash<QString, QString> params;
    };
    // Patterns are anchored at both ends. A placeholder takes one non-empty segment, and a
    // trailing star takes the rest, even nothing. In the "/u/{uid}/t/{tid}*" case, tid stops at
    // the slash and becomes "y", and the star swallows "/z".
    const QList<Case> cases = {
        {"/a/b", "/a/b", true, {}},
        {"/a/b", "/a/b/", false, {}},
        {"/a/b", "/a/bc", false, {}},
        {"/a/*", "/a/", true, {}},
        {"/a/*", "/a/b/c", true, {}},
        {"/a*", "/abc", true, {}},
        {"*", "/anything/at/all", true, {}},
        {"/items/{id}", "/items/42", true, {{"id", "42"}}},
        {"/items/{id}", "/items/", false, {}},
        {"/items/{id}", "/items/4/2", false, {}},
        {"/v1/projects/{project}/namespaces/firebase:fetch", "/v1/projects/p-1/namespaces/firebase:fetch", true,
         {{"project", "p-1"}}},
        {"/u/{uid}/t/{tid}*", "/u/x/t/y/z", true, {{"uid", "x"}, {"tid", "y"}}},
        {"/a.b", "/aXb", false, {}}, // literal text is not a regular expression
    };
    for (const Case &c : cases) {
        // Fresh for each case, so bindings from an earlier match cannot make a later one pass.
        QHash<QString, QString> params;
        EXPECT_EQ(FakePathPattern(c.pattern).match(QString::fromUtf8(c.path), &params), c.matches)
            << c.pattern << " vs " << c.path;
        // What a failed match leaves in the parameters is not promised, so it is not compared.
        if (c.matches) {
            EXPECT_EQ(params, c.params) << c.pattern;
        }
    }
}

TEST_F(FakeBackendTest, ScriptedAnswersComeBeforeDefaultRoutes) {
    backend->route("GET", "/items/{id}", [](const FakeRequest &r) {
        return FakeResponse::json({{"id", r.param(QStringLiteral("id")).toStdString()}});
    });
    // Both queued entries match GET /items/5, so the order of queuing decides: 503 first, then
    // 201. Each is used up by one request, which brings the count from 2 to 0.
    backend->enqueue("GET", "/items/*", FakeResponse::text(QStringLiteral("busy"), 503).withHeader("Retry-After", "7"));
    backend->enqueue("*", "/items/*", FakeResponse::json({{"second", true}}, 201));
    EXPECT_EQ(backend->queuedAnswers(), 2);

    Result r = send(nam, "GET", url("/items/5"));
    EXPECT_EQ(r.status, 503);
    EXPECT_EQ(r.body, "busy");
    EXPECT_EQ(r.header("Retry-After"), "7");
    EXPECT_TRUE(r.header("Content-Type").startsWith("text/plain"));

    r = send(nam, "GET", url("/items/5"));
    EXPECT_EQ(r.status, 201);
    EXPECT_EQ(r.body, R"({"second":true})");
    EXPECT_EQ(backend->queuedAnswers(), 0);

    // Queue used up: the default route answers, with its placeholder.
    r = send(nam, "GET", url("/items/5"));
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, R"({"id":"5"})");

    // A fixed answer holds until cleared; a queued one still goes first.
    backend->setAnswer("GET", "/items/{id}", FakeResponse::empty(204));
    // The queued 202 serves one request. The two 204s after it show that a fixed answer is not
    // consumed by use.
    backend->enqueue("GET", "/items/1", FakeResponse::empty(202));
    EXPECT_EQ(send(nam, "GET", url("/items/1")).status, 202);
    EXPECT_EQ(send(nam, "GET", url("/items/1")).status, 204);
    EXPECT_EQ(send(nam, "GET", url("/items/1")).status, 204);
    EXPECT_EQ(send(nam, "POST", url("/items/1")).status, 404); // method must match
    // This drops the scripted answers but leaves the routes, so the placeholder route answers 200
    // again.
    backend->clearAnswers();
    EXPECT_EQ(send(nam, "GET", url("/items/1")).status, 200);

    // A later default route for the same path wins over the earlier one.
    backend->route("GET", "/items/1", [](const FakeRequest &) { return FakeResponse::text(QStringLiteral("one")); });
    EXPECT_EQ(send(nam, "GET", url("/items/1")).body, "one");
    // The newer route covers only its own literal path; /items/2 still falls through to the older
    // placeholder route.
    EXPECT_EQ(send(nam, "GET", url("/items/2")).body, R"({"id":"2"})");

    r = send(nam, "GET", url("/nowhere"));
    EXPECT_EQ(r.status, 404);
    // The 404 body repeats the method and path, so a failing test shows which request had no
    // route.
    EXPECT_EQ(r.body, R"({"error":"no route","method":"GET","path":"/nowhere"})");
}

TEST_F(FakeBackendTest, LogRecordsWholeRequests) {
    // Answers every method and path, so the test needs no routes and looks only at what gets
    // recorded.
    backend->setAnswer("*", "*", FakeResponse::empty(200));
    QSignalSpy spy(backend.get(), &FakeBackend::requestReceived);
    // The two clock readings bracket both requests. The bounds further down are inclusive, because
    // all of it may happen within one millisecond.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    send(nam, "POST", url("/log/a%20b?key=k%2B1&empty=&x=%D0%B4"), R"({"n":5.0})",
         {{"Content-Type", "application/json"}, {"X-Token", "abc"}});
    send(nam, "GET", url("/other"));
    const qint64 after = QDateTime::currentMSecsSinceEpoch();

    // Fatal, because first() on an empty list is not allowed.
    ASSERT_EQ(backend->requests().size(), 2);
    EXPECT_EQ(spy.count(), 2);
    // A copy, so it does not depend on the log, which is cleared later in the test.
    const FakeRequest first = backend->requests().first();
    EXPECT_EQ(first.sequence, 1);
    EXPECT_EQ(first.method, "POST");
    EXPECT_EQ(first.path, QStringLiteral("/log/a b"));
    // The target keeps the bytes as they were sent, while path and query values are decoded.
    // Decoding must happen once and leave the plus alone: "k%2B1" becomes "k+1", not "k 1". The
    // bytes D0 B4 are UTF-8 for "д".
    EXPECT_EQ(first.target, "/log/a%20b?key=k%2B1&empty=&x=%D0%B4");
    EXPECT_EQ(first.queryValue(QStringLiteral("key")), QStringLiteral("k+1"));
    EXPECT_EQ(first.queryValue(QStringLiteral("x")), QStringLiteral("д"));
    // A key with an empty value still counts as present.
    EXPECT_TRUE(first.query.hasQueryItem(QStringLiteral("empty")));
    EXPECT_EQ(first.header("x-token"), "abc");
    EXPECT_FALSE(first.hasHeader("Authorization"));
    EXPECT_EQ(first.header("Content-Length"), "9");
    EXPECT_EQ(first.body, R"({"n":5.0})");
    // The number was sent as 5.0 and must stay a floating-point value; a sender that shortened it
    // to 5 would be noticed here.
    EXPECT_TRUE(first.json()["n"].is_number_float());
    EXPECT_GE(first.receivedAtMs, before);
    EXPECT_LE(first.receivedAtMs, after);

    EXPECT_EQ(backend->requestCount("POST", "/log/*"), 1);
    EXPECT_EQ(backend->requestCount("GET"), 1);
    EXPECT_EQ(backend->lastRequest()->path, QStringLiteral("/other"));
    EXPECT_FALSE(backend->lastRequest("DELETE").has_value());
    // Placeholders are filled from the pattern given to the log query. The request itself was
    // answered through "*", which has none, yet asking with "/log/{name}" yields the decoded "a
    // b".
    EXPECT_EQ(backend->requests("*", "/log/{name}").first().params.value(QStringLiteral("name")), QStringLiteral("a b"));

    // A body that is not JSON reads as discarded, not as an exception.
    send(nam, "PUT", url("/raw"), "not json");
    EXPECT_TRUE(backend->lastRequest("PUT")->json().is_discarded());

    backend->clearLog();
    EXPECT_TRUE(backend->requests().isEmpty());
    // The earlier GET /other was cleared from the log, so it cannot satisfy this wait. The wait
    // has to run out, hence the short limit.
    EXPECT_FALSE(backend->waitForRequests("GET", "/other", 1, std::chrono::milliseconds(50)));
    // The reply is left to its parent, the network manager, which deletes it at the end of the
    // test.
    nam.get(QNetworkRequest(QUrl(url("/other"))));
    EXPECT_TRUE(backend->waitForRequests("GET", "/other"));
}

TEST_F(FakeBackendTest, DelayedAnswerDoesNotHoldUpOthers) {
    // Longer than a second connection and its answer take on a busy machine.
    backend->enqueue("GET", "/slow", FakeResponse::text(QStringLiteral("late")).withDelay(3000));
    backend->route("GET", "/fast", [](const FakeRequest &) { return FakeResponse::text(QStringLiteral("now")); });

    // Started before the slow request goes out, so the measured time cannot be shorter than the
    // server's own delay.
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *slow = nam.get(QNetworkRequest(QUrl(url("/slow"))));
    // The slow request must have reached the server before the fast one is sent; otherwise the
    // fast one could win merely by arriving first.
    ASSERT_TRUE(backend->waitForRequests("GET", "/slow"));
    const Result fast = send(nam, "GET", url("/fast"));
    EXPECT_EQ(fast.body, "now");
    // This is the real check: the fast answer is complete while the slow one is still pending.
    EXPECT_FALSE(slow->isFinished());
    ASSERT_TRUE(waitUntil([&] { return slow->isFinished(); }));
    // 3000 ms less 5 % is 2850 ms.
    EXPECT_GE(clock.elapsed(), 2850); // Qt's coarse timers may fire 5 % early
    EXPECT_EQ(slow->readAll(), "late");
    delete slow;
}

TEST_F(FakeBackendTest, SilenceLeavesClientToTimeOutAndServerShutsDownCleanly) {
    backend->setAnswer("GET", "/hang", FakeResponse::silence());
    backend->route("GET", "/ping", [](const FakeRequest &) { return FakeResponse::text(QStringLiteral("pong")); });

    const Result timedOut = send(nam, "GET", url("/hang"), {}, {}, 200);
    EXPECT_EQ(timedOut.status, 0);
    // Qt ends a request whose transfer timeout expires by aborting it, so the error is the one for
    // a cancelled operation, not a timeout error.
    EXPECT_EQ(timedOut.error, QNetworkReply::OperationCanceledError);
    EXPECT_GE(timedOut.elapsedMs, 150); // the client's timer is coarse
    EXPECT_EQ(backend->requestCount("GET", "/hang"), 1);
    // The client gave up; the server lets go of that connection.
    EXPECT_TRUE(waitUntil([&] { return backend->openConnections() == 0; }));

    // Another request waits for ever, while the server goes on answering others.
    QNetworkReply *hanging = nam.get(QNetworkRequest(QUrl(url("/hang"))));
    // Waits for two, because the request that timed out above is still in the log; waiting for one
    // would return at once.
    ASSERT_TRUE(backend->waitForRequests("GET", "/hang", 2));
    EXPECT_EQ(send(nam, "GET", url("/ping")).body, "pong");
    EXPECT_FALSE(hanging->isFinished());
    // Only the hanging connection is left; the one that carried /ping has already ended.
    EXPECT_EQ(backend->openConnections(), 1);

    // Shutting down drops it: the client sees the connection end, nothing crashes.
    backend.reset();
    ASSERT_TRUE(waitUntil([&] { return hanging->isFinished(); }));
    EXPECT_NE(hanging->error(), QNetworkReply::NoError);
    // An invalid attribute means that no status line arrived at all, so the shutdown did not
    // produce a late answer.
    EXPECT_FALSE(hanging->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
    delete hanging;
}

TEST_F(FakeBackendTest, CloseConnectionGivesNoAnswer) {
    // This route would answer both paths below, so getting no answer can only come from the
    // scripted closes.
    backend->route("GET", "/drop*", [](const FakeRequest &) { return FakeResponse::text(QStringLiteral("fine")); });
    // The pattern has no star and is matched exactly, so it does not catch /drop-later.
    backend->setAnswer("GET", "/drop", FakeResponse::closeConnection());
    // Twice: Qt's client may resend once on a connection closed before any answer.
    backend->enqueue("GET", "/drop-later", FakeResponse::closeConnection().withDelay(150), 2);
    for (const char *path : {"/drop", "/drop-later"}) {
        const Result r = send(nam, "GET", url(QString::fromLatin1(path)));
        EXPECT_EQ(r.status, 0) << path;
        EXPECT_EQ(r.error, QNetworkReply::RemoteHostClosedError) << path;
        // At least one, not exactly one, because the client may have resent. It also shows that a
        // request is logged even when its connection is dropped without an answer.
        EXPECT_GE(backend->requestCount("GET", QString::fromLatin1(path)), 1) << path;
    }
    // Also removes the second queued close, if the client never resent and left it unused.
    backend->clearAnswers();
    EXPECT_EQ(send(nam, "GET", url("/drop")).body, "fine");
}

TEST_F(FakeBackendTest, RedirectsLongAnswersStreamsAndAPeerThatNeverAccepts) {
    // A redirect names its target; Qt's manual policy shows it as it came.
    backend->setAnswer("GET", "/moved", FakeResponse::redirect(307, QStringLiteral("http://127.0.0.1:1/elsewhere")));
    {
        QNetworkRequest request{QUrl(url("/moved"))};
        // Qt 6 follows redirects by default, and the reply would then describe the target, where
        // the connection fails, instead of the 307.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = nam.get(request);
        ASSERT_TRUE(waitUntil([&] { return reply->isFinished(); }));
        EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 307);
        EXPECT_EQ(reply->rawHeader("Location"), "http://127.0.0.1:1/elsewhere");
        delete reply;
    }

    // An announced length the body never reaches, then the close. Whether Qt calls that an error
    // depends on whether the close comes with the last bytes; the exchange checks the length itself.
    backend->setAnswer("GET", "/liar", FakeResponse::bytes("{}").withAnnouncedLength(1'000'000));
    const Result liar = send(nam, "GET", url("/liar"));
    EXPECT_EQ(liar.header("Content-Length"), "1000000");
    // The two bytes of "{}" may or may not be handed over before the connection ends, so only the
    // upper bound is fixed.
    EXPECT_LE(liar.body.size(), 2);

    // A stream ends by itself after its chunks, and stops early when the client hangs up.
    backend->setAnswer("GET", "/stream", FakeResponse::stream("0123456789", 5, 4));
    // Ten bytes sent four times make the 40 bytes that both the body and the server's counter must
    // show.
    const Result streamed = send(nam, "GET", url("/stream"));
    EXPECT_EQ(streamed.error, QNetworkReply::NoError);
    EXPECT_EQ(streamed.body, "0123456789012345678901234567890123456789");
    EXPECT_EQ(backend->streamedBytes(), 40);
    backend->setAnswer("GET", "/endless", FakeResponse::stream(QByteArray(1024, 'x'), 10, 1'000'000));
    QNetworkReply *endless = nam.get(QNetworkRequest(QUrl(url("/endless"))));
    // The counter runs on across streams, so the 40 bytes of the first one are added to the bound.
    // More than 4096 further bytes means that over four chunks of 1024 have gone out.
    ASSERT_TRUE(waitUntil([&] { return backend->streamedBytes() > 40 + 4096; }));
    EXPECT_EQ(backend->activeStreams(), 1);
    endless->abort();
    delete endless;
    // A million chunks are far from used up at this point, so the stream can only have ended
    // because the client left.
    ASSERT_TRUE(waitUntil([&] { return backend->activeStreams() == 0; }));

    // Nobody takes the connection: the client is still connecting when it gives up.
    FakeUnacceptingPeer peer;
    ASSERT_TRUE(peer.isReady());
    QTcpSocket socket;
    // A bare socket is used to look at the connecting phase alone; the peer's base URL is parsed
    // only for its port.
    socket.connectToHost(QHostAddress::LocalHost, QUrl(peer.baseUrl()).port());
    EXPECT_FALSE(socket.waitForConnected(300));
    // The kind of error matters: a closed port would be refused at once, while this peer leaves
    // the attempt pending until the 300 ms are over.
    EXPECT_EQ(socket.error(), QAbstractSocket::SocketTimeoutError);
}

TEST_F(FakeBackendTest, ABodyWithoutLengthEndsWithTheConnection) {
    const QByteArray body(100 * 1024, 'x');
    backend->setAnswer("GET", "/stream", FakeResponse::bytes(body).withoutContentLength());
    // With no length announced, the close marks the end of the body. Receiving all 102400 bytes
    // unchanged shows that the server does not close before everything is written.
    const Result r = send(nam, "GET", url("/stream"));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(r.header("Content-Length").isEmpty());
    EXPECT_EQ(r.body, body);
}

TEST_F(FakeBackendTest, BrokenRequestsGetAnErrorAndAreNotLogged) {
    struct Case {
        QByteArray raw;
        QByteArray statusLine;
    };
    // In order: a request line without its parts, a length that is not a number, a chunked body,
    // which is answered with 411 because a length is required, and a header line without a colon.
    const QList<Case> cases = {
        {"NONSENSE\r\n\r\n", "HTTP/1.1 400"},
        {"POST /x HTTP/1.1\r\nContent-Length: abc\r\n\r\n", "HTTP/1.1 400"},
        {"POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", "HTTP/1.1 411"},
        {"GET /x HTTP/1.1\r\nbroken header\r\n\r\n", "HTTP/1.1 400"},
    };
    for (const Case &c : cases) {
        // A raw socket is needed, because Qt's HTTP client would not send such malformed requests.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, backend->port());
        ASSERT_TRUE(socket.waitForConnected(2000));
        socket.write(c.raw);
        QByteArray answer;
        ASSERT_TRUE(waitUntil([&] {
            // Each poll drains the socket before looking at its state, so bytes that arrive
            // together with the close are still collected.
            answer += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState || answer.contains("\r\n\r\n");
        }));
        EXPECT_TRUE(answer.startsWith(c.statusLine)) << c.raw.constData() << " -> " << answer.constData();
    }
    EXPECT_TRUE(backend->requests().isEmpty());
}

TEST_F(FakeBackendTest, DataComesFromFixturesAndTestsMayChangeIt) {
    // Files are written with their suffix. data() takes the name without it, while fixture() takes
    // the full file name.
    writeFixture(QStringLiteral("area/state.json"), R"({"items": [1, 2]})");
    writeFixture(QStringLiteral("area/broken.json"), "{oops");
    // The document is looked up when a request comes in, not when the route is added, so later
    // changes to the data show in the answers.
    backend->route("GET", "/state", [this](const FakeRequest &) {
        return FakeResponse::json(backend->data(QStringLiteral("area/state")));
    });
    backend->route("GET", "/broken", [this](const FakeRequest &) {
        return FakeResponse::json(backend->data(QStringLiteral("area/broken")));
    });

    EXPECT_EQ(send(nam, "GET", url("/state")).body, R"({"items":[1,2]})");
    // data() returns a reference to the copy in memory. The change reaches the next answer but not
    // the file, which is why resetData() brings back the two original items.
    backend->data(QStringLiteral("area/state"))["items"].push_back(3);
    EXPECT_EQ(send(nam, "GET", url("/state")).body, R"({"items":[1,2,3]})");
    backend->resetData();
    EXPECT_EQ(send(nam, "GET", url("/state")).body, R"({"items":[1,2]})");

    // The two lookups treat a missing file differently: data() gives null, which a route can test
    // for, while fixture() throws.
    EXPECT_TRUE(backend->data(QStringLiteral("area/missing")).is_null());
    EXPECT_THROW(backend->fixture(QStringLiteral("area/missing.json")), std::runtime_error);
    // A handler that throws answers 500 with the reason, and the server goes on.
    const Result broken = send(nam, "GET", url("/broken"));
    EXPECT_EQ(broken.status, 500);
    EXPECT_TRUE(broken.body.contains("area/broken.json"));
    EXPECT_EQ(send(nam, "GET", url("/state")).status, 200);
}

// The sample backend of scripts/run keeps what it issued across its restarts, so a sign-in
// survives them; a state file it cannot read stops it rather than starting afresh over it.
TEST(FakeBackendRoutesTest, AKeptStateOutlivesARestart) {
    QTemporaryDir data;
    // The file does not exist yet; the first server must accept that and start with empty state.
    const QString stateFile = data.filePath(QStringLiteral("state.json"));
    QNetworkAccessManager nam;
    const QList<std::pair<QByteArray, QByteArray>> json = {{"Content-Type", "application/json"}};
    const QList<std::pair<QByteArray, QByteArray>> form = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // The address is asked from the server passed in, because each of the servers below listens on
    // its own. Only the status is returned: 200 for a known token, 400 for an unknown one.
    const auto refresh = [&](FakeBackend &backend, const std::string &token) {
        return send(nam, "POST", backend.baseUrl() + QStringLiteral("/v1/token?key=k"),
                    QByteArray("grant_type=refresh_token&refresh_token=") + QByteArray::fromStdString(token), form)
            .status;
    };
    std::string token;
    {
        FakeBackend backend;
        // Called before listen(), so the kept state is in place before the first request can
        // arrive.
        ASSERT_TRUE(backend.keepStateIn(stateFile));
        ASSERT_TRUE(backend.listen());
        const Result r = send(nam, "POST", backend.baseUrl() + QStringLiteral("/v1/accounts:signInWithPassword?key=k"),
                              R"({"email":"anna@example.com","password":"correct-horse","returnSecureToken":true})", json);
        ASSERT_EQ(r.status, 200) << r.body.toStdString();
        token = FakeJson::parse(r.body.toStdString())["refreshToken"].get<std::string>();
    }
    // The file keeps issued sign-in tokens, so neither the group nor others may read it; both
    // permission bits have to be clear.
    EXPECT_EQ(QFileInfo(stateFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    {
        FakeBackend restarted;
        ASSERT_TRUE(restarted.keepStateIn(stateFile));
        ASSERT_TRUE(restarted.listen());
        EXPECT_EQ(refresh(restarted, token), 200);
    }
    {
        FakeBackend fresh; // without the kept state the token is unknown
        ASSERT_TRUE(fresh.listen());
        // The control case: the same token fails here, so the 200 above must have come from the
        // state file.
        EXPECT_EQ(refresh(fresh, token), 400);
    }
    QFile broken(stateFile);
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write("{oops");
    // Closed at once, so the broken text is on disk before the next server tries to read it.
    broken.close();
    FakeBackend refused;
    EXPECT_FALSE(refused.keepStateIn(stateFile));
    EXPECT_FALSE(refused.errorString().isEmpty());
}

TEST(FakeBackendRoutesTest, RemoteConfigFetchServesTheFixture) {
    FakeBackend backend; // the source tree's fixtures
    ASSERT_TRUE(backend.listen());
    QNetworkAccessManager nam;
    const QString fetch = backend.baseUrl() + QStringLiteral("/v1/projects/demo/namespaces/firebase:fetch");
    const QList<std::pair<QByteArray, QByteArray>> json = {{"Content-Type", "application/json"}};

    Result r = send(nam, "POST", fetch + QStringLiteral("?key=k"), R"({"appInstanceId":"i","appId":"a"})", json);
    EXPECT_EQ(r.status, 200);
    const FakeJson answer = FakeJson::parse(r.body.toStdString());
    EXPECT_EQ(answer, backend.fixture(QStringLiteral("remote_config/fetch.json")));
    EXPECT_EQ(answer["state"], "UPDATE");
    EXPECT_TRUE(answer["entries"].is_object());
    // The log is queried without a pattern here, so this value was filled in by the route that
    // answered the request.
    EXPECT_EQ(backend.lastRequest()->param(QStringLiteral("project")), QStringLiteral("demo"));

    // Changes the document in memory only. The server is local to this test, so the fixture file
    // and other tests are not affected.
    backend.data(QStringLiteral("remote_config/fetch"))["entries"] = {{"k", "v"}};
    r = send(nam, "POST", fetch + QStringLiteral("?key=k"), "{}", json);
    EXPECT_EQ(FakeJson::parse(r.body.toStdString())["entries"], FakeJson({{"k", "v"}}));

    // The same request without the key parameter is refused with 403, whatever its body holds.
    r = send(nam, "POST", fetch, "{}", json);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(FakeJson::parse(r.body.toStdString())["error"]["status"], "PERMISSION_DENIED");
    // With a key present the body is checked too: an array is valid JSON but not an object, so it
    // gives 400.
    EXPECT_EQ(send(nam, "POST", fetch + QStringLiteral("?key=k"), "[]", json).status, 400);
}

TEST(FakeBackendRoutesTest, CatalogBannersServeTheSampleWithThisServersImages) {
    FakeBackend backend; // the source tree's fixtures
    ASSERT_TRUE(backend.listen());
    QNetworkAccessManager nam;
    const QString banners = backend.baseUrl() + QStringLiteral("/api/v1/catalog/banners");
    EXPECT_EQ(send(nam, "GET", banners).status, 401);

    const Result r = send(nam, "GET", banners, {}, {{"Authorization", "Bearer u1"}});
    ASSERT_EQ(r.status, 200);
    const FakeJson answer = FakeJson::parse(r.body.toStdString());
    QStringList images;
    for (const char *slot : {"slot1", "slot2", "slot3"}) {
        for (const FakeJson &slide : answer["slots"][slot]["slides"]) {
            // A slide may have no image of its own and is then passed over.
            if (slide.contains("imageUrl"))
                images << qstr(slide["imageUrl"]);
        }
    }
    // Keeps the loop below from passing with nothing to check.
    ASSERT_GE(images.size(), 3);
    for (const QString &image : images) {
        // The prefix includes this server's own address, so it holds only if the placeholder in
        // the stored document was replaced in the answer.
        ASSERT_TRUE(image.startsWith(backend.baseUrl() + QStringLiteral("/images/"))) << image.toStdString();
        const Result picture = send(nam, "GET", image);
        EXPECT_EQ(picture.status, 200) << image.toStdString();
        EXPECT_EQ(picture.header("Content-Type"), "image/png");
        // These eight bytes are the PNG signature, so the content itself is checked and not only
        // its declared type.
        EXPECT_TRUE(picture.body.startsWith("\x89PNG\r\n\x1a\n")) << image.toStdString();
    }
    // The stored document keeps its placeholders; a test's own image wins over the sample's file.
    EXPECT_TRUE(qstr(backend.data(QStringLiteral("catalog/banners"))["slots"]["slot1"]["slides"][0]["imageUrl"])
                    .startsWith(QStringLiteral("{backend}/")));
    // The last path segment is the image's name. Storing other bytes under it makes the same URL
    // return them.
    FakeImages::put(backend, images.first().section(QLatin1Char('/'), -1), "GIF89a", "image/gif");
    EXPECT_EQ(send(nam, "GET", images.first()).body, "GIF89a");
    EXPECT_EQ(send(nam, "GET", FakeImages::url(backend, QStringLiteral("no-such-banner.png"))).status, 404);
    // "%2F" decodes to a slash, so the name would lead out of the images to the banner document.
    // It has to be treated as an unknown image.
    EXPECT_EQ(send(nam, "GET", FakeImages::url(backend, QStringLiteral("..%2Fcatalog%2Fbanners.json"))).status, 404);
}

TEST_F(FakeBackendTest, CatalogBannersWithoutADocumentSwitchNothingOn) {
    // The temporary directory holds no banner document, and the answer is then an empty object
    // with status 200 rather than null or an error.
    const Result r = send(nam, "GET", url("/api/v1/catalog/banners"), {}, {{"Authorization", "Bearer u1"}});
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{}");
}

} // namespace

// A created order costs what the catalogue asks for its tariff, and its payment page says so.
TEST_F(FakeBackendTest, ACreatedOrderCostsItsTariffsPrice) {
    // The price is display text; without the currency sign and the grouping space it gives the
    // amount 1659 expected below.
    writeFixture(QStringLiteral("catalog/catalog.json"),
                 R"({"providers": [{"id": "p1", "tariffs": [{"id": "t1", "price": "₽1 659"}]}]})");
    writeFixture(QStringLiteral("identity/accounts.json"),
                 R"([{"email": "a@example.com", "password": "pw", "uid": "uid-a", "emailVerified": true}])");
    const QByteArray token = FakeIdentity::mintIdToken(*backend, QStringLiteral("uid-a")).toUtf8();
    const auto create = [&](const QByteArray &tariff) {
        const Result made = send(nam, "POST", url(QStringLiteral("/api/v1/orders")),
                                 R"({"providerId": "p1", "tariffId": ")" + tariff + R"("})",
                                 {{"Authorization", "Bearer " + token}, {"Content-Type", "application/json"}});
        EXPECT_EQ(made.status, 200) << made.body.constData();
        // With exceptions turned off, a body that is not JSON gives a discarded value instead of
        // throwing here.
        return FakeJson::parse(made.body.toStdString(), nullptr, false);
    };
    const FakeJson order = create("t1");
    EXPECT_EQ(order.value("amountRub", 0), 1659);
    // Guards the indexing that follows: operator[] on a constant JSON object needs the key to
    // exist, so value() tests for it first.
    ASSERT_TRUE(order.value("payLinks", FakeJson()).is_array() && !order["payLinks"].empty());
    const Result page = send(nam, "GET", qstr(order["payLinks"][0]["url"]));
    // The page groups the digits again, so 1659 has to appear as "1 659".
    EXPECT_TRUE(QString::fromUtf8(page.body).contains(QStringLiteral("· 1 659 ₽"))) << page.body.constData();
    // A tariff the catalogue does not list keeps the sample's price.
    EXPECT_EQ(create("unlisted").value("amountRub", 0), 199);
}

// A ticket asked about a tariff is listed with the tariff's name, the label a person reads;
// an id the catalogue does not list gives no label.
TEST_F(FakeBackendTest, ATicketAboutATariffIsLabelledWithItsName) {
    writeFixture(QStringLiteral("catalog/catalog.json"),
                 R"({"providers": [{"id": "p1", "tariffs": [{"id": "p1-q", "name": "Квартал"}]}]})");
    const QByteArray bearer = "Bearer " + FakeIdentity::mintIdToken(*backend, QStringLiteral("uid-a")).toUtf8();
    const auto ask = [&](const QByteArray &provider, const QByteArray &tariff) {
        const Result made = send(nam, "POST", url(QStringLiteral("/api/v1/me/support/tickets")),
                                 R"({"providerId": ")" + provider + R"(", "tariffId": ")" + tariff + R"("})",
                                 {{"Authorization", bearer}, {"Content-Type", "application/json"}});
        EXPECT_EQ(made.status, 201) << made.body.constData();
    };
    ask("p1", "p1-q");
    // Here the provider is missing from the catalogue as well, not just the tariff.
    ask("p2", "p2-x");
    const Result listed = send(nam, "GET", url(QStringLiteral("/api/v1/me/support/tickets")), {}, {{"Authorization", bearer}});
    // Keyed by provider, which is enough because the two tickets name different ones; a second
    // ticket for the same provider would replace the first.
    QMap<QString, FakeJson> labels;
    // value() returns a copy, which the loop keeps alive, so it does not matter that the parsed
    // document is a temporary.
    for (const FakeJson &row : FakeJson::parse(listed.body.toStdString(), nullptr, false).value("tickets", FakeJson::array()))
        labels[qstr(row.value("providerId", FakeJson("")))] = row.value("tariffLabel", FakeJson());
    EXPECT_EQ(labels.value(QStringLiteral("p1")), FakeJson("Квартал")) << listed.body.constData();
    EXPECT_TRUE(labels.value(QStringLiteral("p2")).is_null()) << listed.body.constData();
}

// An order is its maker's: another account neither lists it nor reads it, and a sample order
// shows only to the sample account it names.
TEST_F(FakeBackendTest, OrdersBelongToTheAccountThatMadeThem) {
    // The second order names no account, so it must not appear for either of the two users below.
    writeFixture(QStringLiteral("orders/orders.json"),
                 R"({"orders": [{"id": "ord-a", "uid": "uid-a", "status": "active"}, {"id": "ord-x", "status": "active"}]})");
    const QByteArray a = "Bearer " + FakeIdentity::mintIdToken(*backend, QStringLiteral("uid-a")).toUtf8();
    const QByteArray b = "Bearer " + FakeIdentity::mintIdToken(*backend, QStringLiteral("uid-b")).toUtf8();
    const auto listed = [&](const QByteArray &bearer) {
        const Result r = send(nam, "GET", url(QStringLiteral("/api/v1/me/orders")), {}, {{"Authorization", bearer}});
        QStringList ids;
        for (const FakeJson &order : FakeJson::parse(r.body.toStdString(), nullptr, false).value("orders", FakeJson::array()))
            ids << qstr(order.value("id", FakeJson("")));
        return ids;
    };
    const auto status = [&](const QString &id, const QByteArray &bearer) {
        return send(nam, "GET", url(QStringLiteral("/api/v1/orders/") + id), {}, {{"Authorization", bearer}}).status;
    };
    EXPECT_EQ(listed(a), QStringList{QStringLiteral("ord-a")});
    EXPECT_EQ(listed(b), QStringList());
    EXPECT_EQ(status(QStringLiteral("ord-a"), a), 200);
    // Another account's order looks the same as one that does not exist: 404, not a refusal that
    // would confirm the id.
    EXPECT_EQ(status(QStringLiteral("ord-a"), b), 404);

    const Result made = send(nam, "POST", url(QStringLiteral("/api/v1/orders")), R"({"providerId": "p1", "tariffId": "t1"})",
                             {{"Authorization", b}, {"Content-Type", "application/json"}});
    ASSERT_EQ(made.status, 200) << made.body.constData();
    const QString created = qstr(FakeJson::parse(made.body.toStdString(), nullptr, false).value("id", FakeJson("")));
    EXPECT_FALSE(made.body.contains("uid-b")) << "whose it is stays on the server";
    // The new order joins its maker's list only. Together with the next two checks this shows that
    // the rule holds for created orders as well as for those from the fixture.
    EXPECT_EQ(listed(b), QStringList{created});
    EXPECT_EQ(listed(a), QStringList{QStringLiteral("ord-a")});
    EXPECT_EQ(status(created, a), 404);
}
