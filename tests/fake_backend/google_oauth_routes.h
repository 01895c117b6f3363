#pragma once

#include "fake_backend.h"

#include <QtCore/QString>

// Google's OAuth endpoints for the desktop's browser sign-in: GET /o/oauth2/v2/auth (what the
// browser opens; it skips the consent page and redirects at once to the loopback redirect_uri with
// a code and the state) and POST /oauth2/token (the code and its PKCE verifier for an ID token the
// identity stand-in's signInWithIdp accepts). State: data("google/oauth").
namespace FakeGoogleOAuth {

// The Google account the consent page picks ("gina@example.com" until set).
void setAccount(FakeBackend &backend, const QString &email);
// The user declines on the consent page: the redirect carries error=access_denied.
void setDeclines(FakeBackend &backend, bool declines);

} // namespace FakeGoogleOAuth
