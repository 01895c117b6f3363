#include "fakes/virtual_clock.h"
#include "app/identity/identity_test_support.h"

#include "config/app_config.h"
#include "fake_backend.h"
#include "net/api_client.h"
#include "utils/app_clock.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

const QRegularExpression kUuidV4(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));

void pointBackendAt(const QString &origin) {
    qputenv("THEPELORA_DEV_BACKEND", origin.toUtf8());
    AppConfig::resetForTesting();
}

// A port on 127.0.0.1 where nobody listens.
quint16 closedPort() {
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Answers every connection with fixed bytes, then closes it.
class CannedServer : public QTcpServer {
public:
    explicit CannedServer(QByteArray reply) : mReply(std::move(reply)) {
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    socket->write(mReply);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    QString origin(const QString &scheme = QStringLiteral("http")) const {
        return scheme + QStringLiteral("://127.0.0.1:") + QString::number(serverPort());
    }

private:
    QByteArray mReply;
};

// Our headers in the order they reached the server.
QStringList sentHeaders(const FakeRequest &request) {
    static const QStringList ours = {QStringLiteral("content-type"), QStringLiteral("x-request-id"),
                                     QStringLiteral("x-trace"), QStringLiteral("authorization")};
    QStringList out;
    for (const auto &[name, value] : request.headers)
        if (ours.contains(QString::fromLatin1(name).toLower()))
            out << QString::fromLatin1(name) + QStringLiteral(": ") + QString::fromUtf8(value);
    return out;
}

class ApiClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(backend.listen());
        pointBackendAt(backend.baseUrl());
    }
    void TearDown() override { qunsetenv("THEPELORA_DEV_BACKEND"); }

    FakeBackend backend;
};

} // namespace

TEST_F(ApiClientTest, BuildsOneSlashBetweenBaseAndPathAndReplacesQueryOnlyWhenGiven) {
    const QString base = backend.baseUrl();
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
    for (const Case &c : cases)
        EXPECT_EQ(ApiClient::buildUri(c.path, c.query).toString(QUrl::FullyEncoded), c.expected) << c.path.toStdString();

    // The query that reaches the server decodes to the caller's values.
    ApiClient client;
    runTask(client.get(QStringLiteral("/api/v1/catalog?page=2"), {}, TextMap{{QStringLiteral("q"), QStringLiteral("a b&c=d")}}));
    const auto sent = backend.lastRequest();
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->path, QStringLiteral("/api/v1/catalog"));
    EXPECT_EQ(sent->queryValue(QStringLiteral("q")), QStringLiteral("a b&c=d"));
    EXPECT_FALSE(sent->query.hasQueryItem(QStringLiteral("page")));
}

TEST(ApiClientRequestId, IsAFreshLowerCaseUuidV4) {
    QSet<QString> seen;
    for (int i = 0; i < 500; ++i) {
        const QString id = ApiClient::newRequestId();
        ASSERT_TRUE(kUuidV4.match(id).hasMatch()) << id.toStdString();
        seen.insert(id);
    }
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
    const TextMap own{{QStringLiteral("x-request-id"), QStringLiteral("mine")},
                      {QStringLiteral("Content-Type"), QStringLiteral("application/merge-patch+json")}};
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
        expected.replaceInStrings(QStringLiteral("<id>"), id);
        EXPECT_EQ(sentHeaders(*sent), expected) << c.name;
        if (sent->method != "GET") {
            EXPECT_EQ(sent->json(), body) << c.name;
        }
    }
    EXPECT_EQ(ids.size(), 3); // a new identifier for every request
}

TEST_F(ApiClientTest, ReturnsErrorStatusesAndLogsThemWithPathOnly) {
    backend.setAnswer("GET", "/api/v1/missing", FakeResponse::json({{"error", "not_found"}}, 404));
    backend.setAnswer("POST", "/api/v1/boom", FakeResponse::text(QStringLiteral("Внутренняя ошибка"), 500));
    LogCapture log;
    ApiClient client;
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
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^api: GET /api/v1/missing -> 404 in \d+ms$)")).match(lines.at(0)).hasMatch())
        << lines.at(0).toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^api: POST /api/v1/boom -> 500 in \d+ms$)")).match(lines.at(1)).hasMatch())
        << lines.at(1).toStdString();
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
    Running<ApiResponse> request(client.get(QStringLiteral("/api/v1/slow"), {}, TextMap{{QStringLiteral("k"), QStringLiteral("v")}}));
    ASSERT_TRUE(backend.waitForRequests("GET", "/api/v1/slow"));
    settle();
    // Past the connection deadline: the request was written, so only the 20 s bound applies.
    clock->advance(15'000);
    settle();
    EXPECT_FALSE(request.done());
    clock->advance(5'000);
    ASSERT_TRUE(request.finish());

    const auto error = request.errorAs<ApiNetworkException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, ApiNetworkErrorKind::timeout);
    EXPECT_EQ(error->method, QStringLiteral("GET"));
    EXPECT_EQ(error->uri.path(), QStringLiteral("/api/v1/slow"));
    EXPECT_EQ(error->requestId, QString::fromLatin1(backend.lastRequest()->header("X-Request-Id")));
    EXPECT_TRUE(error->message().startsWith(QStringLiteral("ApiNetworkException(ApiNetworkErrorKind.timeout, GET /api/v1/slow, req=")
                                            + error->requestId + QStringLiteral(", cause=")))
        << error->message().toStdString();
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
    const QStringList lines = log.lines().filter(QStringLiteral("api: PUT /api/v1/sync socket: "));
    ASSERT_EQ(lines.size(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.at(0).endsWith(QStringLiteral(" req=") + error->requestId)) << lines.at(0).toStdString();
}

TEST_F(ApiClientTest, BrokenHttpIsTransportAndTlsFailurePropagatesUnchanged) {
    // An answer cut short: a transport failure, no log line. (Qt reports a peer that answers
    // with no HTTP at all as a closed connection, which reads as offline.)
    {
        const QByteArray reply("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
        CannedServer server(reply);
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
    EXPECT_FALSE(request.errorAs<ApiNetworkException>());
    const auto error = request.errorAs<HttpClientException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason, HttpClientException::Reason::other);
    EXPECT_TRUE(log.lines().filter(QRegularExpression(QStringLiteral("^api: "))).isEmpty());
}

TEST(ApiNetworkExceptionText, NamesKindMethodPathRequestAndCause) {
    const ApiNetworkException e(ApiNetworkErrorKind::offline, QStringLiteral("PUT"),
                                QUrl(QStringLiteral("https://api.example/api/v1/user/data?token=abc")),
                                QStringLiteral("req-1"), QStringLiteral("Connection refused"));
    EXPECT_EQ(e.message(), QStringLiteral("ApiNetworkException(ApiNetworkErrorKind.offline, PUT /api/v1/user/data, "
                                          "req=req-1, cause=Connection refused)"));
    EXPECT_STREQ(e.what(), e.message().toUtf8().constData());
    EXPECT_EQ(apiNetworkErrorKindName(ApiNetworkErrorKind::timeout), QStringLiteral("timeout"));
    EXPECT_EQ(apiNetworkErrorKindName(ApiNetworkErrorKind::transport), QStringLiteral("transport"));
}
