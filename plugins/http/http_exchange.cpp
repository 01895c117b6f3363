#include "http/http_exchange.h"

#include "http/reply_finished.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QIODevice>
#include <QtCore/QMetaEnum>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtCore/QTimer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include <qcoro/qcorotimer.h>

// ---------------------------------------------------------------------------------------------
// TextMap

TextMap::TextMap(std::initializer_list<std::pair<QString, QString>> entries) {
    for (const auto &[key, value] : entries)
        set(key, value);
}

void TextMap::set(const QString &key, const QString &value) {
    for (auto &entry : mEntries) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    mEntries.append({key, value});
}

void TextMap::remove(const QString &key) {
    mEntries.removeIf([&key](const auto &entry) { return entry.first == key; });
}

bool TextMap::contains(const QString &key) const {
    for (const auto &entry : mEntries)
        if (entry.first == key)
            return true;
    return false;
}

QString TextMap::value(const QString &key, const QString &fallback) const {
    for (const auto &entry : mEntries)
        if (entry.first == key)
            return entry.second;
    return fallback;
}

// ---------------------------------------------------------------------------------------------
// Clock and abort

namespace {

class SystemHttpClock final : public HttpClock {
public:
    SystemHttpClock() { mStarted.start(); }
    qint64 nowMs() const override { return mStarted.elapsed(); }
    std::function<void()> singleShot(qint64 delayMs, QObject *context, std::function<void()> fn) const override {
        // A timer owned by the context: it goes with it, and its handler with it.
        auto *timer = new QTimer(context);
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fn = std::move(fn)] {
            timer->deleteLater();
            fn();
        });
        timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
        return [guard = QPointer<QTimer>(timer)] {
            if (guard) {
                guard->stop();
                guard->deleteLater();
            }
        };
    }

private:
    QElapsedTimer mStarted;
};

} // namespace

const HttpClock &HttpClock::system() {
    static const SystemHttpClock clock;
    return clock;
}

void HttpExchangeAbort::attach(QNetworkReply *reply) { mReply = reply; }

void HttpExchangeAbort::abort() {
    mAborted = true;
    if (mReply && !mReply->isFinished())
        mReply->abort();
}

// ---------------------------------------------------------------------------------------------
// HttpExchange

namespace {

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply)
            reply->deleteLater();
    }
};

using Reason = HttpClientException::Reason;

Reason reasonFor(QNetworkReply::NetworkError error, bool answerStarted) {
    switch (error) {
    case QNetworkReply::TimeoutError:
        return Reason::timeout;
    case QNetworkReply::RemoteHostClosedError:
        // Closed after the status line: the answer was cut short, a protocol failure.
        return answerStarted ? Reason::protocol : Reason::socket;
    case QNetworkReply::ContentReSendError: // closed after a request that is sent only once
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError: // no route, unreachable network
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return Reason::socket;
    case QNetworkReply::ProtocolUnknownError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::ProtocolFailure:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
        return Reason::protocol;
    default:
        return Reason::other;
    }
}

// The error codes Qt derives from an HTTP status of 400 or more: the answer itself arrived.
bool isStatusError(QNetworkReply::NetworkError error, int status) {
    if (status < 400)
        return false;
    const int code = int(error);
    return (code >= 201 && code < 300) || (code >= 401 && code < 500)
           || error == QNetworkReply::ProtocolInvalidOperationError   // 400
           || error == QNetworkReply::ProxyAuthenticationRequiredError; // 407
}

// Qt's texts may carry the whole URL; keep scheme, host and path only.
QString withoutQuery(QString message, const QUrl &url) {
    if (!url.hasQuery() && !url.hasFragment())
        return message;
    const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    for (const QUrl::ComponentFormattingOptions format : {QUrl::FullyEncoded, QUrl::PrettyDecoded})
        message.replace(url.toString(format), bare.toString(format));
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        message.replace(query, QString());
    return message;
}

// A request body that is read once, from the start: Qt asks for a rewind only to send the
// request again, and that is refused (an empty body, never read from, too), so it fails instead.
// (Not a QBuffer: Qt reads a QBuffer's bytes directly and rewinds those.)
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : mBytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return mBytes.size(); }
    bool reset() override { return false; }
    bool seek(qint64 pos) override { return pos == this->pos() && QIODevice::seek(pos); }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 at = pos();
        const qint64 n = std::min(maxSize, mBytes.size() - at);
        if (n <= 0)
            return at >= mBytes.size() ? -1 : 0;
        std::memcpy(data, mBytes.constData() + at, size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray mBytes;
};

// Why an exchange's own timer ended a reply.
enum class ExchangeCut { none, deadline, noConnection };

