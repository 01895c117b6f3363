#pragma once

#include "sign_in/apple_sign_in.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

struct OAuthSignInResult {
    bool cancelled = false;
    bool success = false;
    std::optional<QString> message;

    static OAuthSignInResult succeeded() { return {false, true, std::nullopt}; }
    static OAuthSignInResult canceled() { return {true, false, std::nullopt}; }
    static OAuthSignInResult fail(const QString &message) { return {false, false, message}; }

    bool operator==(const OAuthSignInResult &other) const = default;
};

// Sign-in with Apple or Google: the platform sheet's identity token exchanged for a REST
// session. Never fails: every failure is a result with a message for the user, or cancelled.
class OAuthAuthService {
public:
    OAuthAuthService() = delete;

    static QCoro::Task<OAuthSignInResult> signInWithApple();
    static QCoro::Task<OAuthSignInResult> signInWithGoogle();

    // The Google OAuth client of this build (a build setting; never logged).
    static QString googleClientId();
    static void setGoogleClientIdForTesting(const QString &clientId); // reset after every test

    // The user's message for an authorization error of Sign in with Apple.
    static QString appleUserMessage(AppleAuthorizationErrorCode code);
};
