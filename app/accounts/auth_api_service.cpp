/*
 * Runs the account operations against the backend and turns their outcomes into values or
 * AuthApiException. Most operations collect the bearer headers, build a JSON body and go through
 * call, which posts it, sorts the failures and lets a small reader function interpret a good
 * answer. notifyEmailVerified and fetchFirebaseCustomToken use post directly, because they report
 * failure through their return value instead of throwing. The one piece of mutable state shared
 * between operations here is the cause of the last custom token failure.
 */
#include "accounts/auth_api_service.h"
#include "reset_registry.h"

#include "identity/firebase_bootstrap.h"
#include "net/api_client.h"
#include "net/failure_cause.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/json_reader.h"
#include "net/user_failure_text.h"

#include <exception>

namespace {

// Whether the headers contain this key is how the operations below tell that a session exists.
const QString kAuthorization = QStringLiteral("Authorization");

// A 503 without an error object reads "AuthApiException(AuthErrorCode.network, Server error 503)".
// Both values go into one arg call, so a "%1" inside a server message is not substituted in turn.
QString textForm(AuthErrorCode code, const std::optional<QString> &message) {
    return QStringLiteral("AuthApiException(AuthErrorCode.%1, %2)")
        .arg(authErrorCodeName(code), message ? *message : QStringLiteral("null"));
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// One request through a client made for it and closed whatever happens.
QCoro::Task<ApiResponse> post(const QString &path, const Json &body, const TextMap &headers = {}) {
    ApiClient client;
    std::exception_ptr error;
    ApiResponse response;
    try {
        response = co_await client.postJson(path, body, headers);
    } catch (...) {
        // Held until the client is closed, then rethrown, so success and failure share the same
        // close call.
        error = std::current_exception();
    }
    client.close();
    if (error)
        std::rethrow_exception(error);
    co_return response;
}

// A 2xx body: the empty text counts as {}, anything that is not JSON fails.
Json decodeSuccessBody(const QString &body) {
    if (body.isEmpty())
        return Json::object();
    auto decoded = json::tryParse(body);
    if (!decoded)
        throw JsonFormatException(QStringLiteral("FormatException: the answer is not JSON"));
    return std::move(*decoded);
}

// A JSON value as text, the way the backend's own fields are printed: strings as they are,
// null as the empty text, anything else in its JSON form.
QString jsonAsText(const Json *value) {
    // Accepting a null pointer lets callers pass the result of json::find directly: a missing
    // field reads as the empty text.
    if (!value || value->is_null())
        return {};
    if (value->is_string())
        return json::toQString(*value);
    return json::dumpQ(*value);
}

// Strict: a missing key, the number 1 and the text "true" all count as false.
bool isTrue(const Json &obj, std::string_view key) {
    const Json *value = json::find(obj, key);
    return value && value->is_boolean() && value->get<bool>();
}

// Steps 2 and 3 of every account operation: a non-2xx answer becomes the exception it stands
// for, every other failure (transport, time-out, unreadable body) an AuthApiException `network`.
template <typename T, typename Read>
QCoro::Task<T> call(const QString &path, Json body, TextMap headers, Read read) {
    // path is only a reference, so callers await the returned task in the same expression that
    // creates the path text; body and headers are the coroutine's own copies.
    try {
        const ApiResponse response = co_await post(path, body, headers);
        if (!isSuccess(response.statusCode))
            throw AuthApiService::exceptionFromResponse(response.statusCode, response.body);
        // A 2xx that is not the backend's (a network's login page, `[]`) did nothing: no success.
        if (!response.body.trimmed().isEmpty())
            backendObjectAnswer(response, path);
        // Runs inside the try, so a JsonFormatException thrown by the reader also ends up as a
        // network error.
        co_return read(response);
    } catch (const AuthApiException &) {
        // Must stay ahead of the general handler, so that a code chosen by exceptionFromResponse,
        // such as emailAlreadyInUse, reaches the caller instead of being replaced by network.
        throw;
    } catch (const std::exception &e) {
        // The user reads the cause (a login page, no network, ...); the log keeps the details.
        qCWarning(lcAuth).noquote() << path << "failed:" << describeException(e);
        // A cause without a sentence of its own falls back to the exception's description;
        // userText later decides whether that may be shown.
        const QString sentence = failureCauseSentence(failureCauseOf(e));
        throw AuthApiException(AuthErrorCode::network, sentence.isEmpty() ? describeException(e) : sentence);
    }
}

} // namespace

QString authErrorCodeName(AuthErrorCode code) {
    switch (code) {
    case AuthErrorCode::network:
        return QStringLiteral("network");
    case AuthErrorCode::invalidEmail:
        return QStringLiteral("invalidEmail");
    case AuthErrorCode::weakPassword:
        return QStringLiteral("weakPassword");
    case AuthErrorCode::emailAlreadyInUse:
        return QStringLiteral("emailAlreadyInUse");
    case AuthErrorCode::invalidCredentials:
        return QStringLiteral("invalidCredentials");
    case AuthErrorCode::emailNotVerified:
        return QStringLiteral("emailNotVerified");
    case AuthErrorCode::serverMisconfigured:
        return QStringLiteral("serverMisconfigured");
    case AuthErrorCode::unknown:
        return QStringLiteral("unknown");
    }
    // Reached only by a value outside the enumeration, since the switch returns for each listed
    // code.
    return QStringLiteral("unknown");
}

// The base class is initialised first, so textForm reads the message before it is moved into the
// member.
AuthApiException::AuthApiException(AuthErrorCode code, std::optional<QString> message)
    : AppException(textForm(code, message)), code(code), message(std::move(message)) {}

// A message that fails isUserFacingText stays hidden. The network code then gives the shared
// transport text, and every other code gives the caller's fallback.
QString AuthApiException::userText(const QString &fallback) const {
    if (message && isUserFacingText(*message))
        return message->trimmed();
    return code == AuthErrorCode::network ? UserFailureTexts::kTransport : fallback;
}

AuthApiService &AuthApiService::instance() {
    static AuthApiService service;
    return service;
}

// Matching is exact and case-sensitive. An empty or unfamiliar code becomes unknown; network and
// invalidCredentials never come from here, only from the status or from local checks.
AuthErrorCode AuthApiService::codeFromBody(const QString &code) {
    if (code == QLatin1String("invalid_email"))
        return AuthErrorCode::invalidEmail;
    if (code == QLatin1String("weak_password"))
        return AuthErrorCode::weakPassword;
    if (code == QLatin1String("email_already_in_use") || code == QLatin1String("already_registered"))
        return AuthErrorCode::emailAlreadyInUse;
    if (code == QLatin1String("email_not_verified"))
        return AuthErrorCode::emailNotVerified;
    if (code == QLatin1String("server_misconfigured"))
        return AuthErrorCode::serverMisconfigured;
    return AuthErrorCode::unknown;
}

// An error object in the body outranks the status: a 401 whose code is "email_not_verified" gives
// emailNotVerified, not invalidCredentials. Even a 503 gives unknown when its error object has no
// recognised code.
AuthApiException AuthApiService::exceptionFromResponse(int statusCode, const QString &body) {
    if (!body.isEmpty()) {
        if (const auto decoded = json::tryParse(body); decoded && decoded->is_object()) {
            const Json *error = json::find(*decoded, "error");
            if (error && error->is_object()) {
                const QString code = jsonAsText(json::find(*error, "code"));
                const QString message = jsonAsText(json::find(*error, "message"));
                // An empty message is stored as none, so userText goes straight to its substitute
                // texts.
                return AuthApiException(codeFromBody(code),
                                        message.isEmpty() ? std::nullopt : std::optional<QString>(message));
            }
        }
    }
    // Without an error object the status decides: 403 gives invalidCredentials, 404 gives unknown
    // with "HTTP 404", and 502 gives network, as if the server had not been reached.
    if (statusCode == 401 || statusCode == 403)
        return AuthApiException(AuthErrorCode::invalidCredentials, QStringLiteral("Unauthorized"));
    if (statusCode < 500)
        return AuthApiException(AuthErrorCode::unknown, QStringLiteral("HTTP %1").arg(statusCode));
    return AuthApiException(AuthErrorCode::network, QStringLiteral("Server error %1").arg(statusCode));
}

// The arguments are references read after the first suspension, so the caller must keep the
// strings alive until the task finishes.
QCoro::Task<RegisterResult> AuthApiService::register_(const QString &displayName, const QString &email,
                                                      const QString &password) {
    TextMap bearer = co_await firebaseBearerHeaders();
    if (!bearer.contains(kAuthorization)) {
        // The account is made from the installation's guest session; a start or a sign-out
        // without network left none, and the network may be back now.
        co_await FirebaseBootstrap::restoreIfSignedOut();
        bearer = co_await firebaseBearerHeaders();
    }
    // Restoring may still leave no session; in that case the operation fails here, before the
    // email or password is sent.
    if (!bearer.contains(kAuthorization))
        throw AuthApiException(AuthErrorCode::invalidCredentials, QStringLiteral("Нет сессии"));
    Json body = Json::object();
    body["email"] = json::fromQString(email);
    body["password"] = json::fromQString(password);
    // A name made only of spaces leaves the key out altogether. Email and password are sent
    // exactly as given.
    if (const QString name = displayName.trimmed(); !name.isEmpty())
        body["displayName"] = json::fromQString(name);
    co_return co_await call<RegisterResult>(QStringLiteral("/api/v1/auth/register"), std::move(body), bearer,
                                            [](const ApiResponse &response) {
                                                const Json answer = decodeSuccessBody(response.body);
                                                if (!answer.is_object())
                                                    return RegisterResult{false};
                                                // A missing flag does not fail the registration: an
                                                // empty 2xx body is read as {} and gives false.
                                                return RegisterResult{isTrue(answer, "mailSent")};
                                            });
}

// Unlike register_, this does not try to restore a session; without one it throws at once.
QCoro::Task<bool> AuthApiService::resendVerifyEmail() {
    const TextMap bearer = co_await firebaseBearerHeaders();
    if (!bearer.contains(kAuthorization))
        throw AuthApiException(AuthErrorCode::invalidCredentials, QStringLiteral("Нет сессии"));
    co_return co_await call<bool>(QStringLiteral("/api/v1/auth/email/resend-verify"), Json::object(), bearer,
                                  [](const ApiResponse &response) {
                                      const Json answer = decodeSuccessBody(response.body);
                                      if (!answer.is_object())
                                          return true;
                                      // An already verified address counts as success although no
                                      // mail went out. With neither flag true the result is false,
                                      // not an exception.
                                      return isTrue(answer, "mailSent") || isTrue(answer, "alreadyVerified");
                                  });
}

// Best effort: a missing session, a non-2xx status and any exception all give false, so callers
// need no handler. The status alone decides success, and the body is not read.
QCoro::Task<bool> AuthApiService::notifyEmailVerified() {
    try {
        const TextMap bearer = co_await firebaseBearerHeaders();
        if (!bearer.contains(kAuthorization))
            co_return false;
        const ApiResponse response = co_await post(QStringLiteral("/api/v1/auth/email/verified"), Json::object(), bearer);
        co_return isSuccess(response.statusCode);
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("AuthApiService.notifyEmailVerified"));
        co_return false;
    }
}

