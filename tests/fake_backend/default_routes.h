#pragma once

#include "fake_backend.h"

// Default routes of the fake backend, one installer per area. A new area adds its installer
// here and calls it from installDefaultRoutes (an explicit list, so that nothing depends on
// static initialisers surviving the link of a static library).
void installDefaultRoutes(FakeBackend &backend);

// POST /v1/projects/{project}/namespaces/firebase:fetch (Firebase Remote Config).
void installRemoteConfigRoutes(FakeBackend &backend);

// Identity Toolkit sign-ins under /v1/accounts:* and the Secure Token refresh POST /v1/token
// (identity_routes.h has the helpers other areas share: custom tokens, ID token checks).
void installIdentityRoutes(FakeBackend &backend);

// The backend's account endpoints under /api/v1/auth/ (auth_routes.h has the helpers tests use).
void installAuthRoutes(FakeBackend &backend);

// An error in the shape of Google's REST APIs:
// {"error": {"code": status, "message": message, "status": statusName}}.
FakeResponse googleApiError(int status, const QString &statusName, const QString &message);
