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

// GET /api/v1/me/sync, PUT /api/v1/me/sync/settings and PUT /api/v1/me/sync/favorites, per account.
// State: data("sync/accounts") is {"<account>": {"settings": {...}, "favorites": {...}}}; a PUT stamps the
// part's "updatedAt" (UTC, milliseconds, always later than the previous stamp). No bearer: 401.
void installSyncRoutes(FakeBackend &backend);

// GET /api/v1/catalog: the catalogue document data("catalog/catalog") as it stands ({"providers": []}
// when there is none). No bearer: 401.
void installCatalogRoutes(FakeBackend &backend);

// Google's OAuth endpoints of the browser sign-in (google_oauth_routes.h has the helpers tests use).
void installGoogleOAuthRoutes(FakeBackend &backend);

// POST /api/v1/referrals/claim {"code", "deviceId"} with a valid ID token (else 401). Known codes:
// data("referrals/codes") {"codes": [...]}; accepted claims are appended to data("referrals/claims")
// as {"code", "deviceId", "uid"}. Unknown code: 404; a device that already claimed: 409;
// a body without both texts: 400.
void installReferralRoutes(FakeBackend &backend);

// Images under /images/ (image_routes.h has the helpers tests use).
void installImageRoutes(FakeBackend &backend);

// GET /api/v1/catalog/banners: the document data("catalog/banners") (fixture catalog/banners.json),
// with every text that begins with "{backend}" starting with this server's origin instead; {} when
// there is no document. No bearer: 401.
void installCatalogBannersRoutes(FakeBackend &backend);

// VPN subscriptions, no bearer needed. GET /api/v1/public/subscription/{token}: the entry
// data("vpn/subscriptions")["<token>"] = {"status"?: 200, "headers"?: {name: text}, "body": text,
// "knownClientBody"?: text}, where "knownClientBody" answers a User-Agent beginning "Happ/" and
// "{backend}" in a body stands for this server's origin; an unknown token gets 404.
// GET /api/v1/public/routing/{name}: the server routing rules data("vpn/routing")["<name>"]; else 404.
void installSubscriptionRoutes(FakeBackend &backend);

// Orders, with a valid ID token (else 401), the same for every account: data("orders/orders") is
// {"orders": [order]} with the single-order form of each ({"id", "status", "subscriptionUrl"?, ...});
// "{backend}" at the start of a text is this server's origin. GET /api/v1/orders/{id}: that order
// (404 for an unknown id). GET /api/v1/me/orders: {"orders": [...]} in the list's form ("status"
// under "orderStatus", no "subscriptionUrl").
void installOrderRoutes(FakeBackend &backend);

// The account a request's bearer token names: the "user_id" or "sub" claim of a JWT-shaped token,
// else the token itself; none without a bearer token.
std::optional<QString> fakeBearerAccount(const FakeRequest &request);

// An error in the shape of Google's REST APIs:
// {"error": {"code": status, "message": message, "status": statusName}}.
FakeResponse googleApiError(int status, const QString &statusName, const QString &message);
