#pragma once

#include "accounts/screens/account_gate.h"
#include "widgets/kit/style/app_icon.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

// The account sheet of the gates: why an account is needed, and "Создать аккаунт" (register),
// "У меня уже есть аккаунт" (login) or "Позже" (cancel). A tap outside, Escape or a pre-answer
// without a value answer cancel. Pre-answer with an AuthGateAction under kModalName, or
// kSupportModalName for the support variant.
class AuthGateSheet {
public:
    static inline const QString kModalName = QStringLiteral("auth_gate");
    static inline const QString kSupportModalName = QStringLiteral("auth_gate_support");

    static QCoro::Task<AuthGateAction> show(QWidget *context, QString description, QString title,
                                            uint leadingIcon = AppIcon::Person);
    // The support gate's sheet: its own title, description and icon.
    static QCoro::Task<AuthGateAction> showForSupport(QWidget *context);

private:
    static QCoro::Task<AuthGateAction> showNamed(QWidget *context, QString modalName, QString description,
                                                 QString title, uint icon);
};

// The verification sheet: asks to follow the link in the mail sent to email. "Я подтвердил —
// проверить" runs onCheck and closes with checked; "Отправить ещё раз" runs onResend and shows
// whether a mail went out; "Закрыть", a tap outside or Escape close with cancel. While either
// operation runs the buttons are disabled; a dismissal then leaves the operation to finish
// without touching the closed sheet. Pre-answer with a VerifyEmailSheetAction under kModalName;
// a pre-answered checked runs onCheck first, as the button would.
class VerifyEmailSheet {
public:
    static inline const QString kModalName = QStringLiteral("verify_email");

    static QCoro::Task<VerifyEmailSheetAction> show(QWidget *context, QString email, std::function<QCoro::Task<>()> onCheck,
                                                    std::function<QCoro::Task<bool>()> onResend);
    // The description for an address, exactly as the sheet shows it.
    static QString description(const QString &email);
};

// What the gates show in the App: the sheets above, and the sign-in screen pushed on the
// navigator of the context.
class AuthSheetsPresenter : public AccountGatePresenter {
public:
    QCoro::Task<AuthGateAction> showAuthGate(QWidget *context, const QString &description, const QString &title) override;
    QCoro::Task<AuthGateAction> showAuthGateForSupport(QWidget *context) override;
    QCoro::Task<VerifyEmailSheetAction> showVerifyEmail(QWidget *context, const QString &email,
                                                        std::function<QCoro::Task<>()> onCheck,
                                                        std::function<QCoro::Task<bool>()> onResend) override;
    QCoro::Task<> openAuthScreen(QWidget *context, AuthScreenMode mode) override;
};
