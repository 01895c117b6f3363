/*
 * Clicks the rows of the security card and the danger zone card inside a shown navigator, then
 * checks the text the user reads, the requests that reached the fake backend and the auth state
 * left behind. A test either publishes a snapshot straight to the notifier or calls
 * signInAccount() when it needs a real session and an account on the server. Server replies and
 * modal answers have to be set before the tap, because the tap itself starts the work that uses
 * them. Outcomes are awaited through the navigator's message bar, so a test that waits for another
 * message hides the previous one first.
 */
#include "app/accounts/accounts_fixture.h"

#include "auth_routes.h"
#include "small_tmpfs.h"
#include "accounts/auth_post_sign_in.h"
#include "profile/widgets/danger_zone_card.h"
#include "accounts/widgets/security_card.h"
#include "sync/user_local_data_hub.h"
#include "utils/detached_tasks.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>

namespace {

// Has no blanks around it, so it also serves as the expected result where a test feeds a padded
// address.
const QString kAccountEmail = QStringLiteral("ann@example.com");
const char *const kResetPath = "/api/v1/auth/password/reset";
const char *const kDeletePath = "/api/v1/auth/account/delete";

// Builds {"error": {"code": ..., "message": ...}} with the given HTTP status. For nullopt the
// message key is left out altogether, which is how the tests reach the cards' own fallback texts.
FakeResponse accountRefusal(int status, const char *code, std::optional<const char *> message) {
    FakeJson error = {{"code", code}};
    if (message)
        error["message"] = *message;
    return FakeResponse::json({{"error", error}}, status);
}

// Both cards on a page of a shown navigator, as the profile shows them.
class AccountCardsTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        nav = std::make_unique<Navigator>();
        nav->resize(420, 760);
        auto *page = new QWidget;
        column = new QVBoxLayout(page);
        // The stretch goes in before the cards; they are inserted at index 0 and so stay packed
        // above it.
        column->addStretch(1);
        addCards();
        // The named profile page is the sole route at the start, so a navigator depth of 1 means
        // that nothing is open above the cards.
        RouteOptions options;
        options.name = QStringLiteral("profile");
        nav->push(page, options);
        nav->show();
    }

    // A fresh pair of cards on the page.
    void addCards() {
        security = new SecurityCard;
        danger = new DangerZoneCard;
        // Both cards go in at index 0, so the one inserted last, security, ends up on top. A
        // further call adds another pair and points both guards at it, so the former pair must be
        // gone by then.
        column->insertWidget(0, danger);
        column->insertWidget(0, security);
    }

    // A registered account of the identity service, signed in with its password.
    void signInAccount(bool verified = false) {
        // The account has to exist on the server before the sign-in. A test whose account was
        // deleted can call this again to register it anew.
        FakeAuth::addAccount(backend, kAccountEmail, QStringLiteral("password1"), verified);
        runTask(IdentityAuth::signInWithEmailPassword(kAccountEmail, QStringLiteral("password1")));
        // The sign-in yields the identity session; adopting it is what brings the account into the
        // notifier, which the assertion below reads.
        runTask(AuthPostSignIn::adoptSignedInUser());
        ASSERT_TRUE(notifier.snapshot().isFullAccount());
        // Drops the requests made by the sign-in itself, so the counts in the tests start from
        // zero.
        backend.clearLog();
    }

    // Clicks the middle of the row, in the row's own coordinates. A null row is reported and ends
    // this helper before the pointer is used, but the calling test goes on. ASSERT macros need a
    // function returning void, so the helper can't hand back a result.
    static void tap(QWidget *row) {
        ASSERT_NE(row, nullptr);
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() / 2, row->height() / 2));
    }
    // Searches the whole subtree under root. Gives null for a null root, for an unknown name and
    // for a widget of another type than T, so a card that has been deleted simply yields no row.
    template <typename T = QWidget>
    T *find(const QWidget *root, const char *name) const {
        return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    void tapSecurity(const char *row) { tap(find(security.data(), row)); }
    void tapDanger(const char *row) { tap(find(danger.data(), row)); }

    // An empty string means that no bar is on show; waitForMessage() relies on this.
    QString message() const {
        MessageBar *bar = MessageBar::current(nav.get());
        return bar ? bar->text() : QString();
    }
    // A message that is already on show satisfies this at once, so hide the old one before waiting
    // for the next.
    bool waitForMessage() {
        return waitUntil([this] { return !message().isEmpty(); });
    }
    // The account is signed in as before: same session, account kept on the server.
    void expectStillSignedIn() {
        EXPECT_TRUE(notifier.snapshot().isFullAccount());
        const auto session = IdentityAuth::currentSession();
        // The session is an optional, so it must be asserted before it is dereferenced below.
        ASSERT_TRUE(session);
        EXPECT_FALSE(session->anonymous);
        EXPECT_TRUE(FakeAuth::hasAccount(backend, kAccountEmail));
    }
    // Signed out to a new installation guest.
    void expectGuest() {
        EXPECT_EQ(notifier.snapshot().stage, AuthStage::anonymous);
        const auto session = IdentityAuth::currentSession();
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->anonymous);
    }

    // The process-wide instance, which the cards work from too: publishing a snapshot here changes
    // what the next tap does.
    AuthStateNotifier &notifier = AuthStateNotifier::instance();
    std::unique_ptr<Navigator> nav;
    QVBoxLayout *column = nullptr;
    // Guarded pointers, because one test deletes the cards while their requests run. They then
    // read as null, which tells that test to add a fresh pair.
    QPointer<SecurityCard> security;
    QPointer<DangerZoneCard> danger;
};

} // namespace

