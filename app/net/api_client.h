#pragma once

#include "utils/errors.h"
#include "utils/json_reader.h"

#include "http/http_exchange.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class ClockTimerState;

enum class ApiNetworkErrorKind { timeout, offline, transport };

QString apiNetworkErrorKindName(ApiNetworkErrorKind kind); // "timeout", "offline", "transport"

// A transport failure of the backend client. Its text reads
// "ApiNetworkException(ApiNetworkErrorKind.<kind>, <METHOD> <path>, req=<id>, cause=<cause>)".
class ApiNetworkException : public AppException {
public:
    // networkError: the QNetworkReply::NetworkError behind it (0 when none), which tells a missing
    // network from a server that refused or dropped the connection.
    ApiNetworkException(ApiNetworkErrorKind kind, QString method, QUrl uri, QString requestId, QString cause,
                        int networkError = 0);

    ApiNetworkErrorKind kind;
    QString method;
    QUrl uri;
    QString requestId;
    QString cause;
    int networkError;
};

// The one HTTP client of the backend. Each operation makes its own ApiClient and closes it;
// every request carries a fresh "X-Request-Id", is bounded by a time-out and a byte limit, and
// logged under "api". Redirects are followed only within the backend's origin, so the bearer
// token and request bodies (installation key, synced data) never reach another host.
class ApiClient {
public:
    static constexpr std::chrono::milliseconds kConnectTimeout{10'000};
    static constexpr std::chrono::milliseconds kIdleTimeout{30'000};
    static constexpr std::chrono::milliseconds kRequestTimeout{20'000};
    static constexpr qint64 kMaxResponseBytes = 8 * 1024 * 1024;

    // maxResponseBytes bounds every answer's body; a caller that needs more passes more.
    explicit ApiClient(qint64 maxResponseBytes = kMaxResponseBytes);
    ~ApiClient();
    ApiClient(const ApiClient &) = delete;
    ApiClient &operator=(const ApiClient &) = delete;

    // The shorter forms are plain functions that pass the neutral values on.
    QCoro::Task<ApiResponse> get(const QString &path, const TextMap &headers, const std::optional<TextMap> &query);
    QCoro::Task<ApiResponse> get(const QString &path, const TextMap &headers);
    QCoro::Task<ApiResponse> get(const QString &path);
    QCoro::Task<ApiResponse> postJson(const QString &path, const Json &body, const TextMap &headers,
                                      std::chrono::milliseconds timeout);
    QCoro::Task<ApiResponse> postJson(const QString &path, const Json &body, const TextMap &headers);
    QCoro::Task<ApiResponse> postJson(const QString &path, const Json &body);
    QCoro::Task<ApiResponse> putJson(const QString &path, const Json &body, const TextMap &headers);
    QCoro::Task<ApiResponse> putJson(const QString &path, const Json &body);
    // Releases the HTTP client; the ApiClient is not used afterwards. A request under way is
    // aborted.
    void close();
    bool isClosed() const { return !mNetwork; }

    // AppConfig::apiBaseUrl() without trailing "/" + path (a "/" put in front when missing);
    // a given query replaces the one written into the path.
    static QUrl buildUri(const QString &path, const std::optional<TextMap> &query = std::nullopt);
    // A random UUID of version 4 in lower case.
    static QString newRequestId();

    // The headers sent: for a JSON body "Content-Type" first, then "X-Request-Id", then the
    // caller's entries, each replacing an earlier one of the same name (case-insensitive).
    static TextMap requestHeaders(const TextMap &headers, const QString &requestId, bool jsonBody);

    // How many requests of every client went out on an open connection so far: from then on
    // only the request's own time-out applies (tests wait for it before moving a clock on).
    static quint64 requestsWritten();

private:
    QCoro::Task<ApiResponse> runRequest(QByteArray method, QUrl uri, TextMap headers, QByteArray body,
                                        std::chrono::milliseconds timeout);

    std::unique_ptr<QNetworkAccessManager> mNetwork;
    qint64 mMaxResponseBytes;
    int mInFlight = 0;
    std::shared_ptr<ClockTimerState> mIdleTimer;
};

// The body of a 2xx answer as the JSON object the backend always sends. Anything else is no
// answer of the backend's (a network's login page, `[]`, nothing at all) and throws
// UnreadableAnswerError, marked as a login page when a web page came. what names the request in
// the log.
Json backendObjectAnswer(const ApiResponse &response, const QString &what);

// {"Authorization": "Bearer <ID token>"} when the REST identity has a non-empty token,
// else an empty map. forceRefresh asks for a newly minted token (a retry after 401).
QCoro::Task<TextMap> firebaseBearerHeaders(bool forceRefresh = false);

// Where firebaseBearerHeaders takes the ID token from: the start-up installs the identity
// session's (net sits below identity). None installed: no token.
using IdTokenProvider = std::function<QCoro::Task<std::optional<QString>>(bool forceRefresh)>;
void installIdTokenProvider(IdTokenProvider provider);
