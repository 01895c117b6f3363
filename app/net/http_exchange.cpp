/*
 * Runs an HTTP request to its final answer, following redirects by hand under one time budget.
 * send loops over hops: exchangeOnce performs one request and returns an answer with an optional
 * redirect target, which send checks against the policy before it rewrites the request for the
 * next hop. Timers abort a reply and leave their reason in shared state that the coroutine reads
 * once it resumes. Failures leave as HttpClientException, whereas an HTTP error status is returned
 * as an ordinary answer.
 */
#include "net/http_exchange.h"

#include "http/reply_finished.h"

#include "utils/app_clock.h"

#include <QtCore/QIODevice>
#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include <cstring>
#include <memory>
#include <optional>

namespace {

// Uses deleteLater because the coroutine may be resumed from one of the reply's own signals, where
// deleting it at once would destroy the sender.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const {
        if (reply)
            reply->deleteLater();
    }
};

using Reason = HttpClientException::Reason;

// answerStarted matters for one error alone: a remote close is a socket failure before any answer
// and a protocol failure after it began. Proxy connection troubles count as socket failures too.
Reason reasonFor(QNetworkReply::NetworkError error, bool answerStarted) {
    switch (error) {
    case QNetworkReply::TimeoutError:
        return Reason::timeout;
    case QNetworkReply::RemoteHostClosedError:
        // Closed after the status line: the answer was cut short, a protocol failure.
        return answerStarted ? Reason::protocol : Reason::socket;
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
    // Below 400 the error can't come from the status, so a 200 with a failed transfer is not
    // mistaken for a complete answer.
    if (status < 400)
        return false;
    const int code = int(error);
    // Qt numbers its content errors from 201 and its server errors from 401: a 404 arrives as code
    // 203 and a 500 as code 401.
    return (code >= 201 && code < 300) || (code >= 401 && code < 500)
           || error == QNetworkReply::ProtocolInvalidOperationError   // 400
           || error == QNetworkReply::ProxyAuthenticationRequiredError; // 407
}

// Qt's texts may carry the whole URL; keep scheme, host and path only.
QString withoutQuery(QString message, const QUrl &url) {
    if (!url.hasQuery() && !url.hasFragment())
        return message;
    const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment);
    // The address may appear encoded or decoded in Qt's text, so both spellings are replaced:
    // ".../a?key=1" becomes ".../a".
    for (const QUrl::ComponentFormattingOptions format : {QUrl::FullyEncoded, QUrl::PrettyDecoded})
        message.replace(url.toString(format), bare.toString(format));
    // Catches a query quoted without the rest of its address.
    const QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        message.replace(query, QString());
    return message;
}

// A request body that can be read from the start once: once reading began, Qt cannot rewind
// it, so it fails rather than send the request again by itself. (Not a QBuffer: Qt reads a
// QBuffer's bytes directly and rewinds those.)
class OneShotBody : public QIODevice {
public:
    explicit OneShotBody(QByteArray bytes) : mBytes(std::move(bytes)) { open(QIODevice::ReadOnly); }
    qint64 size() const override { return mBytes.size(); }
    // Rewinding works until the first byte has been handed out; after that the refusal is what
    // stops a second sending.
    bool reset() override { return !mReadFrom && QIODevice::reset(); }
    // Seeking to the current position moves nothing and stays allowed even after reading began.
    bool seek(qint64 pos) override { return (!mReadFrom || pos == this->pos()) && QIODevice::seek(pos); }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 at = pos();
        const qint64 n = std::min(maxSize, mBytes.size() - at);
        // Returns -1 at the end of the body and 0 when nothing was asked for before the end.
        // Neither case sets mReadFrom, as no byte left the device.
        if (n <= 0)
            return at >= mBytes.size() ? -1 : 0;
        mReadFrom = true;
        std::memcpy(data, mBytes.constData() + at, size_t(n));
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray mBytes;
    bool mReadFrom = false;
};

// What one request of an exchange gave: an answer, and where it redirects to.
struct ExchangeHop {
    // An empty redirect means the response is final.
    ApiResponse response;
    std::optional<QUrl> redirect;
};

// Why an exchange's own timer ended a reply.
enum class ExchangeCut { none, deadline, noConnection };

QString exchangeElapsedMs(qint64 startedMs) { return QString::number(AppClock::nowMs() - startedMs); }

