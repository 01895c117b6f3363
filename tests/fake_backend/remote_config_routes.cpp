/*
 * Answers a config fetch in three steps: a request without an API key gets 403, one whose body is
 * not a JSON object gets 400, and any other gets the stored answer unchanged.
 */
#include "default_routes.h"

// Firebase Remote Config's fetch: the answer is the document data("remote_config/fetch")
// (fixture remote_config/fetch.json), {"entries": {...}, "state": "UPDATE"}.
void installRemoteConfigRoutes(FakeBackend &backend) {
    backend.route("POST", "/v1/projects/{project}/namespaces/firebase:fetch", [&backend](const FakeRequest &request) {
        if (request.queryValue(QStringLiteral("key")).isEmpty())
            return googleApiError(403, QStringLiteral("PERMISSION_DENIED"),
                                  QStringLiteral("Method doesn't allow unregistered callers. Please use an API key."));
        if (!request.json().is_object())
            return googleApiError(400, QStringLiteral("INVALID_ARGUMENT"), QStringLiteral("Invalid JSON payload received."));
        const FakeJson &answer = backend.data(QStringLiteral("remote_config/fetch"));
        // With no stored document the client gets a state without entries, not an error.
        if (answer.is_null())
            return FakeResponse::json({{"state", "NO_TEMPLATE"}});
        return FakeResponse::json(answer);
    });
}
