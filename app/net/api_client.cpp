/*
 * Sends HTTP requests to the backend and turns the outcome into a response or an exception. The
 * get, postJson and putJson forms build the address and headers and end in runRequest, which
 * performs the exchange, has the body decoded, keeps the in-flight count and idle timer, and
 * translates transport failures. A received answer is returned whatever its status;
 * backendObjectAnswer is the separate step that insists on a JSON object. firebaseBearerHeaders
 * makes headers a caller can pass in, from a provider installed beforehand. A closed client cannot
 * send again.
 */
#include "net/api_client.h"
#include "utils/secure_random.h"

#include "config/app_config.h"
#include "net/backend_reachability.h"
#include "net/answer_errors.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/off_thread.h"

#include <QtCore/QPointer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <atomic>

// ---------------------------------------------------------------------------------------------
// ApiNetworkException

QString apiNetworkErrorKindName(ApiNetworkErrorKind kind) {
    switch (kind) {
    case ApiNetworkErrorKind::timeout: return QStringLiteral("timeout");
    case ApiNetworkErrorKind::offline: return QStringLiteral("offline");
    case ApiNetworkErrorKind::transport: return QStringLiteral("transport");
    }
    // Reached only by a value outside the enumerators; without a default label the compiler can
    // still warn when a new kind is missing from the switch.
    return QStringLiteral("transport");
}

// The base class is initialised first, so the message is built before the members move the
// arguments away. The arg call with several values substitutes them in one pass, so a %20 in the
// encoded path is not mistaken for a placeholder. The path leaves out the query.
ApiNetworkException::ApiNetworkException(ApiNetworkErrorKind kind, QString method, QUrl uri, QString requestId,
                                         QString cause, int networkError)
    : AppException(QStringLiteral("ApiNetworkException(ApiNetworkErrorKind.%1, %2 %3, req=%4, cause=%5)")
                       .arg(apiNetworkErrorKindName(kind), method, uri.path(QUrl::FullyEncoded), requestId, cause)),
      kind(kind), method(std::move(method)), uri(std::move(uri)), requestId(std::move(requestId)),
      cause(std::move(cause)), networkError(networkError) {}

// ---------------------------------------------------------------------------------------------
// ApiClient

namespace {

const QString kRequestIdHeader = QStringLiteral("X-Request-Id");
const QString kContentTypeHeader = QStringLiteral("Content-Type");
const QString kJsonContentType = QStringLiteral("application/json; charset=utf-8");

// HTTP header names are case-insensitive: a caller's entry replaces ours whatever its case.
void putHeader(QList<std::pair<QString, QString>> &headers, const QString &name, const QString &value) {
    // A replaced entry keeps its position but takes the caller's spelling of the name; the early
    // return keeps the name from being added twice.
    for (auto &entry : headers) {
        if (entry.first.compare(name, Qt::CaseInsensitive) == 0) {
            entry = {name, value};
            return;
        }
    }
    headers.append({name, value});
}

// Clamped at zero, because a clock set back during the request would otherwise give a negative
// duration.
QString elapsedSince(qint64 startedMs) { return QString::number(qMax<qint64>(0, AppClock::nowMs() - startedMs)); }

// Shared by all clients in the process, so it goes on counting when one client is closed and
// another is made.
std::atomic<quint64> gRequestsWritten{0};

} // namespace

quint64 ApiClient::requestsWritten() { return gRequestsWritten.load(); }

