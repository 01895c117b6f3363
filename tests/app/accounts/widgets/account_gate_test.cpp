/*
 * Tests the gates that let an action go on only with a full account, using a scripted presenter in
 * place of real sheets and, in the last test, the fake identity service as well. A gate reads the
 * notifier's snapshot, may show a sheet and then the sign-in screen, and judges by the notifier
 * again, so the tests publish a new snapshot from the onScreen hook to play a successful sign-in.
 * FakePresenter writes each call into one list of strings, which lets a single comparison check
 * both what was shown and in which order. Scripts must be set before the gate is started.
 */
#include "fakes/virtual_clock.h"
#include "app/accounts/accounts_fixture.h"

#include "auth_routes.h"
#include "accounts/auth_post_sign_in.h"
#include "utils/app_clock.h"
#include "accounts/screens/account_gate.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtWidgets/QWidget>

#include <functional>

namespace {

// The uid and tokens are fixed; just the verified flag and the address vary. The anonymous flag
// keeps its default, and the guest row of the decision table sets it by hand.
IdentitySession accountSession(bool verified, std::optional<QString> email = QStringLiteral("ann@example.com")) {
    IdentitySession s;
    s.uid = QStringLiteral("account-uid");
    s.idToken = QStringLiteral("id");
    s.refreshToken = QStringLiteral("refresh");
    s.email = std::move(email);
    s.emailVerified = verified;
    return s;
}

// A full account whose address is not verified yet; nullopt gives one without an address.
AuthSnapshot registeredSnapshot(std::optional<QString> email = QStringLiteral("ann@example.com")) {
    return AuthSnapshot::fromIdentitySession(accountSession(false, std::move(email)));
}
AuthSnapshot verifiedSnapshot() { return AuthSnapshot::fromIdentitySession(accountSession(true)); }

// Records what the gates show and answers from scripts.
class FakePresenter : public AccountGatePresenter {
public:
    QCoro::Task<AuthGateAction> showAuthGate(QWidget *, const QString &description, const QString &title) override {
        // The title goes into the log and the description is kept apart, so the expected lists
        // stay short.
        calls << QStringLiteral("gate:") + title;
        lastDescription = description;
        co_return co_await answerGate();
    }
    QCoro::Task<AuthGateAction> showAuthGateForSupport(QWidget *) override {
        calls << QStringLiteral("supportGate");
        co_return co_await answerGate();
    }
    // Plays one showing of the sheet: the optional resend, then the beforeCheck hook, then the
    // scripted action. The check runs inside the sheet, before the action is returned, so the gate
    // can read a renewed state right afterwards. With no answers left it cancels, which also stops
    // a gate that keeps showing the sheet again.
    QCoro::Task<VerifyEmailSheetAction> showVerifyEmail(QWidget *, const QString &email,
                                                        std::function<QCoro::Task<>()> onCheck,
                                                        std::function<QCoro::Task<bool>()> onResend) override {
        calls << QStringLiteral("verify:") + email;
        if (resendFromSheet)
            resendResults << co_await onResend();
        // Runs ahead of the check, so a test can change the account on the server in time for the
        // check to see it.
        if (beforeCheck)
            beforeCheck();
        const VerifyEmailSheetAction action =
            verifyAnswers.isEmpty() ? VerifyEmailSheetAction::cancel : verifyAnswers.takeFirst();
        if (action == VerifyEmailSheetAction::checked)
            co_await onCheck();
        co_return action;
    }
    // Returns no result, so a gate can learn what happened on the screen from the notifier alone.
    QCoro::Task<> openAuthScreen(QWidget *, AuthScreenMode mode) override {
        calls << (mode == AuthScreenMode::register_ ? QStringLiteral("screen:register") : QStringLiteral("screen:login"));
        if (onScreen)
            onScreen();
        co_return;
    }

    // Shared by both gate sheets. The order is fixed: wait, then fail, then the hook, then the
    // answer. The hook therefore runs while the sheet still counts as open, and an empty script
    // means that the user dismissed it.
    QCoro::Task<AuthGateAction> answerGate() {
        if (gateDelayMs > 0)
            co_await AppClock::delay(gateDelayMs);
        if (gateFailure)
            throw std::runtime_error("sheet failed");
        if (onGate)
            onGate();
        co_return gateAnswers.isEmpty() ? AuthGateAction::cancel : gateAnswers.takeFirst();
    }

