/*
 * Answers account requests with handlers that read the JSON body and the bearer token, work on one
 * JSON array in the backend's data store and reply in JSON. Where a caller must be known, the uid
 * comes from the verified token, never from the body, and a request without one is refused before
 * its body is read. The FakeAuth helpers work on the same array, so what a test sets up through
 * them is what the next request sees. Lookups scan the array from the front and hand out pointers
 * into it.
 */
#include "auth_routes.h"

#include "default_routes.h"
#include "identity_routes.h"

#include <QtCore/QCryptographicHash>

namespace {

FakeResponse backendError(int status, const char *code, const QString &message) {
    return FakeResponse::json({{"error", {{"code", code}, {"message", str(message)}}}}, status);
}

FakeResponse unauthorized() {
    return backendError(401, "unauthorized", QStringLiteral("Missing or invalid ID token"));
}

// Turns whatever is stored, if it is not an array (null before first use, for instance), into an
// empty array, so callers can iterate and append without checking. The reference is to the stored
// data itself, so changes through it persist.
FakeJson &accounts(FakeBackend &backend) {
    FakeJson &list = backend.data(QStringLiteral("identity/accounts"));
    if (!list.is_array())
        list = FakeJson::array();
    return list;
}

// The result points into the stored array: use it before anything is appended or erased, as either
// can invalidate it.
FakeJson *findAuthAccount(FakeBackend &backend, const char *field, const QString &value) {
    for (FakeJson &account : accounts(backend)) {
        if (!account.is_object())
            continue;
        const QString stored = qstr(account.value(field, FakeJson()));
        const bool same = qstrcmp(field, "email") == 0 ? stored.compare(value, Qt::CaseInsensitive) == 0 : stored == value;
        // An empty stored text never counts as a match, so searching for an empty value finds
        // nothing instead of the first account that lacks the field.
        if (same && !stored.isEmpty())
            return &account;
    }
    return nullptr;
}

// An empty result covers both a token that fails verification and one without a "user_id" claim;
// callers answer 401 to either.
QString bearerUid(const FakeRequest &request) {
    const auto claims = FakeIdentity::verifyBearer(request);
    return claims ? qstr(claims->value("user_id", FakeJson())) : QString();
}

// Needs at least one character on each side of the first "@". For "a@b" the index is 1 and the
// size 3, so it passes; "a@" fails because 1 is not below 1, and a text without "@" gives -1.
bool plausibleEmail(const QString &email) {
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at > 0 && at < email.size() - 1 && !email.contains(QLatin1Char(' '));
}

FakeResponse customToken(FakeBackend &backend, const FakeRequest &request) {
    const FakeJson body = request.json();
    // A body that is no JSON object leaves the key empty, so the length check below rejects it
    // too.
    const QString key = body.is_object() ? qstr(body.value("deviceKey", FakeJson())) : QString();
    if (key.size() < 16 || key.size() > 128)
        return backendError(400, "invalid_device_key", QStringLiteral("deviceKey must be 16 to 128 characters"));
    const QString uid = FakeAuth::guestUidForKey(key);
    return FakeResponse::json({{"customToken", str(FakeIdentity::mintCustomToken(backend, uid))}});
}

FakeResponse registerAccount(FakeBackend &backend, const FakeRequest &request) {
    // The token only has to be valid; its uid is not carried over, and the new account gets its
    // own from addAccount.
    if (bearerUid(request).isEmpty())
        return unauthorized();
    const FakeJson body = request.json();
    if (!body.is_object())
        return backendError(400, "invalid_request", QStringLiteral("JSON object expected"));
    const QString email = qstr(body.value("email", FakeJson())).trimmed();
    // Unlike the address, the password is not trimmed, so spaces around it count towards the
    // length and are stored.
    const QString password = qstr(body.value("password", FakeJson()));
    if (!plausibleEmail(email))
        return backendError(400, "invalid_email", QStringLiteral("Invalid email"));
    if (password.size() < 8)
        return backendError(400, "weak_password", QStringLiteral("Password must be at least 8 characters"));
    // Has to come before addAccount, which would overwrite the password of an existing account
    // instead of refusing.
    if (findAuthAccount(backend, "email", email))
        return backendError(409, "email_already_in_use", QStringLiteral("Email already registered"));
    const QString uid =
        FakeAuth::addAccount(backend, email, password, false, qstr(body.value("displayName", FakeJson())));
    return FakeResponse::json({{"uid", str(uid)}, {"mailSent", true}, {"requireEmailVerification", true}});
}

FakeResponse resendVerify(FakeBackend &backend, const FakeRequest &request) {
    const QString uid = bearerUid(request);
    if (uid.isEmpty())
        return unauthorized();
    // A valid token is not enough here: a uid without an entry in the array gets 400, not 401.
    const FakeJson *account = findAuthAccount(backend, "uid", uid);
    if (!account)
        return backendError(400, "no_email", QStringLiteral("The account has no email"));
    const bool verified = account->value("emailVerified", false);
    return FakeResponse::json({{"mailSent", !verified}, {"alreadyVerified", verified}});
}

// Changes no state: the stored flag is set through FakeAuth::setEmailVerified or addAccount.
FakeResponse emailVerified(FakeBackend &, const FakeRequest &request) {
    if (bearerUid(request).isEmpty())
        return unauthorized();
    return FakeResponse::json({{"ok", true}});
}

FakeResponse passwordReset(FakeBackend &, const FakeRequest &request) {
    const FakeJson body = request.json();
    const QString email = body.is_object() ? qstr(body.value("email", FakeJson())).trimmed() : QString();
    if (!plausibleEmail(email))
        return backendError(400, "invalid_email", QStringLiteral("Invalid email"));
    // Known or not, the answer is the same.
    return FakeResponse::json({{"ok", true}});
}

FakeResponse deleteAccount(FakeBackend &backend, const FakeRequest &request) {
    const QString uid = bearerUid(request);
    if (uid.isEmpty())
        return unauthorized();
    // Deleting is repeatable: a uid that has no entry, or no longer has one, still gets the same
    // "ok".
    FakeJson &list = accounts(backend);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->is_object() && qstr(it->value("uid", FakeJson())) == uid) {
            list.erase(it);
            // Erasing invalidates the iterator, so the loop must end before it is advanced.
            break;
        }
    }
    return FakeResponse::json({{"ok", true}});
}

} // namespace