// Each row publishes a session with its own address, taps the reset row and compares the message,
// the number of requests and the body sent. Missing and blank addresses must be caught in the
// card, before the network; a refusal shows the server's message if there is one and the card's
// own text otherwise.
TEST_F(AccountCardsTest, ResetMailOutcomes) {
    struct Case {
        const char *name;
        std::optional<QString> email;
        // When empty, the backend's own reply stays in force, and with it the first row succeeds.
        std::optional<FakeResponse> answer;
        QString expected;
        int requests;
    };
    const Case cases[] = {
        {"sent to the trimmed address", QStringLiteral("  ann@example.com \n"), {},
         QStringLiteral("Письмо для сброса отправлено на ann@example.com"), 1},
        {"no address", std::nullopt, {}, QStringLiteral("Нет привязанной почты"), 0},
        {"blank address", QStringLiteral("   "), {}, QStringLiteral("Нет привязанной почты"), 0},
        {"refused with a message", kAccountEmail, accountRefusal(400, "invalid_email", "Неверный адрес"),
         QStringLiteral("Неверный адрес"), 1},
        {"refused without a message", kAccountEmail, accountRefusal(500, "internal", std::nullopt),
         QStringLiteral("Не удалось отправить"), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row left: its message would end the wait at once, its requests
        // would be counted again and its refusal would answer this row too.
        MessageBar::hideCurrent(nav.get());
        backend.clearLog();
        backend.clearAnswers();
        if (c.answer)
            backend.setAnswer("POST", kResetPath, *c.answer);
        // Published without a sign-in on the backend, which lets a row carry a padded address or
        // none.
        AuthSnapshot snapshot = AuthSnapshot::fromIdentitySession({QStringLiteral("acc-1"), QStringLiteral("id"),
                                                              QStringLiteral("refresh"), c.email, {}, true, false});
        notifier.publish(snapshot);
        tapSecurity("securityResetRow");
        ASSERT_TRUE(waitForMessage());
        EXPECT_EQ(message(), c.expected);
        EXPECT_EQ(backend.requestCount("POST", kResetPath), c.requests);
        if (c.requests > 0) {
            EXPECT_EQ(backend.lastRequest("POST", kResetPath)->json(), FakeJson({{"email", "ann@example.com"}}));
        }
        // The busy state must end on every path, including the rows where no request was made.
        EXPECT_FALSE(security->isResetBusy());
    }
}

// The first reply is held for 300 ms, so the two further taps land while the request is under way.
// A count of 1 after the message shows that they were dropped and not queued for later.
TEST_F(AccountCardsTest, ResetIgnoresTapsWhileItsRequestRuns) {
    notifier.publish(AuthSnapshot::fromIdentitySession(
        {QStringLiteral("acc-1"), QStringLiteral("id"), QStringLiteral("refresh"), kAccountEmail, {}, true, false}));
    backend.enqueue("POST", kResetPath, FakeResponse::json({{"ok", true}}).withDelay(300));
    tapSecurity("securityResetRow");
    // Checked with no waiting in between: the card has to become busy within the click itself, or
    // a quick second tap would get through.
    ASSERT_TRUE(security->isResetBusy());
    EXPECT_NE(find(security.data(), "securityResetSpinner"), nullptr);
    tapSecurity("securityResetRow");
    tapSecurity("securityResetRow");
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(backend.requestCount("POST", kResetPath), 1);
    EXPECT_FALSE(security->isResetBusy());
    EXPECT_EQ(find(security.data(), "securityResetSpinner"), nullptr);

    // Once it has ended, the next tap sends again; a changed address is used at once.
    MessageBar::hideCurrent(nav.get());
    notifier.publish(AuthSnapshot::fromIdentitySession({QStringLiteral("acc-1"), QStringLiteral("id"),
                                                   QStringLiteral("refresh"), QStringLiteral("bob@example.com"), {},
                                                   true, false}));
    tapSecurity("securityResetRow");
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(message(), QStringLiteral("Письмо для сброса отправлено на bob@example.com"));
    // The log was not cleared in between, so this is one request from the first part plus one from
    // the second.
    EXPECT_EQ(backend.requestCount("POST", kResetPath), 2);
}

TEST_F(AccountCardsTest, RecoveryOpensWithTheTrimmedAddressOrNone) {
    QList<std::optional<QString>> opened;
    setRecoveryScreenFactory([&opened](const std::optional<QString> &email) {
        opened << email;
        auto *page = new QLabel(email.value_or(QString()));
        page->setObjectName(QStringLiteral("recoveryPage"));
        return page;
    });
    notifier.publish(AuthSnapshot::fromIdentitySession({QStringLiteral("acc-1"), QStringLiteral("id"),
                                                   QStringLiteral("refresh"), QStringLiteral(" ann@example.com "), {},
                                                   false, false}));
    tapSecurity("securityRecoveryRow");
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], kAccountEmail);
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("recovery"));
    EXPECT_EQ(nav->currentRoute().kind, RouteKind::Page);
    ASSERT_TRUE(nav->pop());
    // The pop may take a while to finish. The next tap needs the profile page on top again, so
    // wait for the depth to drop back to 1.
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));

    notifier.publish(AuthSnapshot::fromIdentitySession({QStringLiteral("acc-1"), QStringLiteral("id"),
                                                   QStringLiteral("refresh"), std::nullopt, {}, false, false}));
    tapSecurity("securityRecoveryRow");
    ASSERT_EQ(opened.size(), 2);
    EXPECT_EQ(opened[1], std::nullopt);
    EXPECT_EQ(backend.requestCount("POST", kResetPath), 0);
}

