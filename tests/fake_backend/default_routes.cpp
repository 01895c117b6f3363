/*
 * Puts the routes of all areas on one backend by running their installers in turn, and builds the
 * error answer in the form of Google's APIs.
 */
#include "default_routes.h"

void installDefaultRoutes(FakeBackend &backend) {
    installRemoteConfigRoutes(backend);
    installIdentityRoutes(backend);
    installAuthRoutes(backend);
    installGoogleOAuthRoutes(backend);
    installSyncRoutes(backend);
    installCatalogRoutes(backend);
    installImageRoutes(backend);
    installCatalogBannersRoutes(backend);
    installReferralRoutes(backend);
    installSubscriptionRoutes(backend);
    installOrderRoutes(backend);
    installReviewRoutes(backend);
    installReportRoutes(backend);
    installStorageRoutes(backend);
    installFirestoreRoutes(backend);
    installSupportRoutes(backend);
}

// The status is sent twice, as the HTTP status and as "code" in the body, so the two cannot
// differ.
FakeResponse googleApiError(int status, const QString &statusName, const QString &message) {
    return FakeResponse::json(
        {{"error", {{"code", status}, {"message", message.toStdString()}, {"status", statusName.toStdString()}}}}, status);
}
