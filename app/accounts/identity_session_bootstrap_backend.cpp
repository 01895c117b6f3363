#include "accounts/identity_session_bootstrap_backend.h"

#include "accounts/auth_api_service.h"
#include "accounts/installation_device_key.h"
#include "identity/identity_auth.h"
#include "service_slot.h"

QCoro::Task<std::optional<QString>> IdentitySessionBootstrapBackend::restoreSession() {
    const auto session = co_await IdentityAuth::restoreSession();
    if (!session)
        co_return std::nullopt;
    co_return session->uid;
}

QCoro::Task<std::optional<QString>> IdentitySessionBootstrapBackend::fetchInstallationCustomToken() {
    const QString key = co_await InstallationDeviceKey::getOrCreate();
    co_return co_await fetchFirebaseCustomToken(key);
}

QCoro::Task<QString> IdentitySessionBootstrapBackend::signInWithCustomToken(const QString &customToken) {
    const IdentitySession session = co_await IdentityAuth::signInWithCustomToken(customToken);
    co_return session.uid;
}

// The identity's slot defaults to this implementation, so it is defined here, above identity.
PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(SessionBootstrapBackend, IdentitySessionBootstrapBackend)
