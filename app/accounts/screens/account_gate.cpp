#include "accounts/screens/account_gate.h"

#include "service_slot.h"
#include "accounts/auth_api_service.h"
#include "accounts/auth_state_notifier.h"
#include "identity/identity_auth.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "widgets/kit/navigation/message_bar.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace {

bool gateShowing = false;

// The check of the verification sheet. A forced token renewal brings the identity service's
// current verified flag into the session before the state is re-read; a failed renewal keeps
// the stored flag.
QCoro::Task<> checkVerified() {
    try {
        co_await IdentityAuth::getIdToken(true);
    } catch (...) {
        logCaughtFailure(lcAuth(), QStringLiteral("IdentityAuth.getIdToken"));
    }
    co_await AuthStateNotifier::instance().refresh();
}

QCoro::Task<bool> resendVerification() {
    try {
        co_return co_await AuthApiService::instance().resendVerifyEmail();
    } catch (...) {
        // The sheet tells the user that no mail went out.
        logCaughtFailure(lcAuth(), QStringLiteral("AuthApiService.resendVerifyEmail"));
        co_return false;
    }
}

// Nobody waits for the backend's note; notifyEmailVerified logs its own failures.
void notifyVerifiedInBackground() {
    detachTask(lcAuth(), QStringLiteral("AuthApiService.notifyEmailVerified"),
               AuthApiService::instance().notifyEmailVerified());
}

QCoro::Task<bool> runVerifyFlow(WidgetGuard context, QString email) {
    auto &notifier = AuthStateNotifier::instance();
    const QString shown = email.isEmpty() ? QStringLiteral("указанную почту") : email;
    for (;;) {
        const VerifyEmailSheetAction action = co_await AccountGatePresenter::instance().showVerifyEmail(
            context.widget(), shown, checkVerified, resendVerification);
        if (notifier.snapshot().stage == AuthStage::verified) {
            notifyVerifiedInBackground();
            co_return true;
        }
        if (action == VerifyEmailSheetAction::cancel || !context)
            co_return false;
    }
}

AuthScreenMode screenModeFor(AuthGateAction action) {
    return action == AuthGateAction::register_ ? AuthScreenMode::register_ : AuthScreenMode::login;
}

} // namespace

QCoro::Task<AuthGateAction> AccountGatePresenter::showAuthGate(QWidget *, const QString &, const QString &) {
    co_return AuthGateAction::cancel;
}

QCoro::Task<AuthGateAction> AccountGatePresenter::showAuthGateForSupport(QWidget *) {
    co_return AuthGateAction::cancel;
}

QCoro::Task<VerifyEmailSheetAction> AccountGatePresenter::showVerifyEmail(QWidget *, const QString &,
                                                                          std::function<QCoro::Task<>()>,
                                                                          std::function<QCoro::Task<bool>()>) {
    co_return VerifyEmailSheetAction::cancel;
}

QCoro::Task<> AccountGatePresenter::openAuthScreen(QWidget *, AuthScreenMode) { co_return; }

// The App's gates show the real sheets, which hand their presenter down (auth_gate_sheet.cpp);
// the base class is the declining presenter.
PELORA_DEFINE_SERVICE_SLOT_WITH_PROVIDED_DEFAULT(AccountGatePresenter)

bool supportGateShowing() { return gateShowing; }

namespace {

// A kept account whose restore waits: a sign-in now would put another account in its place,
// so the gate only says what is going on.
bool declinedWhileRestoring(const AuthSnapshot &snapshot, const WidgetGuard &context) {
    if (!snapshot.restorePending)
        return false;
    if (context)
        MessageBar::show(context.widget(), QString::fromUtf8(kRestorePendingGateText));
    return true;
}

} // namespace

QCoro::Task<bool> ensureFullAccount(QWidget *contextWidget, FullAccountOptions options) {
    const WidgetGuard context(contextWidget);
    auto &notifier = AuthStateNotifier::instance();
    AuthSnapshot snapshot = co_await notifier.waitForFirstSnapshot();

    if (snapshot.stage == AuthStage::verified || (snapshot.stage == AuthStage::registered && !options.requireVerified))
        co_return true;
    if (!context || declinedWhileRestoring(snapshot, context))
        co_return false;

    if (snapshot.isGuest) {
        const AuthGateAction action =
            co_await AccountGatePresenter::instance().showAuthGate(context.widget(), options.description, options.title);
        if (!context || action == AuthGateAction::cancel)
            co_return false;
        co_await AccountGatePresenter::instance().openAuthScreen(context.widget(), screenModeFor(action));
        snapshot = notifier.snapshot();
        if (!snapshot.isFullAccount())
            co_return false;
        if (snapshot.stage == AuthStage::verified || !options.requireVerified)
            co_return true;
        if (!context)
            co_return false;
    }
    co_return co_await runVerifyFlow(context, snapshot.email.value_or(QString()));
}

QCoro::Task<bool> ensureSupportAccount(QWidget *contextWidget) {
    const WidgetGuard context(contextWidget);
    const AuthSnapshot snapshot = co_await AuthStateNotifier::instance().waitForFirstSnapshot();
    if (snapshot.isFullAccount())
        co_return true;
    if (!context || gateShowing || declinedWhileRestoring(snapshot, context))
        co_return false;

    gateShowing = true;
    // Cleared on every way out, a failing sheet or screen included.
    struct ClearFlag {
        ~ClearFlag() { gateShowing = false; }
    } clearFlag;
    const AuthGateAction action = co_await AccountGatePresenter::instance().showAuthGateForSupport(context.widget());
    if (!context || action == AuthGateAction::cancel)
        co_return false;
    co_await AccountGatePresenter::instance().openAuthScreen(context.widget(), screenModeFor(action));
    co_return AuthStateNotifier::instance().snapshot().isFullAccount();
}
