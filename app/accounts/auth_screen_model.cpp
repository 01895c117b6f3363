/*
 * Runs the sign-in form as coroutines on one object: a submit validates the texts, takes the busy
 * flag and goes on to login or registration, while both OAuth buttons share one runner. Operations
 * that go on after an await hold a QPointer to the model and test it together with the detached
 * flag before they touch a member again, since the page can close during a request. Failures end
 * as text in mError or in message(). Success goes out through finished(), or through the verify
 * step when registration sent a mail.
 */
#include "accounts/auth_screen_model.h"

#include "accounts/auth_post_sign_in.h"
#include "accounts/auth_session_switch.h"
#include "haptics/app_haptics.h"
#include "identity/identity_auth.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "net/user_failure_text.h"

#include <QtCore/QPointer>

#include <stdexcept>

namespace {

// The page is still shown: the model exists and was not detached.
bool authScreenShown(const QPointer<AuthScreenModel> &self) { return self && !self->detached(); }

// Detached, so the coroutine that reports a failure does not wait for the haptic to end.
void playAuthErrorTremor() {
    detachTask(lcAuth(), QStringLiteral("AppHaptics.errorTremor"), AppHaptics::errorTremor());
}

} // namespace

AuthScreenModel::AuthScreenModel(AuthFormMode mode, QObject *parent) : QObject(parent), mMode(mode) {}

// An equal text emits nothing, so a screen that writes its field back on changed() does not start
// another round. The messages of the last submit stay while the user types.
void AuthScreenModel::setField(QString &field, const QString &text) {
    if (field == text)
        return;
    field = text;
    Q_EMIT changed();
}

void AuthScreenModel::setName(const QString &text) { setField(mName, text); }

void AuthScreenModel::setEmail(const QString &text) { setField(mEmail, text); }

void AuthScreenModel::setPassword(const QString &text) { setField(mPassword, text); }

void AuthScreenModel::setConfirm(const QString &text) { setField(mConfirm, text); }

void AuthScreenModel::toggleShowPassword() {
    mShowPassword = !mShowPassword;
    Q_EMIT changed();
}

void AuthScreenModel::toggleShowConfirm() {
    mShowConfirm = !mShowConfirm;
    Q_EMIT changed();
}

// Fields are judged independently, so one submit can report several. In register mode "a@b" with
// "1234567" typed twice gives only the password message, because 7 < 8; in login mode the same
// texts pass.
AuthFormErrors AuthScreenModel::validate(AuthFormMode mode, const QString &email, const QString &password,
                                         const QString &confirm) {
    AuthFormErrors errors;
    // The test is for an "@" anywhere, so "@" alone passes and a single space gets the message for
    // a malformed address, not the one for an empty field.
    if (email.isEmpty())
        errors.email = QStringLiteral("Введите email");
    else if (!email.contains(QLatin1Char('@')))
        errors.email = QStringLiteral("Некорректный email");
    if (password.isEmpty())
        errors.password = QStringLiteral("Введите пароль");
    else if (mode == AuthFormMode::register_ && password.size() < 8)
        errors.password = QStringLiteral("Минимум 8 символов");
    if (mode == AuthFormMode::register_) {
        if (confirm.isEmpty())
            errors.confirm = QStringLiteral("Повторите пароль");
        else if (confirm != password)
            errors.confirm = QStringLiteral("Пароли не совпадают");
    }
    return errors;
}

QString AuthScreenModel::humanRegisterError(const AuthApiException &error) {
    switch (error.code) {
    case AuthErrorCode::network:
        return QStringLiteral("Нет связи с сервером");
    case AuthErrorCode::invalidEmail:
        return QStringLiteral("Email указан некорректно");
    case AuthErrorCode::weakPassword:
        return QStringLiteral("Слишком простой пароль (минимум 8 символов)");
    case AuthErrorCode::emailAlreadyInUse:
        return QStringLiteral("Email уже зарегистрирован");
    case AuthErrorCode::serverMisconfigured:
        return QStringLiteral("Сервер временно недоступен");
    // invalidCredentials, emailNotVerified and unknown arrive here. They have no fixed text, so
    // userText() decides between the backend's message and the fallback.
    default:
        break;
    }
    return error.userText(QStringLiteral("Не удалось завершить регистрацию"));
}

