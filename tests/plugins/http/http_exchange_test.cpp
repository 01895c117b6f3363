#include "http/http_exchange.h"

#include "fake_backend.h"
#include "support/test_support.h"

#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// What Qt hands over when a server closes in the middle of a body and the close arrives with the
// last bytes: a 200 that finishes without an error, its body shorter than its Content-Length.
class ScriptedReply : public QNetworkReply {
public:
    ScriptedReply(const QNetworkRequest &request, QByteArray body, qint64 contentLength, QByteArray encoding, QObject *parent)
        : QNetworkReply(parent), mBody(std::move(body)) {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 200);
        setRawHeader("Content-Length", QByteArray::number(contentLength));
        if (!encoding.isEmpty())
            setRawHeader("Content-Encoding", encoding);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(0, this, [this] {
            emit metaDataChanged();
            emit readyRead();
            setFinished(true);
            emit finished();
        });
    }
    void abort() override {}
    qint64 bytesAvailable() const override { return mBody.size() - mRead + QNetworkReply::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 n = std::min(maxSize, qint64(mBody.size()) - mRead);
        if (n <= 0)
            return -1;
        std::memcpy(data, mBody.constData() + mRead, size_t(n));
        mRead += n;
        return n;
    }

private:
    QByteArray mBody;
    qint64 mRead = 0;
};

class ScriptedNetwork : public QNetworkAccessManager {
public:
    QByteArray body;
    qint64 contentLength = 0;
    QByteArray encoding;

protected:
    QNetworkReply *createRequest(Operation, const QNetworkRequest &request, QIODevice *) override {
        return new ScriptedReply(request, body, contentLength, encoding, this);
    }
};

} // namespace

// A body shorter than its announced length is a failure however Qt reports it: a download kept
// as complete would replace a working file with a cut one.
TEST(HttpExchangeTest, AnAnswerShorterThanItsContentLengthFails) {
    struct Case {
        const char *name;
        QByteArray body;
        qint64 contentLength;
        QByteArray encoding;
        bool withSink;
        bool cutShort;
    } cases[] = {
        {"cut short", "short", 100000, {}, false, true},
        {"cut short into a sink", "short", 100000, {}, true, true},
        {"whole", "whole", 5, {}, false, false},
        {"whole into a sink", "whole", 5, {}, true, false},
        {"identity encoding counts too", "short", 100000, "identity", false, true},
        {"decoded: the header counted the encoded bytes", "a longer decoded body", 9, "gzip", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNetwork network;
        network.body = c.body;
        network.contentLength = c.contentLength;
        network.encoding = c.encoding;
        QByteArray sunk;
        HttpExchangeLimits limits;
        if (c.withSink)
            limits.sink = [&sunk](int, const QByteArray &chunk) {
                sunk += chunk;
                return true;
            };
        const QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:9/file")));
        try {
            const HttpAnswer answer =
                runTask(HttpExchange::fetch(network, "GET", request, QByteArray(), 5s, 0ms, std::move(limits)));
            EXPECT_FALSE(c.cutShort) << "kept as complete: " << answer.body.size() << " bytes";
            EXPECT_EQ(c.withSink ? sunk : answer.body, c.body);
        } catch (const HttpClientException &e) {
            EXPECT_TRUE(c.cutShort) << e.what();
            EXPECT_EQ(e.reason, HttpClientException::Reason::protocol);
            EXPECT_EQ(e.networkError, int(QNetworkReply::RemoteHostClosedError));
            EXPECT_TRUE(e.message().contains(QStringLiteral("5 of 100000 bytes"))) << e.what();
        }
    }
}

// A kept-alive connection the server closes after it read the whole request, without a word:
// Qt sends a request again by itself then. That is harmless for a read, but a POST, PUT, PATCH
// or DELETE the server may have carried out must go out exactly once and end in a failure (the
// caller then finds out whether it went).
TEST(HttpExchangeTest, OnlyAReadIsSentAgainWhenAKeptAliveConnectionClosesUnanswered) {
    FakeBackend backend;
    ASSERT_TRUE(backend.listen());
    backend.setKeepAlive(true);
    backend.route("GET", "/warm", [](const FakeRequest &) { return FakeResponse::json({{"ok", true}}); });
    backend.route("*", "/target", [](const FakeRequest &) { return FakeResponse::json({{"done", true}}); });
    const struct {
        QByteArray method;
        QByteArray body;
        int seen;        // requests the server sees
        bool answered;   // the caller gets the answer of the second one
    } rows[] = {
        {"GET", {}, 2, true},
        {"POST", R"({"text":"привет"})", 1, false},
        {"PUT", R"({"a":1})", 1, false},
        {"PATCH", R"({"a":1})", 1, false},
        {"DELETE", {}, 1, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.method.constData());
        backend.clearLog();
        backend.clearAnswers();
        // Carried out (the route ran), then the connection closes before the answer.
        backend.enqueue(row.method, "/target", FakeResponse::closeConnection().afterRoute());
        QNetworkAccessManager network;
        const QUrl base(backend.baseUrl());
        const HttpAnswer warm = runTask(HttpExchange::fetch(network, "GET", QNetworkRequest(base.resolved(QUrl("/warm"))),
                                                            {}, 5s, 0ms, {}));
        ASSERT_EQ(warm.statusCode, 200);
        std::optional<HttpAnswer> answer;
        std::optional<HttpClientException> failure;
        try {
            answer = runTask(HttpExchange::fetch(network, row.method, QNetworkRequest(base.resolved(QUrl("/target"))),
                                                 row.body, 5s, 0ms, {}));
        } catch (const HttpClientException &e) {
            failure = e;
        }
        const QList<FakeRequest> seen = backend.requests(row.method, "/target");
        ASSERT_EQ(seen.size(), row.seen);
        // The first went on the connection the warm-up left open.
        EXPECT_EQ(seen.first().connection, backend.lastRequest("GET", "/warm")->connection);
        EXPECT_EQ(seen.first().body, row.body);
        if (row.answered) {
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->statusCode, 200);
        } else {
            ASSERT_TRUE(failure);
            EXPECT_EQ(failure->reason, HttpClientException::Reason::socket) << failure->message().toStdString();
            EXPECT_TRUE(failure->networkError == QNetworkReply::ContentReSendError
                        || failure->networkError == QNetworkReply::RemoteHostClosedError)
                << failure->networkError;
        }
    }
}
