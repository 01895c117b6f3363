/*
 * Connects the session bootstrap to the identity service, the installation key and the sign-in
 * state. The restore, token and sign-in steps only hand their results back to the caller;
 * sessionSettledLater alone publishes a snapshot.
 */
#include "accounts/identity_session_bootstrap_backend.h"

#include "accounts/auth_api_service.h"
#include "accounts/auth_state_notifier.h"
#include "accounts/installation_device_key.h"
#include "identity/identity_auth.h"

QCoro::Task<BootstrapRestore> IdentitySessionBootstrapBackend::restoreSession() {
    const SessionRestore restore = co_await IdentityAuth::restoreStoredSession();
    BootstrapRestore result;
    if (restore.session)
        result.uid = restore.session->uid;
    // Set apart from the uid, so the caller can tell a kept account that still waits from having
    // no session.
    result.waiting = restore.outcome == SessionRestore::Outcome::kept;
    co_return result;
}

QCoro::Task<std::optional<QString>> IdentitySessionBootstrapBackend::fetchInstallationCustomToken() {
    const QString key = co_await InstallationDeviceKey::getOrCreate();
    co_return co_await fetchFirebaseCustomToken(key);
}

FailureCause IdentitySessionBootstrapBackend::customTokenFailure() const { return lastCustomTokenFailure(); }

QCoro::Task<QString> IdentitySessionBootstrapBackend::signInWithCustomToken(const QString &customToken) {
    const IdentitySession session = co_await IdentityAuth::signInWithCustomToken(customToken);
    co_return session.uid;
}

void IdentitySessionBootstrapBackend::sessionSettledLater(const QString &uid) {
    const auto session = IdentityAuth::currentSession();
    // By now another account may have signed in or the session may be gone; then nothing is
    // published, so a late call does not put an outdated account on screen.
    if (session && session->uid == uid)
        AuthStateNotifier::instance().publish(AuthSnapshot::fromIdentitySession(*session));
}

