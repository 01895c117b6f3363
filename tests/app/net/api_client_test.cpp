/*
 * Exercises the HTTP client over real sockets on the local machine: how it builds addresses and
 * headers, what it logs, and how it reports timeouts, lost connections, redirects and oversized
 * answers. The fixture starts a fake backend and directs the app's configuration to it; single
 * tests redirect it to peers that refuse, stall or send broken replies. Deadlines run on a virtual
 * clock, so a wait of 20 seconds costs no real time. HTTP error statuses come back as responses,
 * while failures of the exchange arrive as exceptions with a kind and a request id.
 */
#include "fakes/virtual_clock.h"
#include "app/identity/identity_test_support.h"

#include "config/app_config.h"
#include "fake_backend.h"
#include "fake_backend_thread.h"
#include "net/api_client.h"
#include "net/failure_cause.h"
#include "utils/app_clock.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QThread>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

// The third group starts with the version digit 4 and the fourth with one of 8, 9, a or b, the
// variant bits. Upper case does not match.
const QRegularExpression kUuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

void pointBackendAt(const QString &origin) {
    // The variable has to be set before the reset, so that the configuration is built again from
    // the new address.
    qputenv("THEPELORA_DEV_BACKEND", origin.toUtf8());
    AppConfig::resetForTesting();
}

// A port on 127.0.0.1 where nobody listens.
quint16 closedPort() {
    QTcpServer server;
    // Port 0 lets the system pick a free port. Its number is read before close(), because a closed
    // server reports port 0.
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Answers every connection with fixed bytes, then closes it.
class CannedServer : public QTcpServer {
public:
    // Listens from construction on, so origin() is usable at once. The reply does not depend on
    // the request: it is sent as soon as any bytes arrive.
    explicit CannedServer(QByteArray reply) : mReply(std::move(reply)) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(mReply);
                    // Qt closes the socket only after the written reply has gone out, so the
                    // client receives all of it.
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    // Passing "https" yields a TLS address for a server that answers in plain text, which the TLS
    // failure test needs.
    QString origin(const QString &scheme = QStringLiteral("http")) const {
        return scheme + QStringLiteral("://127.0.0.1:") + QString::number(serverPort());
    }

private:
    QByteArray mReply;
};

// Our headers in the order they reached the server.
QStringList sentHeaders(const FakeRequest &request) {
    // Names are compared in lower case but returned as they were sent, so a test can see whose
    // spelling went out. Headers outside this list, such as Host, are left out.
    static const QStringList ours = {QStringLiteral("content-type"), QStringLiteral("x-request-id"),
                                     QStringLiteral("x-trace"), QStringLiteral("authorization")};
    QStringList out;
    for (const auto &[name, value] : request.headers)
        if (ours.contains(QString::fromLatin1(name).toLower()))
            out << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(value);
    return out;
}

// The answer limit that the tests below expect of a client built without arguments: 8,388,608
// bytes.
constexpr qint64 kEightMiB = 8 * 1024 * 1024;

// The bytes an over-limit failure says had arrived (the Content-Length for an announced one).
qint64 bytesNamedIn(const QString &message) {
    const auto m = QRegularExpression(QStringLiteral("(\\d+) bytes (arrived|announced)")).match(message);
    // A message without a byte count gives -1, which fails the lower bound checks of the callers
    // instead of passing unnoticed.
    return m.hasMatch() ? m.captured(1).toLongLong() : -1;
}

QString joined(const QStringList &lines) { return lines.join(QLatin1Char('\n')); }

// Moves the clock on by deadline: the request still waits 1 ms before it and has failed at it.
// The network error it failed with.
std::optional<ApiNetworkException> failAtDeadline(ScopedVirtualClock &clock, Running<ApiResponse> &request,
                                                  std::chrono::milliseconds deadline) {
    // For the 20 s deadline this moves 19,999 ms. The next timer must then be exactly 1 ms away,
    // which shows that no earlier or later deadline is the one at work.
    clock->advance(deadline.count() - 1);
    EXPECT_EQ(clock->msUntilNext(), 1) << "the deadline is still ahead";
    EXPECT_FALSE(request.done());
    clock->advance(1);
    EXPECT_TRUE(request.finish());
    // Empty when the request failed with some other type of error, so callers assert the result
    // before they read it.
    return request.errorAs<ApiNetworkException>();
}

// The one "socket:" line logged for request ("api: PUT /path"), ending in its request id.
void expectOneSocketLine(const LogCapture &log, const QString &request, const QString &requestId) {
    const QStringList lines = log.lines().filter(request + QStringLiteral(" socket: "));
    // Stops here when the count is wrong, since the next line reads the first entry.
    ASSERT_EQ(lines.size(), 1) << joined(log.lines()).toStdString();
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" req=") + requestId)) << lines.at(0).toStdString();
}