// A deadline this long is none: no timer is set.
constexpr qint64 kUnboundedMs = std::numeric_limits<qint64>::max() / 4;

QString exchangeElapsedMs(const HttpClock &clock, qint64 startedMs) { return QString::number(clock.nowMs() - startedMs); }

HttpClientException cancelledError() {
    return HttpClientException(Reason::other, int(QNetworkReply::OperationCanceledError),
                               QStringLiteral("The exchange was cancelled"));
}

// Methods whose request may be sent twice with the effect of once.
bool safeToResend(const QByteArray &verb) { return verb == "GET" || verb == "HEAD" || verb == "OPTIONS"; }

// Starts the request with the verb's own call of the manager. Qt sends a request again by itself
// when its connection closes before an answer (a kept-alive one the server dropped meanwhile);
// a POST, PUT, PATCH or DELETE the server already carried out would then be carried out twice
// with nobody the wiser. Their bodies go out once: Qt cannot rewind them and reports the failure.
QNetworkReply *startExchangeRequest(QNetworkAccessManager &network, const QByteArray &verb, QNetworkRequest &request,
                                    const QByteArray &body) {
    if (verb == "GET")
        return network.get(request);
    if (!safeToResend(verb)) {
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *once = new OneShotBody(body);
        QNetworkReply *raw = network.sendCustomRequest(request, verb, once);
        once->setParent(raw);
        return raw;
    }
    return network.sendCustomRequest(request, verb, body);
}

