#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

// Sign in with Apple: the platform sheet that yields an identity token for the REST identity.

// Apple's authorization error codes.
enum class AppleAuthorizationErrorCode { canceled, failed, invalidResponse, notHandled, notInteractive, unknown };

class AppleAuthorizationException : public std::runtime_error {
public:
    AppleAuthorizationException(AppleAuthorizationErrorCode code, const QString &message)
        : std::runtime_error(message.toStdString()), code(code) {}
    AppleAuthorizationErrorCode code;
};

struct AppleIdCredential {
    std::optional<QString> identityToken;
};

class AppleSignIn {
public:
    virtual ~AppleSignIn() = default;

    // Shows the sheet asking for the given scopes ("email", "fullName"). Throws
    // AppleAuthorizationException (code canceled when the user closed it).
    virtual QCoro::Task<AppleIdCredential> getAppleIdCredential(const QStringList &scopes) = 0;

    // The registered one; the unsupported desktop one when nothing was registered.
    static AppleSignIn &instance();
    static void setInstance(std::shared_ptr<AppleSignIn> signIn);
};

// Sign in with Apple has no form on Linux: every request answers "not handled".
class UnsupportedAppleSignIn : public AppleSignIn {
public:
    QCoro::Task<AppleIdCredential> getAppleIdCredential(const QStringList &scopes) override;
};