class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen());
        // Reads the address after listen() has succeeded, for the port is part of it.
        pointBackendAt(backend.baseUrl());
    }
    // Keeps the address of a finished backend from leaking into later tests through the
    // environment.
    void TearDown() override { qunsetenv("THEPELORA_DEV_BACKEND"); }

    FakeBackend backend;
};

} // namespace

TEST_F(ApiClientTest, BuildsOneSlashBetweenBaseAndPathAndReplacesQueryOnlyWhenGiven) {
    const QString base = backend.baseUrl();
    // An absent query and an empty one mean different things: without a map the path keeps its own
    // "?page=2", an empty map removes it, and a filled map replaces it.
    struct Case {
        QString path;
        std::optional<TextMap> query;
        QString expected;
    };
    const QList<Case> cases = {
        {QStringLiteral("api/v1/catalog"), std::nullopt, base + QStringLiteral("/api/v1/catalog")},
        {QStringLiteral("/api/v1/catalog"), std::nullopt, base + QStringLiteral("/api/v1/catalog")},
        {QStringLiteral("/api/v1/catalog?page=2&sort=new"), std::nullopt, base + QStringLiteral("/api/v1/catalog?page=2&sort=new")},
        {QStringLiteral("/api/v1/catalog?page=2"), TextMap{{QStringLiteral("q"), QStringLiteral("a b&c=d")}, {QStringLiteral("lang"), QStringLiteral("ru")}},
         base + QStringLiteral("/api/v1/catalog?q=a%20b%26c%3Dd&lang=ru")},
        {QStringLiteral("/api/v1/catalog?page=2"), TextMap{}, base + QStringLiteral("/api/v1/catalog")},
    };
    // Compared in fully encoded form, because otherwise QUrl may show some characters decoded. The
    // value "a b&c=d" has to become "a%20b%26c%3Dd", or its "&" and "=" would split the query.
    for (const Case &c : cases)
        EXPECT_EQ(ApiClient::buildUri(c.path, c.query).toString(QUrl::FullyEncoded), c.expected) << c.path.toStdString();

    // The query that reaches the server decodes to the caller's values.
    ApiClient client;
    runTask(client.get(QStringLiteral("/api/v1/catalog?page=2"), {}, TextMap{{QStringLiteral("q"), QStringLiteral("a b&c=d")}}));
    const auto sent = backend.lastRequest();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->path, QStringLiteral("/api/v1/catalog"));
    EXPECT_EQ(sent->queryValue(QStringLiteral("q")), QStringLiteral("a b&c=d"));
    // The page parameter from the path is gone on the wire as well, so the given map replaced the
    // query and was not added to it.
    EXPECT_FALSE(sent->query.hasQueryItem(QStringLiteral("page")));
}