// submitEmail() and runOAuth() set mBusy directly when they start, so that the busy flag and the
// cleared error reach the screen in one changed().
void AuthScreenModel::setBusy(bool busy) {
    if (mBusy == busy)
        return;
    mBusy = busy;
    Q_EMIT changed();
}

// Leaves mBusy alone: runOAuth() drops it right after this call, and submitEmail() does so once
// login() or registerAccount() has returned.
void AuthScreenModel::showFailure(const std::optional<QString> &text) {
    mError = text;
    Q_EMIT changed();
    playAuthErrorTremor();
}

// The hook may suspend, so callers test the model again after this and change the mode or step
// only then.
QCoro::Task<> AuthScreenModel::fadeOut() {
    if (mFadeOut)
        co_await mFadeOut();
}

QCoro::Task<> AuthScreenModel::submitEmail() {
    if (mBusy || mDetached)
        co_return;
    // Stored even when nothing failed, which clears the messages of the previous submit. A
    // rejected form returns before mBusy is taken, so it needs no release.
    mFieldErrors = validate(mMode, mEmail, mPassword, mConfirm);
    if (mFieldErrors.any()) {
        Q_EMIT changed();
        co_return;
    }
    // Busy before the tap's haptic is awaited, so that a double tap within its gap sends once.
    QPointer<AuthScreenModel> self(this);
    // switchMode() does not look at mBusy, so the mode can change during the haptic. The copy
    // makes the submit run as the mode whose rules were checked.
    const AuthFormMode mode = mMode;
    mBusy = true;
    mError.reset();
    Q_EMIT changed();
    co_await AppHaptics::uiToggleTap();
    if (!authScreenShown(self))
        co_return;
    if (mode == AuthFormMode::login)
        co_await login();
    else
        co_await registerAccount();
    // Both operations leave the busy flag to this line on each of their paths. A slot of
    // finished() may have closed the page by now, hence the new test.
    if (authScreenShown(self))
        setBusy(false);
}

// The texts are copied before the first await, so typing during the request does not alter what is
// sent. The address is trimmed, the password is not.
QCoro::Task<> AuthScreenModel::login() {
    QPointer<AuthScreenModel> self(this);
    const QString email = trimmedEmail();
    const QString password = mPassword;
    // The handlers only fill these two locals. The model may be gone when an exception arrives, so
    // its members wait for the test after the try.
    std::optional<QString> failure;
    bool stale = false;
    try {
        co_await AuthSessionSwitch::signOutIfEphemeral();
        co_await IdentityAuth::signInWithEmailPassword(email, password);
        co_await AuthPostSignIn::adoptSignedInUser();
    } catch (const IdentityAuthException &e) {
        qCInfo(lcAuth).noquote() << "AuthScreen.login refused:" << e.message();
        failure = e.message();
    } catch (const StaleIdentitySession &) {
        // A newer sign-in or a sign-out overtook this one: it counts as not having happened.
        qCInfo(lcAuth) << "AuthScreen.login overtaken by a newer session";
        stale = true;
    } catch (const std::exception &e) {
        logCaughtFailure(lcAuth(), QStringLiteral("AuthScreen.login"));
        failure = IdentityAuth::humanizePlatformError(e);
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("AuthScreen.login"));
        // A thrown object outside std::exception cannot be passed on, so its text is wrapped to
        // get the same wording.
        failure = IdentityAuth::humanizePlatformError(std::runtime_error(caughtFailureText().toStdString()));
    }
    // An overtaken sign-in shows no error and emits no finished(): the page stays open and
    // submitEmail() releases it.
    if (!authScreenShown(self) || stale)
        co_return;
    if (failure) {
        showFailure(failure);
        co_return;
    }
    finishSuccess();
}

