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
// The catalogue's tariff of a provider, or null when the catalogue lists none of that id.
const FakeJson *catalogTariff(FakeBackend &backend, const FakeJson &providerId, const FakeJson &tariffId);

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

// Orders, with a valid ID token (else 401), each its own account's: data("orders/orders") is
// {"orders": [order]} with the single-order form of each ({"id", "uid", "status", "subscriptionUrl"?,
// ...}), "uid" naming the account whose it is (never served); "{backend}" at the start of a text is
// this server's origin. GET /api/v1/orders/{id}: that order of the caller (404 for an unknown id or
// another's). GET /api/v1/me/orders: the caller's {"orders": [...]} in the list's form ("status"
// under "orderStatus", no "subscriptionUrl"). A created order is its creator's.
void installOrderRoutes(FakeBackend &backend);

// Reviews, with a valid ID token (else 401), the same for every account:
//   GET /api/v1/providers/{id}/reviews   {"reviews": [...]} of data("reviews/reviews")["<id>"], newest
//                                        first; "after" (ISO-8601) keeps those stamped later (a review
//                                        without a time only comes without "after")
//   POST /api/v1/providers/{id}/reviews  a review body (400 when malformed); 403 unless the provider
//                                        (or "<id>|<tariff>") may be reviewed; appends the review with
//                                        an id and a time in microseconds, answers 201 {"review"}, and
//                                        uses the allowance up ("review_limit_reached")
//   GET /api/v1/me/can-review            {"canReview", "reason"} by data("reviews/eligibility"):
//                                        {"default": reason, "providers": {"<id>" or "<id>|<tariff>": reason}}
//   POST /api/v1/review-reports          {"providerId", "reviewId"}: 201, or errors whose "error" is a
//                                        plain text (401, 400, 404 unknown review, 409 a second
//                                        complaint of one account); kept in data("reviews/review_reports")
void installReviewRoutes(FakeBackend &backend);

// The report thread with the platform's team, per account (data("reports/reports"): {"<uid>":
// {"report", "messages"}}), with a valid ID token (401) of a registered account (a guest: 403
// "requires_full_account"). GET/POST /api/v1/me/reports (404 "report_not_found" before one is
// made; a POST gives the open report or a new one), GET/POST /api/v1/me/reports/messages (the
// team answers the first message at once, and that answer carries the whole "messages" list,
// later ones the single "message"), POST /api/v1/me/reports/upload-image {"imageBase64",
// "contentType"} → {"imageUrl"} served under /images/.
void installReportRoutes(FakeBackend &backend);

// The Firebase Storage REST stand-in: POST /v0/b/{bucket}/o?name=<object> with the bytes and
// "Authorization: Firebase <ID token>" answers {"name", "bucket", "contentType", "size",
// "downloadTokens"}; GET /v0/b/{bucket}/o/<object>?alt=media&token=<token> gives the bytes back.
// State: data("storage/objects").
void installStorageRoutes(FakeBackend &backend);

// The account a request's bearer token names: the "user_id" or "sub" claim of a JWT-shaped token,
// else the token itself; none without a bearer token.
std::optional<QString> fakeBearerAccount(const FakeRequest &request);

// Cloud Firestore's REST stand-in, any project and database, with a valid ID token (no
// Authorization: 403 PERMISSION_DENIED; an invalid one: 401 UNAUTHENTICATED):
//   POST  .../documents[/{parent}]:runQuery  one collection's direct children, "EQUAL" field filters
//         (alone or in an AND), "orderBy" (documents lacking the field are left out), "limit";
//   PATCH .../documents/{path}  with "updateMask.fieldPaths" (set or remove those fields) or without
//         (replace the whole document), and "currentDocument.exists" (true: 404 NOT_FOUND for a
//         missing document; absent: a missing document is created, as the store does).
// State: data("firestore/documents") is {"<path>": {"fields": {<REST values>}, "createTime"?,
// "updateTime"?}}. A collection listed in data("firestore/missing_indexes") refuses ordered queries
// with 400 FAILED_PRECONDITION ("The query requires an index...").
void installFirestoreRoutes(FakeBackend &backend);

// Support tickets and push tokens, per account (the bearer's "user_id"; no valid token: 401):
//   GET  /api/v1/me/support/tickets            {"tickets": [{"ticketId", "providerId", "status", "createdAt",
//                                              "tariffLabel", "unreadCount", "lastMessagePreview"}]}, newest first
//   POST /api/v1/me/support/tickets            {"providerId", ...}: the provider's open ticket, else a new one
//                                              (201) {"ticketId", "status"}
//   POST /api/v1/me/support/tickets/{id}/close|escalate|mark-read   the id is one percent-encoded segment
//                                              (it may hold "/"); 404 "ticket_not_found" for an unknown one
//   GET  /api/v1/me/support/messages?providerId[&ticketId][&after][&meta=1]   {"ticketId", "ticketStatus",
//                                              "messages"} of the given ticket or the provider's current one
//                                              (newest open, else newest); "after" keeps later messages;
//                                              meta leaves the messages out
//   POST /api/v1/me/support/messages           {"providerId", "text", "ticketId"?, "imageUrl"?}: appended to the
//                                              ticket (the provider's open one, else a new one; a closed one
//                                              opens again), and the provider answers at once (one more unread);
//                                              201 {"ticketId", "message"}
//   POST /api/v1/me/support/upload-image       {"imageBase64", "contentType"} -> {"imageUrl"} under /images/
//   GET  /api/v1/me/support/unread-count       {"unreadCount"}: the sum over the account's tickets
//   GET  /api/v1/me/support/order-providers    {"providers": data("support/order_providers")["<uid>"]}
//   POST /api/v1/me/fcm-token                  {"token", "platform"}: appended to data("support/fcm_tokens")
// State: data("support/accounts") is {"<uid>": {"tickets": [{..., "messages": [...]}]}}; "{backend}" at the
// start of a message's imageUrl is this server's origin. Every ticket has a document "support_chats/<id>"
// in data("firestore/documents") whose "status" is the ticket's status (the App's confirmation writes it).
// POST /dev/support/provider-reply {"ticketId"?, "text"}: fakeSupportProviderReply, for trying the App.
void installSupportRoutes(FakeBackend &backend);

// The provider answers in a ticket (empty id: the newest ticket of the first account that has
// one): a message not from the user, one more unread, and the ticket document's update time
// moves. False when there is no such ticket.
bool fakeSupportProviderReply(FakeBackend &backend, const QString &ticketId, const QString &text);

// An error in the shape of Google's REST APIs:
// {"error": {"code": status, "message": message, "status": statusName}}.
FakeResponse googleApiError(int status, const QString &statusName, const QString &message);
