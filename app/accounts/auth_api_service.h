#pragma once

#include "net/failure_cause.h"
#include "utils/errors.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

// Failure kinds of the backend's account endpoints. Screens decide on the member.
enum class AuthErrorCode {
    network,
    invalidEmail,
    weakPassword,
    emailAlreadyInUse,
    invalidCredentials,
    emailNotVerified,
    serverMisconfigured,
    unknown,
};

QString authErrorCodeName(AuthErrorCode code); // "network", "invalidEmail", ...

// A failure of an account operation. `message` is the backend's text (or ours), none when absent.
// what() and describeException give "AuthApiException(AuthErrorCode.<code>, <message or null>)".
class AuthApiException : public AppException {
public:
    AuthApiException(AuthErrorCode code, std::optional<QString> message);

    AuthErrorCode code;
    std::optional<QString> message; // hides AppException::message(), which is the text form

    QString toString() const { return AppException::message(); }
    // What the user reads: the message where it is a sentence for them, a lost connection in its
    // own words, else fallback.
    QString userText(const QString &fallback) const;
};

struct RegisterResult {
    bool mailSent = false;
};

// The backend's account operations under /api/v1/auth/. Keeps no state.
class AuthApiService {
public:
    static AuthApiService &instance();

    // Registers the guest's account ("displayName" only when the trimmed name is not empty).
    QCoro::Task<RegisterResult> register_(const QString &displayName, const QString &email, const QString &password);
    // An already verified address counts as done: there is nothing left to send.
    QCoro::Task<bool> resendVerifyEmail();
    // Tells the backend the address was verified; false on any failure, never throws.
    QCoro::Task<bool> notifyEmailVerified();
    // Asks for a password reset mail; true, or throws.
    QCoro::Task<bool> sendResetEmail(const QString &email);
    QCoro::Task<> deleteAccountCompletely();

    // The exception an error answer of the account endpoints stands for.
    static AuthApiException exceptionFromResponse(int statusCode, const QString &body);
    // The backend's error code text as an AuthErrorCode (exact comparison).
    static AuthErrorCode codeFromBody(const QString &code);

private:
    AuthApiService() = default;
};

// The installation key exchanged for a custom token of the installation's guest account; none
// for any failure or an answer without a non-empty "customToken". Never throws.
QCoro::Task<std::optional<QString>> fetchFirebaseCustomToken(const QString &installationKey);
// Why the last fetchFirebaseCustomToken gave no token; other after one that gave it.
FailureCause lastCustomTokenFailure();
