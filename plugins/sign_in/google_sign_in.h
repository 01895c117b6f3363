#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <stdexcept>

// Google Sign-In: the platform flow that yields a Google ID token for the REST identity.

// A failure of the sign-in plug-in, with its code, message and details (each may be absent).
class GoogleSignInException : public std::runtime_error {
public:
    GoogleSignInException(QString code, std::optional<QString> message = std::nullopt,
                          std::optional<QString> details = std::nullopt)
        : std::runtime_error(QStringLiteral("GoogleSignInException(%1, %2, %3)")
                                 .arg(code, message.value_or(QStringLiteral("null")),
                                      details.value_or(QStringLiteral("null")))
                                 .toStdString()),
          code(std::move(code)), message(std::move(message)), details(std::move(details)) {}

    QString code;
    std::optional<QString> message;
    std::optional<QString> details;
};

struct GoogleSignInAccount {
    QString id;
    QString email;
    std::optional<QString> displayName;
};

struct GoogleSignInAuthentication {
    std::optional<QString> idToken;
    std::optional<QString> accessToken;
};

class GoogleSignIn {
public:
    virtual ~GoogleSignIn() = default;

    // Runs the standard sign-in with the scopes ("email", "profile") for the OAuth client.
    // None when the user closed it without choosing an account. Throws GoogleSignInException.
    virtual QCoro::Task<std::optional<GoogleSignInAccount>> signIn(const QStringList &scopes,
                                                                   const QString &clientId) = 0;
    // The tokens of the account just signed in.
    virtual QCoro::Task<GoogleSignInAuthentication> authentication(const GoogleSignInAccount &account) = 0;
    // Forgets the signed-in account, so the next sign-in offers a choice again.
    virtual QCoro::Task<> signOut() = 0;

    // The registered one; one that offers no account when nothing was registered.
    static GoogleSignIn &instance();
    static void setInstance(std::shared_ptr<GoogleSignIn> signIn);
};