ApiClient::ApiClient(qint64 maxResponseBytes)
    : mNetwork(std::make_unique<QNetworkAccessManager>()), mMaxResponseBytes(maxResponseBytes) {
    // Whoever reaches this manager directly gets no redirect followed behind their back either.
    mNetwork->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

ApiClient::~ApiClient() { close(); }

// May be called more than once: release() leaves mNetwork null, so a later call, such as the
// destructor's after an explicit close, returns at once.
void ApiClient::close() {
    if (!mNetwork)
        return;
    // No caller closes with a request in flight; should one do so, its awaiting task still ends.
    for (QNetworkReply *reply : mNetwork->findChildren<QNetworkReply *>())
        if (!reply->isFinished())
            reply->abort();
    // Cancelled after the aborts, since an aborted request can resume in runRequest and start this
    // timer again.
    if (mIdleTimer)
        AppClock::cancel(mIdleTimer);
    // Later, not now: close() may run inside a reply's finished signal (the awaiting task resumes
    // there), and deleting the manager deletes that reply under its own feet.
    mNetwork.release()->deleteLater();
}

QUrl ApiClient::buildUri(const QString &path, const std::optional<TextMap> &query) {
    // Trailing slashes come off the base and a leading one is added to the path if it lacks one,
    // so a base ending in /api/ and the path items join as /api/items.
    QString base = AppConfig::apiBaseUrl();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString rest = path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path;
    QUrl uri(base + rest);
    if (query) {
        QUrlQuery q;
        // Encoded before being added because QUrlQuery leaves a plus sign as it is, and servers
        // commonly read that as a space: a+b goes out as a%2Bb.
        for (const auto &[key, value] : query->entries())
            q.addQueryItem(QString::fromUtf8(QUrl::toPercentEncoding(key)), QString::fromUtf8(QUrl::toPercentEncoding(value)));
        // Replaces a query already written in path. An empty map passes a null QString, which
        // removes the query and its question mark; without a map the path's own query stays.
        uri.setQuery(q.isEmpty() ? QString() : q.query(QUrl::FullyEncoded), QUrl::StrictMode);
    }
    return uri;
}

QString ApiClient::newRequestId() {
    // Sixteen random bytes become a version 4 UUID. The masks overwrite just the version and
    // variant bits: a byte 6 of AB becomes 4B, and a byte 8 of FF becomes BF. The hex digits are
    // then split 8-4-4-4-12.
    QByteArray bytes = secureRandomBytes(16);
    bytes[6] = char((quint8(bytes[6]) & 0x0F) | 0x40);
    bytes[8] = char((quint8(bytes[8]) & 0x3F) | 0x80);
    const QByteArray hex = bytes.toHex();
    return QString::fromLatin1(hex.mid(0, 8) + '-' + hex.mid(8, 4) + '-' + hex.mid(12, 4) + '-' + hex.mid(16, 4) + '-'
                               + hex.mid(20, 12));
}

TextMap ApiClient::requestHeaders(const TextMap &headers, const QString &requestId, bool jsonBody) {
    QList<std::pair<QString, QString>> out;
    // The defaults go in first and the caller's headers after them, so a caller can override both
    // the content type and the request id. A request without a JSON body gets no content type from
    // here.
    if (jsonBody)
        out.append({kContentTypeHeader, kJsonContentType});
    out.append({kRequestIdHeader, requestId});
    for (const auto &[name, value] : headers.entries())
        putHeader(out, name, value);
    TextMap map;
    for (const auto &[name, value] : out)
        map.set(name, value);
    return map;
}

// The full forms read their arguments before their first suspension, so the neutral values may
// go when these return.
QCoro::Task<ApiResponse> ApiClient::get(const QString &path, const TextMap &headers) {
    return get(path, headers, std::nullopt);
}

QCoro::Task<ApiResponse> ApiClient::get(const QString &path) { return get(path, TextMap(), std::nullopt); }

QCoro::Task<ApiResponse> ApiClient::postJson(const QString &path, const Json &body, const TextMap &headers) {
    return postJson(path, body, headers, kRequestTimeout);
}

QCoro::Task<ApiResponse> ApiClient::postJson(const QString &path, const Json &body) {
    return postJson(path, body, TextMap(), kRequestTimeout);
}

QCoro::Task<ApiResponse> ApiClient::putJson(const QString &path, const Json &body) {
    return putJson(path, body, TextMap());
}

QCoro::Task<ApiResponse> ApiClient::get(const QString &path, const TextMap &headers, const std::optional<TextMap> &query) {
    // The reference parameters are read before the first suspension, and runRequest takes its own
    // by value, so they live in its coroutine frame while the request runs.
    const QUrl uri = buildUri(path, query);
    co_return co_await runRequest("GET", uri, requestHeaders(headers, newRequestId(), false), QByteArray(),
                                  kRequestTimeout);
}

QCoro::Task<ApiResponse> ApiClient::postJson(const QString &path, const Json &body, const TextMap &headers,
                                             std::chrono::milliseconds timeout) {
    const QUrl uri = buildUri(path);
    // The body is serialised before anything is awaited, so later changes to the caller's Json do
    // not reach the request.
    co_return co_await runRequest("POST", uri, requestHeaders(headers, newRequestId(), true), json::dumpBytes(body),
                                  timeout);
}

QCoro::Task<ApiResponse> ApiClient::putJson(const QString &path, const Json &body, const TextMap &headers) {
    const QUrl uri = buildUri(path);
    co_return co_await runRequest("PUT", uri, requestHeaders(headers, newRequestId(), true), json::dumpBytes(body),
                                  kRequestTimeout);
}

namespace {

// Bodies from this size on are decoded on the parsing pool: a catalogue's few megabytes of
// UTF-8 take longer than a frame.
constexpr qsizetype kDecodeOffThreadBytes = 256 * 1024;

// The answer with its body as text, as HttpExchange::send gives it.
QCoro::Task<ApiResponse> decodedResponse(HttpAnswer answer) {
    ApiResponse response;
    response.statusCode = answer.statusCode;
    const QByteArray contentType = answer.headers.value(QStringLiteral("content-type")).toLatin1();
    // A body of exactly 262144 bytes already goes to the pool. The size is read before the bytes
    // are moved into the lambda, which owns them while the pool works.
    if (answer.body.size() < kDecodeOffThreadBytes)
        response.body = HttpExchange::decodeBody(answer.body, contentType);
    else
        response.body = co_await offThread(
            [bytes = std::move(answer.body), contentType] { return HttpExchange::decodeBody(bytes, contentType); });
    // Moved only now, after the content type has been read from the headers.
    response.headers = std::move(answer.headers);
    co_return response;
}

} // namespace

QCoro::Task<ApiResponse> ApiClient::runRequest(QByteArray method, QUrl uri, TextMap headers, QByteArray body,
                                               std::chrono::milliseconds timeout) {
    // mNetwork is null after close(). This is a coroutine, so the exception reaches the caller
    // when it awaits the task, not at the call itself.
    if (!mNetwork)
        throw StateError(QStringLiteral("ApiClient is closed"));
    const QString methodText = QString::fromLatin1(method);
    const QString path = uri.path(QUrl::FullyEncoded);
    // Read back from the headers because a caller may have replaced the generated id; logs and
    // exceptions should name the one that was sent.
    const QString requestId = headers.value(kRequestIdHeader);

    QNetworkRequest request(uri);
    for (const auto &[name, value] : headers.entries())
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // (A POST or PUT is never sent again by the transport: the exchange sends its body once.)

    if (mIdleTimer)
        AppClock::cancel(mIdleTimer);
    // The idle timer was cancelled just above, so the connection cache is not cleared under a
    // running request. With two requests overlapping, the count goes from 2 to 1 without a timer
    // and from 1 to 0 with one.
    ++mInFlight;
    // A local guard in the coroutine frame: it turns null when the manager is deleted, and the
    // members used after the await are reached only while it is still set.
    QPointer<QNetworkAccessManager> network(mNetwork.get());
    const qint64 startedMs = AppClock::nowMs();
    std::optional<ApiResponse> response;
    std::exception_ptr failure;
    try {
        // The connect limit is capped by the total one, so a timeout shorter than kConnectTimeout
        // applies to both.
        HttpAnswer answer = co_await HttpExchange::fetch(
            *mNetwork, method, request, body, timeout, std::min(timeout, std::chrono::milliseconds(kConnectTimeout)),
            {.maxBodyBytes = mMaxResponseBytes,
             .redirects = RedirectPolicy::sameOrigin,
             .clock = &AppClock::http(),
             .requestWritten = [] { ++gRequestsWritten; }});
        // Decoding stays inside the try: the request counts as in flight until its text is ready,
        // and a failure here goes through the same handling as a failed exchange.
        response = co_await decodedResponse(std::move(answer));
    } catch (...) {
        // Kept for later so that the in-flight bookkeeping below runs once for success and failure
        // alike.
        failure = std::current_exception();
    }
    if (network) { // the client may have been closed meanwhile
        // Only the request that brings the count to zero starts the timer. The callback captures
        // the guard and not the client, so it does not depend on the client still existing.
        if (--mInFlight == 0)
            mIdleTimer = AppClock::singleShot(kIdleTimeout.count(), network.get(),
                                              [network] { network->clearConnectionCache(); });
    }

    if (response) {
        qCInfo(lcApi).noquote() << methodText + QLatin1Char(' ') + path + QStringLiteral(" -> ")
                                       + QString::number(response->statusCode) + QStringLiteral(" in ")
                                       + elapsedSince(startedMs) + QStringLiteral("ms");
        // Only a 2xx status is noted as the backend answering. Another status, such as 404 or 503,
        // is still returned to the caller, but without this note.
        if (response->statusCode >= 200 && response->statusCode <= 299)
            BackendReachability::instance().noteAnswered();
        co_return std::move(*response);
    }
    try {
        // No response means the catch above ran, so failure is set, as rethrow_exception requires.
        // Only HttpClientException is translated; other exceptions pass to the caller unchanged.
        std::rethrow_exception(failure);
    } catch (const HttpClientException &e) {
        // Tested before the reason, so this error is reported as offline whatever reason came with
        // it.
        if (e.networkError == int(QNetworkReply::ContentReSendError)) {
            // The connection closed after the request went out (a socket failure, which it may
            // have been carried out before); Qt did not send it again.
            const QString cause = QStringLiteral("connection closed after the request was sent");
            qCWarning(lcApi).noquote() << methodText + QLatin1Char(' ') + path + QStringLiteral(" socket: ") + cause
                                              + QStringLiteral(" req=") + requestId;
            throw ApiNetworkException(ApiNetworkErrorKind::offline, methodText, uri, requestId, cause, e.networkError);
        }
        // Callers see three kinds: timeout stays timeout, socket becomes offline, and protocol,
        // tooLarge and redirect become transport.
        switch (e.reason) {
        case HttpClientException::Reason::timeout:
            qCWarning(lcApi).noquote() << methodText + QLatin1Char(' ') + path + QStringLiteral(" timeout after ")
                                              + elapsedSince(startedMs) + QStringLiteral("ms req=") + requestId;
            throw ApiNetworkException(ApiNetworkErrorKind::timeout, methodText, uri, requestId, e.message(), e.networkError);
        case HttpClientException::Reason::socket:
            qCWarning(lcApi).noquote() << methodText + QLatin1Char(' ') + path + QStringLiteral(" socket: ")
                                              + e.message() + QStringLiteral(" req=") + requestId;
            throw ApiNetworkException(ApiNetworkErrorKind::offline, methodText, uri, requestId, e.message(), e.networkError);
        case HttpClientException::Reason::protocol:
            throw ApiNetworkException(ApiNetworkErrorKind::transport, methodText, uri, requestId, e.message(), e.networkError);
        case HttpClientException::Reason::tooLarge:
            qCWarning(lcApi).noquote() << methodText + QLatin1Char(' ') + path + QStringLiteral(" too large: ")
                                              + e.message() + QStringLiteral(" req=") + requestId;
            throw ApiNetworkException(ApiNetworkErrorKind::transport, methodText, uri, requestId, e.message(), e.networkError);
        case HttpClientException::Reason::redirect:
            qCWarning(lcApi).noquote() << methodText + QLatin1Char(' ') + path + QStringLiteral(" redirect refused: ")
                                              + e.message() + QStringLiteral(" req=") + requestId;
            throw ApiNetworkException(ApiNetworkErrorKind::transport, methodText, uri, requestId, e.message(), e.networkError);
        case HttpClientException::Reason::other:
            // Passes on the original HttpClientException, so a caller that handles only
            // ApiNetworkException does not catch this case.
            throw;
        }
        throw;
    }
}

// ---------------------------------------------------------------------------------------------

Json backendObjectAnswer(const ApiResponse &response, const QString &what) {
    // The status is not checked first: an error answer whose body is a JSON object is returned
    // like a successful one. Valid JSON of another shape, such as an array, is refused.
    std::optional<Json> decoded = json::tryParse(response.body);
    if (decoded && decoded->is_object())
        return std::move(*decoded);
    // "No content" says so itself; a login page never answers with it.
    if (response.statusCode == 204 && response.body.trimmed().isEmpty())
        return Json::object();
    // Lower-cased and matched by prefix, so Text/HTML; charset=utf-8 counts as a page. The start
    // of the body is checked as well, for pages sent with another or no content type.
    const QString type = response.headers.value(QStringLiteral("content-type")).trimmed().toLower();
    // Cut before trimming, so the leading white space counts towards the 512 characters and a
    // large body is not copied whole.
    const QString start = response.body.left(512).trimmed().toLower();
    const bool page = type.startsWith(QLatin1String("text/html")) || type.startsWith(QLatin1String("application/xhtml"))
                      || start.startsWith(QLatin1String("<!doctype html")) || start.startsWith(QLatin1String("<html"));
    qCWarning(lcApi).noquote() << what + QStringLiteral(": answer ") + QString::number(response.statusCode)
                                      + (page ? QStringLiteral(" is a web page") : QStringLiteral(" is no JSON object"));
    throw UnreadableAnswerError(what + QStringLiteral(": the answer is no JSON object"), page);
}

namespace {
IdTokenProvider &installedIdTokenProvider() {
    // A function-local static is built on first use, so installing a provider during start-up does
    // not depend on the initialisation order of other files. It stays empty until one is
    // installed.
    static IdTokenProvider provider;
    return provider;
}
} // namespace

// Replaces the previous provider; installing an empty one makes firebaseBearerHeaders return no
// headers.
void installIdTokenProvider(IdTokenProvider provider) { installedIdTokenProvider() = std::move(provider); }

QCoro::Task<TextMap> firebaseBearerHeaders(bool forceRefresh) {
    // A copy held in the coroutine frame, so the callable stays alive across the await even if
    // another provider is installed meanwhile.
    const IdTokenProvider provider = installedIdTokenProvider();
    if (!provider)
        co_return TextMap{};
    const std::optional<QString> token = co_await provider(forceRefresh);
    // A missing or empty token gives an empty map and not an exception, so the caller gets no
    // Authorization entry and has to decide whether to send without it.
    if (!token || token->isEmpty())
        co_return TextMap{};
    co_return TextMap{{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token}};
}
