#include "net/http_exchange.h"

#include "utils/app_clock.h"

#include <QtCore/QPointer>
#include <QtCore/QStringDecoder>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

#include <qcoro/qcoronetworkreply.h>

#include <memory>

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

} // namespace

QCoro::Task<ApiResponse> HttpExchange::send(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                            QByteArray body, std::chrono::milliseconds timeout,
                                            std::chrono::milliseconds connectTimeout) {
    const QUrl url = request.url();
    const qint64 startedMs = AppClock::nowMs();
    QNetworkReply *raw = nullptr;
    if (verb == "GET")
        raw = network.get(request);
    else if (verb == "POST")
        raw = network.post(request, body);
    else if (verb == "PUT")
        raw = network.put(request, body);
    else
        raw = network.sendCustomRequest(request, verb, body);
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply(raw);

    // The flag lives on the heap: a deadline callback must never touch a finished frame.
    auto timedOut = std::make_shared<bool>(false);
    auto onDeadline = [timedOut, guard = QPointer<QNetworkReply>(raw)] {
        if (guard && !guard->isFinished()) {
            *timedOut = true;
            guard->abort();
        }
    };
    const ClockTimer deadline = AppClock::singleShot(timeout.count(), raw, onDeadline);
    ClockTimer connectDeadline;
    if (connectTimeout.count() > 0 && connectTimeout < timeout) {
        connectDeadline = AppClock::singleShot(connectTimeout.count(), raw, onDeadline);
        // Written to an open connection: only the whole-exchange deadline applies from here.
        QObject::connect(raw, &QNetworkReply::requestSent, raw, [connectDeadline] { AppClock::cancel(connectDeadline); });
    }

    // Whether any part of an answer arrived: a connection closed after that cut the answer short.
    auto answerStarted = std::make_shared<bool>(false);
    // (Qt may retry such a request once and forget the first answer's status meanwhile.)
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [answerStarted] { *answerStarted = true; });

    if (!raw->isFinished())
        co_await raw;
    AppClock::cancel(deadline);
    if (connectDeadline)
        AppClock::cancel(connectDeadline);

    const QNetworkReply::NetworkError error = raw->error();
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (*timedOut)
        throw HttpClientException(Reason::timeout, int(QNetworkReply::TimeoutError),
                                  QStringLiteral("TimeoutException after %1ms: no answer").arg(AppClock::nowMs() - startedMs));
    const bool answered =
        status.isValid() && (error == QNetworkReply::NoError || isStatusError(error, status.toInt()));
    if (!answered) {
        const Reason reason =
            error == QNetworkReply::NoError ? Reason::other : reasonFor(error, status.isValid() || *answerStarted);
        QString message = withoutQuery(raw->errorString(), url);
        if (error == QNetworkReply::NoError)
            message = QStringLiteral("No HTTP answer");
        throw HttpClientException(reason, int(error), message);
    }

    ApiResponse response;
    response.statusCode = status.toInt();
    const QByteArray bytes = raw->readAll();
    response.body = decodeBody(bytes, raw->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    for (const auto &[name, value] : raw->rawHeaderPairs())
        response.headers.set(QString::fromLatin1(name).toLower(), QString::fromLatin1(value));
    co_return response;
}
