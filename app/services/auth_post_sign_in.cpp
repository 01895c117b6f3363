/*
 * Copies the outcome of a sign-in into the shared bootstrap flags: ready with a uid for a current
 * session, otherwise not ready with both uids cleared. The notifier's refresh is awaited last, so
 * it runs with the flags already set.
 */
#include "services/auth_post_sign_in.h"

#include "services/auth_state_notifier.h"
#include "services/firebase_bootstrap.h"
#include "services/mac_identity_auth.h"

QCoro::Task<> AuthPostSignIn::adoptSignedInUser() {
    if (const auto session = MacIdentityAuth::currentSession()) {
        FirebaseBootstrap::setReady(true);
        FirebaseBootstrap::setUserUid(std::nullopt);
        FirebaseBootstrap::setMacUid(session->uid);
        co_await AuthStateNotifier::instance().refreshMacSession(*session);
        co_return;
    }
    FirebaseBootstrap::setReady(false);
    FirebaseBootstrap::setUserUid(std::nullopt);
    FirebaseBootstrap::setMacUid(std::nullopt);
    co_await AuthStateNotifier::instance().refresh();
}