// No screen factory is set here, so the tap must leave a log entry and push no route.
TEST_F(AccountCardsTest, RecoveryWithoutAScreenOpensNothing) {
    LogCapture log;
    tapSecurity("securityRecoveryRow");
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("recovery screen not opened: not available")));
}

// The modal is answered in advance, so this covers what follows a confirmed sign-out. The sheet
// itself is covered by SignOutSheetShowsItsTextsAndItsButtonsDecide.
TEST_F(AccountCardsTest, SignOutFromThePreansweredSheet) {
    signInAccount();
    // Copied before the tap, because the sign-out replaces the snapshot. The guest must end up
    // with a different uid.
    const QString accountUid = *notifier.snapshot().uid;
    // Connected after the sign-in, so the single expected reload is the one caused by the
    // sign-out.
    QSignalSpy reloads(&UserLocalDataHub::instance(), &UserLocalDataHub::changed);
    ModalAnswers::setNextAnswer(QStringLiteral("sign_out"), true);
    tapDanger("dangerSignOutRow");
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(message(), QStringLiteral("Вы вышли из аккаунта"));
    expectGuest();
    EXPECT_NE(notifier.snapshot().uid, accountUid);
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_FALSE(danger->isBusy());
    // The account itself stays on the server.
    EXPECT_TRUE(FakeAuth::hasAccount(backend, kAccountEmail));
    EXPECT_EQ(backend.requestCount("POST", kDeletePath), 0);
}

