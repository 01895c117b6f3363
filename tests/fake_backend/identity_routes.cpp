/*
 * Issues and checks the tokens of a sign-in service. Each of the four POST handlers checks for an
 * API key, then the credential it was given, settles on a uid and answers with a new ID token; the
 * three sign-ins add a new refresh token. Custom and refresh tokens are recorded in the backend's
 * "identity/issued" document and accepted by looking them up there. ID tokens are not recorded:
 * they carry a signature and an expiry time, so verifyBearer can check them from the request
 * alone, without the backend.
 */
#include "identity_routes.h"

#include "default_routes.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QMessageAuthenticationCode>
#include <QtCore/QStringList>
#include <QtCore/QUrlQuery>
#include <QtCore/QUuid>

namespace {

constexpr QByteArrayView kSecret = "pelora-fake-identity-secret";
constexpr const char *kProjectId = "thepelora";
constexpr qint64 kDefaultLifetime = 3600;

// JWT segments use the URL alphabet without padding. Signatures are compared as text, so signing
// and checking must both use this form.
QByteArray base64Url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Invalid UTF-8 is replaced, where dump() would throw by default.
QByteArray dumpCompact(const FakeJson &json) {
    return QByteArray::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QByteArray sign(const QByteArray &signingInput) {
    return base64Url(QMessageAuthenticationCode::hash(signingInput, kSecret.toByteArray(), QCryptographicHash::Sha256));
}

// Builds header.payload.signature, with the signature taken over the first two encoded parts and
// the dot between them. verifyIdToken recomputes it over that same text.
QString jwt(const FakeJson &payload) {
    const QByteArray input = base64Url(dumpCompact({{"alg", "HS256"}, {"kid", "fake"}, {"typ", "JWT"}})) + '.'
                             + base64Url(dumpCompact(payload));
    return QString::fromLatin1(input + '.' + sign(input));
}

qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

// Returns the live document and repairs only what is missing or, for the three maps, not an
// object. A lifetime or delay set earlier is therefore kept, and callers can index the maps
// without checking.
FakeJson &issued(FakeBackend &backend) {
    FakeJson &doc = backend.data(QStringLiteral("identity/issued"));
    if (!doc.is_object())
        doc = FakeJson::object();
    for (const char *key : {"customTokens", "refreshTokens", "idpUsers"})
        if (!doc.contains(key) || !doc[key].is_object())
            doc[key] = FakeJson::object();
    if (!doc.contains("lifetime"))
        doc["lifetime"] = kDefaultLifetime;
    if (!doc.contains("delayMs"))
        doc["delayMs"] = 0;
    return doc;
}

// The fixture account with that field value (e-mail compared without case), or null.
const FakeJson *findIdentityAccount(FakeBackend &backend, const char *field, const QString &value) {
    // The returned pointer leads into this document, so it must not be kept across a change to the
    // accounts.
    const FakeJson &accounts = backend.data(QStringLiteral("identity/accounts"));
    if (!accounts.is_array())
        return nullptr;
    for (const FakeJson &account : accounts) {
        if (!account.is_object() || !account.contains(field))
            continue;
        const QString stored = qstr(account[field]);
        const bool same = qstrcmp(field, "email") == 0 ? stored.compare(value, Qt::CaseInsensitive) == 0 : stored == value;
        if (same)
            return &account;
    }
    return nullptr;
}

// Who uid is: a fixture account, a user of an identity provider, or a guest made from a custom token.
FakeJson claimsFor(FakeBackend &backend, const QString &uid) {
    // Both claims carry the uid; verifyIdToken refuses a token that lacks user_id.
    FakeJson claims = {{"user_id", str(uid)}, {"sub", str(uid)}};
    // Stays "custom" unless a lookup below finds the uid. A fixture account is looked up first and
    // wins over an identity-provider user with the same uid.
    std::string provider = "custom";
    if (const FakeJson *account = findIdentityAccount(backend, "uid", uid)) {
        claims["email"] = (*account)["email"];
        claims["email_verified"] = account->value("emailVerified", false);
        if (!qstr(account->value("displayName", FakeJson())).isEmpty())
            claims["name"] = (*account)["displayName"];
        provider = "password";
    } else if (const FakeJson &idp = issued(backend)["idpUsers"]; idp.contains(str(uid))) {
        const FakeJson &user = idp[str(uid)];
        if (user.contains("email"))
            claims["email"] = user["email"];
        claims["email_verified"] = true;
        if (user.contains("name"))
            claims["name"] = user["name"];
        provider = user.value("providerId", "google.com");
    }
    claims["firebase"] = {{"sign_in_provider", provider}};
    return claims;
}

// Answers of all four routes pass through here, errors included, so the delay from
// setAnswerDelay() applies to them alike.
FakeResponse answer(FakeBackend &backend, FakeResponse response) {
    return response.withDelay(int(issued(backend).value("delayMs", 0)));
}

// The code travels as the error's message, while the status text is INVALID_ARGUMENT whatever the
// code.
FakeResponse identityError(FakeBackend &backend, const QString &code, int status = 400) {
    return answer(backend, googleApiError(status, QStringLiteral("INVALID_ARGUMENT"), code));
}

bool hasKey(const FakeRequest &request) { return !request.queryValue(QStringLiteral("key")).isEmpty(); }

FakeResponse missingKey(FakeBackend &backend) {
    return identityError(backend, QStringLiteral("API key not valid. Please pass a valid API key."));
}

// Each call mints a new ID token and records a new refresh token. expiresIn is a string of
// seconds, "3600" with the default lifetime, and matches the exp that mintIdToken has just set
// from the same field.
FakeJson tokenPair(FakeBackend &backend, const QString &uid) {
    return {{"idToken", str(FakeIdentity::mintIdToken(backend, uid))},
            {"refreshToken", str(FakeIdentity::issueRefreshToken(backend, uid))},
            {"expiresIn", std::to_string(issued(backend)["lifetime"].get<qint64>())}};
}

FakeResponse signInWithPassword(FakeBackend &backend, const FakeRequest &request) {
    if (!hasKey(request))
        return missingKey(backend);
    const FakeJson body = request.json();
    if (!body.is_object())
        return identityError(backend, QStringLiteral("INVALID_ARGUMENT"));
    const QString email = qstr(body.value("email", FakeJson()));
    const QString password = qstr(body.value("password", FakeJson()));
    if (email.isEmpty())
        return identityError(backend, QStringLiteral("INVALID_EMAIL"));
    if (password.isEmpty())
        return identityError(backend, QStringLiteral("MISSING_PASSWORD"));
    const FakeJson *account = findIdentityAccount(backend, "email", email);
    if (!account)
        return identityError(backend, QStringLiteral("EMAIL_NOT_FOUND"));
    if (qstr((*account)["password"]) != password)
        return identityError(backend, QStringLiteral("INVALID_PASSWORD"));
    // Checked after the password, so a disabled account is reported as such only to a caller who
    // knows the password; others get INVALID_PASSWORD.
    if (account->value("disabled", false))
        return identityError(backend, QStringLiteral("USER_DISABLED"));
    const QString uid = qstr((*account)["uid"]);
    // As the real service: no "emailVerified" in this answer, only in the token.
    FakeJson out = {{"kind", "identitytoolkit#VerifyPasswordResponse"},
                    {"localId", str(uid)},
                    {"email", (*account)["email"]},
                    {"displayName", account->value("displayName", "")},
                    {"registered", true}};
    out.update(tokenPair(backend, uid));
    return answer(backend, FakeResponse::json(out));
}

FakeResponse signInWithIdp(FakeBackend &backend, const FakeRequest &request) {
    if (!hasKey(request))
        return missingKey(backend);
    const FakeJson body = request.json();
    if (!body.is_object())
        return identityError(backend, QStringLiteral("INVALID_ARGUMENT"));
    if (qstr(body.value("requestUri", FakeJson())).isEmpty())
        return identityError(backend, QStringLiteral("MISSING_REQUEST_URI"));
    // postBody is a form-encoded string inside the JSON body, so it needs a second parse of its
    // own.
    const QUrlQuery postBody(qstr(body.value("postBody", FakeJson())));
    const QString providerId = postBody.queryItemValue(QStringLiteral("providerId"), QUrl::FullyDecoded);
    if (providerId != QLatin1String("google.com") && providerId != QLatin1String("apple.com"))
        return identityError(backend, QStringLiteral("INVALID_PROVIDER_ID : Provider Id is not supported."));
    const FakeJson token =
        FakeIdentity::decodeJwtPayload(postBody.queryItemValue(QStringLiteral("id_token"), QUrl::FullyDecoded));
    // A malformed token (null) and a missing sub both end as an empty subject and are refused
    // below. Past that check the token is known to be an object, which the contains() calls need.
    const QString subject = token.is_object() ? qstr(token.value("sub", FakeJson())) : QString();
    if (subject.isEmpty())
        return identityError(backend, QStringLiteral("INVALID_IDP_RESPONSE : Invalid Idp Response: id_token malformed."));

    // Provider google.com with subject 123 gives idp-googlecom-123. The same provider and subject
    // always lead to the same uid, so a repeated sign-in updates one user instead of adding
    // another.
    const QString uid = QStringLiteral("idp-") + QString(providerId).remove(QLatin1Char('.')) + QLatin1Char('-') + subject;
    FakeJson user = {{"providerId", str(providerId)}};
    if (token.contains("email"))
        user["email"] = token["email"];
    if (token.contains("name"))
        user["name"] = token["name"];
    // Has to be stored before tokenPair() runs: claimsFor() reads this entry, and without it the
    // ID token would name the provider "custom" and lack the e-mail and name.
    issued(backend)["idpUsers"][str(uid)] = user;

    FakeJson out = {{"kind", "identitytoolkit#VerifyAssertionResponse"},
                    {"federatedId", str(providerId + QLatin1Char('/') + subject)},
                    {"providerId", str(providerId)},
                    {"localId", str(uid)},
                    {"emailVerified", true}};
    if (user.contains("email"))
        out["email"] = user["email"];
    if (user.contains("name"))
        out["displayName"] = user["name"];
    out.update(tokenPair(backend, uid));
    return answer(backend, FakeResponse::json(out));
}

FakeResponse signInWithCustomToken(FakeBackend &backend, const FakeRequest &request) {
    if (!hasKey(request))
        return missingKey(backend);
    const FakeJson body = request.json();
    const QString token = body.is_object() ? qstr(body.value("token", FakeJson())) : QString();
    // Maps each token from mintCustomToken to its uid. The entry is not removed on use, so the
    // same token can sign in again.
    const FakeJson &minted = issued(backend)["customTokens"];
    if (token.isEmpty() || !minted.contains(str(token)))
        return identityError(backend, QStringLiteral("INVALID_CUSTOM_TOKEN"));
    const QString uid = qstr(minted[str(token)]);
    // As the real service: the answer names no user; the ID token does.
    FakeJson out = {{"kind", "identitytoolkit#VerifyCustomTokenResponse"}, {"isNewUser", false}};
    out.update(tokenPair(backend, uid));
    return answer(backend, FakeResponse::json(out));
}

FakeResponse refreshToken(FakeBackend &backend, const FakeRequest &request) {
    if (!hasKey(request))
        return missingKey(backend);
    const QUrlQuery form(QString::fromUtf8(request.body));
    // This route reads a form body, unlike the three sign-ins, which read JSON.
    if (form.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("refresh_token"))
        return identityError(backend, QStringLiteral("INVALID_GRANT_TYPE"));
    const QString token = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    if (token.isEmpty())
        return identityError(backend, QStringLiteral("MISSING_REFRESH_TOKEN"));
    const FakeJson &tokens = issued(backend)["refreshTokens"];
    if (!tokens.contains(str(token)))
        return identityError(backend, QStringLiteral("INVALID_REFRESH_TOKEN"));
    const QString uid = qstr(tokens[str(token)]);
    // Looked up again on each refresh, so disabling an account takes effect for refresh tokens
    // issued earlier. A uid without a fixture account, such as a guest's, passes.
    if (const FakeJson *account = findIdentityAccount(backend, "uid", uid); account && account->value("disabled", false))
        return identityError(backend, QStringLiteral("USER_DISABLED"));
    const QString idToken = FakeIdentity::mintIdToken(backend, uid);
    // One JWT serves as both access and ID token. The refresh token is handed back unchanged and
    // stays recorded, so it works for further refreshes.
    return answer(backend, FakeResponse::json({{"access_token", str(idToken)},
                                               {"expires_in", std::to_string(issued(backend)["lifetime"].get<qint64>())},
                                               {"token_type", "Bearer"},
                                               {"refresh_token", str(token)},
                                               {"id_token", str(idToken)},
                                               {"user_id", str(uid)},
                                               {"project_id", kProjectId}}));
}

} // namespace

namespace FakeIdentity {

QString mintCustomToken(FakeBackend &backend, const QString &uid) {
    const qint64 now = nowSeconds();
    // The random jti keeps two tokens for one uid apart even when they are minted within the same
    // second.
    const QString token = jwt({{"iss", "fake-backend@thepelora.iam.gserviceaccount.com"},
                               {"aud", "https://identitytoolkit.googleapis.com/google.identity.identitytoolkit.v1.IdentityToolkit"},
                               {"uid", str(uid)},
                               {"iat", now},
                               {"exp", now + 3600},
                               {"jti", str(QUuid::createUuid().toString(QUuid::WithoutBraces))}});
    // Without this entry signInWithCustomToken would refuse the token, as it accepts by lookup.
    issued(backend)["customTokens"][str(token)] = str(uid);
    return token;
}

QString issueRefreshToken(FakeBackend &backend, const QString &uid) {
    const QString token = QStringLiteral("fake-refresh-") + QUuid::createUuid().toString(QUuid::Id128);
    issued(backend)["refreshTokens"][str(token)] = str(uid);
    return token;
}

QString mintIdToken(FakeBackend &backend, const QString &uid) {
    const qint64 now = nowSeconds();
    // The expiry is fixed at minting: iat 1000 with a lifetime of 3600 gives exp 4600, and a later
    // change of the lifetime leaves that as it is.
    FakeJson payload = {{"iss", std::string("https://securetoken.google.com/") + kProjectId},
                        {"aud", kProjectId},
                        {"auth_time", now},
                        {"iat", now},
                        {"exp", now + issued(backend)["lifetime"].get<qint64>()}};
    payload.update(claimsFor(backend, uid));
    return jwt(payload);
}

// Returns the payload object, or null if the token does not have three parts, its middle part is
// not valid base64url, or the decoded bytes are not a JSON object. The signature is left to
// verifyIdToken.
FakeJson decodeJwtPayload(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return nullptr;
    const auto bytes = QByteArray::fromBase64Encoding(parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding
                                                                                  | QByteArray::AbortOnBase64DecodingErrors);
    if (!bytes)
        return nullptr;
    // With exceptions turned off, bad JSON gives a discarded value, which the object check below
    // turns into null.
    FakeJson payload = FakeJson::parse(bytes.decoded.constBegin(), bytes.decoded.constEnd(), nullptr, false);
    if (!payload.is_object())
        return nullptr;
    return payload;
}

std::optional<FakeJson> verifyIdToken(const QString &idToken) {
    // The text before the last dot is what jwt() signed, and the text after it is the signature.
    const qsizetype lastDot = idToken.lastIndexOf(QLatin1Char('.'));
    if (lastDot < 0 || sign(idToken.left(lastDot).toLatin1()) != idToken.mid(lastDot + 1).toLatin1())
        return std::nullopt;
    FakeJson payload = decodeJwtPayload(idToken);
    // A token whose exp equals the current second has already expired, so a lifetime of 0 gives ID
    // tokens that are refused at once. The user_id check also keeps out custom tokens, which are
    // signed the same way but carry uid instead.
    if (!payload.is_object() || !payload.contains("exp") || !payload["exp"].is_number()
        || payload["exp"].get<qint64>() <= nowSeconds() || !payload.contains("user_id"))
        return std::nullopt;
    return payload;
}

std::optional<FakeJson> verifyBearer(const FakeRequest &request) {
    const QByteArray header = request.header("Authorization");
    if (!header.startsWith("Bearer "))
        return std::nullopt;
    // Skips the 7 characters of "Bearer ", whose space and capital B are required.
    return verifyIdToken(QString::fromLatin1(header.mid(7)));
}

// Applies to ID tokens minted from now on. Zero or a negative number is allowed and yields tokens
// that have already expired.
void setIdTokenLifetime(FakeBackend &backend, qint64 seconds) { issued(backend)["lifetime"] = seconds; }

// Negative delays are raised to 0.
void setAnswerDelay(FakeBackend &backend, int ms) { issued(backend)["delayMs"] = qMax(0, ms); }

} // namespace FakeIdentity

void installIdentityRoutes(FakeBackend &backend) {
    backend.route("POST", "/v1/accounts:signInWithPassword",
                  [&backend](const FakeRequest &request) { return signInWithPassword(backend, request); });
    backend.route("POST", "/v1/accounts:signInWithIdp",
                  [&backend](const FakeRequest &request) { return signInWithIdp(backend, request); });
    backend.route("POST", "/v1/accounts:signInWithCustomToken",
                  [&backend](const FakeRequest &request) { return signInWithCustomToken(backend, request); });
    backend.route("POST", "/v1/token", [&backend](const FakeRequest &request) { return refreshToken(backend, request); });
}
