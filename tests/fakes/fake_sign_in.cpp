/*
 * Answers the sign-in calls from stored fields, recording each call before a stored failure is
 * thrown. A failure is not used up: it is thrown again on every call until the test clears it.
 */
#include "fakes/fake_sign_in.h"

QCoro::Task<AppleIdCredential> FakeAppleSignIn::getAppleIdCredential(const QStringList &scopes) {
    requests << scopes;
    if (failure)
        std::rethrow_exception(failure);
    co_return credential;
}

QCoro::Task<std::optional<GoogleSignInAccount>> FakeGoogleSignIn::signIn(const QStringList &scopes, const QString &) {
    calls << QStringLiteral("signIn");
    lastScopes = scopes;
    if (signInFailure)
        std::rethrow_exception(signInFailure);
    co_return account;
}

QCoro::Task<GoogleSignInAuthentication> FakeGoogleSignIn::authentication(const GoogleSignInAccount &) {
    calls << QStringLiteral("authentication");
    co_return tokens;
}

QCoro::Task<> FakeGoogleSignIn::signOut() {
    calls << QStringLiteral("signOut");
    if (signOutFailure)
        std::rethrow_exception(signOutFailure);
    co_return;
}