// A sign-out the data folder cannot keep is not told as done: the user reads that the account
// comes back at the next start and why; this run stays signed out.
TEST_F(AccountCardsTest, ASignOutOnAReadOnlyDataFolderSaysTheAccountStaysStored) {
    // The order matters: the disk is put in place first, the account is stored on it while it is
    // still writable, and it turns read-only just before the sign-out. Made read-only earlier, it
    // would get in the way of the sign-in instead.
    SmallTmpfs disk(xdg.dataHome());
    ASSERT_TRUE(disk.ok()) << qPrintable(disk.error());
    signInAccount();
    ASSERT_TRUE(disk.makeReadOnly());
    ModalAnswers::setNextAnswer(QStringLiteral("sign_out"), true);
    tapDanger("dangerSignOutRow");
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(message(), AuthStateNotifier::signOutNotKeptText(PrivateFiles::WriteFailure::readOnly));
    // Guards against the two texts being equal, in which case the check above would prove nothing.
    EXPECT_NE(message(), QStringLiteral("Вы вышли из аккаунта"));
    EXPECT_FALSE(notifier.snapshot().isFullAccount());
    // The account is still stored, but this run must not take it for one that is waiting to be
    // restored.
    EXPECT_FALSE(notifier.snapshot().restorePending);
}

TEST_F(AccountCardsTest, SignOutSheetShowsItsTextsAndItsButtonsDecide) {
    signInAccount();
    // No answer is prepared here, so the real sheet opens and its own buttons are clicked.
    tapDanger("dangerSignOutRow");
    QWidget *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (sheet = find(nav.get(), "signOutSheet")) != nullptr; }));
    EXPECT_EQ(nav->currentRoute().kind, RouteKind::Sheet);
    EXPECT_EQ(find<KitLabel>(sheet, "signOutSheetTitle")->plainText(), QStringLiteral("Выйти из аккаунта?"));
    EXPECT_EQ(find<KitLabel>(sheet, "signOutSheetText")->plainText(),
              QStringLiteral("Локальные данные останутся в приложении до следующей синхронизации."));
    auto *confirm = find<KitButton>(sheet, "signOutSheetConfirm");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->variant(), KitButton::Variant::Destructive);
    EXPECT_TRUE(confirm->isEnabled());

    // "Отмена" closes the sheet and nothing else happens.
    QPointer<QWidget> closedSheet = sheet;
    tap(find(sheet, "signOutSheetCancel"));
    ASSERT_TRUE(waitUntil([&] { return nav->depth() == 1; }));
    // The task behind the sheet can outlast the route. Checking for "nothing happened" before it
    // has ended would pass even if it went on to sign out.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("DangerZoneCard.signOut")) == 0; }));
    // The closed sheet goes with its deferred deletion, so the next lookup finds the new one.
    ASSERT_TRUE(waitUntil([&] {
        // Event processing in a nested wait need not carry out deferred deletions, so they are
        // flushed by hand. Without this the old sheet could still be found under the same name
        // below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closedSheet.isNull();
    }));
    expectStillSignedIn();
    EXPECT_TRUE(message().isEmpty());
    EXPECT_FALSE(danger->isBusy());

    // "Выйти" closes it and signs out.
    tapDanger("dangerSignOutRow");
    ASSERT_TRUE(waitUntil([&] { return (sheet = find(nav.get(), "signOutSheet")) != nullptr; }));
    // The pointer was looked up again by the wait above; the one from the first sheet is dangling
    // by now.
    tap(find(sheet, "signOutSheetConfirm"));
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(message(), QStringLiteral("Вы вышли из аккаунта"));
    expectGuest();
}