// Head only: the first answer's head ends the exchange; the flag returned says it came. Connected
// before the reader, which would otherwise see the head first and cut the reply as too large.
std::shared_ptr<bool> endAtFirstHead(QNetworkReply *raw) {
    auto headArrived = std::make_shared<bool>(false);
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [raw, headArrived] {
        if (*headArrived || !raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            return;
        *headArrived = true;
        // Not from inside the reply's own signal.
        QMetaObject::invokeMethod(raw, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    return headArrived;
}

// The exchange's own timers on a reply: the deadline of the whole exchange, and the connect
// time-out until the connection is open. Either aborts the reply and says why in cut.
struct ExchangeTimers {
    // Lives on the heap: a timer callback must never touch a finished frame.
    std::shared_ptr<ExchangeCut> cut = std::make_shared<ExchangeCut>(ExchangeCut::none);
    std::function<void()> cancelDeadline;
    std::function<void()> cancelConnectDeadline;

    void cancel() const {
        if (cancelDeadline)
            cancelDeadline();
        if (cancelConnectDeadline)
            cancelConnectDeadline();
    }
};

ExchangeTimers armExchangeTimers(QNetworkReply *raw, const HttpClock &clock, qint64 deadlineMs, qint64 connectTimeoutMs) {
    ExchangeTimers timers;
    const auto cutter = [cut = timers.cut, guard = QPointer<QNetworkReply>(raw)](ExchangeCut why) {
        return [cut, guard, why] {
            if (guard && !guard->isFinished()) {
                *cut = why;
                guard->abort();
            }
        };
    };
    if (deadlineMs < kUnboundedMs)
        timers.cancelDeadline = clock.singleShot(deadlineMs, raw, cutter(ExchangeCut::deadline));
    if (connectTimeoutMs > 0 && connectTimeoutMs < deadlineMs) {
        timers.cancelConnectDeadline = clock.singleShot(connectTimeoutMs, raw, cutter(ExchangeCut::noConnection));
        // The connection is open: only the deadline of the whole exchange applies from here.
        const auto connected = [cancel = timers.cancelConnectDeadline] { cancel(); };
        QObject::connect(raw, &QNetworkReply::requestSent, raw, connected);
        QObject::connect(raw, &QNetworkReply::encrypted, raw, connected);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, connected);
    }
    return timers;
}

// The status, headers and redirect of the answer; its body is added by the caller.
HttpAnswer exchangeAnswerHead(QNetworkReply &raw, const QUrl &url) {
    HttpAnswer head;
    head.statusCode = raw.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    for (const auto &[name, value] : raw.rawHeaderPairs())
        head.headers.set(QString::fromLatin1(name).toLower(), QString::fromLatin1(value));
    head.redirect = HttpRules::redirectTarget(raw, url);
    return head;
}

// What the body reader stopped on, as the exchange's failure; nothing when it stopped on none.
void throwIfReaderStopped(const BoundedReplyBody &reader, QNetworkReply::NetworkError tooLargeCode) {
    if (reader.exceeded())
        throw HttpClientException(Reason::tooLarge, int(tooLargeCode), reader.exceededMessage());
    if (reader.sinkStopped())
        throw HttpClientException(Reason::other, int(QNetworkReply::OperationCanceledError),
                                  QStringLiteral("The body could not be kept"));
}

// A finished reply that carries no HTTP answer (cut by a timer or the reader, or failed before
// an answer came) ends the exchange with its failure.
void throwIfUnanswered(QNetworkReply &raw, const QUrl &url, ExchangeCut cut, const BoundedReplyBody &reader,
                       bool answerStarted, const HttpClock &clock, qint64 startedMs, qint64 connectTimeoutMs) {
    if (cut == ExchangeCut::deadline)
        throw HttpClientException(Reason::timeout, int(QNetworkReply::TimeoutError),
                                  QStringLiteral("TimeoutException after %1ms: no answer").arg(exchangeElapsedMs(clock, startedMs)));
    if (cut == ExchangeCut::noConnection)
        throw HttpClientException(Reason::socket, int(QNetworkReply::TimeoutError),
                                  QStringLiteral("Connection timed out after %1ms").arg(connectTimeoutMs));
    throwIfReaderStopped(reader, QNetworkReply::OperationCanceledError);

    const QVariant status = raw.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = raw.error();
    // Qt rewinds the body for a 307 or 308 itself, which a body sent once refuses: the answer
    // (the redirect this exchange follows or refuses) did arrive.
    const bool redirectKeepingBody = error == QNetworkReply::ContentReSendError
                                     && (status.toInt() == 307 || status.toInt() == 308);
    const bool answered = status.isValid()
                          && (error == QNetworkReply::NoError || isStatusError(error, status.toInt()) || redirectKeepingBody);
    if (answered)
        return;
    const Reason reason = error == QNetworkReply::NoError ? Reason::other : reasonFor(error, status.isValid() || answerStarted);
    QString message = withoutQuery(raw.errorString(), url);
    if (error == QNetworkReply::NoError)
        message = QStringLiteral("No HTTP answer");
    throw HttpClientException(reason, int(error), message);
}

// One request and its answer: sent, bounded by its timers, checked, then its body read in slices.
QCoro::Task<HttpAnswer> exchangeOnce(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                    QByteArray body, qint64 deadlineMs, qint64 connectTimeoutMs,
                                    const HttpExchangeLimits &limits, qint64 startedMs) {
    const HttpClock &clock = limits.clock ? *limits.clock : HttpClock::system();
    const QUrl url = request.url();
    HttpRules::keepRedirectsManual(request);
    if (limits.abort && limits.abort->aborted())
        throw cancelledError();
    QNetworkReply *raw = startExchangeRequest(network, verb, request, body);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);
    if (limits.abort)
        limits.abort->attach(raw);

    const std::shared_ptr<bool> headArrived = limits.headOnly ? endAtFirstHead(raw) : std::make_shared<bool>(false);
    BoundedReplyBody::Sink sink;
    if (limits.sink) {
        sink = [raw, &limits](const QByteArray &chunk) {
            return limits.sink(raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), chunk);
        };
    }
    BoundedReplyBody reader(raw, limits.headOnly ? 0 : limits.maxBodyBytes, std::move(sink));
    if (limits.progress)
        QObject::connect(raw, &QNetworkReply::downloadProgress, raw, limits.progress);
    const ExchangeTimers timers = armExchangeTimers(raw, clock, deadlineMs, connectTimeoutMs);
    if (limits.requestWritten)
        QObject::connect(raw, &QNetworkReply::requestSent, raw, limits.requestWritten);

    // Whether any part of an answer arrived: a connection closed after that cut the answer short.
    auto answerStarted = std::make_shared<bool>(false);
    // (Qt may retry such a request once and forget the first answer's status meanwhile.)
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [answerStarted] { *answerStarted = true; });

    if (!co_await ReplyFinished(raw)) {
        (void)reply.release(); // gone with its manager
        throw HttpClientException(Reason::other, int(QNetworkReply::OperationCanceledError),
                                  QStringLiteral("The connection was closed before an answer"));
    }
    timers.cancel();
    if (limits.abort && limits.abort->aborted())
        throw cancelledError();
    if (*headArrived)
        co_return exchangeAnswerHead(*raw, url);
    throwIfUnanswered(*raw, url, *timers.cut, reader, *answerStarted, clock, startedMs, connectTimeoutMs);

    // What Qt still holds, in slices: the event loop runs between them.
    const QPointer<QNetworkReply> alive(raw);
    while (reader.readSlice()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        if (!alive) {
            (void)reply.release(); // gone with its manager
            throw HttpClientException(Reason::other, int(QNetworkReply::OperationCanceledError),
                                      QStringLiteral("The connection was closed while the answer was read"));
        }
    }
    HttpAnswer answer = exchangeAnswerHead(*raw, url);
    answer.body = reader.take();
    throwIfReaderStopped(reader, QNetworkReply::NoError);
    if (const std::optional<QString> cut = reader.cutShort())
        throw HttpClientException(Reason::protocol, int(QNetworkReply::RemoteHostClosedError), *cut);
    co_return answer;
}

