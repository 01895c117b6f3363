/*
 * Runs the session calls of MacIdentityAuth and passes on only the uid of the session they give. A
 * guest sign-in takes two calls: the caller hands the token from fetchInstallationCustomToken to
 * signInWithCustomToken.
 */
#include "identity/identity_session_bootstrap_backend.h"

#include "accounts/auth_api_service.h"
#include "accounts/installation_device_key.h"
#include "identity/mac_identity_auth.h"

QCoro::Task<std::optional<QString>> IdentitySessionBootstrapBackend::restoreSession() {
    const auto session = co_await MacIdentityAuth::restoreSession();
    if (!session)
        co_return std::nullopt;
    co_return session->uid;
}

QCoro::Task<std::optional<QString>> IdentitySessionBootstrapBackend::fetchInstallationCustomToken() {
    // The key is what the token is exchanged for, so a throw here ends the fetch before the
    // exchange.
    const QString key = co_await InstallationDeviceKey::getOrCreate();
    co_return co_await fetchFirebaseCustomToken(key);
}

QCoro::Task<QString> IdentitySessionBootstrapBackend::signInWithCustomToken(const QString &customToken) {
    const MacIdentitySession session = co_await MacIdentityAuth::signInWithCustomToken(customToken);
    co_return session.uid;
}