// Sent without bearer headers, so it works with no session. The result is never false; failures
// arrive as exceptions.
QCoro::Task<bool> AuthApiService::sendResetEmail(const QString &email) {
    Json body = Json::object();
    body["email"] = json::fromQString(email);
    co_return co_await call<bool>(QStringLiteral("/api/v1/auth/password/reset"), std::move(body), TextMap(),
                                  [](const ApiResponse &) { return true; });
}

// Returning normally means the backend answered with success; the reader's true is discarded.
// Local session data is not touched here.
QCoro::Task<> AuthApiService::deleteAccountCompletely() {
    const TextMap bearer = co_await firebaseBearerHeaders();
    if (!bearer.contains(kAuthorization))
        throw AuthApiException(AuthErrorCode::invalidCredentials, QStringLiteral("Нет сессии"));
    co_await call<bool>(QStringLiteral("/api/v1/auth/account/delete"), Json::object(), bearer,
                        [](const ApiResponse &) { return true; });
}

namespace {

// Returned by reference so the fetch below can write the same value that lastCustomTokenFailure
// reads. The registered reset puts it back to other.
FailureCause &customTokenFailureCause() {
    static FailureCause cause = FailureCause::other;
    PELORA_REGISTER_RESET("fetchFirebaseCustomToken", [] { customTokenFailureCause() = FailureCause::other; });
    return cause;
}

} // namespace

