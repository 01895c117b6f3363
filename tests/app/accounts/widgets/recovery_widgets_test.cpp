/*
 * Drives the two views that request a password reset, a sheet and a full page, through their
 * widgets and against a fake backend. Both post the address to the same path and switch from the
 * form to a sent view on success, but they differ in which addresses they refuse and in whether
 * Enter submits. A test opens a view, types and taps, waits for the outcome to show, then reads
 * what the backend logged. The sheet hands back a task that the test runs to its end, while the
 * page is an ordinary route.
 */
#include "app/accounts/widgets/account_screens_fixture.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/widgets/auth_widgets.h"
#include "accounts/widgets/forgot_password_sheet.h"
#include "accounts/screens/recovery_screen.h"
#include "accounts/widgets/security_card.h"
#include "utils/detached_tasks.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QPointer>
#include <QtGui/QTextDocumentFragment>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

const char *const kRecoveryResetPath = "/api/v1/auth/password/reset";
const QString kRecoveryRefusal = QStringLiteral("Введите корректный email");
// Long enough to act while the request is out, short enough not to slow the suite.
constexpr int kRecoverySlowAnswerMs = 200;

// A page on a shown navigator for the sheet and the recovery page to open over.
class RecoveryWidgetsTest : public AccountScreensTest {
protected:
    template <typename T = QWidget>
    T *find(const char *name) const {
        // The search covers the top route, so what the helpers below find changes as soon as a
        // view opens or closes.
        return findInTopRoute<T>(name);
    }
    QLineEdit *edit(const char *field) const {
        auto *f = find<KitTextField>(field);
        return f ? f->lineEdit() : nullptr;
    }
    void type(const char *field, const QString &text) {
        QLineEdit *e = edit(field);
        // ASSERT_NE leaves just this helper. The calling test is marked as failed but runs on, so
        // its later steps may fail as a consequence.
        ASSERT_NE(e, nullptr);
        e->setText(text);
    }
    void pressEnter(const char *field) {
        QLineEdit *e = edit(field);
        ASSERT_NE(e, nullptr);
        QTest::keyClick(e, Qt::Key_Return);
    }
    // A label's text while it is shown in the top route; empty otherwise.
    QString shown(const char *name) const {
        auto *label = find<QLabel>(name);
        // isVisibleTo(nav) looks for a hidden widget between the label and the navigator, so the
        // result does not depend on the window itself being on screen.
        if (!label || !label->isVisibleTo(nav.get()))
            return {};
        // Either kind of label is reduced to plain text, so the tests can compare whole sentences
        // without the markup inside them.
        auto *kit = qobject_cast<KitLabel *>(label);
        return kit ? kit->plainText() : QTextDocumentFragment::fromHtml(label->text()).toPlainText();
    }
    bool isShown(const char *name) const {
        QWidget *w = find(name);
        return w && w->isVisibleTo(nav.get());
    }
    int resetRequests() const { return backend.requestCount("POST", kRecoveryResetPath); }
    // Dereferences the logged request, so call it only once a reset request is known to have
    // arrived.
    QString lastResetAddress() const { return qstr(backend.lastRequest("POST", kRecoveryResetPath)->json()["email"]); }

    // Opens the recovery page as the security card does.
    QPointer<RecoveryScreen> pushRecovery(std::optional<QString> email) {
        // The navigator gets the screen, and the caller gets a QPointer that turns null if the
        // screen is deleted, so a test can check for it after the page has closed.
        auto *screen = new RecoveryScreen(email);
        RouteOptions options;
        options.name = QStringLiteral("recovery");
        nav->push(screen, options);
        return screen;
    }

};

} // namespace

