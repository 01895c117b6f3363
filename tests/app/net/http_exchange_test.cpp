#include "test_support.h"

#include "fake_backend.h"
#include "net/http_exchange.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

#include <chrono>

// The deadline aborts the reply from inside a timer callback, and the reply then finishes at
// once. A caller resumed right there and dropping its network manager (here it lives on the
// caller's frame, as the health probe's does) destroyed the reply and Qt's timer under their
// own feet; the exchange resumes its caller from the event loop instead. The App's real clock.
TEST(HttpExchangeTest, ACallerDroppingItsManagerRightAfterTheDeadline) {
    FakeBackend backend;
    ASSERT_TRUE(backend.listen());
    const struct {
        const char *path;
        FakeResponse answer;
    } cases[] = {
        {"/silent", FakeResponse::silence()},
        {"/late", FakeResponse::empty(204).withDelay(400)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        backend.setAnswer("GET", FakePathPattern(QString::fromLatin1(c.path)), c.answer);
        const QUrl url(backend.baseUrl() + QString::fromLatin1(c.path));
        // The manager lives on the inner frame, which goes as soon as the outer one resumes.
        const auto timedGet = [](QUrl target) -> QCoro::Task<int> {
            QNetworkAccessManager network;
            const ApiResponse response = co_await HttpExchange::send(network, "GET", QNetworkRequest(target), QByteArray(),
                                                                     std::chrono::milliseconds(150));
            co_return response.statusCode;
        };
        const auto probe = [&timedGet](QUrl target) -> QCoro::Task<QString> {
            try {
                co_return QString::number(co_await timedGet(target));
            } catch (const HttpClientException &e) {
                co_return e.message();
            }
        };
        const QString outcome = runTask(probe(url));
        EXPECT_TRUE(outcome.startsWith(QStringLiteral("TimeoutException after"))) << outcome.toStdString();
        // The connection the deadline cut is gone before the next case (a late answer finds no one).
        EXPECT_TRUE(waitUntil([&] { return backend.openConnections() == 0; }));
    }
}
