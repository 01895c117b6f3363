#pragma once

#include "sign_in/apple_sign_in.h"
#include "sign_in/google_sign_in.h"

#include <exception>

// Scripted sign-in sheets for tests: each call throws the stored failure when set, else
// answers the stored value.
class FakeAppleSignIn : public AppleSignIn {
public:
    QCoro::Task<AppleIdCredential> getAppleIdCredential(const QStringList &scopes) override;

    AppleIdCredential credential;
    std::exception_ptr failure;
    QList<QStringList> requests;
};

class FakeGoogleSignIn : public GoogleSignIn {
public:
    QCoro::Task<std::optional<GoogleSignInAccount>> signIn(const QStringList &scopes, const QString &clientId) override;
    QCoro::Task<GoogleSignInAuthentication> authentication(const GoogleSignInAccount &account) override;
    QCoro::Task<> signOut() override;

    std::optional<GoogleSignInAccount> account;
    GoogleSignInAuthentication tokens;
    std::exception_ptr signInFailure;
    std::exception_ptr signOutFailure;
    QStringList calls; // "signIn", "authentication", "signOut"
    QStringList lastScopes;
};