    QStringList calls;
    QString lastDescription;
    QList<AuthGateAction> gateAnswers;
    QList<VerifyEmailSheetAction> verifyAnswers;
    std::function<void()> onGate;
    std::function<void()> onScreen;
    std::function<void()> beforeCheck;
    bool resendFromSheet = false;
    QList<bool> resendResults;
    bool gateFailure = false;
    qint64 gateDelayMs = 0;
};

class AccountGateTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        presenter = std::make_shared<FakePresenter>();
        // The gates reach the presenter through this shared instance; the fixture keeps its own
        // reference to script it and read the log.
        AccountGatePresenter::setInstance(presenter);
        // Plays the screen that asks for the account. It is owned here so that a test can destroy
        // it in the middle of a gate.
        context = std::make_unique<QWidget>();
    }

    bool fullAccount(FullAccountOptions options = {}) { return runTask(ensureFullAccount(context.get(), options)); }
    static FullAccountOptions verifiedOnly() {
        FullAccountOptions o;
        o.requireVerified = true;
        return o;
    }

    AuthStateNotifier &notifier = AuthStateNotifier::instance();
    std::shared_ptr<FakePresenter> presenter;
    std::unique_ptr<QWidget> context;
};

} // namespace

// Each row starts from one state and lists the calls it expects. For example, "guest registers,
// must verify" goes from the gate to the register screen, which publishes an unverified account;
// the verification sheet follows and cancels, so three calls are logged and the result is false.
// Without an address the sheet gets the words "указанную почту" instead.
TEST_F(AccountGateTest, DecisionTable) {
    struct Case {
        const char *name;
        AuthSnapshot before;
        bool requireVerified;
        QList<AuthGateAction> gate;
        std::optional<AuthSnapshot> afterScreen; // what the sign-in screen leaves behind
        bool expected;
        QStringList calls;
    };
    const QString gate = QStringLiteral("gate:Нужен аккаунт");
    const QString verifyAnn = QStringLiteral("verify:ann@example.com");
    const Case cases[] = {
        {"verified passes", verifiedSnapshot(), true, {}, {}, true, {}},
        {"registered passes without requireVerified", registeredSnapshot(), false, {}, {}, true, {}},
        {"registered must verify", registeredSnapshot(), true, {}, {}, false, {verifyAnn}},
        {"registered without e-mail", registeredSnapshot(std::nullopt), true, {}, {}, false,
         {QStringLiteral("verify:указанную почту")}},
        {"guest cancels", AuthSnapshot::guest(), false, {AuthGateAction::cancel}, {}, false, {gate}},
        {"guest dismisses", AuthSnapshot::guest(), false, {}, {}, false, {gate}},
        {"guest logs in verified", AuthSnapshot::guest(), true, {AuthGateAction::login}, verifiedSnapshot(), true,
         {gate, QStringLiteral("screen:login")}},
        {"guest registers", AuthSnapshot::guest(), false, {AuthGateAction::register_}, registeredSnapshot(), true,
         {gate, QStringLiteral("screen:register")}},
        {"guest registers, must verify", AuthSnapshot::guest(), true, {AuthGateAction::register_},
         registeredSnapshot(), false, {gate, QStringLiteral("screen:register"), verifyAnn}},
        {"guest closes the screen", AuthSnapshot::guest(), false, {AuthGateAction::login}, {}, false,
         {gate, QStringLiteral("screen:login")}},
        {"guest session with uid", AuthSnapshot::fromIdentitySession([] {
             auto s = accountSession(false);
             s.anonymous = true;
             return s;
         }()),
         false, {AuthGateAction::cancel}, {}, false, {gate}},
        // A sign-in now would replace the kept account: no sheet, no screen.
        {"kept account waiting for its restore", AuthSnapshot::pendingRestore(accountSession(true)), false,
         {AuthGateAction::login}, verifiedSnapshot(), false, {}},
    };
    for (const auto &c : cases) {
        // Returns the notifier to its initial state, so no row depends on the one before it.
        notifier.resetForTesting();
        notifier.publish(c.before);
        presenter->calls.clear();
        // The verification answers stay empty throughout this test, so that sheet cancels whenever
        // it comes up.
        presenter->gateAnswers = c.gate;
        const auto after = c.afterScreen;
        // With nothing to publish, the user has closed the screen without signing in; the gate
        // must then answer false from the unchanged guest state.
        presenter->onScreen = [this, after] {
            if (after)
                notifier.publish(*after);
        };
        FullAccountOptions options;
        options.requireVerified = c.requireVerified;
        EXPECT_EQ(fullAccount(options), c.expected) << c.name;
        EXPECT_EQ(presenter->calls, c.calls) << c.name;
    }
}

