/*
 * Signs the Google client out around account changes: prepareForOAuth() hands over to
 * signOutGoogleCache(), which logs a failure and returns normally, while signOutIfEphemeral()
 * completes without doing anything.
 */
#include "accounts/auth_session_switch.h"

#include "sign_in/google_sign_in.h"
#include "utils/app_log.h"
#include "utils/detach.h"

QCoro::Task<> AuthSessionSwitch::prepareForOAuth() { co_await signOutGoogleCache(); }

QCoro::Task<> AuthSessionSwitch::signOutGoogleCache() {
    try {
        co_await GoogleSignIn::instance().signOut();
    } catch (...) {
        // Best effort: the sign-in goes on either way.
        logCaughtFailure(lcAuth(), QStringLiteral("GoogleSignIn.signOut"));
    }
}

QCoro::Task<> AuthSessionSwitch::signOutIfEphemeral() { co_return; }