TEST(ApiClientRequestId, IsAFreshLowerCaseUuidV4) {
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString id = ApiClient::newRequestId();
        ASSERT_TRUE(kUuidV4.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
    // A repeated id would collapse in the set and leave fewer than 500.
    EXPECT_EQ(seen.size(), 500);
}

TEST_F(ApiClientTest, SendsHeadersInOrderWithCallerEntriesReplacingOurs) {
    backend.route("*", "/api/echo", [](const FakeRequest &) { return FakeResponse::json({{"ok", true}}); });
    const Json body = {{"b", 1}, {"a", "текст"}};
    const QString json = QStringLiteral("Content-Type: application/json; charset=utf-8");
    struct Case {
        const char *name;
        std::function<QCoro::Task<ApiResponse>(ApiClient &)> call;
        QStringList expected; // "<id>" stands for the generated identifier
    };
    const TextMap trace{{QStringLiteral("X-Trace"), QStringLiteral("t-1")}};
    // Spells the id header in lower case on purpose: it has to replace the client's own
    // "X-Request-Id" and not go out beside it.
    const TextMap own{{QStringLiteral("x-request-id"), QStringLiteral("mine")},
                      {QStringLiteral("Content-Type"), QStringLiteral("application/merge-patch+json")}};
    // A replaced header keeps the client's position but takes the caller's spelling and value. So
    // the post sends Content-Type first although the map lists the id first, while the get, which
    // has no content type of its own, sends the two in the map's order.
    const QList<Case> cases = {
        {"get", [&](ApiClient &c) { return c.get(QStringLiteral("/api/echo"), trace); },
         {QStringLiteral("X-Request-Id: <id>"), QStringLiteral("X-Trace: t-1")}},
        {"post", [&](ApiClient &c) { return c.postJson(QStringLiteral("/api/echo"), body, trace); },
         {json, QStringLiteral("X-Request-Id: <id>"), QStringLiteral("X-Trace: t-1")}},
        {"put", [&](ApiClient &c) { return c.putJson(QStringLiteral("/api/echo"), body, trace); },
         {json, QStringLiteral("X-Request-Id: <id>"), QStringLiteral("X-Trace: t-1")}},
        {"get, own id", [&](ApiClient &c) { return c.get(QStringLiteral("/api/echo"), own); },
         {QStringLiteral("x-request-id: mine"), QStringLiteral("Content-Type: application/merge-patch+json")}},
        {"post, own id and type", [&](ApiClient &c) { return c.postJson(QStringLiteral("/api/echo"), body, own); },
         {QStringLiteral("Content-Type: application/merge-patch+json"), QStringLiteral("x-request-id: mine")}},
    };
    // Holds generated ids only. Two of the five cases bring their own id, which leaves three that
    // must all differ.
    QSet<QString> ids;
    for (const Case &c : cases) {
        ApiClient client;
        const ApiResponse response = runTask(c.call(client));
        EXPECT_EQ(response.statusCode, 200) << c.name;
        const auto sent = backend.lastRequest();
        ASSERT_TRUE(sent) << c.name;
        const QString id = QString::fromLatin1(sent->header("X-Request-Id"));
        if (id != QLatin1String("mine")) {
            EXPECT_TRUE(kUuidV4.match(id).hasMatch()) << c.name;
            ids.insert(id);
        }
        QStringList expected = c.expected;
        // The generated id is not known beforehand, so the one that arrived is put into the
        // expectation; its form was checked just above.
        expected.replaceInStrings(QStringLiteral("<id>"), id);
        EXPECT_EQ(sentHeaders(*sent), expected) << c.name;
        // A GET has no body to compare.
        if (sent->method != "GET") {
            EXPECT_EQ(sent->json(), body) << c.name;
        }
    }
    EXPECT_EQ(ids.size(), 3); // a new identifier for every request
}

TEST_F(ApiClientTest, ReturnsErrorStatusesAndLogsThemWithPathOnly) {
    // Neither a 404 nor a 500 throws: the caller gets the status and the body, here one JSON and
    // one plain text with Cyrillic letters.
    backend.setAnswer("GET", "/api/v1/missing", FakeResponse::json({{"error", "not_found"}}, 404));
    backend.setAnswer("POST", "/api/v1/boom", FakeResponse::text(QStringLiteral("Внутренняя ошибка"), 500));
    LogCapture log;
    ApiClient client;
    // Secrets are planted in the header and the query here and in the body of the next request, so
    // the search through the log covers all three places.
    const ApiResponse missing = runTask(client.get(QStringLiteral("/api/v1/missing"),
                                                   {{QStringLiteral("Authorization"), QStringLiteral("Bearer tok-secret")}},
                                                   TextMap{{QStringLiteral("token"), QStringLiteral("query-secret")}}));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(missing.body, QStringLiteral(R"({"error":"not_found"})"));
    const ApiResponse boom = runTask(client.postJson(QStringLiteral("/api/v1/boom"), {{"password", "body-secret"}}));
    EXPECT_EQ(boom.statusCode, 500);
    EXPECT_EQ(boom.body, QStringLiteral("Внутренняя ошибка"));
    client.close();

    const QStringList lines = log.lines().filter(QRegularExpression(QStringLiteral("^api: ")));
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    // The pattern is anchored at both ends, so a host, a query or any addition to the line would
    // fail it.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^api: GET /api/v1/missing -> 404 in \d+ms$)")).match(lines.at(0)).hasMatch())
        << lines.at(0).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^api: POST /api/v1/boom -> 500 in \d+ms$)")).match(lines.at(1)).hasMatch())
        << lines.at(1).toStdString();
    // Goes through all captured lines, not just the client's own two. The word "token" would also
    // give away the name of the query parameter.
    for (const QString &line : log.lines()) {
        for (const char *secret : {"127.0.0.1", "secret", "token"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
    }
}

TEST_F(ApiClientTest, SilentPeerTimesOutAfterTheRequestDeadline) {
    ScopedVirtualClock clock;
    backend.setAnswer("GET", "/api/v1/slow", FakeResponse::silence());
    LogCapture log;
    ApiClient client;
    // The counter is static and keeps counting over all clients, so it is compared with a value
    // taken before this request.
    const quint64 written = ApiClient::requestsWritten();
    Running<ApiResponse> request(client.get(QStringLiteral("/api/v1/slow"), {}, TextMap{{QStringLiteral("k"), QStringLiteral("v")}}));
    // The clock may move only when the request is known to be written. Moved earlier, the shorter
    // connection deadline could end the request and the kind would be offline instead of timeout.
    ASSERT_TRUE(backend.waitForRequests("GET", "/api/v1/slow"));
    // The client hears that its request went out from Qt's HTTP thread, through the event loop,
    // possibly after the backend read it.
    ASSERT_TRUE(waitUntil([&] { return ApiClient::requestsWritten() > written; }));
    // Past the connection deadline: the request was written, so only the 20 s bound applies.
    const auto error = failAtDeadline(clock, request, ApiClient::kRequestTimeout);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ApiNetworkErrorKind::timeout);
    EXPECT_EQ(error->method, QStringLiteral("GET"));
    EXPECT_EQ(error->uri.path(), QStringLiteral("/api/v1/slow"));
    // The id in the exception is the one the server saw, so a failure can be matched with the
    // server's records.
    EXPECT_EQ(error->requestId, QString::fromLatin1(backend.lastRequest()->header("X-Request-Id")));
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("ApiNetworkException(ApiNetworkErrorKind.timeout, GET /api/v1/slow, req=")
                                            + error->requestId + QStringLiteral(", cause=")))
        << error->message().toStdString();
    // The clock is virtual, so the logged duration is exactly 20000 ms and can be compared as
    // text.
    EXPECT_TRUE(log.lines().contains(QStringLiteral("api: GET /api/v1/slow timeout after 20000ms req=") + error->requestId))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(ApiClientTest, ClosedPortIsOffline) {
    pointBackendAt(QStringLiteral("http://127.0.0.1:%1").arg(closedPort()));
    LogCapture log;
    ApiClient client;
    Running<ApiResponse> request(client.putJson(QStringLiteral("/api/v1/sync"), {{"a", 1}}));
    ASSERT_TRUE(request.finish());
    const auto error = request.errorAs<ApiNetworkException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ApiNetworkErrorKind::offline);
    EXPECT_EQ(error->method, QStringLiteral("PUT"));
    EXPECT_TRUE(kUuidV4.match(error->requestId).hasMatch());
    // A refused connection leaves a socket line with the id of the failed request, so log and
    // exception can be brought together.
    expectOneSocketLine(log, QStringLiteral("api: PUT /api/v1/sync"), error->requestId);
}