// Takes the charset from the Content-Type, with or without quotes: charset="utf-16" gives utf-16.
// A missing or unsupported name falls back to UTF-8.
QString decodeBody(const QByteArray &bytes, const QByteArray &contentType) {
    QByteArray charset;
    for (QByteArray part : contentType.split(';')) {
        part = part.trimmed();
        if (part.toLower().startsWith("charset=")) {
            charset = part.mid(8).trimmed();
            if (charset.size() >= 2 && charset.startsWith('"') && charset.endsWith('"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    return QString::fromUtf8(bytes);
}

// Performs one hop without following its redirect. Arguments are taken by value because the
// coroutine outlives the call expression; network is a reference and must stay alive while the
// request is started. deadlineMs is what remains of the whole exchange, while startedMs serves the
// elapsed time in messages.
QCoro::Task<ExchangeHop> exchangeOnce(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                    QByteArray body, qint64 deadlineMs, qint64 connectTimeoutMs, qint64 maxBodyBytes,
                                    qint64 startedMs) {
    const QUrl url = request.url();
    HttpRules::keepRedirectsManual(request);
    QNetworkReply *raw = nullptr;
    // GET is tested first and ignores body, so a request turned into a GET by a redirect never
    // reaches the one-shot branch, even with its attribute still set.
    if (verb == "GET") {
        raw = network.get(request);
    } else if (request.attribute(QNetworkRequest::DoNotBufferUploadDataAttribute).toBool()) {
        // A body Qt cannot rewind: when the connection drops after sending, it fails instead
        // of sending the request again by itself.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
        auto *once = new OneShotBody(body);
        raw = network.sendCustomRequest(request, verb, once);
        // The device must live as long as the upload reads from it. The reply can own it only once
        // sendCustomRequest has created that reply.
        once->setParent(raw);
    } else if (verb == "POST") {
        raw = network.post(request, body);
    } else if (verb == "PUT") {
        raw = network.put(request, body);
    } else {
        raw = network.sendCustomRequest(request, verb, body);
    }
    // Owns the reply on the normal path and on each throw below.
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);
    BoundedReplyBody reader(raw, maxBodyBytes);

    // Lives on the heap: a timer callback must never touch a finished frame.
    auto cut = std::make_shared<ExchangeCut>(ExchangeCut::none);
    // Builds the callback for either timer. The QPointer turns null if the reply is destroyed, and
    // the isFinished test keeps a late timer from marking a completed answer as cut. The reason is
    // stored before abort(), because abort() emits finished at once and the waiting code may then
    // read it.
    const auto cutter = [cut, guard = QPointer<QNetworkReply>(raw)](ExchangeCut why) {
        return [cut, guard, why] {
            if (guard && !guard->isFinished()) {
                *cut = why;
                guard->abort();
            }
        };
    };
    const ClockTimer deadline = AppClock::singleShot(deadlineMs, raw, cutter(ExchangeCut::deadline));
    ClockTimer connectDeadline;
    // With 10000 ms to connect and 20000 ms left, both timers run. With 8000 ms left, the deadline
    // would fire first, so no connect timer is made.
    if (connectTimeoutMs > 0 && connectTimeoutMs < deadlineMs) {
        connectDeadline = AppClock::singleShot(connectTimeoutMs, raw, cutter(ExchangeCut::noConnection));
        // The connection is open: only the deadline of the whole exchange applies from here.
        const auto connected = [connectDeadline] { AppClock::cancel(connectDeadline); };
        // Any of the three signals proves the connection is open. Several are needed because
        // encrypted is not emitted for plain HTTP or for a reused connection.
        QObject::connect(raw, &QNetworkReply::requestSent, raw, connected);
        QObject::connect(raw, &QNetworkReply::encrypted, raw, connected);
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, connected);
    }

    // Whether any part of an answer arrived: a connection closed after that cut the answer short.
    auto answerStarted = std::make_shared<bool>(false);
    // (Qt may retry such a request once and forget the first answer's status meanwhile.)
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [answerStarted] { *answerStarted = true; });

    // False means the reply object vanished during the wait. Ownership must be given up before
    // throwing, or the deleter would touch a destroyed object.
    if (!co_await ReplyFinished(raw)) {
        (void)reply.release(); // gone with its manager
        throw HttpClientException(Reason::other, int(QNetworkReply::OperationCanceledError),
                                  QStringLiteral("The connection was closed before an answer"));
    }
    AppClock::cancel(deadline);
    if (connectDeadline)
        AppClock::cancel(connectDeadline);

    // Our own cuts are examined before Qt's error, which would show them as a mere cancellation
    // and end as Reason::other.
    if (*cut == ExchangeCut::deadline)
        throw HttpClientException(Reason::timeout, int(QNetworkReply::TimeoutError),
                                  QStringLiteral("TimeoutException after %1ms: no answer").arg(exchangeElapsedMs(startedMs)));
    // Reason::socket tells a connection that never opened from an answer that came too late, while
    // TimeoutError keeps the detail for failureCauseOf.
    if (*cut == ExchangeCut::noConnection)
        throw HttpClientException(Reason::socket, int(QNetworkReply::TimeoutError),
                                  QStringLiteral("Connection timed out after %1ms").arg(connectTimeoutMs));
    if (reader.exceeded())
        throw HttpClientException(Reason::tooLarge, int(QNetworkReply::OperationCanceledError), reader.exceededMessage());

    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt rewinds the body for a 307 or 308 itself, which a body sent once refuses: the answer
    // (the redirect this exchange follows or refuses) did arrive.
    const bool redirectKeepingBody = error == QNetworkReply::ContentReSendError
                                     && (status.toInt() == 307 || status.toInt() == 308);
    // A status alone is not enough: a 200 whose connection drops midway has a status but also
    // RemoteHostClosedError, and is thrown as a protocol failure. A 404 passes, because its error
    // merely restates the status.
    const bool answered = status.isValid()
                          && (error == QNetworkReply::NoError || isStatusError(error, status.toInt()) || redirectKeepingBody);
    if (!answered) {
        const Reason reason =
            error == QNetworkReply::NoError ? Reason::other : reasonFor(error, status.isValid() || *answerStarted);
        QString message = withoutQuery(raw->errorString(), url);
        if (error == QNetworkReply::NoError)
            message = QStringLiteral("No HTTP answer");
        throw HttpClientException(reason, int(error), message);
    }

    ExchangeHop hop;
    hop.response.statusCode = status.toInt();
    const QByteArray bytes = reader.take();
    // Tested again after take(), so that an oversized body is refused before it is decoded.
    if (reader.exceeded())
        throw HttpClientException(Reason::tooLarge, int(QNetworkReply::NoError), reader.exceededMessage());
    hop.response.body = decodeBody(bytes, raw->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    // Names are lower-cased, so readers must look them up in lower case.
    for (const auto &[name, value] : raw->rawHeaderPairs())
        hop.response.headers.set(QString::fromLatin1(name).toLower(), QString::fromLatin1(value));
    hop.redirect = HttpRules::redirectTarget(*raw, url);
    co_return hop;
}

// Names just the target's origin, which keeps its path and query out of the message. The
// InsecureRedirectError code is what failure_cause.cpp reads as a login page.
HttpClientException refusedRedirectError(int status, const QUrl &target, const QString &why) {
    return HttpClientException(Reason::redirect, int(QNetworkReply::InsecureRedirectError),
                               QStringLiteral("Redirect %1 to %2 refused: %3").arg(status).arg(HttpRules::originOf(target), why));
}

} // namespace

// Each hop starts from the verb, request and body held here, which are rewritten between hops. The
// loop ends with a final answer or an exception.
QCoro::Task<ApiResponse> HttpExchange::send(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                            QByteArray body, std::chrono::milliseconds timeout,
                                            std::chrono::milliseconds connectTimeout, HttpExchangeLimits limits) {
    const qint64 startedMs = AppClock::nowMs();
    const QUrl origin = request.url();
    for (int redirects = 0;; ++redirects) {
        // Time spent on earlier hops is deducted: with a 20000 ms timeout and a first hop of 6000
        // ms, the second gets 14000 ms.
        const qint64 left = timeout.count() - (AppClock::nowMs() - startedMs);
        if (left <= 0)
            throw HttpClientException(Reason::timeout, int(QNetworkReply::TimeoutError),
                                      QStringLiteral("TimeoutException after %1ms: no answer").arg(exchangeElapsedMs(startedMs)));
        // The address of this hop, against which the policy is checked; origin stays the first
        // address and decides about headers further down.
        const QUrl from = request.url();
        ExchangeHop hop = co_await exchangeOnce(network, verb, request, body, left, connectTimeout.count(),
                                              limits.maxBodyBytes, startedMs);
        if (!hop.redirect)
            co_return std::move(hop.response);

        // Never Qt's choice: a redirect elsewhere would carry our headers and body with it.
        const int status = hop.response.statusCode;
        const QUrl &target = *hop.redirect;
        if (limits.redirects == RedirectPolicy::none)
            throw refusedRedirectError(status, target, QStringLiteral("this call follows no redirect"));
        // Comparing with the previous hop is enough, since each accepted hop shares its
        // predecessor's origin and the chain can't drift away.
        if (limits.redirects == RedirectPolicy::sameOrigin && !HttpRules::sameOrigin(from, target))
            throw refusedRedirectError(status, target, QStringLiteral("another origin"));
        // The web policy lets the host change and allows http to https, but not the reverse.
        if (limits.redirects == RedirectPolicy::web) {
            const QString scheme = target.scheme().toLower();
            if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) || target.host().isEmpty())
                throw refusedRedirectError(status, target, QStringLiteral("not a web address"));
            if (from.scheme().toLower() == QLatin1String("https") && scheme != QLatin1String("https"))
                throw refusedRedirectError(status, target, QStringLiteral("https to http"));
        }
        // redirects counts those already followed and starts at 0, so exactly kMaxRedirects are
        // followed and the next one throws.
        if (redirects >= kMaxRedirects)
            throw refusedRedirectError(status, target, QStringLiteral("too many redirects"));
        // A POST answered with 303 continues as a GET without body or Content-Type. 307 and 308
        // repeat the same verb and body at the new address.
        if (status != 307 && status != 308 && verb != "GET") {
            verb = "GET";
            body.clear();
            request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
            request.setRawHeader("Content-Type", QByteArray());
        }
        // A null value removes the header from the request. As the same request is reused, a chain
        // that leaves the first origin and comes back continues without these headers.
        if (!HttpRules::sameOrigin(origin, target))
            for (const QByteArray &name : std::as_const(limits.originOnlyHeaders))
                request.setRawHeader(name, QByteArray());
        request.setUrl(target);
    }
}
