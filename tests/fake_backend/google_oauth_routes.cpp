/*
 * Plays both steps of an OAuth authorization-code sign-in with PKCE. The authorize step checks the
 * request, stores a code together with the challenge, redirect URI, client and account it was
 * issued for, and redirects with that code. The token step looks the code up, removes it and
 * compares the form with the stored values before it hands out an ID token. Both share one state
 * document in the backend's data, which the setters change, so the account or a refusal must be
 * set before the authorize request.
 */
#include "google_oauth_routes.h"

#include "auth_routes.h"
#include "default_routes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>
#include <QtCore/QUuid>
#include <QtNetwork/QHostAddress>

namespace {

// Fills in the defaults on first use, and again if the document was replaced by something that is
// not an object.
FakeJson &googleOAuthState(FakeBackend &backend) {
    FakeJson &doc = backend.data(QStringLiteral("google/oauth"));
    if (!doc.is_object())
        doc = {{"email", "gina@example.com"}, {"declines", false}, {"codes", FakeJson::object()}};
    return doc;
}

FakeResponse oauthPageError(const QString &why) { return FakeResponse::text(QStringLiteral("Error 400: ") + why, 400); }

FakeResponse oauthTokenError(const char *error, const QString &description) {
    return FakeResponse::json({{"error", error}, {"error_description", str(description)}}, 400);
}

// Desktop clients may only name a loopback redirect: http://127.0.0.1:<port>/...
bool isLoopbackRedirect(const QUrl &uri) {
    return uri.isValid() && uri.scheme() == QLatin1String("http") && QHostAddress(uri.host()).isLoopback()
           && uri.port() > 0;
}

FakeResponse googleAuthorize(FakeBackend &backend, const FakeRequest &request) {
    const QString clientId = request.queryValue(QStringLiteral("client_id"));
    const QUrl redirect(request.queryValue(QStringLiteral("redirect_uri")), QUrl::StrictMode);
    const QString challenge = request.queryValue(QStringLiteral("code_challenge"));
    if (clientId.isEmpty())
        return oauthPageError(QStringLiteral("invalid_request: Missing required parameter: client_id"));
    if (request.queryValue(QStringLiteral("response_type")) != QLatin1String("code"))
        return oauthPageError(QStringLiteral("unsupported_response_type"));
    if (!isLoopbackRedirect(redirect))
        return oauthPageError(QStringLiteral("redirect_uri_mismatch"));
    // A SHA-256 hash has 32 bytes, which make 43 base64url characters without padding.
    if (challenge.size() != 43 || request.queryValue(QStringLiteral("code_challenge_method")) != QLatin1String("S256"))
        return oauthPageError(QStringLiteral("invalid_request: code_challenge_method must be S256"));

    FakeJson &state = googleOAuthState(backend);
    QUrlQuery answer;
    if (state.value("declines", false)) {
        answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    } else {
        const QString code = QStringLiteral("4/fake-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // The account is kept with the code, so a later setAccount() does not change whom this
        // code signs in.
        state["codes"][str(code)] = {{"challenge", str(challenge)},
                                     {"redirect_uri", str(redirect.toString())},
                                     {"client_id", str(clientId)},
                                     {"email", state.value("email", "gina@example.com")}};
        answer.addQueryItem(QStringLiteral("code"), QString::fromLatin1(QUrl::toPercentEncoding(code)));
    }
    // Encoding by hand keeps a + in the state literal: QUrlQuery would leave it as it is, and form
    // decoders commonly read + as a space.
    answer.addQueryItem(QStringLiteral("state"),
                        QString::fromLatin1(QUrl::toPercentEncoding(request.queryValue(QStringLiteral("state")))));
    QUrl location = redirect;
    location.setQuery(answer.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    return FakeResponse::redirect(302, location.toString(QUrl::FullyEncoded));
}

FakeResponse googleToken(FakeBackend &backend, const FakeRequest &request) {
    const QUrlQuery form(QString::fromUtf8(request.body));
    const auto field = [&form](const char *name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    if (field("grant_type") != QLatin1String("authorization_code"))
        return oauthTokenError("unsupported_grant_type", QStringLiteral("Invalid grant_type"));
    FakeJson &codes = googleOAuthState(backend)["codes"];
    const std::string code = str(field("code"));
    if (!codes.contains(code))
        return oauthTokenError("invalid_grant", QStringLiteral("Malformed auth code."));
    // A copy, because the erase below destroys the stored entry. Erasing before the remaining
    // checks means that a failed exchange uses the code up too.
    const FakeJson issuedFor = codes[code];
    codes.erase(code); // a code is good for one exchange only
    if (field("client_id") != qstr(issuedFor["client_id"]))
        return oauthTokenError("invalid_client", QStringLiteral("The OAuth client was not found."));
    if (field("redirect_uri") != qstr(issuedFor["redirect_uri"]))
        return oauthTokenError("redirect_uri_mismatch", QStringLiteral("Bad Request"));
    const QString verifier = field("code_verifier");
    // Repeats the client's S256 step on the verifier; the result equals the stored challenge only
    // if the challenge was made from this verifier.
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(verifier.toLatin1(), QCryptographicHash::Sha256)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // PKCE allows verifiers of 43 to 128 characters.
    if (verifier.size() < 43 || verifier.size() > 128 || expected != qstr(issuedFor["challenge"]))
        return oauthTokenError("invalid_grant", QStringLiteral("Invalid code verifier."));
    return FakeResponse::json({{"access_token", "ya29.fake-access-token"},
                               {"expires_in", 3599},
                               {"scope", "openid email profile"},
                               {"token_type", "Bearer"},
                               {"id_token", str(FakeAuth::googleIdToken(qstr(issuedFor["email"])))}});
}

} // namespace

namespace FakeGoogleOAuth {

void setAccount(FakeBackend &backend, const QString &email) { googleOAuthState(backend)["email"] = str(email); }

void setDeclines(FakeBackend &backend, bool declines) { googleOAuthState(backend)["declines"] = declines; }

} // namespace FakeGoogleOAuth

void installGoogleOAuthRoutes(FakeBackend &backend) {
    backend.route("GET", "/o/oauth2/v2/auth",
                  [&backend](const FakeRequest &request) { return googleAuthorize(backend, request); });
    backend.route("POST", "/oauth2/token",
                  [&backend](const FakeRequest &request) { return googleToken(backend, request); });
}