HttpClientException refusedRedirectError(int status, const QUrl &target, const QString &why,
                                         QNetworkReply::NetworkError error = QNetworkReply::InsecureRedirectError) {
    return HttpClientException(Reason::redirect, int(error),
                               QStringLiteral("Redirect %1 to %2 refused: %3").arg(status).arg(HttpRules::originOf(target), why));
}

} // namespace

QCoro::Task<HttpAnswer> HttpExchange::fetch(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                           QByteArray body, std::chrono::milliseconds timeout,
                                           std::chrono::milliseconds connectTimeout, HttpExchangeLimits limits) {
    const HttpClock &clock = limits.clock ? *limits.clock : HttpClock::system();
    const qint64 startedMs = clock.nowMs();
    const QUrl origin = request.url();
    for (int redirects = 0;; ++redirects) {
        const qint64 left = timeout.count() >= kUnboundedMs ? kUnboundedMs : timeout.count() - (clock.nowMs() - startedMs);
        if (left <= 0)
            throw HttpClientException(Reason::timeout, int(QNetworkReply::TimeoutError),
                                      QStringLiteral("TimeoutException after %1ms: no answer").arg(exchangeElapsedMs(clock, startedMs)));
        const QUrl from = request.url();
        HttpAnswer answer = co_await exchangeOnce(network, verb, request, body, left, connectTimeout.count(), limits, startedMs);
        if (!answer.redirect || limits.redirects == RedirectPolicy::returned)
            co_return answer;

        // Never Qt's choice: a redirect elsewhere would carry our headers and body with it.
        const int status = answer.statusCode;
        const QUrl target = *answer.redirect;
        if (limits.redirects == RedirectPolicy::none)
            throw refusedRedirectError(status, target, QStringLiteral("this call follows no redirect"));
        if (limits.redirects == RedirectPolicy::sameOrigin && !HttpRules::sameOrigin(from, target))
            throw refusedRedirectError(status, target, QStringLiteral("another origin"));
        if (limits.redirects == RedirectPolicy::web) {
            const QString scheme = target.scheme().toLower();
            if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty())
                throw refusedRedirectError(status, target, QStringLiteral("not a web address"));
            if (from.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))
                throw refusedRedirectError(status, target, QStringLiteral("https to http"));
        }
        if (redirects >= kMaxRedirects)
            throw refusedRedirectError(status, target, QStringLiteral("too many redirects"), QNetworkReply::TooManyRedirectsError);
        if (status != 307 && status != 308 && verb != "GET") {
            verb = "GET";
            body.clear();
            request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            request.setRawHeader("Content-Type", QByteArray());
        }
        if (!HttpRules::sameOrigin(origin, target))
            for (const QByteArray &name : std::as_const(limits.originOnlyHeaders))
                request.setRawHeader(name, QByteArray());
        request.setUrl(target);
    }
}

QCoro::Task<ApiResponse> HttpExchange::send(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                            QByteArray body, std::chrono::milliseconds timeout,
                                            std::chrono::milliseconds connectTimeout, HttpExchangeLimits limits) {
    HttpAnswer answer = co_await fetch(network, std::move(verb), std::move(request), std::move(body), timeout,
                                       connectTimeout, std::move(limits));
    ApiResponse response;
    response.statusCode = answer.statusCode;
    response.body = decodeBody(answer.body, answer.headers.value(QStringLiteral("content-type")).toLatin1());
    response.headers = std::move(answer.headers);
    co_return response;
}

QNetworkRequest HttpExchange::jsonRequest(const QUrl &url) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader("Accept", "application/json");
    return request;
}

QString HttpExchange::decodeBody(const QByteArray &bytes, const QByteArray &contentType) {
    QByteArray charset;
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            charset = part.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // UTF-8 through Qt's vectorised decoder: the stateful one takes a frame's time over a
    // catalogue of a few megabytes. A named charset's decoder drops a byte-order mark; so does this.
    const QByteArray lowered = charset.toLower();
    if (lowered == "utf-8" || lowered == "utf8")
        return QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

QString HttpExchange::networkErrorName(int networkError) {
    const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(networkError);
    return name ? QString::fromLatin1(name) : QStringLiteral("network error %1").arg(networkError);
}
