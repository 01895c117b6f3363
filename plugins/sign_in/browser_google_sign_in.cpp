/*
 * Runs an OAuth authorization-code flow through the system browser. signIn makes a PKCE verifier
 * and a state, starts a loopback listener, opens the authorization page and suspends until the
 * listener has an outcome, which the redirect, the timer or the cancel callback may supply. Only a
 * code outcome goes on to the token exchange. The ID token's claims then fill the account, and the
 * tokens stay in mTokens under its id for authentication() until signOut().
 */
#include "sign_in/browser_google_sign_in.h"

#include "json_nesting.h"

#include "firebase_core/firebase_core.h"
#include "http/http_exchange.h"
#include "reset_registry.h"
#include "sign_in/loopback_redirect_listener.h"
#include "url_launcher/url_launcher.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

#include <nlohmann/json.hpp>
#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

Q_LOGGING_CATEGORY(lcGoogleSignIn, "google_sign_in")

using GoogleJson = nlohmann::ordered_json;

constexpr int kGoogleTokenTimeoutMs = 30'000;

// PKCE wants unpadded base64url: a 32-byte SHA-256 digest becomes 43 characters.
QString base64UrlOf(const QByteArray &bytes) {
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// byteCount must be a multiple of 4, because the buffer is filled as whole quint32 words. The
// callers pass 48 and 24, which give 64 and 32 characters.
QString randomBase64Url(int byteCount) {
    QByteArray bytes(byteCount, Qt::Uninitialized);
    // The system generator is cryptographically secure, which the verifier and the state depend
    // on.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), byteCount / 4);
    return base64UrlOf(bytes);
}

// A missing key, a non-string value and a non-object document all give an empty string, so callers
// test for emptiness alone. contains() runs first because indexing a const object with a missing
// key is undefined.
QString googleJsonText(const GoogleJson &json, const char *key) {
    if (!json.is_object() || !json.contains(key) || !json[key].is_string())
        return {};
    return QString::fromStdString(json[key].get<std::string>());
}

// The claims of a JWT, unchecked (the identity service checks the token itself); null when it
// is not one.
GoogleJson jwtClaims(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    // A signed JWT is header.payload.signature; the claims are the middle part.
    if (parts.size() != 3)
        return nullptr;
    const auto decoded = QByteArray::fromBase64Encoding(parts[1].toLatin1(), QByteArray::Base64UrlEncoding);
    if (!decoded)
        return nullptr;
    return parseBoundedJson<GoogleJson>(decoded.decoded);
}

// application/x-www-form-urlencoded, every reserved character escaped ("+" included).
QByteArray googleFormBody(const QList<std::pair<QString, QString>> &fields) {
    QByteArray body;
    for (const auto &[name, value] : fields) {
        if (!body.isEmpty())
            body += '&';
        // Names and values are escaped before joining, so a "&" or "=" inside a value cannot split
        // a field: "a&b" is sent as "a%26b".
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    return body;
}

// Lets a unique_ptr own a QObject while the deletion itself waits for the event loop.
struct LaterDeleter {
    void operator()(QObject *object) const { object->deleteLater(); }
};

// Created on first use and never deleted, so no destructor runs during static teardown, after the
// application object may be gone.
QNetworkAccessManager &googleNetwork() {
    static QNetworkAccessManager *network = [] {
        auto *n = new QNetworkAccessManager;
        n->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return n;
    }();
    return *network;
}

// Returns the exception for the caller to throw. The reason goes to the log only; the message for
// the user is the same for every cause.
GoogleSignInException tokenFailure(const QString &why) {
    qCWarning(lcGoogleSignIn).noquote() << "token exchange failed:" << why;
    return GoogleSignInException(QStringLiteral("token_failed"),
                                 QStringLiteral("Google не подтвердил вход. Попробуйте ещё раз."));
}

// The code exchanged for the tokens (a public client: the verifier stands in for a secret).
QCoro::Task<GoogleJson> exchangeGoogleCode(const QUrl &endpoint, const QByteArray &form) {
    QNetworkRequest request(endpoint);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader("Accept", "application/json");
    // Qt's own time-out: it waits while bytes still come.
    request.setTransferTimeout(kGoogleTokenTimeoutMs);
    HttpAnswer answer;
    try {
        answer = co_await HttpExchange::fetch(googleNetwork(), "POST", request, form, HttpExchange::kNoDeadline,
                                              std::chrono::milliseconds(0), {.redirects = RedirectPolicy::returned});
    } catch (const HttpClientException &e) {
        // Too large means the server did answer, so it counts as a failed exchange; the other
        // reasons are reported as a connection problem.
        if (e.reason == HttpClientException::Reason::tooLarge)
            throw tokenFailure(e.message());
        qCWarning(lcGoogleSignIn).noquote() << "token exchange failed:" << HttpRules::originOf(endpoint)
                                            << "unreachable, error" << e.networkError;
        throw GoogleSignInException(QStringLiteral("network_error"),
                                    QStringLiteral("Нет связи с Google. Проверьте подключение и попробуйте ещё раз."));
    }
    const int status = answer.statusCode;
    // Parsed before the status check, because an error answer carries its reason in JSON too.
    const GoogleJson doc = parseBoundedJson<GoogleJson>(answer.body);
    if (status != 200) {
        // OAuth errors name their kind in "error"; nothing else of the body is logged.
        throw tokenFailure(QStringLiteral("HTTP %1 %2").arg(status).arg(googleJsonText(doc, "error")));
    }
    if (!doc.is_object())
        throw tokenFailure(QStringLiteral("the answer is not a JSON object"));
    co_return doc;
}

} // namespace

// Both endpoints switch together, so a code issued by the development backend is also redeemed
// there.
GoogleOAuthEndpoints GoogleOAuthEndpoints::current() {
    const QString dev = devBackendOverride();
    if (!dev.isEmpty())
        return {QUrl(dev + QStringLiteral("/o/oauth2/v2/auth")), QUrl(dev + QStringLiteral("/oauth2/token"))};
    return {QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth")),
            QUrl(QStringLiteral("https://oauth2.googleapis.com/token"))};
}

GoogleBrowserSeams &GoogleBrowserSeams::current() {
    static GoogleBrowserSeams seams;
    // seams is static, so the lambda reaches it without a capture. Emptying it brings back the
    // default behaviour.
    PELORA_REGISTER_RESET("GoogleBrowserSeams", [] { seams = GoogleBrowserSeams{}; });
    return seams;
}

QCoro::Task<std::optional<GoogleSignInAccount>> BrowserGoogleSignIn::signIn(const QStringList &scopes,
                                                                           const QString &clientId) {
    // Checked first, so that a build without an id opens neither a port nor a browser.
    if (clientId.trimmed().isEmpty()) {
        qCWarning(lcGoogleSignIn) << "no OAuth client id in this build";
        throw GoogleSignInException(QStringLiteral("not_configured"),
                                    QStringLiteral("Вход через Google не настроен в этой сборке приложения."));
    }
    const GoogleOAuthEndpoints endpoints = GoogleOAuthEndpoints::current();
    // Copied, not referenced: the coroutine suspends below, and a reset of the shared seams
    // meanwhile leaves this attempt as it began.
    const GoogleBrowserSeams seams = GoogleBrowserSeams::current();

    const QString verifier = randomBase64Url(48); // 64 characters, within PKCE's 43..128
    // S256 hashes the 64 ASCII characters of the verifier, not the 48 random bytes behind them.
    const QString challenge =
        base64UrlOf(QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256));
    const QString state = randomBase64Url(24);
    // Deleted later: the wait may resume from inside the listener's own signal.
    std::unique_ptr<LoopbackRedirectListener, LaterDeleter> listener(new LoopbackRedirectListener(state));
    if (!listener->listen()) {
        qCWarning(lcGoogleSignIn) << "no loopback port for the redirect";
        throw GoogleSignInException(QStringLiteral("loopback_failed"),
                                    QStringLiteral("Не удалось начать вход через Google. Попробуйте ещё раз."));
    }
    // Has a usable port only after listen(). Kept as a string because the token request must
    // repeat exactly what the authorization page was given.
    const QString redirectUri = listener->redirectUri().toString();

    // openid is what makes the answer include an ID token. Duplicates are dropped: email, openid,
    // email ends as "openid email".
    QStringList scopeList{QStringLiteral("openid")};
    for (const QString &scope : scopes)
        if (!scopeList.contains(scope))
            scopeList << scope;
    QUrl authorization = endpoints.authorization;
    QUrlQuery query(authorization);
    query.addQueryItem(QStringLiteral("client_id"), clientId);
    query.addQueryItem(QStringLiteral("redirect_uri"), redirectUri);
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    query.addQueryItem(QStringLiteral("scope"), scopeList.join(QLatin1Char(' ')));
    query.addQueryItem(QStringLiteral("code_challenge"), challenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    query.addQueryItem(QStringLiteral("state"), state);
    // Makes Google show its account chooser even when the browser already has a session.
    query.addQueryItem(QStringLiteral("prompt"), QStringLiteral("select_account"));
    authorization.setQuery(query);

    // The page's query carries the client id and the challenge: only its origin is logged.
    qCInfo(lcGoogleSignIn).noquote() << "opening the browser at" << HttpRules::originOf(authorization);
    const bool opened =
        seams.openUrl ? seams.openUrl(authorization) : UrlLauncher::instance().openUrl(authorization);
    if (!opened) {
        qCWarning(lcGoogleSignIn) << "no browser took the sign-in page";
        throw GoogleSignInException(QStringLiteral("browser_failed"),
                                    QStringLiteral("Не удалось открыть браузер для входа через Google."));
    }

    LoopbackRedirectListener *wait = listener.get();
    // finish() keeps the first outcome, so a timer that fires after the redirect changes nothing.
    const auto timeout = [wait] { wait->finish({LoopbackRedirectOutcome::Kind::timedOut, {}}); };
    if (seams.startTimer)
        seams.startTimer(kBrowserTimeout, wait, timeout);
    else
        QTimer::singleShot(kBrowserTimeout, wait, timeout);
    std::function<void()> closeWaiting;
    if (seams.showWaiting)
        closeWaiting = seams.showWaiting([guard = QPointer<LoopbackRedirectListener>(wait)] {
            // The waiting UI may hold its cancel callback longer than the listener lives; the
            // QPointer turns a late cancel into a no-op.
            if (guard)
                guard->finish({LoopbackRedirectOutcome::Kind::cancelled, {}});
        });
    // showWaiting may cancel before it returns, and finished has then already been emitted;
    // awaiting the signal at that point would never resume.
    if (!wait->outcome())
        co_await qCoro(wait, &LoopbackRedirectListener::finished);
    // Taken down before the outcome is examined, so no branch below can leave it up.
    if (closeWaiting)
        closeWaiting();
    // Copied before the listener is released, since outcome() returns a reference into it.
    const LoopbackRedirectOutcome outcome = *wait->outcome();
    listener.reset();

    // Cancel, time-out and access_denied end as "no account" without an error. Other provider
    // errors throw, and a code leaves the switch for the exchange.
    switch (outcome.kind) {
    case LoopbackRedirectOutcome::Kind::cancelled:
        qCInfo(lcGoogleSignIn) << "sign-in cancelled while waiting for the browser";
        co_return std::nullopt;
    case LoopbackRedirectOutcome::Kind::timedOut:
        qCInfo(lcGoogleSignIn) << "no answer from the browser in" << kBrowserTimeout.count() << "ms";
        co_return std::nullopt;
    case LoopbackRedirectOutcome::Kind::providerError:
        qCWarning(lcGoogleSignIn).noquote() << "the provider answered" << outcome.value;
        if (outcome.value == QLatin1String("access_denied"))
            co_return std::nullopt; // the user declined on the consent page
        throw GoogleSignInException(QStringLiteral("authorization_failed"),
                                    QStringLiteral("Google отклонил вход. Попробуйте ещё раз."));
    case LoopbackRedirectOutcome::Kind::code:
        break;
    }

    // The verifier leaves the app only here; from it the server recomputes the challenge it was
    // given with the authorization request.
    const QByteArray form = googleFormBody({{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                            {QStringLiteral("code"), outcome.value},
                                            {QStringLiteral("code_verifier"), verifier},
                                            {QStringLiteral("redirect_uri"), redirectUri},
                                            {QStringLiteral("client_id"), clientId}});
    const GoogleJson tokens = co_await exchangeGoogleCode(endpoints.token, form);

    GoogleSignInAuthentication authentication;
    // A missing token stays nullopt instead of becoming an empty string.
    if (const QString idToken = googleJsonText(tokens, "id_token"); !idToken.isEmpty())
        authentication.idToken = idToken;
    if (const QString accessToken = googleJsonText(tokens, "access_token"); !accessToken.isEmpty())
        authentication.accessToken = accessToken;
    // Without an ID token the empty string splits into one part, not three, so the claims are null
    // and the id and email stay empty.
    const GoogleJson claims = jwtClaims(authentication.idToken.value_or(QString()));
    GoogleSignInAccount account;
    account.id = googleJsonText(claims, "sub");
    account.email = googleJsonText(claims, "email");
    if (const QString name = googleJsonText(claims, "name"); !name.isEmpty())
        account.displayName = name;
    // Signing in again with the same account replaces its earlier tokens.
    mTokens.insert(account.id, authentication);
    qCInfo(lcGoogleSignIn) << "signed in with the browser";
    co_return account;
}

QCoro::Task<GoogleSignInAuthentication> BrowserGoogleSignIn::authentication(const GoogleSignInAccount &account) {
    // An account that is unknown, or was dropped by signOut(), gets a value with both tokens
    // absent, not an error.
    co_return mTokens.value(account.id);
}

QCoro::Task<> BrowserGoogleSignIn::signOut() {
    // Only the local tokens go; nothing is sent to Google.
    mTokens.clear();
    co_return;
}
