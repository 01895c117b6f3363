#include "accounts/auth_post_sign_in.h"

#include "accounts/auth_state_notifier.h"
#include "startup/firebase_bootstrap.h"
#include "identity/mac_identity_auth.h"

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