TEST_F(AccountGateTest, TitleAndDescriptionReachTheSheet) {
    notifier.publish(AuthSnapshot::guest());
    EXPECT_FALSE(fullAccount());
    EXPECT_EQ(presenter->lastDescription,
              QStringLiteral("Чтобы продолжить, создайте аккаунт или войдите в существующий."));
    FullAccountOptions options;
    options.title = QStringLiteral("Аккаунт для отзыва");
    options.description = QStringLiteral("Нужен полноценный аккаунт.");
    EXPECT_FALSE(fullAccount(options));
    // The log still holds the call with the default title, so the last entry is compared.
    EXPECT_EQ(presenter->calls.last(), QStringLiteral("gate:Аккаунт для отзыва"));
    EXPECT_EQ(presenter->lastDescription, options.description);
}

TEST_F(AccountGateTest, ContextGoneGivesFalse) {
    notifier.publish(AuthSnapshot::guest());
    // The widget still exists but counts as gone, and both gates have to answer false before they
    // show anything.
    markUnmounted(context.get());
    EXPECT_FALSE(fullAccount());
    EXPECT_FALSE(runTask(ensureSupportAccount(context.get())));
    EXPECT_TRUE(presenter->calls.isEmpty());

    // The screen closes while the sheet is up: no sign-in screen follows.
    context = std::make_unique<QWidget>();
    presenter->gateAnswers = {AuthGateAction::login};
    // Destroys the widget before the login answer is returned. The gate must notice this after the
    // sheet and not open the sign-in screen on a dead parent.
    presenter->onGate = [this] { context.reset(); };
    EXPECT_FALSE(runTask(ensureFullAccount(context.get())));
    EXPECT_EQ(presenter->calls, QStringList{QStringLiteral("gate:Нужен аккаунт")});

    // A full account passes even without a screen.
    notifier.publish(verifiedSnapshot());
    // The account is checked before the context, so a null widget does no harm here.
    EXPECT_TRUE(runTask(ensureFullAccount(nullptr)));
}

TEST_F(AccountGateTest, UnknownStateWaitsOneSecondThenActsAsGuest) {
    // Created before the gate is started, so that its wait runs on this clock and not on real
    // time.
    ScopedVirtualClock clock(0);
    auto gate = ensureFullAccount(context.get());
    // At 990 ms the gate is still waiting. The next 10 ms complete the second, and the sheet comes
    // up as it would for a guest.
    clock->advance(990);
    EXPECT_TRUE(presenter->calls.isEmpty());
    clock->advance(10);
    EXPECT_EQ(presenter->calls, QStringList{QStringLiteral("gate:Нужен аккаунт")});
    ASSERT_TRUE(gate.isReady());
    EXPECT_FALSE(runTask(std::move(gate)));

    // The first snapshot arriving during the wait decides.
    presenter->calls.clear();
    // Nothing has been published so far, so the state is still unknown and a new wait begins.
    auto second = ensureFullAccount(context.get());
    clock->advance(200);
    notifier.publish(registeredSnapshot());
    // Only 250 ms have passed in all, so a gate that is ready now was ended by the snapshot and
    // not by the timeout.
    clock->advance(50);
    ASSERT_TRUE(second.isReady());
    EXPECT_TRUE(runTask(std::move(second)));
    EXPECT_TRUE(presenter->calls.isEmpty());
}

TEST_F(AccountGateTest, SupportGate) {
    notifier.publish(registeredSnapshot());
    EXPECT_TRUE(runTask(ensureSupportAccount(context.get())));
    EXPECT_TRUE(presenter->calls.isEmpty());

    notifier.publish(AuthSnapshot::guest());
    presenter->gateAnswers = {AuthGateAction::register_};
    presenter->onScreen = [this] { notifier.publish(registeredSnapshot()); };
    EXPECT_TRUE(runTask(ensureSupportAccount(context.get())));
    EXPECT_EQ(presenter->calls, (QStringList{QStringLiteral("supportGate"), QStringLiteral("screen:register")}));
    EXPECT_FALSE(supportGateShowing());

    // Back to a guest, since the sign-in above left an account. The one scripted answer has been
    // used up, so this time the sheet is dismissed.
    notifier.publish(AuthSnapshot::guest());
    presenter->calls.clear();
    EXPECT_FALSE(runTask(ensureSupportAccount(context.get()))); // dismissed
    EXPECT_EQ(presenter->calls, QStringList{QStringLiteral("supportGate")});
}

