#include "vpn/subscriptions/vpn_subscription_repository.h"

#include "net/failure_cause.h"
#include "net/user_failure_text.h"

#include "vpn/subscriptions/vpn_autorouting.h"
#include "vpn/subscriptions/vpn_subscription_body_cleaner.h"
#include "vpn/subscriptions/vpn_subscription_fetch_headers.h"
#include "vpn/subscriptions/vpn_subscription_labels.h"
#include "vpn/subscriptions/vpn_subscription_parser.h"
#include "vpn/links/vpn_subscription_url.h"

#include "config/app_config.h"
#include "config/build_settings.h"
#include "http/http_exchange.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/worker_run.h"

#include "preferences/preferences_store.h"
#include "reset_registry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QtEndian>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

namespace {

struct SubscriptionMirror {
    QString scheme = QStringLiteral("https");
    QString host = QString::fromLatin1(BuildSettings::subscriptionMirrorHost).trimmed().toLower();
};

SubscriptionMirror &subscriptionMirror() {
    static SubscriptionMirror mirror;
    PELORA_REGISTER_RESET("VpnSubscriptionRepository.mirror", [] { subscriptionMirror() = SubscriptionMirror{}; });
    return mirror;
}

// What a failed candidate leaves for the final message.
struct SubscriptionFailure {
    QString text;        // its text form, for the log
    QString userText;    // what the user reads of it
    bool socket = false; // no connection could be made
    bool tooLarge = false;
};

const QString kSubscriptionFetchFailed =
    QStringLiteral("Не удалось загрузить подписку. Проверьте ссылку и повторите «Импорт».");
const QString kSubscriptionUnreachable =
    QStringLiteral("Нет связи с сервером подписки. Проверьте подключение к интернету и повторите «Импорт».");

// The sentence for one candidate's failure: the HTTP layer's own words where they are written
// for the user, else its kind; our own failures are sentences already.
QString subscriptionUserText(const std::exception &e) {
    if (const auto *http = dynamic_cast<const HttpClientException *>(&e)) {
        // Its message is Qt's own text or ours for the log, never a sentence for the user.
        using Reason = HttpClientException::Reason;
        switch (http->reason) {
        case Reason::timeout:
            // The connection was made: the server is slow, not the user's internet.
            return QStringLiteral("Сервер подписки не ответил вовремя. Повторите «Импорт» позже.");
        case Reason::socket:
            switch (failureCauseOf(*http)) {
            case FailureCause::noNetwork:
                return kSubscriptionUnreachable;
            case FailureCause::refused:
                return QStringLiteral("Сервер подписки не принимает соединения. Проверьте ссылку или повторите "
                                      "«Импорт» позже.");
            default:
                return QStringLiteral("Сервер подписки не отвечает. Повторите «Импорт» позже.");
            }
        case Reason::protocol:
            return QStringLiteral("Сервер подписки прислал повреждённый ответ. Повторите «Импорт» позже.");
        case Reason::tooLarge:
            return QStringLiteral("Ответ сервера подписки больше %1 МБ: это не похоже на подписку. Проверьте ссылку и "
                                  "повторите «Импорт».")
                .arg(VpnSubscriptionRepository::kMaxBodyBytes / (1024 * 1024));
        case Reason::redirect:
            if (http->networkError == int(QNetworkReply::TooManyRedirectsError))
                return QStringLiteral("Сервер подписки перенаправляет запрос слишком много раз. Проверьте ссылку.");
            return QStringLiteral("Сервер подписки перенаправил запрос туда, куда приложение не переходит. Проверьте "
                                  "ссылку.");
        case Reason::other:
            break;
        }
        if (http->networkError == int(QNetworkReply::OperationCanceledError))
            return QStringLiteral("Загрузка подписки прервана. Повторите «Импорт».");
        if (http->networkError == int(QNetworkReply::SslHandshakeFailedError))
            return QStringLiteral("Не удалось установить защищённое соединение с сервером подписки. Проверьте ссылку.");
        return kSubscriptionFetchFailed;
    }
    return userFailureText(e, kSubscriptionFetchFailed);
}

// Decoded text that no subscription holds: control characters other than line breaks and tabs,
// what compressed or other binary bytes turn into.
bool looksLikeBinary(const QString &text) {
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f' && u != u'\v') || u == 0x7F;
    });
}