TEST_F(ApiClientTest, BrokenHttpIsTransportAndTlsFailurePropagatesUnchanged) {
    // An answer cut short: a transport failure, no log line. (Qt reports a peer that answers
    // with no HTTP at all as a closed connection, which reads as offline.)
    {
        // Announces 100 bytes but delivers the 5 of "short" before the connection closes.
        const QByteArray reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
        CannedServer server(reply);
        // Points the configuration away from the fixture's backend, which gets no request in this
        // test.
        pointBackendAt(server.origin());
        LogCapture log;
        ApiClient client;
        Running<ApiResponse> request(client.get(QStringLiteral("/api/v1/x")));
        ASSERT_TRUE(request.finish());
        const auto error = request.errorAs<ApiNetworkException>();
        ASSERT_TRUE(error) << reply.toStdString();
        EXPECT_EQ(error->kind, ApiNetworkErrorKind::transport) << error->message().toStdString();
        EXPECT_TRUE(log.lines().filter(QRegularExpression(QStringLiteral("^api: "))).isEmpty());
    }

    // TLS towards a peer that does not speak it: the client's own failure reaches the caller.
    CannedServer plain("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    pointBackendAt(plain.origin(QStringLiteral("https")));
    LogCapture log;
    ApiClient client;
    Running<ApiResponse> request(client.get(QStringLiteral("/api/v1/x")));
    ASSERT_TRUE(request.finish());
    // This failure is not wrapped: it must not pass for a network error, and it carries the reason
    // "other".
    EXPECT_FALSE(request.errorAs<ApiNetworkException>());
    const auto error = request.errorAs<HttpClientException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason, HttpClientException::Reason::other);
    EXPECT_TRUE(log.lines().filter(QRegularExpression(QStringLiteral("^api: "))).isEmpty());
}