// An invalid QVariant means that the modal was closed without a choice, false that its cancel
// button was used. Both must end without a request, a message, a reload or a change of session.
TEST_F(AccountCardsTest, DismissedSheetOrDialogDoesNothing) {
    signInAccount();
    struct Case {
        const char *name;
        const char *row;
        QString modal;
        QVariant answer;
    };
    const Case cases[] = {
        {"sheet dismissed", "dangerSignOutRow", QStringLiteral("sign_out"), QVariant()},
        {"sheet cancelled", "dangerSignOutRow", QStringLiteral("sign_out"), false},
        {"dialog dismissed", "dangerDeleteRow", QStringLiteral("delete_account"), QVariant()},
        {"dialog cancelled", "dangerDeleteRow", QStringLiteral("delete_account"), false},
    };
    QSignalSpy reloads(&UserLocalDataHub::instance(), &UserLocalDataHub::changed);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ModalAnswers::setNextAnswer(c.modal, c.answer);
        tapDanger(c.row);
        // Proves that the modal was really asked for; without this, a tap that missed its row
        // would also count as "nothing happened".
        EXPECT_EQ(ModalAnswers::requestCount(c.modal), 1);
        // Two rows share each modal name, so the count has to return to zero before the next one.
        ModalAnswers::reset();
    }
    // The checks below expect nothing, so they mean something only once both kinds of task have
    // run to their end.
    ASSERT_TRUE(waitUntil([] {
        return detachedTasksRunning(QStringLiteral("DangerZoneCard.signOut")) == 0 &&
               detachedTasksRunning(QStringLiteral("DangerZoneCard.confirmDeleteAccount")) == 0;
    }));
    // Without arguments this counts every request in the log, which works because signInAccount()
    // cleared it.
    EXPECT_EQ(backend.requestCount(), 0);
    EXPECT_TRUE(message().isEmpty());
    EXPECT_FALSE(danger->isBusy());
    EXPECT_EQ(reloads.count(), 0);
    expectStillSignedIn();
}

// The whole path after a confirmed deletion: one authorised request, the account gone from the
// server, a new guest on the device, one reload of the local data and a card that can be used
// again.
TEST_F(AccountCardsTest, DeletionConfirmedDeletesAndSignsOut) {
    signInAccount(true);
    const QString accountUid = *notifier.snapshot().uid;
    QSignalSpy reloads(&UserLocalDataHub::instance(), &UserLocalDataHub::changed);
    ModalAnswers::setNextAnswer(QStringLiteral("delete_account"), true);
    tapDanger("dangerDeleteRow");
    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(message(), QStringLiteral("Аккаунт удалён"));
    ASSERT_EQ(backend.requestCount("POST", kDeletePath), 1);
    EXPECT_TRUE(backend.lastRequest("POST", kDeletePath)->header("Authorization").startsWith("Bearer "));
    EXPECT_FALSE(FakeAuth::hasAccount(backend, kAccountEmail));
    expectGuest();
    EXPECT_NE(notifier.snapshot().uid, accountUid);
    EXPECT_EQ(reloads.count(), 1);
    EXPECT_FALSE(danger->isBusy());
    EXPECT_TRUE(find(danger.data(), "dangerDeleteRow")->isEnabled());
}

