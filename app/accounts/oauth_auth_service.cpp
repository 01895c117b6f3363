/*
 * Signs the user in through Apple or Google and turns the outcome into an OAuthSignInResult. Both
 * flows keep the same order: prepare the session switch, obtain the provider's identity token,
 * exchange it for a session, then adopt the signed-in user. Each flow first handles its provider's
 * own exception type; whatever else is thrown goes to sharedOAuthFailure, which sorts it by type.
 * The client id affects the Google flow and also the wording of one Apple message.
 */
#include "accounts/oauth_auth_service.h"

#include "config/build_settings.h"
#include "accounts/auth_post_sign_in.h"
#include "accounts/auth_session_switch.h"
#include "identity/identity_auth.h"
#include "reset_registry.h"
#include "sign_in/browser_google_sign_in.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "net/user_failure_text.h"

#include <QtCore/QRegularExpression>

namespace {

const QString kGoogleKeychainMessage = QStringLiteral(
    "Вход через Google не смог сохранить сессию в связке ключей рабочего стола. Разблокируйте связку ключей, "
    "переустановите пакет ThePelora или войдите по email, если аккаунт создан через почту.");

// What the user reads when a provider's sheet ends without a token; the reason goes to the log.
const QString kAppleNoTokenMessage =
    QStringLiteral("Apple не подтвердил вход. Попробуйте ещё раз или войдите по email.");
const QString kGoogleNoTokenMessage =
    QStringLiteral("Google не подтвердил вход. Попробуйте ещё раз или войдите по email.");

// While this is empty, googleClientId falls back to the build setting. An override holding an
// empty string still counts as set, so a test can act as a build without Google sign-in.
std::optional<QString> &googleClientIdOverride() {
    static std::optional<QString> clientId;
    PELORA_REGISTER_RESET("OAuthAuthService.googleClientId", [] { clientId.reset(); });
    return clientId;
}

// The browser flow's time-out runs on the App's clock, so tests drive it in virtual time.
void useAppClockForGoogleBrowser() {
    GoogleBrowserSeams &seams = GoogleBrowserSeams::current();
    // A timer that is already in place is kept, so repeated sign-ins install it once and one set
    // beforehand is not replaced.
    if (seams.startTimer)
        return;
    seams.startTimer = [](std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) {
        AppClock::singleShot(delay.count(), context, std::move(fn));
    };
}

OAuthSignInResult googlePlatformFailure(const GoogleSignInException &e) {
    // Either part may be absent. Trimming removes the joining space then, so no message with the
    // details "timeout" gives just "timeout".
    const QString joined = (e.message.value_or(QString()) + QLatin1Char(' ') + e.details.value_or(QString())).trimmed();
    const QString lower = joined.toLower();
    // The text is compared in lower case, so "Keychain" and "GIDClientID" both match, while the
    // code must match exactly. This test comes before the general one, so these cases get the
    // longer advice even when the original text could be shown.
    if (lower.contains(QLatin1String("keychain")) || lower.contains(QLatin1String("gidclientid")) ||
        lower.contains(QLatin1String("url schemes")) || e.code == QLatin1String("sign_in_failed"))
        return OAuthSignInResult::fail(kGoogleKeychainMessage);
    // Text that passes this check is shown to the user as it came; anything else is logged with
    // its code and replaced by a general sentence.
    if (!isUserFacingText(joined)) {
        qCWarning(lcAuth).noquote() << "Google sign-in failed:" << e.code << joined;
        return OAuthSignInResult::fail(QStringLiteral("Не удалось войти через Google. Попробуйте ещё раз."));
    }
    return OAuthSignInResult::fail(joined);
}

// Whether a sign-in text carries a Latin word other than the providers' names and "email".
bool hasTechnicalWord(const QString &text) {
    // Cyrillic letters do not match, so plain Russian text has no words to check. The comparison
    // is case-sensitive and whole-word: "Google" passes, "google" does not, and "e-mail" splits
    // into "e" and "mail", neither of which is listed.
    static const QRegularExpression latinWord(QStringLiteral("[A-Za-z]+"));
    static const QStringList readable{QStringLiteral("Apple"), QStringLiteral("Google"), QStringLiteral("email")};
    for (const auto &word : latinWord.globalMatch(text)) {
        if (!readable.contains(word.captured()))
            return true;
    }
    return false;
}

// The failures both providers share, mapped to a result; called from inside a catch block. What
// is no std::exception is logged under label and answered with fallback.
OAuthSignInResult sharedOAuthFailure(const QString &label, const QString &fallback) {
    try {
        // Rethrows the exception the caller is handling, so that the types can be told apart in
        // one place. With no exception in flight this statement would terminate the program. The
        // specific handlers must stay ahead of std::exception, which would otherwise take any type
        // derived from it.
        throw;
    } catch (const IdentityAuthException &e) {
        // The identity service's own wording (codes such as INVALID_IDP_RESPONSE, console names)
        // stays in the log.
        const QString text = userVisibleText(e.message(), QString());
        // The empty fallback given to userVisibleText lets an empty result mean that there is
        // nothing to show. That case and a technical word both lead to the caller's fallback, with
        // the original message kept in the log.
        if (text.isEmpty() || hasTechnicalWord(text)) {
            qCWarning(lcAuth).noquote() << label << "refused:" << e.message();
            return OAuthSignInResult::fail(fallback);
        }
        return OAuthSignInResult::fail(text);
    } catch (const StaleIdentitySession &) {
        // A newer sign-in or a sign-out overtook this one and decides the state.
        return OAuthSignInResult::canceled();
    } catch (const std::exception &e) {
        return OAuthSignInResult::fail(IdentityAuth::humanizePlatformError(e));
    } catch (...) {
        logCaughtFailure(lcAuth(), label);
        return OAuthSignInResult::fail(fallback);
    }
}

} // namespace