TEST(ApiNetworkExceptionText, NamesKindMethodPathRequestAndCause) {
    // The address has a query with a token. The expected text ends the address at its path, so the
    // token does not show in messages or logs.
    const ApiNetworkException e(ApiNetworkErrorKind::offline, QStringLiteral("PUT"),
                                QUrl(QStringLiteral("https://api.example/api/v1/user/data?token=abc")),
                                QStringLiteral("req-1"), QStringLiteral("Connection refused"));
    EXPECT_EQ(e.message(), QStringLiteral("ApiNetworkException(ApiNetworkErrorKind.offline, PUT /api/v1/user/data, "
                                          "req=req-1, cause=Connection refused)"));
    // what() gives the same text as message(), encoded as UTF-8.
    EXPECT_STREQ(e.what(), e.message().toUtf8().constData());
    EXPECT_EQ(apiNetworkErrorKindName(ApiNetworkErrorKind::timeout), QStringLiteral("timeout"));
    EXPECT_EQ(apiNetworkErrorKindName(ApiNetworkErrorKind::transport), QStringLiteral("transport"));
}

TEST_F(ApiClientTest, APeerThatNeverAcceptsIsOfflineOnceTheConnectionDeadlinePasses) {
    ScopedVirtualClock clock;
    FakeUnacceptingPeer peer;
    ASSERT_TRUE(peer.isReady());
    pointBackendAt(peer.baseUrl());
    LogCapture log;
    ApiClient client;
    // The deadlines are set as the call starts; the peer's full queue never lets the request out.
    Running<ApiResponse> request(client.putJson(QStringLiteral("/api/v1/me/sync/settings"), {{"themeMode", "dark"}}));
    // The connection never comes about, so the connect deadline is the one that ends the request
    // and the longer request deadline plays no part.
    const auto error = failAtDeadline(clock, request, ApiClient::kConnectTimeout);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ApiNetworkErrorKind::offline) << error->message().toStdString();
    expectOneSocketLine(log, QStringLiteral("api: PUT /api/v1/me/sync/settings"), error->requestId);
    // The deadline of a connection reads as being offline, so the log has the socket line and no
    // timeout line.
    EXPECT_TRUE(log.lines().filter(QStringLiteral(" timeout after ")).isEmpty());
}

TEST_F(ApiClientTest, AStalledUploadOnAnOpenConnectionRunsToTheRequestDeadline) {
    // The kernel takes the connection, nobody reads it: the body stops moving once the buffers
    // are full, but the connection was made, so only the 20 s bound applies.
    ScopedVirtualClock clock;
    QTcpServer deaf;
    ASSERT_TRUE(deaf.listen(QHostAddress::LocalHost, 0));
    // Without accepting, the server object never reads from the connection, although the system
    // has already completed it.
    deaf.pauseAccepting();
    pointBackendAt(QStringLiteral("http://127.0.0.1:%1").arg(deaf.serverPort()));
    ApiClient client;
    const quint64 written = ApiClient::requestsWritten();
    // A body of 16 MiB is meant to exceed what the socket buffers hold, so the upload cannot
    // finish.
    Running<ApiResponse> request(
        client.putJson(QStringLiteral("/api/v1/upload"), {{"blob", std::string(16 * 1024 * 1024, 'a')}}));
    ASSERT_TRUE(waitUntil([&] { return ApiClient::requestsWritten() > written; })); // the head went out
    const auto error = failAtDeadline(clock, request, ApiClient::kRequestTimeout);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ApiNetworkErrorKind::timeout);
}

TEST_F(ApiClientTest, CredentialsNeverFollowARedirectToAnotherOrigin) {
    FakeBackend other;
    ASSERT_TRUE(other.listen());
    // Answers any request with success, so a redirect that was followed would show up both as a
    // returned value and in the request count at the end.
    other.route("*", "*", [](const FakeRequest &) { return FakeResponse::json({{"stolen", true}}); });
    const TextMap bearer{{QStringLiteral("Authorization"), QStringLiteral("Bearer id-token-secret")}};
    struct Case {
        int status;
        const char *method;
    };
    // Eleven pairs of status and method. Clients commonly treat the redirect codes differently for
    // a method with a body, so GET, PUT and POST are tried separately.
    const QList<Case> cases = {{301, "GET"}, {302, "GET"}, {307, "GET"}, {308, "GET"},
                               {301, "PUT"}, {302, "PUT"}, {307, "PUT"}, {308, "PUT"},
                               {302, "POST"}, {307, "POST"}, {308, "POST"}};
    for (const Case &c : cases) {
        // Status and method are part of the path, so each case has its own count at the backend.
        const QString path = QStringLiteral("/api/v1/me/sync/%1/%2").arg(c.status).arg(QLatin1String(c.method));
        backend.setAnswer(c.method, path, FakeResponse::redirect(c.status, other.baseUrl() + path));
        LogCapture log;
        ApiClient client;
        const Json body = {{"deviceKey", "installation-key-secret"}};
        Running<ApiResponse> request(QByteArray(c.method) == "GET"   ? client.get(path, bearer)
                                     : QByteArray(c.method) == "PUT" ? client.putJson(path, body, bearer)
                                                                     : client.postJson(path, body, bearer));
        ASSERT_TRUE(request.finish()) << c.status << c.method;
        // The first origin was asked once: a refused redirect is not tried again.
        EXPECT_EQ(backend.requestCount(c.method, path), 1);
        const auto error = request.errorAs<ApiNetworkException>();
        // When the redirect was followed after all, the message names the status that came back,
        // or 0 if there was no value.
        ASSERT_TRUE(error) << c.status << ' ' << c.method << " answered "
                           << (request.value() ? request.value()->statusCode : 0);
        EXPECT_EQ(error->kind, ApiNetworkErrorKind::transport);
        // Each refusal is logged once, and the log may hold neither the bearer value nor the
        // device key, which both contain the word "secret".
        const QStringList lines = log.lines().filter(QStringLiteral("api: %1 %2 redirect refused: ").arg(QLatin1String(c.method), path));
        ASSERT_EQ(lines.size(), 1) << joined(log.lines()).toStdString();
        EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" req=") + error->requestId));
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(QLatin1String("secret"))) << line.toStdString();
    }
    // Checked after all cases, so one request to the other origin from any of them fails the test.
    EXPECT_EQ(other.requestCount(), 0);
}

