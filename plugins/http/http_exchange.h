#pragma once

#include "http/bounded_reply.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;
class QObject;

// A text-to-text map that keeps insertion order (request headers, query parameters).
// Setting an existing key replaces its value in place.
class TextMap {
public:
    TextMap() = default;
    TextMap(std::initializer_list<std::pair<QString, QString>> entries);

    void set(const QString &key, const QString &value);
    void remove(const QString &key);
    bool contains(const QString &key) const;
    QString value(const QString &key, const QString &fallback = {}) const;
    bool isEmpty() const { return mEntries.isEmpty(); }
    qsizetype size() const { return mEntries.size(); }
    const QList<std::pair<QString, QString>> &entries() const { return mEntries; }
    bool operator==(const TextMap &other) const = default;

private:
    QList<std::pair<QString, QString>> mEntries;
};

// A failure of the HTTP exchange itself, before or instead of an answer. The backend client
// turns all reasons but `other` into its own network error; other callers see it unchanged.
class HttpClientException : public std::exception {
public:
    enum class Reason {
        timeout,  // the deadline passed
        socket,   // refused, reset, no route, name not resolved, no connection in time
        protocol, // the answer broke HTTP (malformed, cut short)
        tooLarge, // the answer announced or delivered more than the call's byte limit
        redirect, // a redirect the call does not follow (another origin, or none at all)
        other,    // TLS, cancelled, anything else
    };
    HttpClientException(Reason reason, int networkError, QString message)
        : reason(reason), networkError(networkError), mMessage(std::move(message)), mUtf8(mMessage.toUtf8()) {}

    const char *what() const noexcept override { return mUtf8.constData(); }
    const QString &message() const { return mMessage; }

    Reason reason;
    int networkError; // QNetworkReply::NetworkError

private:
    QString mMessage;
    QByteArray mUtf8;
};

// An answer of any status, returned unchanged to the caller.
struct ApiResponse {
    int statusCode = 0;
    QString body; // decoded from the answer's charset (UTF-8 when none)
    TextMap headers; // names in lower case
};

// An answer as bytes: images, files, JSON parsed from bytes.
struct HttpAnswer {
    int statusCode = 0;
    QByteArray body; // empty when it went to a sink, or for a head-only exchange
    TextMap headers; // names in lower case
    // Where a redirect answer points (301, 302, 303, 307, 308 with a Location), resolved
    // against its request; only a redirect the exchange did not follow is returned.
    std::optional<QUrl> redirect;
};

// The clock an exchange's deadlines run on: Qt's timers, or the App's clock seam (so that tests
// drive deadlines on virtual time).
class HttpClock {
public:
    virtual ~HttpClock() = default;
    virtual qint64 nowMs() const = 0;
    // Calls fn once after delayMs, unless the returned cancel ran first or context went.
    virtual std::function<void()> singleShot(qint64 delayMs, QObject *context, std::function<void()> fn) const = 0;

    // Qt's timers on the monotonic clock.
    static const HttpClock &system();
};

// Ends a running exchange from outside (the caller withdrew): the request in flight is aborted
// and the exchange throws HttpClientException with Reason::other and OperationCanceledError.
class HttpExchangeAbort {
public:
    void abort();
    bool aborted() const { return mAborted; }
    // The exchange's own: the request now in flight.
    void attach(QNetworkReply *reply);

private:
    QPointer<QNetworkReply> mReply;
    bool mAborted = false;
};

// Which redirects an exchange follows itself (Qt is never left to follow one).
enum class RedirectPolicy {
    none,       // every redirect is refused
    sameOrigin, // followed while scheme, host and port stay those of the request
    web,        // followed to any http(s) URL, but never from https down to http
    returned,   // never followed: the redirect answer is the caller's to judge
};

// What one exchange accepts: the body's size, the redirects it follows, and how it runs.
struct HttpExchangeLimits {
    qint64 maxBodyBytes = HttpRules::kDefaultMaxBodyBytes;
    RedirectPolicy redirects = RedirectPolicy::none;
    // Headers meant for the request's own origin only (a device's identifiers): a redirect to
    // another origin goes on without them.
    QList<QByteArray> originOnlyHeaders = {};
    const HttpClock *clock = nullptr; // none: HttpClock::system()
    // The answer's head is all that is wanted: the exchange ends once it arrived, and no body
    // byte is read (a body counts against nothing).
    bool headOnly = false;
    // With a sink the body is not kept: each chunk goes to it with the answer's status as it
    // arrives, still counted against maxBodyBytes; a sink that answers false ends the exchange
    // (HttpClientException with Reason::other and "the body could not be kept").
    std::function<bool(int status, const QByteArray &chunk)> sink = {};
    // Told the bytes received and announced (-1 when unknown) of the request in flight.
    std::function<void(qint64 received, qint64 total)> progress = {};
    // Told when the request went out on an open connection (Qt's requestSent), after the
    // connection deadline stopped applying.
    std::function<void()> requestWritten = {};
    std::shared_ptr<HttpExchangeAbort> abort = {};
};

// One HTTP exchange over a QNetworkAccessManager, bounded on the given clock: a byte cap and a
// small read buffer (an endless body is cut and no longer read), a deadline that holds while a
// body streams, redirects only by the policy, and the caller never resumed from inside the
// reply's own signals. Every answer that arrives (any status) is returned; a failure without a
// usable answer throws HttpClientException.
class HttpExchange {
public:
    HttpExchange() = delete;

    static constexpr int kMaxRedirects = 5;
    // As a time-out: the exchange sets no deadline of its own.
    static constexpr std::chrono::milliseconds kNoDeadline = std::chrono::milliseconds::max();

    // verb is "GET", "POST" or "PUT" (or another method). Only a GET, HEAD or OPTIONS may be
    // sent again by Qt when its connection closes before the answer; any other request goes out
    // once and then fails (Reason::socket), since the server may have carried it out. timeout
    // bounds the whole exchange, redirects and the last byte of the body included;
    // connectTimeout (when positive) bounds
    // each connection until it is open: Qt signals requestSent once the request head went out on
    // an open connection (for HTTP/1 with the first body bytes, for HTTP/2 when the stream opens),
    // so a slow upload is not cut by it. A redirect that is followed keeps the headers; 307 and
    // 308 keep the method and body, the others turn into a GET without a body.
    static QCoro::Task<HttpAnswer> fetch(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                         QByteArray body, std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds connectTimeout, HttpExchangeLimits limits);
    // fetch() with the body decoded from the answer's charset.
    static QCoro::Task<ApiResponse> send(QNetworkAccessManager &network, QByteArray verb, QNetworkRequest request,
                                         QByteArray body, std::chrono::milliseconds timeout,
                                         std::chrono::milliseconds connectTimeout = std::chrono::milliseconds(0),
                                         HttpExchangeLimits limits = {});

    // A request that sends and accepts JSON (Content-Type and Accept "application/json").
    static QNetworkRequest jsonRequest(const QUrl &url);
    // The body as text: the charset of a Content-Type, else UTF-8.
    static QString decodeBody(const QByteArray &bytes, const QByteArray &contentType);
    // A QNetworkReply::NetworkError's name ("ConnectionRefusedError"): unlike Qt's error texts it
    // names no URL, query or key.
    static QString networkErrorName(int networkError);
};