// Works in two steps: the backend registers the account, then a password sign-in replaces the
// guest session with it. After both, mailSent chooses between closing the page and the verify
// step.
QCoro::Task<> AuthScreenModel::registerAccount() {
    QPointer<AuthScreenModel> self(this);
    const QString email = trimmedEmail();
    const QString password = mPassword;
    const QString displayName = mName.trimmed();

    // C++ allows no co_await inside a handler, so the handlers record an outcome and the switch
    // after the try acts on it, where the dialog can be awaited.
    enum class Outcome { done, alreadyInUse, refusedByBackend, signInRefused, failed };
    Outcome outcome = Outcome::done;
    RegisterResult result;
    std::optional<QString> failure;
    try {
        result = co_await AuthApiService::instance().register_(displayName, email, password);
        // The inner try tells a refused sign-in from a refused registration. Its text is shown
        // unchanged, without the prefix that says the registration failed.
        try {
            co_await IdentityAuth::signInWithEmailPassword(email, password);
        } catch (const IdentityAuthException &e) {
            // The account exists, but this sign-in did not replace the guest session: closing
            // as a success would leave the user a guest behind a finished registration.
            qCInfo(lcAuth).noquote() << "AuthScreen.register: sign-in after registration refused:" << e.message();
            outcome = Outcome::signInRefused;
            failure = e.message();
        }
        // Skipped after a refused sign-in, when the session from before is still the current one
        // and there is nothing new to adopt.
        if (outcome == Outcome::done)
            co_await AuthPostSignIn::adoptSignedInUser();
    } catch (const AuthApiException &e) {
        if (e.code == AuthErrorCode::emailAlreadyInUse) {
            qCInfo(lcAuth) << "AuthScreen.register: address already in use";
            outcome = Outcome::alreadyInUse;
        } else {
            logCaughtFailure(lcAuth(), QStringLiteral("AuthScreen.register"));
            outcome = Outcome::refusedByBackend;
            failure = humanRegisterError(e);
        }
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("AuthScreen.register"));
        outcome = Outcome::failed;
        // caughtUserFailureText() is given no exception, so the call has to stay inside the
        // handler, where the exception is still current.
        failure = QStringLiteral("Не удалось зарегистрироваться: ") +
                  caughtUserFailureText(QStringLiteral("Попробуйте ещё раз."));
    }
    if (!authScreenShown(self))
        co_return;
    switch (outcome) {
    case Outcome::alreadyInUse:
        // mBusy stays set while the dialog is open, because submitEmail() is still waiting for
        // this call; a second submit is ignored until then.
        co_await suggestLoginInstead(email);
        co_return;
    case Outcome::refusedByBackend:
    case Outcome::signInRefused:
    case Outcome::failed:
        showFailure(failure);
        co_return;
    case Outcome::done:
        break;
    }
    // Without a mail the verify step would have nothing to point to, so the page closes with the
    // user signed in.
    if (!result.mailSent) {
        finishSuccess();
        co_return;
    }
    co_await fadeOut();
    if (!authScreenShown(self))
        co_return;
    mStep = AuthEmailStep::verify;
    Q_EMIT changed();
}

// The address is taken by value because the coroutine needs it after the dialog closes, when a
// reference could dangle.
QCoro::Task<> AuthScreenModel::suggestLoginInstead(QString email) {
    QPointer<AuthScreenModel> self(this);
    // Stays false when there is no hook or the hook throws, so both count as declined.
    bool signIn = false;
    if (mAskLoginInstead) {
        try {
            signIn = co_await mAskLoginInstead(email);
        } catch (...) {
            logCaughtFailure(lcAuth(), QStringLiteral("AuthScreen.suggestLoginInstead"));
        }
    }
    if (!authScreenShown(self) || !signIn)
        co_return;
    // Detached, so the haptic and the fade do not hold up the release of the busy flag.
    // switchMode() keeps the texts, so the address set next survives whichever finishes first.
    detachTask(lcAuth(), QStringLiteral("AuthScreen.switchMode"), switchMode(AuthFormMode::login));
    setEmail(email);
}

QCoro::Task<> AuthScreenModel::signInWithGoogle() {
    return runOAuth(QStringLiteral("AuthScreen.signInWithGoogle"), &OAuthAuthService::signInWithGoogle);
}

QCoro::Task<> AuthScreenModel::signInWithApple() {
    return runOAuth(QStringLiteral("AuthScreen.signInWithApple"), &OAuthAuthService::signInWithApple);
}

