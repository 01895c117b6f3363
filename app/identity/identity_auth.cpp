#include "identity/identity_auth.h"
#include "identity/keyring_status.h"
#include "net/api_client.h"

#include "firebase_core/firebase_core.h"
#include "http/http_exchange.h"
#include "reset_registry.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/json_reader.h"
#include "utils/shared_task.h"
#include "private_files.h"
#include "net/failure_cause.h"
#include "net/user_failure_text.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

namespace {

constexpr qint64 kMaxSessionFileBytes = 256 * 1024;

const QString kAppleProviderId = QStringLiteral("apple.com");
const QString kGoogleProviderId = QStringLiteral("google.com");
const QString kDefaultBundleId = QStringLiteral("com.vanter.thepelora");

// A refused or unreadable token refresh. `rejected` only when the service turned the refresh
// token down (400/401/403 with an error body): throttling, time-outs and server faults are not.
class RefreshFailure : public IdentityAuthException {
public:
    explicit RefreshFailure(bool rejected)
        : IdentityAuthException(QStringLiteral("Не удалось обновить сессию")), rejected(rejected) {}
    bool rejected;
};

struct Renewal {
    qint64 epoch = 0;
    QString uid;
    SharedTask<IdentitySession> task;
};

struct AuthState {
    qint64 epoch = 0;
    std::optional<IdentitySession> current;
    QString path;
    std::optional<Renewal> renewal;
    QPointer<QNetworkAccessManager> network;
    // The refresh token of a file a sign-out could not erase: signed out for this run whatever
    // the file still says.
    QString signedOutToken;
};

AuthState &authState() {
    static AuthState s;
    PELORA_REGISTER_RESET("IdentityAuth", [] { IdentityAuth::resetForTesting(); });
    return s;
}

QNetworkAccessManager &network() {
    auto &s = authState();
    if (!s.network) {
        s.network = new QNetworkAccessManager(QCoreApplication::instance());
        s.network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return *s.network;
}

QString identityFailureWord(HttpClientException::Reason reason) {
    switch (reason) {
    case HttpClientException::Reason::timeout: return QStringLiteral(" timeout: ");
    case HttpClientException::Reason::socket: return QStringLiteral(" socket: ");
    case HttpClientException::Reason::protocol: return QStringLiteral(" protocol: ");
    case HttpClientException::Reason::tooLarge: return QStringLiteral(" too large: ");
    case HttpClientException::Reason::redirect: return QStringLiteral(" redirect refused: ");
    case HttpClientException::Reason::other: break;
    }
    return QStringLiteral(" failed: ");
}

// Every Identity Toolkit and Secure Token call. No redirect is followed, not even within the
// origin: the API key rides in the query and the password or refresh token in the body, and
// Google's services never redirect them. A transport failure is logged by path only.
QCoro::Task<ApiResponse> postToIdentityService(QNetworkRequest http, QByteArray body) {
    const QString path = http.url().path();
    try {
        co_return co_await HttpExchange::send(network(), "POST", http, body, IdentityAuth::kRestTimeout,
                                              std::chrono::milliseconds(0),
                                              {.redirects = RedirectPolicy::none, .clock = &AppClock::http()});
    } catch (const HttpClientException &e) {
        qCWarning(lcIdentity).noquote() << QStringLiteral("POST ") + path + identityFailureWord(e.reason) + e.message();
        throw;
    }
}

// A member as text: missing or null gives "", other values their JSON text (5, true).
QString textOf(const Json &obj, std::string_view key) {
    const Json *value = json::find(obj, key);
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return json::toQString(*value);
    return json::dumpQ(*value);
}

std::optional<QString> nonEmptyText(const Json &obj, std::string_view key) {
    const QString text = textOf(obj, key);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Stored flags: the boolean true, or a value whose text is "true" or "1".
bool storedFlag(const Json &obj, std::string_view key) {
    const QString text = textOf(obj, key);
    return text == QLatin1String("true") || text == QLatin1String("1");
}

// The payload of a JWT-shaped token; none when it is not one.
std::optional<Json> jwtClaims(const QString &token) {
    const QStringList parts = token.split(QLatin1Char('.'));
    if (parts.size() != 3 || parts.at(1).isEmpty())
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    auto doc = json::tryParse(*decoded);
    if (!doc || !doc->is_object())
        return std::nullopt;
    return doc;
}

std::optional<bool> claimFlag(const std::optional<Json> &claims, std::string_view key) {
    if (!claims)
        return std::nullopt;
    const Json *value = json::find(*claims, key);
    if (!value)
        return std::nullopt;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_string())
        return value->get<std::string>() == "true";
    return std::nullopt;
}

// The token is past its "exp" or within the renewal margin. A token without a readable "exp"
// is served as it is.
bool expiresSoon(const QString &idToken) {
    const auto claims = jwtClaims(idToken);
    if (!claims)
        return false;
    const Json *exp = json::find(*claims, "exp");
    if (!exp || !exp->is_number())
        return false;
    const double expMs = exp->get<double>() * 1000.0;
    return expMs - double(AppClock::nowMs()) <= double(IdentityAuth::kRenewMargin.count());
}

struct Profile {
    std::optional<QString> email;
    std::optional<QString> displayName;
    bool emailVerified = false;
    bool anonymous = false;
};

Profile profileFromFile(const Json &content) {
    return Profile{nonEmptyText(content, "email"), nonEmptyText(content, "displayName"),
                   storedFlag(content, "emailVerified"), storedFlag(content, "anonymous")};
}

Profile profileOf(const IdentitySession &session) {
    return Profile{session.email, session.displayName, session.emailVerified, session.anonymous};
}

bool ensureSessionFolders(const QString &filePath) {
    const QString authFolder = QFileInfo(filePath).absolutePath();
    const QString appFolder = QFileInfo(authFolder).absolutePath();
    return PrivateFiles::ensureFolder(appFolder) && PrivateFiles::ensureFolder(authFolder);
}

Json readSessionFile() {
    QFile file(IdentityAuth::sessionFilePath());
    if (!file.exists() || file.size() > kMaxSessionFileBytes || !file.open(QIODevice::ReadOnly))
        return Json::object();
    auto doc = json::tryParse(file.readAll());
    if (!doc || !doc->is_object())
        return Json::object();
    const QString &signedOut = authState().signedOutToken;
    if (!signedOut.isEmpty() && textOf(*doc, "refreshToken") == signedOut)
        return Json::object();
    return std::move(*doc);
}

// The ID token never reaches the disk.
void writeSessionFile(const IdentitySession &session) {
    const QString path = IdentityAuth::sessionFilePath();
    const Json doc = {{"refreshToken", session.refreshToken.toStdString()},
                      {"uid", session.uid.toStdString()},
                      {"email", session.email.value_or(QString()).toStdString()},
                      {"displayName", session.displayName.value_or(QString()).toStdString()},
                      {"emailVerified", session.emailVerified},
                      {"anonymous", session.anonymous}};
    if (!ensureSessionFolders(path) || !PrivateFiles::writeFile(path, json::dumpBytes(doc)))
        throw AppException(QStringLiteral("Не удалось сохранить сессию на диске"));
}

// Why the stored session outlives its removal, or none once no refresh token is on the disk.
std::optional<PrivateFiles::WriteFailure> deleteSessionFile() {
    const QString path = IdentityAuth::sessionFilePath();
    if (!QFile::exists(path) || QFile::remove(path))
        return std::nullopt;
    // A folder that refuses the removal may still let the file itself be emptied (a truncation
    // needs no room and no folder write).
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.close();
    }
    QFile check(path);
    if (!check.exists() || (check.open(QIODevice::ReadOnly) && check.size() == 0))
        return std::nullopt;
    return PrivateFiles::diagnoseWriteFailure(path);
}

std::optional<PrivateFiles::WriteFailure> dropSession() {
    auto &s = authState();
    ++s.epoch;
    s.current.reset();
    s.renewal.reset();
    const QString token = textOf(readSessionFile(), "refreshToken");
    const auto left = deleteSessionFile();
    if (left) {
        qCWarning(lcAuth) << "sign-out: the stored session could not be erased";
        if (!token.isEmpty())
            s.signedOutToken = token;
    }
    return left;
}

QString serviceBase(QString base) {
    base = base.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

// Without a Firebase app there is no key and no configured host: fail before any traffic, as a
// platform failure (a restore keeps the stored session).
void requireFirebaseApp() {
    if (!FirebaseCore::hasApp())
        throw AppException(QStringLiteral("Сервис входа не настроен. Перезапустите приложение."));
}

QUrl serviceUrl(const QString &base, const QString &path) {
    requireFirebaseApp();
    QUrl url(serviceBase(base) + path);
    url.setQuery(QStringLiteral("key=") + QString::fromLatin1(QUrl::toPercentEncoding(FirebaseCore::options().apiKey)),
                 QUrl::StrictMode);
    return url;
}

const QString kIdentityUnavailable =
    QStringLiteral("Ошибка входа: сервис входа временно недоступен. Попробуйте позже.");

QString humanRestError(QString code) {
    // The service writes "CODE : explanation" at times; the code decides.
    if (const qsizetype colon = code.indexOf(QLatin1String(" : ")); colon > 0)
        code.truncate(colon);
    code = code.trimmed();
    if (code == QLatin1String("EMAIL_NOT_FOUND") || code == QLatin1String("INVALID_PASSWORD")
        || code == QLatin1String("INVALID_LOGIN_CREDENTIALS"))
        return QStringLiteral("Неверный email или пароль");
    if (code == QLatin1String("USER_DISABLED"))
        return QStringLiteral("Аккаунт заблокирован");
    if (code == QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER"))
        return QStringLiteral("Слишком много попыток. Попробуйте позже.");
    if (code == QLatin1String("INVALID_IDP_RESPONSE") || code == QLatin1String("OPERATION_NOT_ALLOWED"))
        return QStringLiteral("Этот способ входа не включён в Firebase Console");
    // Any other code is the service's own English: it stays in the log.
    qCWarning(lcAuth).noquote() << "identity service refused:" << code;
    return QStringLiteral("Ошибка входа: сервис входа отклонил запрос. Попробуйте ещё раз.");
}

std::optional<Json> jsonObject(const QString &body) {
    auto doc = json::tryParse(body);
    if (!doc || !doc->is_object())
        return std::nullopt;
    return doc;
}

// The object of a 2xx answer, else IdentityAuthException with the error body's code in words.
Json identityAnswerOf(int statusCode, const QString &body) {
    const auto answer = jsonObject(body);
    if (statusCode >= 200 && statusCode <= 299 && answer)
        return *answer;
    const Json *error = answer ? json::find(*answer, "error") : nullptr;
    if (error && error->is_object()) {
        const auto present = [error](std::string_view key) {
            const Json *value = json::find(*error, key);
            return value && !value->is_null();
        };
        const QString code = present("message") ? textOf(*error, "message")
                             : present("code")  ? textOf(*error, "code")
                                                : QStringLiteral("auth_failed");
        // A fault of the service itself ("Internal error encountered.") is no refusal of this
        // sign-in: the user reads that it is down, not its English.
        if (statusCode >= 500) {
            qCWarning(lcAuth).noquote() << "identity service failed:" << statusCode << code;
            throw IdentityAuthException(kIdentityUnavailable);
        }
        throw IdentityAuthException(humanRestError(code));
    }
    // No readable error: what kind of failure, in words a user reads (the status goes to the log).
    qCWarning(lcAuth).noquote() << "identity service answered" << statusCode << "without a readable error";
    if (statusCode >= 500)
        throw IdentityAuthException(kIdentityUnavailable);
    throw IdentityAuthException(QStringLiteral("Ошибка входа: сервис входа ответил непонятно. Попробуйте позже."));
}

QCoro::Task<Json> postIdentity(QString method, Json request) {
    QNetworkRequest http(serviceUrl(FirebaseCore::options().identityToolkitBase, QStringLiteral("/v1/") + method));
    http.setRawHeader("Content-Type", "application/json");
    const ApiResponse response = co_await postToIdentityService(http, json::dumpBytes(request));
    co_return identityAnswerOf(response.statusCode, response.body);
}

IdentitySession sessionFromAnswer(const Json &answer, bool anonymous) {
    IdentitySession session;
    session.idToken = textOf(answer, "idToken");
    session.refreshToken = textOf(answer, "refreshToken");
    session.uid = textOf(answer, "localId");
    const auto claims = jwtClaims(session.idToken);
    // The custom-token answer carries no "localId"; the token names its user.
    if (session.uid.isEmpty() && claims) {
        session.uid = textOf(*claims, "user_id");
        if (session.uid.isEmpty())
            session.uid = textOf(*claims, "sub");
    }
    if (session.idToken.isEmpty() || session.refreshToken.isEmpty() || session.uid.isEmpty())
        throw IdentityAuthException(QStringLiteral("Неполный ответ сервера авторизации"));
    session.email = nonEmptyText(answer, "email");
    session.displayName = nonEmptyText(answer, "displayName");
    // The password answer lacks the flag; the token always states it.
    const Json *verified = json::find(answer, "emailVerified");
    const bool answered = verified
                          && ((verified->is_boolean() && verified->get<bool>())
                              || (verified->is_string() && verified->get<std::string>() == "true"));
    session.emailVerified = claimFlag(claims, "email_verified").value_or(answered);
    session.anonymous = anonymous;
    return session;
}

// A guest stands on the installation key: without a keyring that key lives for this run only,
// and so does the guest's session (a file of another session goes, so that it does not come back
// at the next start in this one's place). A registered user's session needs no key of ours and
// keeps its file whatever the keyring. The stored session's own refresh always lands in its file.
void storeSession(const IdentitySession &session) {
    const bool storedAlready = textOf(readSessionFile(), "uid") == session.uid;
    if (session.anonymous && !KeyringStatus::instance().isAvailable() && !storedAlready) {
        deleteSessionFile();
        return;
    }
    try {
        writeSessionFile(session);
    } catch (const AppException &) {
        // The file still holds this user's session (a refresh that found the disk full): the
        // run goes on with it in memory rather than signing the user out.
        if (!storedAlready)
            throw;
        qCWarning(lcAuth) << "session file not updated (the disk refused the write); the stored one stays";
    }
}

// Writes and caches the session when the epoch has not moved since E. Synchronous, so no
// sign-out can land between the check and the write.
void commitSession(const IdentitySession &session, qint64 epoch) {
    auto &s = authState();
    if (s.epoch != epoch)
        throw StaleIdentitySession();
    storeSession(session);
    s.current = session;
}

QCoro::Task<IdentitySession> refreshTokens(QString refreshToken, QString uid, qint64 epoch, Profile profile) {
    QNetworkRequest http(serviceUrl(FirebaseCore::options().secureTokenBase, QStringLiteral("/v1/token")));
    http.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    const QByteArray form = "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken);
    const ApiResponse response = co_await postToIdentityService(http, form);
    const auto answer = jsonObject(response.body);
    if (response.statusCode < 200 || response.statusCode > 299 || !answer) {
        const int status = response.statusCode;
        const Json *error = answer ? json::find(*answer, "error") : nullptr;
        const bool errorBody = error && (error->is_object() || (error->is_string() && !error->get<std::string>().empty()));
        throw RefreshFailure((status == 400 || status == 401 || status == 403) && errorBody);
    }
    const QString idToken = textOf(*answer, "id_token");
    if (idToken.isEmpty())
        throw IdentityAuthException(QStringLiteral("Пустой id_token"));
    QString newRefreshToken = textOf(*answer, "refresh_token");
    if (newRefreshToken.isEmpty())
        newRefreshToken = refreshToken;
    if (authState().epoch != epoch)
        throw StaleIdentitySession();

    IdentitySession session{uid, idToken, newRefreshToken, profile.email, profile.displayName,
                               claimFlag(jwtClaims(idToken), "email_verified").value_or(profile.emailVerified),
                               profile.anonymous};
    commitSession(session, epoch);
    co_return session;
}

QCoro::Task<IdentitySession> signIn(QString method, Json request, bool anonymous) {
    auto &s = authState();
    // The current session stays cached and on disk until the new one replaces it.
    const qint64 epoch = ++s.epoch;
    const Json answer = co_await postIdentity(method, std::move(request));
    const IdentitySession session = sessionFromAnswer(answer, anonymous);
    commitSession(session, epoch);
    // A refresh of the replaced session still in flight must not write over this one.
    ++s.epoch;
    s.renewal.reset();
    co_return session;
}

QCoro::Task<IdentitySession> signInWithIdp(QString token, QString providerId) {
    QString bundleId = FirebaseCore::options().bundleId;
    if (bundleId.isEmpty())
        bundleId = kDefaultBundleId;
    const QString postBody = QStringLiteral("id_token=") + QString::fromLatin1(QUrl::toPercentEncoding(token))
                             + QStringLiteral("&providerId=") + providerId;
    Json request = {{"postBody", postBody.toStdString()},
                    {"requestUri", (QStringLiteral("https://") + bundleId).toStdString()},
                    {"returnSecureToken", true}};
    co_return co_await signIn(QStringLiteral("accounts:signInWithIdp"), std::move(request), false);
}

} // namespace

QCoro::Task<SessionRestore> IdentityAuth::restoreStoredSession() {
    using Outcome = SessionRestore::Outcome;
    auto &s = authState();
    const qint64 epoch = s.epoch;
    const Json content = readSessionFile();
    if (s.epoch != epoch)
        co_return SessionRestore{};
    const QString refreshToken = textOf(content, "refreshToken");
    const QString uid = textOf(content, "uid");
    if (refreshToken.isEmpty() || uid.isEmpty())
        co_return SessionRestore{};
    try {
        IdentitySession session = co_await refreshTokens(refreshToken, uid, epoch, profileFromFile(content));
        co_return SessionRestore{Outcome::restored, std::move(session)};
    } catch (const StaleIdentitySession &) {
        co_return SessionRestore{};
    } catch (const RefreshFailure &e) {
        // Only a refusal of the refresh token ends the session, and only the one this restore
        // read: a sign-in that landed meanwhile stays.
        if (e.rejected) {
            if (s.epoch == epoch)
                dropSession();
            co_return SessionRestore{};
        }
        qCWarning(lcAuth).noquote() << "IdentityAuth.restoreSession: the token service failed; the stored session waits";
    } catch (...) {
        // Offline, throttled, server fault: the stored session waits for the next restore.
        logCaughtFailure(lcAuth(), QStringLiteral("IdentityAuth.restoreSession"));
    }
    co_return SessionRestore{s.epoch == epoch ? Outcome::kept : Outcome::noSession, std::nullopt};
}

QCoro::Task<std::optional<IdentitySession>> IdentityAuth::restoreSession() {
    SessionRestore restore = co_await restoreStoredSession();
    co_return std::move(restore.session);
}

QCoro::Task<std::optional<QString>> IdentityAuth::getIdToken(bool forceRefresh) {
    auto &s = authState();
    std::optional<IdentitySession> session = s.current;
    if (!session) {
        // A restore mints a fresh token, so it needs no renewal on top.
        session = co_await restoreSession();
        co_return session ? std::optional<QString>(session->idToken) : std::nullopt;
    }
    if (!forceRefresh && !expiresSoon(session->idToken))
        co_return session->idToken;

    const qint64 epoch = s.epoch;
    try {
        // Concurrent callers share one renewal of the same session.
        if (!s.renewal || s.renewal->epoch != epoch || s.renewal->uid != session->uid || s.renewal->task.isFinished())
            s.renewal = Renewal{epoch, session->uid,
                                SharedTask<IdentitySession>::start(
                                    refreshTokens(session->refreshToken, session->uid, epoch, profileOf(*session)))};
        const SharedTask<IdentitySession> renewal = s.renewal->task;
        const IdentitySession renewed = co_await renewal;
        co_return renewed.idToken;
    } catch (...) {
        // Never signs out. When a sign-out or another sign-in overtook the renewal, what is
        // current now answers; otherwise the cached token does.
        if (s.epoch != epoch)
            co_return s.current ? std::optional<QString>(s.current->idToken) : std::nullopt;
        logCaughtFailure(lcAuth(), QStringLiteral("IdentityAuth.getIdToken"));
        co_return session->idToken;
    }
}

QCoro::Task<IdentitySession> IdentityAuth::signInWithEmailPassword(const QString &email, const QString &password) {
    Json request = {{"email", email.toStdString()}, {"password", password.toStdString()}, {"returnSecureToken", true}};
    co_return co_await signIn(QStringLiteral("accounts:signInWithPassword"), std::move(request), false);
}

QCoro::Task<IdentitySession> IdentityAuth::signInWithAppleIdToken(const QString &identityToken) {
    return signInWithIdp(identityToken, kAppleProviderId);
}

QCoro::Task<IdentitySession> IdentityAuth::signInWithGoogleIdToken(const QString &idToken) {
    return signInWithIdp(idToken, kGoogleProviderId);
}

QCoro::Task<IdentitySession> IdentityAuth::signInWithCustomToken(const QString &customToken) {
    Json request = {{"token", customToken.toStdString()}, {"returnSecureToken", true}};
    co_return co_await signIn(QStringLiteral("accounts:signInWithCustomToken"), std::move(request), true);
}

QCoro::Task<SessionLeftOnDisk> IdentityAuth::signOut() {
    co_return dropSession();
}

QString IdentityAuth::humanizePlatformError(const std::exception &error) {
    const QString text = describeException(error);
    if (text.contains(QLatin1String("-34018")) || text.contains(QLatin1String("entitlement isn't present")))
        return QStringLiteral("Связка ключей рабочего стола недоступна: разблокируйте её (Secret Service) или войдите "
                              "по email и паролю.");
    if (const auto *http = dynamic_cast<const HttpClientException *>(&error)) {
        qCWarning(lcAuth).noquote() << "sign-in failed:" << http->message();
        switch (failureCauseOf(*http)) {
        case FailureCause::timedOut:
            return QStringLiteral("Сервер входа не ответил вовремя. Попробуйте ещё раз.");
        case FailureCause::noNetwork:
            return QStringLiteral("Нет связи с сервером входа. Проверьте подключение к интернету и попробуйте ещё раз.");
        case FailureCause::serverError:
        case FailureCause::requestRejected:
        case FailureCause::unreadableAnswer:
            return QStringLiteral("Сервер входа ответил с ошибкой. Попробуйте ещё раз чуть позже.");
        case FailureCause::captivePortal:
            return failureCauseSentence(FailureCause::captivePortal);
        default:
            break;
        }
        return QStringLiteral("Сервер входа не отвечает. Попробуйте ещё раз чуть позже.");
    }
    // Our own messages are Russian already; an English one from a lower layer stays in the log.
    const QString sentence = userFailureText(error, QString());
    if (!sentence.isEmpty()) {
        if (sentence != text)
            qCWarning(lcAuth).noquote() << "sign-in failed:" << text;
        return sentence;
    }
    qCWarning(lcAuth).noquote() << "sign-in failed:" << text;
    return QStringLiteral("Не удалось войти. Попробуйте ещё раз.");
}

std::optional<IdentitySession> IdentityAuth::currentSession() { return authState().current; }

void IdentityAuth::storeCurrentSession() {
    if (const auto &current = authState().current)
        writeSessionFile(*current);
}

std::optional<IdentitySession> IdentityAuth::keptAccount() {
    if (authState().current)
        return std::nullopt;
    const Json content = readSessionFile();
    const QString uid = textOf(content, "uid");
    if (textOf(content, "refreshToken").isEmpty() || uid.isEmpty())
        return std::nullopt;
    const Profile profile = profileFromFile(content);
    if (profile.anonymous)
        return std::nullopt;
    IdentitySession account;
    account.uid = uid;
    account.email = profile.email;
    account.displayName = profile.displayName;
    account.emailVerified = profile.emailVerified;
    return account;
}

QString IdentityAuth::sessionFilePath() {
    auto &s = authState();
    if (s.path.isEmpty()) {
        s.path = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
                 + QStringLiteral("/ThePeloraVPN/auth/session.json");
        ensureSessionFolders(s.path);
    }
    return s.path;
}

void IdentityAuth::resetForTesting() {
    auto &s = authState();
    ++s.epoch; // whatever is still in flight becomes stale
    // The next start asks through connections of its own: one still held by a request that hangs
    // would keep its sign-in waiting. The old manager goes now, while its connection threads still
    // run (left for the application's end, a hung connection's parts outlive it); its requests end
    // as failures of a stale epoch.
    delete s.network.data();
    s.current.reset();
    s.renewal.reset();
    s.path.clear();
    s.signedOutToken.clear();
}

IdentitySession IdentityAuth::sessionOfAnswer(int httpStatus, const QString &body, bool anonymous) {
    return sessionFromAnswer(identityAnswerOf(httpStatus, body), anonymous);
}