// The order of the cases matters. The last one ends the identity session, while the two before it
// need that session to get as far as the server's refusal.
TEST_F(AccountCardsTest, RefusedDeletionKeepsTheAccountAndTheCardUsable) {
    signInAccount();
    struct Case {
        const char *name;
        // Run right before the tap, so each failure is set up just for its own case.
        std::function<void()> arrange;
        QString expected;
    };
    const Case cases[] = {
        {"refused with a message",
         [this] { backend.setAnswer("POST", kDeletePath, accountRefusal(500, "internal", "Сервис недоступен")); },
         QStringLiteral("Сервис недоступен")},
        {"refused without a message",
         [this] { backend.setAnswer("POST", kDeletePath, accountRefusal(500, "internal", std::nullopt)); },
         QStringLiteral("Не удалось удалить")},
        // The identity session is gone but the state still says signed in: no bearer token.
        {"no session", [] { runTask(IdentityAuth::signOut()); }, QStringLiteral("Нет сессии")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageBar::hideCurrent(nav.get());
        c.arrange();
        ModalAnswers::setNextAnswer(QStringLiteral("delete_account"), true);
        tapDanger("dangerDeleteRow");
        ASSERT_TRUE(waitForMessage());
        EXPECT_EQ(message(), c.expected);
        // Holds for the case without a session too: a failed deletion must not touch the state in
        // the notifier.
        EXPECT_TRUE(notifier.snapshot().isFullAccount());
        EXPECT_TRUE(FakeAuth::hasAccount(backend, kAccountEmail));
        EXPECT_FALSE(danger->isBusy());
        EXPECT_TRUE(find(danger.data(), "dangerDeleteRow")->isEnabled());
        EXPECT_NE(find(danger.data(), "kitTileChevron"), nullptr);
    }
    // Both rows work again: the sign-out sheet opens.
    ModalAnswers::setNextAnswer(QStringLiteral("sign_out"), false);
    // Answered with false, so nothing is signed out; the count of 1 shows that the card is no
    // longer blocked by the failed deletions.
    tapDanger("dangerSignOutRow");
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("sign_out")), 1);
}

TEST_F(AccountCardsTest, BusyCardOpensNothingMore) {
    signInAccount();
    // The deletion is held by the server.
    backend.enqueue("POST", kDeletePath, FakeResponse::json({{"ok", true}}).withDelay(400));
    ModalAnswers::setNextAnswer(QStringLiteral("delete_account"), true);
    tapDanger("dangerDeleteRow");
    // The prepared answer lets the tap run straight on to the held request, so the card is busy as
    // soon as the click returns.
    ASSERT_TRUE(danger->isBusy());
    QWidget *deleteRow = find(danger.data(), "dangerDeleteRow");
    EXPECT_FALSE(deleteRow->isEnabled());
    EXPECT_NE(find(danger.data(), "dangerDeleteSpinner"), nullptr);

    tapDanger("dangerSignOutRow");
    tap(deleteRow);
    // Both taps above were ignored: the sign-out sheet was not asked for, and the one deletion
    // dialog is that of the first tap.
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("sign_out")), 0);
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("delete_account")), 1);

    ASSERT_TRUE(waitForMessage());
    EXPECT_EQ(message(), QStringLiteral("Аккаунт удалён"));
    EXPECT_EQ(backend.requestCount("POST", kDeletePath), 1);

    // The same during a sign-out: the guest sign-in is held.
    signInAccount();
    MessageBar::hideCurrent(nav.get());
    // Forgets the dialog of the first half, so the zero expected below speaks for the sign-out
    // alone.
    ModalAnswers::reset();
    // Signing out goes on to sign in a guest. Holding that request for 400 ms keeps the card busy
    // long enough for the taps below.
    backend.enqueue("POST", "/api/v1/auth/firebase-custom-token",
                    FakeResponse::json({{"customToken", "held"}}).withDelay(400));
    ModalAnswers::setNextAnswer(QStringLiteral("sign_out"), true);
    tapDanger("dangerSignOutRow");
    // Waited for and not asserted at once, unlike the deletion above, so the card may become busy
    // some time after the click.
    ASSERT_TRUE(waitUntil([&] { return danger->isBusy(); }));
    tapDanger("dangerSignOutRow");
    tapDanger("dangerDeleteRow");
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("sign_out")), 1);
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("delete_account")), 0);
    // Lets the held sign-out finish before the fixture is torn down.
    ASSERT_TRUE(waitUntil([&] { return !danger->isBusy(); }));
}

