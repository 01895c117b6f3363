#pragma once

#include "fake_backend.h"

#include <QtCore/QString>

#include <optional>

// The identity stand-ins: Identity Toolkit (POST /v1/accounts:signInWithPassword, :signInWithIdp,
// :signInWithCustomToken) and Secure Token (POST /v1/token). Accounts come from the fixture
// identity/accounts.json (data "identity/accounts"); what the backend issued lives in data
// "identity/issued". ID tokens are JWT-shaped (HS256 over a fixed test secret) with sub, user_id,
// email, email_verified, iat and exp.
namespace FakeIdentity {

// A custom token for uid that signInWithCustomToken accepts (the backend's own routes mint
// installation tokens with it).
QString mintCustomToken(FakeBackend &backend, const QString &uid);
// A refresh token for uid that /v1/token accepts.
QString issueRefreshToken(FakeBackend &backend, const QString &uid);
// An ID token for uid with its account's claims and the configured lifetime.
QString mintIdToken(FakeBackend &backend, const QString &uid);
// The claims of an ID token minted here that has not expired; none otherwise.
std::optional<FakeJson> verifyIdToken(const QString &idToken);
// The claims of the request's "Authorization: Bearer <ID token>"; none when absent or invalid.
std::optional<FakeJson> verifyBearer(const FakeRequest &request);
// The payload of any JWT-shaped token, unchecked; null when it is not one.
FakeJson decodeJwtPayload(const QString &token);

// Lifetime of the ID tokens minted from now on, in seconds (3600 by default; 0 or less gives
// tokens that have already expired).
void setIdTokenLifetime(FakeBackend &backend, qint64 seconds);
// Delay of every identity answer from now on.
void setAnswerDelay(FakeBackend &backend, int ms);

} // namespace FakeIdentity