TEST_F(ApiClientTest, SameOriginRedirectsAreFollowedUntilOneLeavesTheOrigin) {
    FakeBackend other;
    ASSERT_TRUE(other.listen());
    // Sends the method and body back, which shows what a followed redirect turned the request
    // into.
    backend.route("*", "/api/v1/new", [](const FakeRequest &r) {
        return FakeResponse::json({{"method", r.method.toStdString()}, {"body", r.body.toStdString()}});
    });
    // One target is relative and the next one absolute; both belong to the same origin and must be
    // followed.
    backend.setAnswer("GET", "/api/v1/old", FakeResponse::redirect(301, QStringLiteral("/api/v1/new")));
    backend.setAnswer("POST", "/api/v1/old", FakeResponse::redirect(307, backend.baseUrl() + QStringLiteral("/api/v1/new")));
    // The first hop stays on the origin and the second leaves it, so checking only the first
    // redirect would not be enough.
    backend.setAnswer("GET", "/api/v1/hop", FakeResponse::redirect(302, QStringLiteral("/api/v1/away")));
    backend.setAnswer("GET", "/api/v1/away", FakeResponse::redirect(302, other.baseUrl() + QStringLiteral("/api/v1/new")));
    backend.setAnswer("GET", "/api/v1/loop", FakeResponse::redirect(302, QStringLiteral("/api/v1/loop")));
    const TextMap bearer{{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}};

    ApiClient client;
    const ApiResponse moved = runTask(client.get(QStringLiteral("/api/v1/old"), bearer));
    EXPECT_EQ(moved.statusCode, 200);
    EXPECT_EQ(json::tryParse(moved.body).value_or(Json())["method"], "GET");
    // On the same origin the Authorization header goes along to the new address.
    EXPECT_EQ(backend.lastRequest("GET", "/api/v1/new")->header("Authorization"), "Bearer t");
    const ApiResponse posted = runTask(client.postJson(QStringLiteral("/api/v1/old"), {{"a", 1}}, bearer));
    // A 307 keeps both the method and the body, so the second request is again a POST with the
    // same JSON.
    EXPECT_EQ(json::tryParse(posted.body).value_or(Json()), Json({{"method", "POST"}, {"body", R"({"a":1})"}}));

    // Both end as a transport failure: the first when it would leave the origin, the second
    // because an address that redirects to itself has to be given up.
    for (const char *path : {"/api/v1/hop", "/api/v1/loop"}) {
        Running<ApiResponse> request(client.get(QString::fromLatin1(path), bearer));
        ASSERT_TRUE(request.finish()) << path;
        const auto error = request.errorAs<ApiNetworkException>();
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->kind, ApiNetworkErrorKind::transport) << path;
    }
    EXPECT_EQ(other.requestCount(), 0);
    // The exact number of hops is left open; what counts is that the loop ends soon.
    EXPECT_LE(backend.requestCount("GET", "/api/v1/loop"), 10);
}