// Takes both cards away while their requests are in flight. The reset then has nobody left to
// tell, but a deletion the server has carried out must still end the session on this device and be
// reported in the window.
TEST_F(AccountCardsTest, CardsClosedMidRequestDropTheOutcomeButTheAccountsEndIsTold) {
    // Closed: deleted outright, or taken off the screen while the object lives a little longer.
    for (const bool deleteCards : {true, false}) {
        SCOPED_TRACE(deleteCards ? "deleted" : "unmounted");
        // The first pass deletes the cards, which clears the guards, so the second pass starts
        // with a new pair.
        if (!security)
            addCards();
        signInAccount();
        MessageBar::hideCurrent(nav.get());
        // Both replies are held for 200 ms, which leaves time to remove the cards before either
        // outcome arrives.
        backend.enqueue("POST", kResetPath, FakeResponse::json({{"ok", true}}).withDelay(200));
        backend.enqueue("POST", kDeletePath, FakeResponse::json({{"ok", true}}).withDelay(200));
        tapSecurity("securityResetRow");
        ModalAnswers::setNextAnswer(QStringLiteral("delete_account"), true);
        tapDanger("dangerDeleteRow");
        // The cards may go only after both requests have reached the server; removed sooner, they
        // might take the requests with them and the test would cover another path.
        ASSERT_TRUE(backend.waitForRequests("POST", kResetPath));
        ASSERT_TRUE(backend.waitForRequests("POST", kDeletePath));
        for (QWidget *card : {static_cast<QWidget *>(security.data()), static_cast<QWidget *>(danger.data())}) {
            if (deleteCards)
                delete card;
            else
                markUnmounted(card);
        }

        // The deletion went through on the server, so this device still ends the session.
        ASSERT_TRUE(waitUntil([&] {
            // The session and the notifier are separate stores, so both have to show the guest
            // before the end counts as reached.
            const auto session = IdentityAuth::currentSession();
            return session && session->anonymous && notifier.snapshot().stage == AuthStage::anonymous;
        }));
        // Waits for both tasks to end, so that a late message or a late touch of a card would
        // already have happened when the checks run.
        ASSERT_TRUE(waitUntil([] {
            return detachedTasksRunning(QStringLiteral("SecurityCard.sendReset")) == 0 &&
                   detachedTasksRunning(QStringLiteral("DangerZoneCard.confirmDeleteAccount")) == 0;
        }));
        // The reset's outcome went with its card; the account's end is told in the window.
        EXPECT_EQ(message(), QStringLiteral("Аккаунт удалён"));
        EXPECT_EQ(backend.requestCount("POST", kResetPath), 1);
        EXPECT_EQ(backend.requestCount("POST", kDeletePath), 1);
        expectGuest();
        if (!deleteCards) {
            // Left as they were: nothing touched them after they had gone.
            EXPECT_TRUE(security->isResetBusy());
            // The flag still being set is the proof: the finished task did not write to a card
            // that was marked as unmounted.
            EXPECT_TRUE(danger->isBusy());
            delete security.data();
            delete danger.data();
        }
    }
}
