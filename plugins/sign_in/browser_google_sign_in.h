#pragma once

#include "sign_in/google_sign_in.h"

#include <QtCore/QHash>
#include <QtCore/QUrl>

#include <chrono>
#include <functional>

class QObject;

// Google sign-in on the desktop: the system's browser opens Google's consent page, which
// redirects to a one-shot listener on http://127.0.0.1:<free port>/ with an authorization code;
// the code is exchanged at the token endpoint for the ID token. A public client: no secret is
// shipped, PKCE (S256) binds the code to this attempt and the state to this listener.

// Where the flow talks to: Google's endpoints, or the development backend's stand-ins when the
// development override names one.
struct GoogleOAuthEndpoints {
    QUrl authorization;
    QUrl token;

    static GoogleOAuthEndpoints current();
};

// What the flow needs from the layers above it. Each is optional: without openUrl the
// registered UrlLauncher opens the page; without showWaiting nothing is shown; without
// startTimer a Qt timer counts the time-out.
struct GoogleBrowserSeams {
    std::function<bool(const QUrl &)> openUrl;
    // Shows that the app waits for the browser; onCancel runs when the user gives up (it may run
    // before showWaiting returns). Returns what takes the waiting UI down again.
    std::function<std::function<void()>(std::function<void()> onCancel)> showWaiting;
    // Calls fn once after delay unless context is gone.
    std::function<void(std::chrono::milliseconds delay, QObject *context, std::function<void()> fn)> startTimer;

    static GoogleBrowserSeams &current(); // put back to empty by the reset registry
};

class BrowserGoogleSignIn : public GoogleSignIn {
public:
    // How long the listener waits for the browser before it counts as closed.
    static constexpr std::chrono::milliseconds kBrowserTimeout = std::chrono::minutes(5);

    QCoro::Task<std::optional<GoogleSignInAccount>> signIn(const QStringList &scopes, const QString &clientId) override;
    QCoro::Task<GoogleSignInAuthentication> authentication(const GoogleSignInAccount &account) override;
    QCoro::Task<> signOut() override;

private:
    QHash<QString, GoogleSignInAuthentication> mTokens; // by account id, until signOut
};
