#include "accounts/auth_session_switch.h"

#include "accounts/oauth_auth_service.h"

QCoro::Task<> AuthSessionSwitch::prepareForOAuth() { co_await signOutGoogleCache(); }

QCoro::Task<> AuthSessionSwitch::signOutGoogleCache() {
    try {
        co_await OAuthAuthService::signOutGoogle();
    } catch (...) {
    }
}

QCoro::Task<> AuthSessionSwitch::signOutIfEphemeral() { co_return; }