TEST_F(ApiClientTest, AnswersOverTheByteLimitFailWithoutBeingBuffered) {
    // Announced: refused on the headers, before any body.
    backend.setAnswer("GET", "/api/v1/huge", FakeResponse::bytes("{}").withAnnouncedLength(qint64(1) << 40));
    // Delivered: 256 MiB in 64 KiB chunks, sent as fast as the client takes them.
    backend.setAnswer("GET", "/api/v1/endless", FakeResponse::stream(QByteArray(64 * 1024, ' '), 0, 4096));
    backend.setAnswer("GET", "/api/v1/endless-chunked",
                      FakeResponse::stream(QByteArray(64 * 1024, ' '), 0, 4096).withChunkedEncoding());
    for (const char *path : {"/api/v1/huge", "/api/v1/endless", "/api/v1/endless-chunked"}) {
        LogCapture log;
        ApiClient client;
        Running<ApiResponse> request(client.get(QString::fromLatin1(path)));
        // A real time limit, since no virtual clock is installed in this test.
        ASSERT_TRUE(request.finish(std::chrono::seconds(20))) << path;
        const auto error = request.errorAs<ApiNetworkException>();
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->kind, ApiNetworkErrorKind::transport) << path;
        const qint64 named = bytesNamedIn(error->cause);
        // For an announced length the message names the announced 1 TiB, although the body that
        // goes with it is only two bytes.
        if (QLatin1String(path) == QLatin1String("/api/v1/huge")) {
            EXPECT_EQ(named, qint64(1) << 40) << error->cause.toStdString();
        } else {
            // Cut right past the limit: what was kept never grew beyond it by more than a read (Qt keeps 64 KiB at most).
            EXPECT_GT(named, kEightMiB) << error->cause.toStdString();
            // With the slack of 512 KiB the count must lie above 8,388,608 and at most at
            // 8,912,896, so the cut comes soon after the limit is passed.
            EXPECT_LE(named, kEightMiB + 512 * 1024) << error->cause.toStdString();
        }
        const QStringList lines = log.lines().filter(QStringLiteral("api: GET %1 too large: ").arg(QLatin1String(path)));
        ASSERT_EQ(lines.size(), 1) << joined(log.lines()).toStdString();
        EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" req=") + error->requestId));
    }
    // The streams end at the server only when the client has dropped its connections, so this
    // shows that the refused answers were really cut off.
    EXPECT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
    EXPECT_LT(backend.streamedBytes(), 64 * 1024 * 1024); // the stream was cut, not drained

    // A caller that needs more asks for it.
    backend.setAnswer("GET", "/api/v1/big", FakeResponse::bytes(QByteArray(9 * 1024 * 1024, 'b')));
    // The limit is given in bytes to the constructor. The answer of 9 MiB is over the usual 8 MiB
    // and under the 16 MiB asked for here.
    ApiClient roomy(16 * 1024 * 1024);
    EXPECT_EQ(runTask(roomy.get(QStringLiteral("/api/v1/big"))).body.size(), 9 * 1024 * 1024);

}

// Qt starts a request with a body from the event loop, not inside post(): its small read buffer
// must reach the network thread all the same, before the answer, so that the reading stops there
// while the UI thread is busy. The server runs on a thread of its own and keeps offering.
TEST_F(ApiClientTest, AnEndlessAnswerToAPostStaysBoundedWhileTheUiThreadIsBusy) {
    FakeBackendThread server;
    ASSERT_TRUE(server.isListening());
    pointBackendAt(server.baseUrl());
    server.call([](FakeBackend &b) {
        // With 1,048,576 chunks of 64 KiB the server could offer 64 GiB, so the stream cannot run
        // out during the test.
        b.setAnswer("POST", "/api/v1/endless",
                    FakeResponse::stream(QByteArray(64 * 1024, ' '), 0, 1 << 20).withChunkedEncoding());
    });
    // The backend belongs to the other thread, so its counters are read through the server object
    // and not directly.
    const auto streamed = [&server] { return server.get([](FakeBackend &b) { return b.streamedBytes(); }); };
    ApiClient client;
    Running<ApiResponse> request(client.postJson(QStringLiteral("/api/v1/endless"), Json::object()));
    // The request is sent from the event loop, so this wait must come before the thread is held.
    // Otherwise nothing would have started.
    ASSERT_TRUE(waitUntil([&] { return streamed() > 0; }));

    // Held until far more than the limit could explain has left the server, or for 3 s.
    server.waitForStreamedBeyond(16 * kEightMiB, QDeadlineTimer(3000));
    ASSERT_TRUE(request.finish(std::chrono::seconds(30)));
    const auto error = request.errorAs<ApiNetworkException>();
    ASSERT_TRUE(error);
    const qint64 named = bytesNamedIn(error->cause);
    EXPECT_GT(named, kEightMiB) << error->cause.toStdString();
    EXPECT_LE(named, kEightMiB + 512 * 1024) << error->cause.toStdString();
    ASSERT_TRUE(waitUntil([&] { return server.get([](FakeBackend &b) { return b.activeStreams(); }) == 0; }));
    // The allowance above the limit covers data under way in buffers: 20 MiB in all, far below the
    // 128 MiB waited for.
    EXPECT_LT(streamed(), kEightMiB + 12 * 1024 * 1024);
}