bool isSubscriptionSocketFailure(const std::exception &e) {
    const auto *http = dynamic_cast<const HttpClientException *>(&e);
    return http && http->reason == HttpClientException::Reason::socket;
}

bool isSubscriptionTooLarge(const std::exception &e) {
    const auto *http = dynamic_cast<const HttpClientException *>(&e);
    return http && http->reason == HttpClientException::Reason::tooLarge;
}

// The failure that tells the user what went wrong: a server that answered (too large, not found,
// ...) says more than a mirror that could not be reached, so the first answer wins; only when no
// candidate was reached at all is the connection to blame.
const SubscriptionFailure *decisiveSubscriptionFailure(const QList<SubscriptionFailure> &failures) {
    for (const SubscriptionFailure &failure : failures) {
        if (!failure.socket)
            return &failure;
    }
    return failures.isEmpty() ? nullptr : &failures.first();
}

// A body that the parser finds nodes in: a JSON document of configurations, or share links.
bool looksLikeSubscription(const QString &body) {
    const QString trimmed = body.trimmed();
    if (trimmed.isEmpty())
        return false;
    return !VpnSubscriptionParser::parseJsonConfigProfiles(trimmed).isEmpty() ||
           !VpnSubscriptionParser::extractShareLinks(trimmed).isEmpty();
}

// A failure's text for the log: a subscription's path and query are its secret (a token), and
// Qt's texts may quote the URL.
QString subscriptionLogText(const QString &text, const QUrl &url) {
    QString out = text;
    for (const QUrl::ComponentFormattingOptions format : {QUrl::FullyEncoded, QUrl::PrettyDecoded}) {
        for (const QString &secret : {url.path(format), url.query(format)})
            if (secret.size() > 1)
                out.replace(secret, QStringLiteral("/…"));
    }
    return out;
}

} // namespace

// The HTTP client, shared with the fetches under way: close() or the repository's end leaves
// them a null manager, and they fail instead of touching a repository that is gone.
class VpnSubscriptionHttpClient {
public:
    std::unique_ptr<QNetworkAccessManager> manager = std::make_unique<QNetworkAccessManager>();

    VpnSubscriptionHttpClient() { manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }

    void close() {
        if (!manager)
            return;
        for (QNetworkReply *reply : manager->findChildren<QNetworkReply *>())
            if (!reply->isFinished())
                reply->abort();
        // Later: close() may run inside a reply's finished signal.
        manager.release()->deleteLater();
    }
};

namespace {

using SubscriptionNetwork = std::shared_ptr<VpnSubscriptionHttpClient>;

QCoro::Task<ApiResponse> subscriptionGet(SubscriptionNetwork network, QUrl url, TextMap headers) {
    if (!network->manager)
        throw StateError(QStringLiteral("Загрузка подписки прервана"));
    QNetworkRequest request(url);
    for (const auto &[name, value] : headers.entries())
        request.setRawHeader(name.toUtf8(), value.toUtf8());
    // The device's identifiers are for the server the user imported from, not for whoever it
    // redirects to.
    HttpAnswer answer = co_await HttpExchange::fetch(
        *network->manager, "GET", request, QByteArray(), VpnSubscriptionRepository::kRequestTimeout,
        std::chrono::milliseconds(0),
        {VpnSubscriptionRepository::kMaxBodyBytes, RedirectPolicy::web,
         {"X-HWID", "X-Device-ID", "X-Device-OS", "X-Ver-OS", "X-Device-Model"}, &AppClock::http()});
    const bool ok = answer.statusCode >= 200 && answer.statusCode <= 299;
    // Asked for "identity": an encoded body is bytes we cannot read, and never text to show.
    const QString encoding = answer.headers.value(QStringLiteral("content-encoding")).trimmed();
    if (ok && !encoding.isEmpty() && encoding.compare(QLatin1String("identity"), Qt::CaseInsensitive) != 0) {
        QString named = encoding.left(32);
        named.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() > 0x7E; });
        qCWarning(lcVpn).noquote() << QStringLiteral("Subscription answer at %1 has Content-Encoding \"%2\", refused")
                                          .arg(HttpRules::originOf(url), named);
        throw StateError(QStringLiteral("Сервер подписки прислал сжатый ответ, хотя приложение просило несжатый."));
    }
    // Decoded on a worker: megabytes of text take the UI thread tens of milliseconds.
    const QFuture<std::pair<QString, bool>> decoding =
        runOnWorker([bytes = std::move(answer.body), type = answer.headers.value(QStringLiteral("content-type")).toLatin1()] {
            QString text = HttpExchange::decodeBody(bytes, type);
            const bool binary = looksLikeBinary(text);
            return std::pair{std::move(text), binary};
        });
    auto [text, binary] = co_await decoding;
    if (ok && binary) {
        qCWarning(lcVpn).noquote() << QStringLiteral("Subscription answer at %1 is binary (%2 characters), refused")
                                          .arg(HttpRules::originOf(url))
                                          .arg(text.size());
        throw StateError(QStringLiteral("Сервер подписки прислал двоичные данные вместо текста подписки."));
    }
    ApiResponse response;
    response.statusCode = answer.statusCode;
    response.body = std::move(text);
    response.headers = std::move(answer.headers);
    co_return response;
}