namespace FakeAuth {

QString addAccount(FakeBackend &backend, const QString &email, const QString &password, bool emailVerified,
                   const QString &displayName) {
    FakeJson &list = accounts(backend);
    QString uid;
    // A known address, in whatever case, keeps its uid and its stored spelling; password, flag and
    // display name are replaced, the name even by the empty default.
    if (FakeJson *existing = findAuthAccount(backend, "email", email)) {
        uid = qstr(existing->value("uid", FakeJson()));
        (*existing)["password"] = str(password);
        (*existing)["emailVerified"] = emailVerified;
        (*existing)["displayName"] = str(displayName);
        return uid;
    }
    // Starts after the current count and skips uids in use, since deletions leave gaps. With acc-2
    // and acc-3 left, n starts at 3, acc-3 is taken, and the new uid is acc-4.
    int n = int(list.size()) + 1;
    do {
        uid = QStringLiteral("acc-%1").arg(n++);
    } while (findAuthAccount(backend, "uid", uid));
    list.push_back({{"email", str(email)},
                    {"password", str(password)},
                    {"uid", str(uid)},
                    {"displayName", str(displayName)},
                    {"emailVerified", emailVerified}});
    return uid;
}

// Does nothing for an unknown address.
void setEmailVerified(FakeBackend &backend, const QString &email, bool verified) {
    if (FakeJson *account = findAuthAccount(backend, "email", email))
        (*account)["emailVerified"] = verified;
}

bool hasAccount(FakeBackend &backend, const QString &email) { return findAuthAccount(backend, "email", email) != nullptr; }

QString googleIdToken(const QString &email) {
    // JWT parts are base64url without padding, hence both options.
    const auto part = [](const FakeJson &json) {
        return QString::fromLatin1(
            QByteArray::fromStdString(json.dump()).toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    };
    const QString subject = QString::fromLatin1(
        QCryptographicHash::hash(email.toLower().toUtf8(), QCryptographicHash::Sha256).toHex().left(21));
    return part({{"alg", "RS256"}, {"typ", "JWT"}}) + QLatin1Char('.')
           + part({{"iss", "https://accounts.google.com"}, {"sub", str(subject)}, {"email", str(email)},
                   {"email_verified", true}})
           + QStringLiteral(".c2lnbmF0dXJl");
}

// Hashing makes the uid repeatable: the same key always gives the same guest. Of the 64 hex digits
// 24 are kept, so a uid has 30 characters. Case matters in the key.
QString guestUidForKey(const QString &deviceKey) {
    return QStringLiteral("guest-")
           + QString::fromLatin1(QCryptographicHash::hash(deviceKey.toUtf8(), QCryptographicHash::Sha256).toHex().left(24));
}

} // namespace FakeAuth

void installAuthRoutes(FakeBackend &backend) {
    // The handler pointer is copied into the route because the parameter ends with this call, but
    // the backend is held by reference and must outlive any request served.
    const auto add = [&backend](const char *path, FakeResponse (*handler)(FakeBackend &, const FakeRequest &)) {
        backend.route("POST", QString::fromLatin1(path),
                      [&backend, handler](const FakeRequest &request) { return handler(backend, request); });
    };
    add("/api/v1/auth/firebase-custom-token", customToken);
    add("/api/v1/auth/register", registerAccount);
    add("/api/v1/auth/email/resend-verify", resendVerify);
    add("/api/v1/auth/email/verified", emailVerified);
    add("/api/v1/auth/password/reset", passwordReset);
    add("/api/v1/auth/account/delete", deleteAccount);
}