QString OAuthAuthService::appleUserMessage(AppleAuthorizationErrorCode code) {
    switch (code) {
    case AppleAuthorizationErrorCode::failed:
        return QStringLiteral("Не удалось войти через Apple. Попробуйте позже или войдите по email.");
    case AppleAuthorizationErrorCode::invalidResponse:
        return QStringLiteral("Некорректный ответ Apple. Попробуйте ещё раз.");
    case AppleAuthorizationErrorCode::notInteractive:
        return QStringLiteral("Не удалось показать окно Apple. Перезапустите приложение.");
    // These codes share the text below, which says that Apple sign-in is unavailable on Linux.
    // signInWithApple answers canceled before it asks for a message, so that code gets here only
    // through other callers.
    case AppleAuthorizationErrorCode::canceled:
    case AppleAuthorizationErrorCode::notHandled:
    case AppleAuthorizationErrorCode::unknown:
        break;
    }
    // Google only where this build can sign in with it.
    if (googleClientId().trimmed().isEmpty())
        return QStringLiteral("Вход через Apple недоступен в версии для Linux. Войдите по email и паролю.");
    return QStringLiteral("Вход через Apple недоступен в версии для Linux. Войдите по email и паролю или через Google.");
}

QCoro::Task<OAuthSignInResult> OAuthAuthService::signInWithApple() {
    try {
        // Inside the try, so a failure to prepare also ends as a result, and the Apple sheet is
        // not requested.
        co_await AuthSessionSwitch::prepareForOAuth();
        const QStringList scopes{QStringLiteral("email"), QStringLiteral("fullName")};
        const AppleIdCredential credential = co_await AppleSignIn::instance().getAppleIdCredential(scopes);
        // A missing token and an empty one are treated alike: there is nothing to exchange, so the
        // flow stops with a message before the identity service is asked to sign in.
        if (!credential.identityToken || credential.identityToken->isEmpty()) {
            qCWarning(lcAuth) << "Apple sign-in returned no identityToken";
            co_return OAuthSignInResult::fail(kAppleNoTokenMessage);
        }
        co_await IdentityAuth::signInWithAppleIdToken(*credential.identityToken);
        // Takes no argument, so it must follow the exchange that sets up the session; success is
        // reported only after both have finished.
        co_await AuthPostSignIn::adoptSignedInUser();
        co_return OAuthSignInResult::succeeded();
    } catch (const AppleAuthorizationException &e) {
        // Backing out is no error, so the result is cancelled and carries no message.
        if (e.code == AppleAuthorizationErrorCode::canceled)
            co_return OAuthSignInResult::canceled();
        co_return OAuthSignInResult::fail(appleUserMessage(e.code));
    } catch (...) {
        co_return sharedOAuthFailure(
            QStringLiteral("OAuthAuthService.signInWithApple"),
            QStringLiteral("Не удалось войти через Apple. Попробуйте позже или войдите по email."));
    }
}

QCoro::Task<OAuthSignInResult> OAuthAuthService::signInWithGoogle() {
    try {
        co_await AuthSessionSwitch::prepareForOAuth();
        // Has to run before signIn, so that the timer is in place when the browser flow starts.
        useAppClockForGoogleBrowser();
        auto &google = GoogleSignIn::instance();
        const QStringList scopes{QStringLiteral("email"), QStringLiteral("profile")};
        const auto account = co_await google.signIn(scopes, googleClientId());
        // No account without an exception counts as the user backing out, unlike an account
        // without an idToken below, which is a failure with a message.
        if (!account)
            co_return OAuthSignInResult::canceled();
        const GoogleSignInAuthentication tokens = co_await google.authentication(*account);
        if (!tokens.idToken || tokens.idToken->isEmpty()) {
            // The usual cause is the Google provider off in the Firebase project or a wrong OAuth client.
            qCWarning(lcAuth) << "Google sign-in returned no idToken";
            co_return OAuthSignInResult::fail(kGoogleNoTokenMessage);
        }
        co_await IdentityAuth::signInWithGoogleIdToken(*tokens.idToken);
        co_await AuthPostSignIn::adoptSignedInUser();
        co_return OAuthSignInResult::succeeded();
    } catch (const GoogleSignInException &e) {
        co_return googlePlatformFailure(e);
    } catch (...) {
        co_return sharedOAuthFailure(QStringLiteral("OAuthAuthService.signInWithGoogle"),
                                     QStringLiteral("Не удалось войти через Google"));
    }
}

QString OAuthAuthService::googleClientId() {
    return googleClientIdOverride().value_or(QString::fromUtf8(BuildSettings::googleOAuthClientId));
}

// Takes effect at the next googleClientId call. With a blank value, for example, appleUserMessage
// for an unknown code suggests e-mail and password only and leaves Google out.
void OAuthAuthService::setGoogleClientIdForTesting(const QString &clientId) { googleClientIdOverride() = clientId; }

