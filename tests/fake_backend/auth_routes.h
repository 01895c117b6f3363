#pragma once

#include "fake_backend.h"

#include <QtCore/QString>

// The backend's account endpoints under /api/v1/auth/ (installation custom token, registration,
// verification mail, password reset, account deletion). Accounts are those of the identity
// stand-in (data "identity/accounts"), so a registered address can sign in with its password.
// Errors have the backend's shape {"error": {"code", "message"}}.
void installAuthRoutes(FakeBackend &backend);

namespace FakeAuth {

// Adds (or replaces) an identity account; its uid, "acc-" and a number.
QString addAccount(FakeBackend &backend, const QString &email, const QString &password, bool emailVerified,
                   const QString &displayName = {});
// The user followed (or not) the verification link: ID tokens minted from now on say so.
void setEmailVerified(FakeBackend &backend, const QString &email, bool verified);
// Whether the identity stand-in has an account for the address.
bool hasAccount(FakeBackend &backend, const QString &email);
// A JWT-shaped Google ID token for the address, as the Google sign-in would hand out.
QString googleIdToken(const QString &email);
// The guest uid the backend gives an installation key.
QString guestUidForKey(const QString &deviceKey);

} // namespace FakeAuth
