/*
 * Writes the outcome of a sign-in to the bootstrap first and to the notifier second. The order
 * keeps the bootstrap values in place before AuthStateNotifier can emit changed() for the snapshot
 * built from the session.
 */
#include "accounts/auth_post_sign_in.h"

#include "accounts/auth_state_notifier.h"
#include "identity/firebase_bootstrap.h"
#include "identity/identity_auth.h"

QCoro::Task<> AuthPostSignIn::adoptSignedInUser() {
    if (const auto session = IdentityAuth::currentSession()) {
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setUserUid(std::nullopt);
        FirebaseBootstrap::setIdentityUid(session->uid);
        co_await AuthStateNotifier::instance().refreshIdentitySession(*session);
        co_return;
    }
    FirebaseBootstrap::setReady(false);
    FirebaseBootstrap::setUserUid(std::nullopt);
    FirebaseBootstrap::setIdentityUid(std::nullopt);
    co_await AuthStateNotifier::instance().refresh();
}
