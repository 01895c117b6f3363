#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QWidget;

// The account gates: run before features that need a registered account (reviews, reports,
// purchases, support). A guest is offered sign-in or registration; the answer says whether the
// feature may go on.

// What a gate says instead of its sheet while a kept account waits for its restore.
inline constexpr const char *kRestorePendingGateText =
    "Вход восстанавливается: сервер входа пока не отвечает. Попробуйте через минуту.";

// The account sheet's answer; a dismissed sheet answers cancel. (`register` is a keyword.)
enum class AuthGateAction { register_, login, cancel };
// The verification sheet's answer: the check ran, or the sheet was closed without one.
enum class VerifyEmailSheetAction { checked, cancel };
// The mode the sign-in screen opens in.
enum class AuthScreenMode { login, register_ };

// What the gates show. The App's presenter (AuthSheetsPresenter, auth_gate_sheet.h) is the
// default of instance(), handed down by the start-up (the gate does not include the sheets: they
// include it); this base class declines: both sheets answer cancel and the screen
// closes at once. Tests may set their own.
class AccountGatePresenter {
public:
    virtual ~AccountGatePresenter() = default;

    // The account sheet with the gate's title and description.
    virtual QCoro::Task<AuthGateAction> showAuthGate(QWidget *context, const QString &description,
                                                     const QString &title);
    // The support variant of the account sheet.
    virtual QCoro::Task<AuthGateAction> showAuthGateForSupport(QWidget *context);
    // The verification sheet for the address; onCheck and onResend are its two buttons' work.
    virtual QCoro::Task<VerifyEmailSheetAction> showVerifyEmail(QWidget *context, const QString &email,
                                                                std::function<QCoro::Task<>()> onCheck,
                                                                std::function<QCoro::Task<bool>()> onResend);
    // Opens the sign-in screen and completes when it has closed.
    virtual QCoro::Task<> openAuthScreen(QWidget *context, AuthScreenMode mode);

    static AccountGatePresenter &instance();
    static void setInstance(std::shared_ptr<AccountGatePresenter> presenter);
    static void provideDefault(std::function<std::shared_ptr<AccountGatePresenter>()> make);
};

struct FullAccountOptions {
    QString title = QStringLiteral("Нужен аккаунт");
    QString description = QStringLiteral("Чтобы продолжить, создайте аккаунт или войдите в существующий.");
    bool requireVerified = false;
};

// True when the user has (or now made) an account: registered, or verified when required.
// Failures of the sheets or the screen propagate.
QCoro::Task<bool> ensureFullAccount(QWidget *context, FullAccountOptions options);
inline QCoro::Task<bool> ensureFullAccount(QWidget *context) {
    return ensureFullAccount(context, FullAccountOptions());
}
// True for a registered or verified user; a guest is offered the support variant of the sheet.
// False at once when another support gate is showing.
QCoro::Task<bool> ensureSupportAccount(QWidget *context);

// True while ensureSupportAccount shows its sheet or the sign-in screen after it.
bool supportGateShowing();