// Both arguments are taken by value: they are temporaries of the caller, which returns while this
// coroutine is still suspended.
QCoro::Task<> AuthScreenModel::runOAuth(QString label, std::function<QCoro::Task<OAuthSignInResult>()> signIn) {
    if (mBusy || mDetached)
        co_return;
    QPointer<AuthScreenModel> self(this);
    mBusy = true;
    mError.reset();
    Q_EMIT changed();
    co_await AppHaptics::uiToggleTap();
    if (!authScreenShown(self))
        co_return;
    OAuthSignInResult result;
    // Filled by either try block below, so a failed provider and a failed adoption of the session
    // share the closing lines.
    std::optional<QString> thrown;
    try {
        result = co_await signIn();
    } catch (...) {
        logCaughtFailure(lcAuth(), label);
        thrown = caughtUserFailureText(QStringLiteral("Попробуйте ещё раз."));
    }
    if (!authScreenShown(self))
        co_return;
    if (!thrown) {
        // Tested before success, so a closed provider sheet ends without text or tremor whatever
        // the other members say.
        if (result.cancelled) {
            setBusy(false);
            co_return;
        }
        if (!result.success) {
            showFailure(result.message);
            setBusy(false);
            co_return;
        }
        try {
            co_await AuthPostSignIn::adoptSignedInUser();
        } catch (...) {
            logCaughtFailure(lcAuth(), label);
            thrown = caughtUserFailureText(QStringLiteral("Попробуйте ещё раз."));
        }
        if (!authScreenShown(self))
            co_return;
        if (!thrown) {
            finishSuccess();
            // finished() can run the slot that closes the page within the emit, so the model is
            // tested before it is touched again.
            if (authScreenShown(self))
                setBusy(false);
            co_return;
        }
    }
    // thrown has a value here: without an exception, each path through the block above returns.
    showFailure(QStringLiteral("Не удалось войти: ") + *thrown);
    setBusy(false);
}

// After detach() nothing is emitted, so a page that has already closed is not asked to close
// again.
void AuthScreenModel::finishSuccess() {
    if (mDetached)
        return;
    Q_EMIT finished();
}

QCoro::Task<> AuthScreenModel::switchMode(AuthFormMode mode) {
    if (mode == mMode || mDetached)
        co_return;
    QPointer<AuthScreenModel> self(this);
    co_await AppHaptics::uiToggleTap();
    if (!authScreenShown(self))
        co_return;
    co_await fadeOut();
    if (!authScreenShown(self))
        co_return;
    // The old form stays in place until the fade is over, then everything changes under one
    // changed(). Errors go because they belong to the other form; the typed texts stay.
    mMode = mode;
    mStep = AuthEmailStep::form;
    mError.reset();
    mFieldErrors = {};
    Q_EMIT changed();
}

QCoro::Task<> AuthScreenModel::changeEmail() {
    if (mStep != AuthEmailStep::verify || mDetached)
        co_return;
    QPointer<AuthScreenModel> self(this);
    co_await fadeOut();
    if (!authScreenShown(self))
        co_return;
    // The errors need no clearing, since the submit that led to the verify step left both empty.
    // The mode is still the one of that submit.
    mStep = AuthEmailStep::form;
    Q_EMIT changed();
}

QCoro::Task<> AuthScreenModel::forgotPassword() {
    if (mDetached)
        co_return;
    QPointer<AuthScreenModel> self(this);
    co_await AppHaptics::uiToggleTap();
    if (!authScreenShown(self) || !mOpenForgotPassword)
        co_return;
    // The hook receives its own copy of the address. Nothing of the model is used after this
    // await, so no further test follows.
    co_await mOpenForgotPassword(mEmail);
}

// Success and failure both go out through message(); mError and the tremor are not used here.
QCoro::Task<> AuthScreenModel::resendVerify() {
    if (mBusy || mDetached)
        co_return;
    QPointer<AuthScreenModel> self(this);
    mBusy = true;
    Q_EMIT changed();
    co_await AppHaptics::uiToggleTap();
    if (!authScreenShown(self))
        co_return;
    QString text;
    try {
        // A false answer and an exception are separate cases: only AuthApiException can bring a
        // text of its own, other exceptions get the fixed one.
        text = co_await AuthApiService::instance().resendVerifyEmail() ? QStringLiteral("Письмо отправлено повторно")
                                                                       : QStringLiteral("Не удалось отправить");
    } catch (const AuthApiException &e) {
        logCaughtFailure(lcAuth(), QStringLiteral("AuthScreen.resendVerify"));
        text = e.userText(QStringLiteral("Ошибка отправки"));
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("AuthScreen.resendVerify"));
        text = QStringLiteral("Ошибка отправки");
    }
    if (!authScreenShown(self))
        co_return;
    Q_EMIT message(text);
    if (authScreenShown(self))
        setBusy(false);
}

#include "moc_auth_screen_model.cpp"