bool isSubscriptionStatusOk(int status) { return status >= 200 && status <= 299; }

// Whole bodies are read on a worker: one of 100,000 links would hold the UI thread for a second.
QCoro::Task<bool> looksLikeSubscriptionOnWorker(QString body) {
    const QFuture<bool> looking = runOnWorker([body = std::move(body)] { return looksLikeSubscription(body); });
    co_return co_await looking;
}

// What a 2xx body gives: the result, and the routing rules' URL among its directives.
struct SubscriptionBodyReading {
    bool empty = false;
    std::optional<QString> routingUrl;
    VpnSubscriptionFetchResult result;
};

// Worker thread.
SubscriptionBodyReading readSubscriptionBody(const QString &body, const TextMap &lowerCasedHeaders) {
    SubscriptionBodyReading read;
    const QString trimmed = body.trimmed();
    read.empty = trimmed.isEmpty();
    if (read.empty)
        return read;
    read.routingUrl = VpnAutorouting::extractUrlFromSubscriptionBody(trimmed);
    read.result = subscriptionResultFromResponse(trimmed, lowerCasedHeaders);
    return read;
}

// One request of a candidate, with the user-agent retry, judged by its status.
QCoro::Task<VpnSubscriptionFetchResult> fetchSubscriptionUriOnce(SubscriptionNetwork network, QUrl url) {
    TextMap headers = co_await VpnSubscriptionFetchHeaders::forMirrorGet();
    ApiResponse response = co_await subscriptionGet(network, url, std::move(headers));
    const bool subscription = isSubscriptionStatusOk(response.statusCode) && co_await looksLikeSubscriptionOnWorker(response.body);
    if (isSubscriptionStatusOk(response.statusCode) && !subscription) {
        try {
            TextMap knownClient =
                co_await VpnSubscriptionFetchHeaders::forMirrorGet(QString::fromLatin1(VpnSubscriptionRepository::kRetryUserAgent));
            ApiResponse retried = co_await subscriptionGet(network, url, std::move(knownClient));
            if (isSubscriptionStatusOk(retried.statusCode) && co_await looksLikeSubscriptionOnWorker(retried.body))
                response = std::move(retried);
        } catch (const std::exception &e) {
            // The first answer stands.
            qCInfo(lcVpn).noquote() << QStringLiteral("Subscription retry with another user agent failed at ") +
                                           HttpRules::originOf(url) + QStringLiteral(": ") +
                                           subscriptionLogText(describeException(e), url);
        }
    }

    const int status = response.statusCode;
    if (isSubscriptionStatusOk(status)) {
        TextMap lowerCased;
        for (const auto &[name, value] : response.headers.entries())
            lowerCased.set(name.toLower(), value);
        const QFuture<SubscriptionBodyReading> reading =
            runOnWorker([body = std::move(response.body), lowerCased] { return readSubscriptionBody(body, lowerCased); });
        SubscriptionBodyReading read = co_await reading;
        if (read.empty)
            throw StateError(QStringLiteral("Сервер подписки прислал пустой ответ. Проверьте ссылку."));
        try {
            co_await VpnAutorouting::applyUrl(std::move(read.routingUrl));
        } catch (...) {
            // The subscription itself arrived: its routing rules are an extra that may come later.
            logCaughtFailure(lcVpn(), QStringLiteral("Subscription routing rules"));
        }
        co_return std::move(read.result);
    }
    if (status == 404)
        throw StateError(QStringLiteral("Подписка не найдена (404). Проверьте ссылку или получите новую у провайдера."));
    if (status == 410)
        throw StateError(QStringLiteral("Подписка недоступна (410): заказ не активен или ссылка отозвана."));
    if (status == 502 || status == 503)
        throw StateError(QStringLiteral("Сервер подписки временно недоступен (%1). Повторите «Импорт» позже.").arg(status));
    qCInfo(lcVpn).noquote() << QStringLiteral("Subscription answer HTTP %1 from %2").arg(status).arg(url.host());
    // The status in parentheses, as the 502/503 sentence has it; no protocol name for the user.
    if (status >= 400 && status < 500)
        throw StateError(
            QStringLiteral("Сервер подписки отклонил запрос (%1). Проверьте ссылку или получите новую у провайдера.").arg(status));
    throw StateError(QStringLiteral("Сервер подписки ответил ошибкой (%1). Повторите «Импорт» позже.").arg(status));
}