// Every failure gives none, with its reason left in the shared cause. Read lastCustomTokenFailure
// before another fetch starts, because each fetch overwrites it.
QCoro::Task<std::optional<QString>> fetchFirebaseCustomToken(const QString &installationKey) {
    FailureCause &failure = customTokenFailureCause();
    try {
        Json body = Json::object();
        body["deviceKey"] = json::fromQString(installationKey);
        const ApiResponse response = co_await post(QStringLiteral("/api/v1/auth/firebase-custom-token"), body);
        if (!isSuccess(response.statusCode)) {
            failure = statusFailureCause(response.statusCode);
            co_return std::nullopt;
        }
        // Set in advance for the early returns that follow: a body that is not a JSON object, a
        // token that is missing or not text, and an empty token.
        failure = FailureCause::unreadableAnswer;
        const auto answer = json::tryParse(response.body);
        if (!answer || !answer->is_object())
            co_return std::nullopt;
        const Json *token = json::find(*answer, "customToken");
        if (!token || !token->is_string())
            co_return std::nullopt;
        const QString text = json::toQString(*token);
        if (text.isEmpty())
            co_return std::nullopt;
        // Clears the provisional cause, so a successful fetch does not look like an unreadable
        // answer.
        failure = FailureCause::other;
        co_return text;
    } catch (...) {
        // None: the session bootstrap ends without a guest session.
        failure = caughtFailureCause();
        logCaughtFailure(lcAuth(), QStringLiteral("fetchFirebaseCustomToken"));
        co_return std::nullopt;
    }
}

// The value other is also what a successful fetch, or none at all, leaves behind, so it does not
// prove that something failed.
FailureCause lastCustomTokenFailure() { return customTokenFailureCause(); }
