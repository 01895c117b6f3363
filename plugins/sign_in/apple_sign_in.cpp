/*
 * Supplies the AppleSignIn service slot and a fallback whose request fails with notHandled.
 */
#include "sign_in/apple_sign_in.h"

#include "service_slot.h"

PELORA_DEFINE_SERVICE_SLOT(AppleSignIn)

QCoro::Task<AppleIdCredential> UnsupportedAppleSignIn::getAppleIdCredential(const QStringList &) {
    throw AppleAuthorizationException(AppleAuthorizationErrorCode::notHandled,
                                      QStringLiteral("Sign in with Apple is not available on this platform"));
    // Unreachable, but makes the body a coroutine, so the throw reaches the awaiter.
    co_return AppleIdCredential{};
}