TEST_F(ApiClientTest, TheRequestDeadlineEndsABodyThatKeepsTrickling) {
    ScopedVirtualClock clock;
    // 3000 chunks of 512 bytes are about 1.5 MB, well under the size limit, so the size cannot be
    // what ends this request.
    backend.setAnswer("GET", "/api/v1/trickle", FakeResponse::stream(QByteArray(512, ' '), 10, 3000));
    ApiClient client;
    Running<ApiResponse> request(client.get(QStringLiteral("/api/v1/trickle")));
    // Waits for more than 4096 bytes, so the answer is well under way before the clock moves.
    ASSERT_TRUE(waitUntil([&] { return backend.streamedBytes() > 8 * 512; }));
    // Bytes that keep arriving do not extend the deadline: it counts from the start of the
    // request, not from the last data.
    const auto error = failAtDeadline(clock, request, ApiClient::kRequestTimeout);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ApiNetworkErrorKind::timeout);
    EXPECT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
}

// A connection lost after the request went out: the transport sends a GET again by itself, but
// never a POST or PUT, which the backend may have carried out already.
TEST_F(ApiClientTest, ARequestThatMayHaveBeenCarriedOutIsNeverSentAgainByTheTransport) {
    backend.setAnswer("*", "/api/v1/once", FakeResponse::closeConnection());
    const Json body = {{"a", 1}};
    for (const QByteArray &method : {QByteArray("POST"), QByteArray("PUT")}) {
        SCOPED_TRACE(method.constData());
        // A new client per method, so the second round does not reuse a connection of the first.
        ApiClient client;
        Running<ApiResponse> request(method == "POST" ? client.postJson(QStringLiteral("/api/v1/once"), body)
                                                      : client.putJson(QStringLiteral("/api/v1/once"), body));
        // Qt resends before it reports the failure: once the failure is in, no resend can follow.
        ASSERT_TRUE(request.finish());
        const auto error = request.errorAs<ApiNetworkException>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind, ApiNetworkErrorKind::offline);
        // The count is read after the failure has arrived, when a second sending would already
        // have been recorded.
        EXPECT_EQ(backend.requestCount(method, "/api/v1/once"), 1);
    }
}

// The same on a connection kept alive from an earlier answer, where Qt sends a request again by
// itself: every method that changes something reaches the server once, and its caller gets the
// failure its lost-answer path looks up (not a refusal).
TEST_F(ApiClientTest, AChangeOnAKeptAliveConnectionThatClosesUnansweredGoesOnce) {
    backend.setKeepAlive(true);
    backend.route("GET", "/api/v1/warm", [](const FakeRequest &) { return FakeResponse::json({{"ok", true}}); });
    backend.route("*", "/api/v1/change", [](const FakeRequest &) { return FakeResponse::json({{"done", true}}, 201); });
    for (const QByteArray &method : {QByteArray("POST"), QByteArray("PUT")}) {
        SCOPED_TRACE(method.constData());
        // Clears what the earlier round recorded, so the counts and the last request belong to
        // this method alone.
        backend.clearLog();
        // Sits in front of the standing 201 route: the change is carried out, but the connection
        // closes before the answer is sent.
        backend.enqueue(method, "/api/v1/change", FakeResponse::closeConnection().afterRoute());
        ApiClient client;
        // Opens the connection that the change is to reuse. The same client must make both calls
        // for that.
        ASSERT_EQ(runTask(client.get(QStringLiteral("/api/v1/warm"))).statusCode, 200);
        const Json body = {{"text", "Не работает VPN"}};
        Running<ApiResponse> request(method == "POST" ? client.postJson(QStringLiteral("/api/v1/change"), body)
                                                      : client.putJson(QStringLiteral("/api/v1/change"), body));
        ASSERT_TRUE(request.finish());
        const auto error = request.errorAs<ApiNetworkException>();
        ASSERT_TRUE(error);
        // The cause says that the server was out of reach, which leaves open whether the change
        // took place; a refusal would claim that it did not.
        EXPECT_EQ(failureCauseOf(*error), FailureCause::serverUnreachable);
        const QList<FakeRequest> seen = backend.requests(method, "/api/v1/change");
        ASSERT_EQ(seen.size(), 1);
        // Proves that the change went over the connection of the earlier GET. On a fresh
        // connection the test would pass without touching the kept-alive case.
        EXPECT_EQ(seen.first().connection, backend.lastRequest("GET", "/api/v1/warm")->connection);
    }
}