// Up to three tries of one candidate: only a socket error is tried again, after a wait.
QCoro::Task<VpnSubscriptionFetchResult> fetchSubscriptionUri(SubscriptionNetwork network, QUrl url) {
    for (int attempt = 1;; ++attempt) {
        std::chrono::milliseconds wait{0};
        try {
            co_return co_await fetchSubscriptionUriOnce(network, url);
        } catch (const std::exception &e) {
            if (!isSubscriptionSocketFailure(e) || attempt >= VpnSubscriptionRepository::kTriesPerCandidate)
                throw;
            wait = VpnSubscriptionRepository::kRetryWaits[attempt - 1];
            qCInfo(lcVpn).noquote() << QStringLiteral("Subscription try ") + QString::number(attempt) +
                                           QStringLiteral(" at ") + HttpRules::originOf(url) + QStringLiteral(" failed: ") +
                                           subscriptionLogText(describeException(e), url) + QStringLiteral("; next in ") +
                                           QString::number(wait.count()) + QStringLiteral(" ms");
        }
        co_await AppClock::delay(wait.count());
    }
}

} // namespace

VpnSubscriptionFetchResult subscriptionResultFromResponse(const QString &trimmedBody, const TextMap &headers) {
    VpnSubscriptionFetchResult result;
    for (const auto &[name, value] : headers.entries()) {
        const QString lower = name.toLower();
        if (lower == QLatin1String("profile-title"))
            result.title = VpnSubscriptionLabels::decodeHappText(value);
        else if (lower == QLatin1String("subscription-userinfo"))
            result.userinfo = value.trimmed();
    }
    result.body = VpnSubscriptionBodyCleaner::stripHappDirectives(trimmedBody);
    if (!result.title)
        result.title = VpnSubscriptionLabels::extractProfileTitleFromBody(trimmedBody);
    return result;
}

VpnSubscriptionRepository::VpnSubscriptionRepository() : mNetwork(std::make_shared<VpnSubscriptionHttpClient>()) {}

VpnSubscriptionRepository::~VpnSubscriptionRepository() { close(); }

void VpnSubscriptionRepository::close() { mNetwork->close(); }

QString VpnSubscriptionRepository::mirrorScheme() { return subscriptionMirror().scheme; }

QString VpnSubscriptionRepository::mirrorHost() { return subscriptionMirror().host; }

void VpnSubscriptionRepository::setMirrorForTesting(const QString &scheme, const QString &host) {
    subscriptionMirror() = SubscriptionMirror{scheme, host.toLower()};
}