TEST_F(RecoveryWidgetsTest, SheetRefusesByItsRuleSendsTrimmedAndShowsTheResult) {
    auto sheet = showForgotPasswordSheet(page, QStringLiteral("  nope  "));
    ASSERT_TRUE(isShown("forgotPasswordSheet"));
    // The address is prefilled exactly as given, spaces included. Trimming happens when it is
    // sent, as the " ann@example " case below shows.
    EXPECT_EQ(edit("forgotEmailField")->text(), QStringLiteral("  nope  "));

    // No "@": refused by the sheet, nothing sent.
    pressEnter("forgotEmailField");
    // Read without waiting: a refusal by the view's own rule is on show by the time the key press
    // returns, unlike one from the backend.
    EXPECT_EQ(shown("forgotError"), kRecoveryRefusal);
    EXPECT_EQ(resetRequests(), 0);

    // A backend refusal shows its message and keeps the form.
    backend.enqueue("POST", kRecoveryResetPath,
                    FakeResponse::json({{"error", {{"code", "rate_limited"}, {"message", "Слишком часто"}}}}, 429));
    type("forgotEmailField", QStringLiteral("ann@example.com"));
    tap(find("forgotSendButton"));
    ASSERT_TRUE(waitUntil([&] { return shown("forgotError") == QStringLiteral("Слишком часто"); }));
    EXPECT_TRUE(isShown("forgotForm"));

    // The sheet's rule only wants an "@": the page would refuse this one. Sent trimmed.
    type("forgotEmailField", QStringLiteral(" ann@example "));
    pressEnter("forgotEmailField");
    ASSERT_TRUE(waitUntil([&] { return isShown("forgotSentView"); }));
    EXPECT_EQ(lastResetAddress(), QStringLiteral("ann@example"));
    EXPECT_FALSE(isShown("forgotForm"));
    EXPECT_EQ(shown("forgotSentText"), QStringLiteral("Проверьте ann@example и перейдите по ссылке в письме"));

    tap(find("forgotCloseButton"));
    // The task ends with the sheet, so the close button is tapped before the task is run to its
    // end.
    runTask(std::move(sheet));
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(RecoveryWidgetsTest, ScreenRefusesByItsRuleSendsTrimmedAndReturns) {
    QPointer<RecoveryScreen> screen = pushRecovery(QStringLiteral("ann@example"));
    ASSERT_TRUE(waitUntil([&] { return isShown("recoveryScreen"); }));
    EXPECT_EQ(edit("recoveryEmailField")->text(), QStringLiteral("ann@example"));

    // Has an "@" but no full stop after it: the page refuses what the sheet would send.
    tap(find("recoverySendButton"));
    EXPECT_EQ(shown("recoveryError"), kRecoveryRefusal);
    EXPECT_EQ(resetRequests(), 0);

    // Only the button submits; Enter in the field does nothing.
    type("recoveryEmailField", QStringLiteral("  ann@mail.example.com "));
    pressEnter("recoveryEmailField");
    // Just after a submit the request count could still be 0, so the count alone would not prove
    // that Enter did nothing. The busy flag would already be set.
    EXPECT_FALSE(find<SubmitButton>("recoverySendButton")->isBusy()) << "a submit is busy before its request";
    EXPECT_EQ(resetRequests(), 0);

    tap(find("recoverySendButton"));
    ASSERT_TRUE(waitUntil([&] { return isShown("recoverySentView"); }));
    EXPECT_EQ(lastResetAddress(), QStringLiteral("ann@mail.example.com"));
    EXPECT_EQ(shown("recoveryError"), QString());
    EXPECT_EQ(shown("recoverySentText"),
              QStringLiteral("Проверьте почту ann@mail.example.com. В письме — кнопка для установки нового пароля."));

    // "Вернуться к входу" closes the page and shows the one beneath.
    tap(find("recoveryDoneButton"));
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    EXPECT_EQ(nav->currentRoute().widget, page);
}

TEST_F(RecoveryWidgetsTest, SecondStartWhileBusyIsIgnored) {
    // setAnswer keeps serving the same answer, so the delay applies to the sheet's request and to
    // the page's. An enqueued answer would be used up by the first.
    backend.setAnswer("POST", kRecoveryResetPath, FakeResponse::json({{"ok", true}}).withDelay(kRecoverySlowAnswerMs));

    auto sheet = showForgotPasswordSheet(page, QStringLiteral("ann@example.com"));
    pressEnter("forgotEmailField");
    auto *sheetButton = find<SubmitButton>("forgotSendButton");
    // The flag is set before the key press returns, which closes the gap in which a second Enter
    // or tap could start another request.
    ASSERT_TRUE(sheetButton->isBusy());
    pressEnter("forgotEmailField");
    tap(sheetButton);
    ASSERT_TRUE(waitUntil([&] { return isShown("forgotSentView"); }));
    EXPECT_EQ(resetRequests(), 1);
    tap(find("forgotCloseButton"));
    runTask(std::move(sheet));

    // Starts the count afresh, so the final 1 is the page's own request and not the sheet's.
    backend.clearLog();
    pushRecovery(QStringLiteral("ann@example.com"));
    ASSERT_TRUE(waitUntil([&] { return isShown("recoveryScreen"); }));
    auto *screenButton = find<SubmitButton>("recoverySendButton");
    tap(screenButton);
    ASSERT_TRUE(screenButton->isBusy());
    tap(screenButton);
    ASSERT_TRUE(waitUntil([&] { return isShown("recoverySentView"); }));
    EXPECT_EQ(resetRequests(), 1);
}

TEST_F(RecoveryWidgetsTest, ClosingMidRequestDropsTheResult) {
    backend.setAnswer("POST", kRecoveryResetPath, FakeResponse::json({{"ok", true}}).withDelay(kRecoverySlowAnswerMs));

    auto sheet = showForgotPasswordSheet(page, QStringLiteral("ann@example.com"));
    QPointer<QWidget> sheetContent = find("forgotPasswordSheet");
    tap(find("forgotSendButton"));
    // Escape goes to the widget with focus, as a real key press would. With none focused the
    // navigator takes it, because keyClick needs a widget to send to.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : nav.get(), Qt::Key_Escape);
    // Closing ends the sheet's task although its request may still be out; the sending runs on as
    // a detached task, which is waited for further down.
    runTask(std::move(sheet));
    EXPECT_EQ(nav->depth(), 1);

    QPointer<RecoveryScreen> screen = pushRecovery(QStringLiteral("ann@example.com"));
    ASSERT_TRUE(waitUntil([&] { return isShown("recoveryScreen"); }));
    tap(find("recoverySendButton"));
    ASSERT_TRUE(nav->pop());
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));

    // Both answers arrive while the closed views still await their deferred deletion (this
    // wait does not run it): neither switches to its sent view.
    ASSERT_TRUE(waitUntil([&] { return resetRequests() == 2; }));
    // Two logged requests say nothing about their answers, which come 200 ms later. When both
    // detached tasks have ended, each view has had its chance to react, so the checks below cannot
    // pass merely by being early.
    ASSERT_TRUE(waitUntil([] {
        return detachedTasksRunning(QStringLiteral("ForgotPasswordSheet.send")) == 0 &&
               detachedTasksRunning(QStringLiteral("RecoveryScreen.submit")) == 0;
    }));
    // Both views must still exist here, since the next two checks dereference them. It also shows
    // that they were left unchanged while alive, not just deleted in time.
    ASSERT_TRUE(sheetContent && screen);
    // Visibility is asked relative to the closed view itself, because that view is no longer on
    // show and an absolute check would be false in any case.
    EXPECT_FALSE(sheetContent->findChild<QWidget *>(QStringLiteral("forgotSentView"))->isVisibleTo(sheetContent));
    EXPECT_FALSE(screen->findChild<QWidget *>(QStringLiteral("recoverySentView"))->isVisibleTo(screen));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentRoute().widget, page);
}

TEST_F(RecoveryWidgetsTest, SecurityCardOpensTheRecoveryScreenWithTheTrimmedAddress) {
    installRecoveryScreen();
    auto *card = new SecurityCard(page);
    card->resize(380, 200);
    card->show();
    // Published after the card is shown, so the card has to take up a change of session while it
    // is live. The address has a space on each side and must have lost both by the time it fills
    // the page's field.
    AuthStateNotifier::instance().publish(AuthSnapshot::fromIdentitySession(
        {QStringLiteral("acc-1"), QStringLiteral("id"), QStringLiteral("refresh"), QStringLiteral(" ann@example.com "),
         {}, true, false}));
    tap(card->findChild<QWidget *>(QStringLiteral("securityRecoveryRow")));
    ASSERT_TRUE(waitUntil([&] { return find<RecoveryScreen>("recoveryScreen") != nullptr; }));
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("recovery"));
    EXPECT_EQ(edit("recoveryEmailField")->text(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(resetRequests(), 0);
}
