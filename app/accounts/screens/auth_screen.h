#pragma once

#include "accounts/auth_screen_model.h"
#include "accounts/screens/account_gate.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AuthField;
class KitButton;
class KitIconButton;
class KitLabel;
class OAuthBrandButtons;
class PhysicsTransformEffect;
class QLabel;
class QVariantAnimation;
class SubmitButton;

AuthFormMode authFormModeFor(AuthScreenMode mode);

// The sign-in and registration page: a view of AuthScreenModel. It keeps no state of its own
// beyond what the model holds; every model change redraws it, the model's finished closes it
// with true, and its messages go to the message bar. Closing the page detaches the model, so a
// sign-in still running finishes in the background and changes nothing here.
class AuthScreen : public QWidget {
    Q_OBJECT
public:
    // Route name of the page, and the ModalAnswers key of the "Email уже занят" dialog (bool:
    // true is "Войти").
    static inline const QString kRouteName = QStringLiteral("auth_screen");
    static inline const QString kEmailInUseModal = QStringLiteral("auth_email_in_use");
    // The content's fade when the mode or the step changes.
    static constexpr int kFadeMs = 260;

    // Tests shorten the fade; 0 restores kFadeMs.
    static void setFadeMsForTesting(int ms);

    explicit AuthScreen(AuthScreenMode mode = AuthScreenMode::login, QWidget *parent = nullptr);
    ~AuthScreen() override;

    // Pushes the page on the navigator of context: true when it closed after a finished
    // sign-in or registration, none when the user left it.
    static QCoro::Task<std::optional<bool>> open(QWidget *context, AuthScreenMode mode = AuthScreenMode::login);

    AuthScreenModel *model() const { return mModel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QWidget *buildForm();
    QWidget *buildVerifyView();
    QWidget *buildModeToggle();
    void render();
    void finishSuccess();
    void closeWithoutResult();
    void openLegal(const QString &link);
    QCoro::Task<> fadeOut();
    void fadeIn();
    QCoro::Task<bool> askLoginInstead();
    QCoro::Task<> openForgotPassword(QString email);
    static int fadeMs();

    AuthScreenModel *mModel;
    QWidget *mContent;
    PhysicsTransformEffect *mOpacity;
    QVariantAnimation *mFade;
    QWidget *mForm;
    QWidget *mVerify;
    QWidget *mModeToggle;
    KitIconButton *mClose;
    KitLabel *mTitle;
    KitLabel *mSubtitle;
    OAuthBrandButtons *mOAuth;
    AuthField *mName;
    AuthField *mEmail;
    AuthField *mPassword;
    AuthField *mConfirm;
    KitButton *mForgot;
    KitLabel *mError;
    SubmitButton *mSubmit;
    QLabel *mConsent;
    KitLabel *mToggleText;
    KitButton *mToggleLink;
    QLabel *mVerifyText;
    SubmitButton *mResend;
    SubmitButton *mContinue;
    KitButton *mChangeEmail;
    // What the last render showed: a change of either fades the content back in.
    AuthFormMode mShownMode;
    AuthEmailStep mShownStep = AuthEmailStep::form;
};