QString VpnSubscriptionRepository::bodyCacheKey(const QString &resolvedUrl) {
    const QByteArray digest = QCryptographicHash::hash(resolvedUrl.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(kBodyCacheKeyPrefix) + QString::number(qFromBigEndian<quint64>(digest.constData()));
}

QList<QUrl> VpnSubscriptionRepository::fetchUriCandidates(const QUrl &url) {
    QList<QUrl> candidates{url};
    // A third party's path and query are its token: they never go to our hosts.
    if (!isOwnSubscriptionHost(url.host()))
        return candidates;
    const auto add = [&candidates](const QUrl &candidate) {
        const QString text = candidate.toString(QUrl::FullyEncoded);
        for (const QUrl &known : candidates)
            if (known.toString(QUrl::FullyEncoded) == text)
                return;
        candidates << candidate;
    };
    const QString host = url.host();
    const QString mirror = mirrorHost();
    if (!mirror.isEmpty() && host != mirror) {
        QUrl onMirror = url;
        onMirror.setUserInfo(QString());
        onMirror.setScheme(mirrorScheme());
        onMirror.setHost(mirror);
        add(onMirror);
    }
    const QUrl base(AppConfig::apiBaseUrl());
    const QString baseHost = base.host();
    if (!baseHost.isEmpty() && baseHost != host && baseHost != mirror) {
        QUrl onBackend = url;
        onBackend.setUserInfo(QString());
        onBackend.setScheme(base.scheme());
        onBackend.setHost(baseHost);
        onBackend.setPort(base.port() != -1 ? base.port() : url.port());
        add(onBackend);
    }
    return candidates;
}

bool VpnSubscriptionRepository::isOwnSubscriptionHost(const QString &host) {
    const QString lower = host.toLower();
    if (lower.isEmpty())
        return false;
    return lower == mirrorHost() || lower == QUrl(AppConfig::apiBaseUrl()).host().toLower();
}

QCoro::Task<> VpnSubscriptionRepository::clearBodyCache(QString reference) {
    const QString resolved = VpnSubscriptionUrl::resolve(reference);
    if (resolved.isEmpty())
        co_return;
    PreferencesStore::instance().remove(bodyCacheKey(resolved));
}

QCoro::Task<VpnSubscriptionFetchResult> VpnSubscriptionRepository::fetchSubscription(QString reference, bool forceRefresh) {
    // Nothing of the repository is touched after the first wait: it may be gone by then.
    const SubscriptionNetwork network = mNetwork;

    const QString resolved = VpnSubscriptionUrl::resolve(reference);
    if (resolved.isEmpty())
        throw StateError(QStringLiteral("Пустой URL подписки"));
    const QString cacheKey = bodyCacheKey(resolved);
    if (!forceRefresh) {
        const QString cached = PreferencesStore::instance().getString(cacheKey).value_or(QString());
        if (!cached.isEmpty())
            co_return VpnSubscriptionFetchResult{cached, std::nullopt, std::nullopt};
    }

    // Only web addresses leave the application: never file:, data:, qrc: or another scheme.
    if (!VpnSubscriptionUrl::isFetchable(resolved))
        throw StateError(QStringLiteral("Ссылка подписки должна быть веб-адресом (http или https)."));
    const QUrl url(resolved, QUrl::StrictMode);
    if (!url.isValid())
        throw StateError(QStringLiteral("Ссылка подписки написана с ошибкой. Проверьте её и повторите «Импорт»."));

    const QList<QUrl> candidates = fetchUriCandidates(url);
    QList<SubscriptionFailure> failures;
    for (const QUrl &candidate : candidates) {
        try {
            VpnSubscriptionFetchResult result = co_await fetchSubscriptionUri(network, candidate);
            PreferencesStore &prefs = PreferencesStore::instance();
            try {
                if (result.body.size() <= kMaxCachedBodyChars) {
                    prefs.setString(cacheKey, result.body);
                } else {
                    // An older, smaller body would come back in place of this one: it goes.
                    prefs.remove(cacheKey);
                    qCInfo(lcVpn).noquote() << QStringLiteral("Subscription body of %1 characters not cached")
                                                   .arg(result.body.size());
                }
            } catch (...) {
                logCaughtFailure(lcVpn(), QStringLiteral("Subscription body cache"));
            }
            co_return result;
        } catch (const std::exception &e) {
            // The text form of our own exceptions is complete ("Bad state: ..." for state errors).
            failures.append(SubscriptionFailure{describeException(e), subscriptionUserText(e), isSubscriptionSocketFailure(e),
                                                isSubscriptionTooLarge(e)});
            qCWarning(lcVpn).noquote() << QStringLiteral("Subscription fetch at ") + HttpRules::originOf(candidate) +
                                              QStringLiteral(" failed: ") + subscriptionLogText(failures.last().text, candidate);
        }
    }

    const SubscriptionFailure *decisive = decisiveSubscriptionFailure(failures);
    if (!decisive)
        throw StateError(kSubscriptionFetchFailed);
    // What each host answered is in the log (hosts only: a URL's path is its secret); the user
    // reads the decisive failure's sentence.
    throw StateError(decisive->userText);
}