TEST_F(AccountGateTest, OneSupportSheetAtATimeAndTheFlagAlwaysClears) {
    ScopedVirtualClock clock(0);
    notifier.publish(AuthSnapshot::guest());
    // Keeps the sheets open for 100 ms of virtual time, so the second call meets the first one
    // still showing.
    presenter->gateDelayMs = 100;
    auto first = ensureSupportAccount(context.get());
    EXPECT_TRUE(supportGateShowing());
    auto second = ensureSupportAccount(context.get());
    // The second call must answer at once, without waiting for the first sheet or showing its own.
    ASSERT_TRUE(second.isReady());
    EXPECT_FALSE(runTask(std::move(second)));
    // The account gate has no such guard.
    auto full = ensureFullAccount(context.get());
    EXPECT_EQ(presenter->calls.count(QStringLiteral("supportGate")), 1);
    EXPECT_EQ(presenter->calls.count(QStringLiteral("gate:Нужен аккаунт")), 1);
    // Both open sheets were started at 0 and wait 100 ms, so this one step ends the two of them.
    clock->advance(100);
    ASSERT_TRUE(first.isReady());
    EXPECT_FALSE(runTask(std::move(first)));
    EXPECT_FALSE(runTask(std::move(full)));
    EXPECT_FALSE(supportGateShowing());

    presenter->gateDelayMs = 0;
    presenter->gateFailure = true;
    // The failure reaches the caller unchanged, and the flag still has to be cleared on the way
    // out; left set, it would block later support gates.
    EXPECT_THROW(runTask(ensureSupportAccount(context.get())), std::runtime_error);
    EXPECT_FALSE(supportGateShowing());
    EXPECT_THROW(runTask(ensureFullAccount(context.get())), std::runtime_error);
}

// The verification sheet against the identity service: its check renews the ID token, which
// carries the verified flag once the user followed the link.
TEST_F(AccountGateTest, VerificationIsLearntByTheCheck) {
    startAsGuest();
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), QStringLiteral("password1"), false);
    runTask(IdentityAuth::signInWithEmailPassword(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    runTask(AuthPostSignIn::adoptSignedInUser());
    ASSERT_EQ(notifier.snapshot().stage, AuthStage::registered);

    // First check: still unverified, the sheet comes again; the resend goes to the backend.
    presenter->resendFromSheet = true;
    // Two checks are scripted because the first one must fail and bring the sheet back.
    presenter->verifyAnswers = {VerifyEmailSheetAction::checked, VerifyEmailSheetAction::checked};
    int shown = 0;
    presenter->beforeCheck = [&] {
        // On the first showing the account stays unverified, so the renewed token changes nothing.
        // On the second the server's flag is set just before the check, and the renewed token
        // carries it.
        if (++shown == 2)
            FakeAuth::setEmailVerified(backend, QStringLiteral("ann@example.com"), true);
    };
    EXPECT_TRUE(fullAccount(verifiedOnly()));
    EXPECT_EQ(presenter->calls.count(QStringLiteral("verify:ann@example.com")), 2);
    // The resend runs on each showing, which gives two results here and two requests below.
    EXPECT_EQ(presenter->resendResults, (QList<bool>{true, true}));
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::verified);
    // Waited for, because this request may arrive after the gate has already given its answer.
    EXPECT_TRUE(backend.waitForRequests("POST", "/api/v1/auth/email/verified"));
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/auth/email/resend-verify"), 2);

    // A resend that fails answers false to the sheet.
    notifier.publish(registeredSnapshot());
    presenter->resendResults.clear();
    presenter->verifyAnswers = {VerifyEmailSheetAction::cancel};
    // The hook counts in a local variable and would act on the server again, so it is taken out
    // for this part.
    presenter->beforeCheck = nullptr;
    backend.enqueue("POST", "/api/v1/auth/email/resend-verify", FakeResponse::empty(500));
    EXPECT_FALSE(fullAccount(verifiedOnly()));
    EXPECT_EQ(presenter->resendResults, QList<bool>{false});
}
