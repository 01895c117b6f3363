#pragma once

#include "net/api_client.h"

#include "http/bounded_reply.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorotask.h>

#include <chrono>

class QNetworkAccessManager;

// Which redirects an exchange follows itself (Qt is never left to follow one).
enum class RedirectPolicy {
    none,       // every redirect is refused
    sameOrigin, // followed while scheme, host and port stay those of the request
    web,        // followed to any http(s) URL, but never from https down to http
};

// What one exchange accepts: the body's size, and the redirects it follows.
struct HttpExchangeLimits {
    qint64 maxBodyBytes = HttpRules::kDefaultMaxBodyBytes;
    RedirectPolicy redirects = RedirectPolicy::none;
    // Headers meant for the request's own origin only (a device's identifiers): a redirect to
    // another origin goes on without them.
    QList<QByteArray> originOnlyHeaders = {};
};

// One HTTP exchange over a QNetworkAccessManager, bounded on the App's clock. Every answer that
// arrives (any status) is returned; a failure without a usable answer throws HttpClientException.
class HttpExchange {
public:
    HttpExchange() = delete;

    static constexpr int kMaxRedirects = 5;

    // verb is "GET", "POST" or "PUT". timeout bounds the whole exchange, redirects and the last
    // byte of the body included; connectTimeout (when positive) bounds each connection until it
    // is open: Qt signals requestSent once the request head went out on an open connection (for
    // HTTP/1 with the first body bytes, for HTTP/2 when the stream opens), so a slow upload is
    // not cut by it. A redirect that is followed keeps the headers; 307 and 308 keep the method
    // and body, the others turn into a GET without a body.
    static QCoro::Task<ApiResponse> send(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                         QByteArray body, std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(0),
                                         HttpExchangeLimits limits = {});
};
