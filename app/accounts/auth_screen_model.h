#pragma once

#include "accounts/auth_api_service.h"
#include "accounts/oauth_auth_service.h"

#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The mode the sign-in form shows now. (The screen's opening mode, AuthScreenMode, lives with
// the gates; the screen maps it onto this one.)
enum class AuthFormMode { login, register_ };
// The form with its fields, or the view that asks the user to open the verification mail.
enum class AuthEmailStep { form, verify };

// The messages the form's fields show after a submit; none where the field passed.
struct AuthFormErrors {
    std::optional<QString> email;
    std::optional<QString> password;
    std::optional<QString> confirm;

    bool any() const { return email || password || confirm; }
    bool operator==(const AuthFormErrors &other) const = default;
};

// The logic of the sign-in screen: e-mail sign-in and registration, Google and Apple sign-in,
// the verify step and the resend of its mail. The screen binds its fields to the texts here,
// redraws on `changed`, pops itself with true on `finished`, shows `message` in the message bar
// and provides the hooks below for what only a widget can do.
//
// Operations are coroutines the screen starts and does not await. Once the screen is gone
// (the model destroyed, or detach() called when the page closes) an operation still runs to
// its end, but its result changes nothing here and no signal fires.
class AuthScreenModel : public QObject {
    Q_OBJECT
public:
    explicit AuthScreenModel(AuthFormMode mode = AuthFormMode::login, QObject *parent = nullptr);

    // The content fades out before a change of mode or step (the screen fades it back in on
    // `changed`). Without one the change is immediate.
    void setFadeOut(std::function<QCoro::Task<>()> fadeOut) { mFadeOut = std::move(fadeOut); }
    // The "Email уже занят" dialog for the address; true when the user chose "Войти". Without
    // one the suggestion counts as declined.
    void setAskLoginInstead(std::function<QCoro::Task<bool>(QString email)> ask) { mAskLoginInstead = std::move(ask); }
    // Shows the forgot-password sheet with the e-mail as typed and completes when it closes.
    void setOpenForgotPassword(std::function<QCoro::Task<>(QString email)> open) { mOpenForgotPassword = std::move(open); }

    AuthFormMode mode() const { return mMode; }
    AuthEmailStep step() const { return mStep; }
    const QString &name() const { return mName; }
    const QString &email() const { return mEmail; }
    const QString &password() const { return mPassword; }
    const QString &confirm() const { return mConfirm; }
    // The address as sent (and as the verify step shows it).
    QString trimmedEmail() const { return mEmail.trimmed(); }
    bool showPassword() const { return mShowPassword; }
    bool showConfirm() const { return mShowConfirm; }
    bool busy() const { return mBusy; }
    const std::optional<QString> &error() const { return mError; }
    // The fields' messages of the last submit (cleared by a change of mode).
    const AuthFormErrors &fieldErrors() const { return mFieldErrors; }
    bool detached() const { return mDetached; }

    void setName(const QString &text);
    void setEmail(const QString &text);
    void setPassword(const QString &text);
    void setConfirm(const QString &text);
    void toggleShowPassword();
    void toggleShowConfirm();

    // The form's rules on the texts as typed (not trimmed); the first failing rule of each field.
    static AuthFormErrors validate(AuthFormMode mode, const QString &email, const QString &password,
                                   const QString &confirm);
    // The text under the form for a refused registration.
    static QString humanRegisterError(const AuthApiException &error);

    // The submit button, or the action key of the form's last field.
    QCoro::Task<> submitEmail();
    QCoro::Task<> signInWithGoogle();
    QCoro::Task<> signInWithApple();
    QCoro::Task<> switchMode(AuthFormMode mode);
    // "Забыли пароль?"
    QCoro::Task<> forgotPassword();
    // "Отправить повторно" on the verify step.
    QCoro::Task<> resendVerify();
    // "Изменить email": back to the form with every text kept.
    QCoro::Task<> changeEmail();
    // "Продолжить в приложение", and the end of every finished sign-in.
    void finishSuccess();

    // The page has closed: whatever is still running changes nothing here from now on.
    void detach() { mDetached = true; }

Q_SIGNALS:
    void changed();
    // Close the page with true.
    void finished();
    // A text for the message bar.
    void message(const QString &text);

private:
    void setField(QString &field, const QString &text);
    QCoro::Task<> login();
    QCoro::Task<> registerAccount();
    QCoro::Task<> suggestLoginInstead(QString email);
    QCoro::Task<> runOAuth(QString label, std::function<QCoro::Task<OAuthSignInResult>()> signIn);
    QCoro::Task<> fadeOut();
    void showFailure(const std::optional<QString> &text);
    void setBusy(bool busy);

    AuthFormMode mMode;
    AuthEmailStep mStep = AuthEmailStep::form;
    QString mName;
    QString mEmail;
    QString mPassword;
    QString mConfirm;
    bool mShowPassword = false;
    bool mShowConfirm = false;
    bool mBusy = false;
    bool mDetached = false;
    std::optional<QString> mError;
    AuthFormErrors mFieldErrors;
    std::function<QCoro::Task<>()> mFadeOut;
    std::function<QCoro::Task<bool>(QString)> mAskLoginInstead;
    std::function<QCoro::Task<>(QString)> mOpenForgotPassword;
};
