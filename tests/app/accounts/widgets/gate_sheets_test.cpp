/*
 * Tests the sheets that stop a guest or an unverified user, from a single sheet up to the complete
 * gates. Showing a sheet returns a task that the test holds while it taps, presses Escape or
 * advances time; runTask then yields the answer. The verification sheet is first driven with stub
 * operations on a virtual clock, so its busy state can be examined midway. The last tests call the
 * gate functions against the fake backend and the shared AuthStateNotifier, with ModalAnswers
 * supplying answers by sheet name wherever the sheet itself is not under test.
 */
#include "app/accounts/widgets/account_screens_fixture.h"
#include "fakes/recording_haptics.h"
#include "fakes/virtual_clock.h"
#include "widgets/kit/style/app_icon.h"

#include "auth_routes.h"
#include "accounts/auth_post_sign_in.h"
#include "accounts/screens/account_gate.h"
#include "accounts/screens/auth_gate_sheet.h"
#include "accounts/screens/auth_screen.h"
#include "utils/app_clock.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtTest/QTest>

#include <memory>

namespace {

// Also the title that ensureFullAccount must show by itself, which the presenter test checks
// without passing it in.
const QString kGateTitle = QStringLiteral("Нужен аккаунт");
const QString kGateText = QStringLiteral("Чтобы продолжить, создайте аккаунт или войдите в существующий.");
constexpr qint64 kSheetWorkMs = 100;

// A page on a shown navigator for the sheets to open over, and helpers to drive them.
class GateSheetsTest : public AccountScreensTest {
protected:
    template <typename T = QWidget>
    T *find(const char *name) const {
        return findInTopRoute<T>(name);
    }
    KitButton *button(const char *name) const { return find<KitButton>(name); }
    // Gives an empty string for a label that is missing, hidden or collapsed to zero height, so
    // isEmpty() means that the user sees no such text. Visibility is judged relative to the
    // navigator.
    QString text(const char *name) const {
        auto *label = find<KitLabel>(name);
        return label && label->isVisibleTo(nav.get()) && label->height() > 0 ? label->plainText() : QString();
    }
    // SetUp pushes the page at depth 1, so a second route means something is open over it. Which
    // route that is has to be checked by name or content.
    bool sheetOpen() const { return nav->depth() == 2; }
    // Escape as the keyboard sends it: to the widget with focus, else to the navigator.
    void pressEscape() {
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : nav.get();
        QTest::keyClick(target, Qt::Key_Escape);
    }
    // Clicks near the top edge, at (210, 4) in the 420-wide navigator. The name check makes the
    // test fail if something other than the barrier lies there, instead of tapping that by
    // mistake. The same point is then used in the barrier's coordinates, which fits a barrier that
    // starts at the navigator's top left corner.
    void tapOutside() {
        QWidget *barrier = nav->childAt(QPoint(nav->width() / 2, 4));
        ASSERT_NE(barrier, nullptr);
        ASSERT_EQ(barrier->objectName(), QStringLiteral("modalBarrier"));
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(nav->width() / 2, 4));
    }

};

// A verification sheet whose two operations take kSheetWorkMs of virtual time each.
class VerifySheetTest : public GateSheetsTest {
protected:
    void SetUp() override {
        GateSheetsTest::SetUp();
        clock = std::make_unique<ScopedVirtualClock>(0);
    }
    // Opens the sheet with stub operations and passes on the task from show(). The caller has to
    // keep that task to collect the answer.
    QCoro::Task<VerifyEmailSheetAction> open(QString email = QStringLiteral("ann@example.com")) {
        // The counter rises before the first suspension, so it counts operations started,
        // including those whose sheet closes before they end.
        auto onCheck = [this]() -> QCoro::Task<> {
            ++checks;
            co_await AppClock::delay(kSheetWorkMs);
        };
        auto onResend = [this]() -> QCoro::Task<bool> {
            ++resends;
            co_await AppClock::delay(kSheetWorkMs);
            if (resendThrows)
                throw std::runtime_error("network down");
            // Answers are used up from the front, and an empty list means success: {true, false}
            // gives true, false, then true. The throw comes before this line, so a failing resend
            // uses up no answer.
            co_return resendAnswers.isEmpty() ? true : resendAnswers.takeFirst();
        };
        return VerifyEmailSheet::show(page, std::move(email), onCheck, onResend);
    }
    // Advances by exactly one operation's delay, enough to end the work in progress. The star
    // unwraps the unique_ptr; the arrow then belongs to ScopedVirtualClock.
    void finishWork() { (*clock)->advance(kSheetWorkMs); }
    // Either operation makes the whole sheet busy: all three buttons are disabled together, and
    // the check button changes its text even when the resend is running.
    void expectBusy(bool busy) {
        EXPECT_EQ(button("verifyEmailCheck")->text(),
                  busy ? QStringLiteral("Проверяем…") : QStringLiteral("Я подтвердил — проверить"));
        for (const char *name : {"verifyEmailCheck", "verifyEmailResend", "verifyEmailClose"})
            EXPECT_EQ(button(name)->isEnabled(), !busy) << name;
    }

    std::unique_ptr<ScopedVirtualClock> clock;
    int checks = 0;
    int resends = 0;
    QList<bool> resendAnswers;
    bool resendThrows = false;
};

} // namespace

TEST_F(GateSheetsTest, GateSheetAnswersByButtonAndByDismissal) {
    // One way to leave the sheet, with the answer and the haptic pulses it must give. Dismissals
    // and "Позже" share the cancel answer and give no pulse.
    struct Case {
        const char *name;
        std::function<void()> act;
        AuthGateAction expected;
        QStringList haptics;
    };
    const Case cases[] = {
        {"Создать аккаунт", [this] { tap(button("authGateRegister")); }, AuthGateAction::register_, {"medium@0"}},
        {"У меня уже есть аккаунт", [this] { tap(button("authGateLogin")); }, AuthGateAction::login, {"selection@0"}},
        {"Позже", [this] { tap(button("authGateLater")); }, AuthGateAction::cancel, {}},
        {"Escape", [this] { pressEscape(); }, AuthGateAction::cancel, {}},
        {"tap outside", [this] { tapOutside(); }, AuthGateAction::cancel, {}},
    };
    ScopedVirtualClock clock(0);
    for (const auto &c : cases) {
        // A new recorder for each case keeps pulses from adding up across cases. Its time source
        // always returns 0, which is why the expected entries end in "@0".
        auto haptics = RecordingHaptics::install([] { return qint64(0); });
        auto sheet = AuthGateSheet::show(page, kGateText, kGateTitle);
        ASSERT_TRUE(sheetOpen()) << c.name;
        EXPECT_EQ(text("gateSheetTitle"), kGateTitle) << c.name;
        EXPECT_EQ(text("gateSheetDescription"), kGateText) << c.name;
        EXPECT_EQ(button("authGateRegister")->text(), QStringLiteral("Создать аккаунт"));
        EXPECT_EQ(button("authGateLogin")->text(), QStringLiteral("У меня уже есть аккаунт"));
        EXPECT_EQ(button("authGateLater")->text(), QStringLiteral("Позже"));
        c.act();
        // runTask comes after the action because the task ends only when the sheet has an answer.
        EXPECT_EQ(runTask(std::move(sheet)), c.expected) << c.name;
        EXPECT_FALSE(sheetOpen()) << c.name;
        clock->advance(50); // past the haptics' minimum gap
        EXPECT_EQ(haptics->pulses(), c.haptics) << c.name;
    }
    // One request for each of the five cases, all under the general sheet's name.
    EXPECT_EQ(ModalAnswers::requestCount(AuthGateSheet::kModalName), 5);
}

TEST_F(GateSheetsTest, SupportVariantHasItsOwnTextsAndName) {
    auto sheet = AuthGateSheet::showForSupport(page);
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(text("gateSheetTitle"), QStringLiteral("Поддержка — нужен аккаунт"));
    EXPECT_EQ(text("gateSheetDescription"),
              QStringLiteral("Чтобы написать провайдеру или в ThePelora, войдите по email или зарегистрируйтесь. "
                             "В гостевом режиме обращения не сохраняются."));
    EXPECT_EQ(find<KitIcon>("gateSheetIcon")->icon(), AppIcon::ContactSupport);
    tap(button("authGateLogin"));
    EXPECT_EQ(runTask(std::move(sheet)), AuthGateAction::login);
    // Comparing the complete list also proves that the support variant made no request under the
    // general name.
    EXPECT_EQ(ModalAnswers::requests(), QStringList{AuthGateSheet::kSupportModalName});

    // Pre-answered by name: nothing is built.
    ModalAnswers::setNextAnswer(AuthGateSheet::kSupportModalName, QVariant::fromValue(AuthGateAction::register_));
    EXPECT_EQ(runTask(AuthGateSheet::showForSupport(page)), AuthGateAction::register_);
    // An invalid QVariant stands for a dismissal, and the sheet turns it into cancel.
    ModalAnswers::setNextAnswer(AuthGateSheet::kModalName, QVariant());
    EXPECT_EQ(runTask(AuthGateSheet::show(page, kGateText, kGateTitle)), AuthGateAction::cancel);
    EXPECT_FALSE(sheetOpen());
    EXPECT_EQ(find("authGateSheet"), nullptr);
}

TEST_F(VerifySheetTest, CheckMakesTheSheetBusyAndClosesWithChecked) {
    auto sheet = open();
    ASSERT_TRUE(sheetOpen());
    EXPECT_EQ(text("gateSheetTitle"), QStringLiteral("Подтвердите email"));
    EXPECT_EQ(text("gateSheetDescription"),
              QStringLiteral("Перейдите по ссылке в письме, отправленном на ann@example.com. Это нужно, чтобы "
                             "запросить КП или оплатить тариф."));
    EXPECT_TRUE(text("verifyEmailNotice").isEmpty());
    expectBusy(false);

    tap(button("verifyEmailCheck"));
    expectBusy(true);
    // A second tap, or a tap on another button, does nothing while the check runs.
    tap(button("verifyEmailCheck"));
    // The disabled buttons still receive real clicks here; the counters below show that none of
    // them started an operation.
    tap(button("verifyEmailResend"));
    tap(button("verifyEmailClose"));
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(resends, 0);
    EXPECT_TRUE(sheetOpen());
    // A single advance is enough, since only one check is running. The sheet closes itself with
    // the answer, without another tap.
    finishWork();
    EXPECT_EQ(runTask(std::move(sheet)), VerifyEmailSheetAction::checked);
    EXPECT_FALSE(sheetOpen());
}

TEST_F(VerifySheetTest, ResendShowsItsOutcomeAndKeepsTheSheetOpen) {
    resendAnswers = {true, false};
    auto sheet = open();
    tap(button("verifyEmailResend"));
    expectBusy(true); // the primary reads "Проверяем…" during a resend too
    finishWork();
    // The notice appears only after the resend coroutine has resumed and the sheet has updated, so
    // it is waited for and not read at once.
    ASSERT_TRUE(waitUntil([&] { return !text("verifyEmailNotice").isEmpty(); }));
    EXPECT_EQ(text("verifyEmailNotice"), QStringLiteral("Письмо отправлено повторно"));
    expectBusy(false);
    // The sheet grew for the notice: nothing above it is squeezed.
    auto *description = find<KitLabel>("gateSheetDescription");
    // Compares the label's height with what its wrapped text needs at the current width. The wait
    // gives the layout time to settle after the notice appears.
    EXPECT_TRUE(waitUntil([&] { return description->height() == description->heightForWidth(description->width()); }))
        << description->height() << " < " << description->heightForWidth(description->width());

    // The old outcome must not linger under a new resend.
    tap(button("verifyEmailResend"));
    // Checked before the work is finished, so the notice has to be cleared when a resend starts.
    // The wait below depends on this too: a leftover notice would satisfy it at once.
    EXPECT_TRUE(text("verifyEmailNotice").isEmpty());
    finishWork();
    ASSERT_TRUE(waitUntil([&] { return !text("verifyEmailNotice").isEmpty(); }));
    EXPECT_EQ(text("verifyEmailNotice"), QStringLiteral("Не удалось отправить — попробуйте позже"));

    // A resend that fails outright reads as no mail sent.
    resendThrows = true;
    tap(button("verifyEmailResend"));
    finishWork();
    ASSERT_TRUE(waitUntil([&] { return !text("verifyEmailNotice").isEmpty(); }));
    // The text equals the one from the previous resend, so only the clearing in between and the
    // count of 3 below show that this attempt really ran.
    EXPECT_EQ(text("verifyEmailNotice"), QStringLiteral("Не удалось отправить — попробуйте позже"));
    expectBusy(false);
    EXPECT_EQ(resends, 3);
    EXPECT_TRUE(sheetOpen());

    tap(button("verifyEmailClose"));
    EXPECT_EQ(runTask(std::move(sheet)), VerifyEmailSheetAction::cancel);

    // A new showing starts idle, without the last notice.
    auto again = open();
    EXPECT_TRUE(text("verifyEmailNotice").isEmpty());
    expectBusy(false);
    pressEscape();
    EXPECT_EQ(runTask(std::move(again)), VerifyEmailSheetAction::cancel);
}

// Busy disables the buttons but not Escape or a tap outside. The task must answer cancel while the
// operation is still pending, and the operation must then be able to end with no sheet to report
// to.
TEST_F(VerifySheetTest, DismissedWhileBusyTheWorkFinishesWithoutTheSheet) {
    for (const bool byEscape : {true, false}) {
        auto sheet = open();
        tap(button("verifyEmailResend"));
        if (byEscape)
            pressEscape();
        else
            tapOutside();
        EXPECT_EQ(runTask(std::move(sheet)), VerifyEmailSheetAction::cancel);
        // Comes after the answer on purpose: the resend resumes only now, when the sheet has
        // already left the navigator.
        finishWork();
        EXPECT_FALSE(sheetOpen());
        EXPECT_EQ(find("verifyEmailSheet"), nullptr);
    }
    // One resend for each way of dismissing; closing the sheet neither repeats the operation nor
    // undoes its start.
    EXPECT_EQ(resends, 2);

    // A check cut short the same way: the sheet has already answered cancel.
    auto sheet = open();
    tap(button("verifyEmailCheck"));
    pressEscape();
    EXPECT_EQ(runTask(std::move(sheet)), VerifyEmailSheetAction::cancel);
    finishWork();
    EXPECT_EQ(checks, 1);
}

// The gates with the App's own presenter, against the identity service of the fake backend.
TEST_F(GateSheetsTest, GatesShowTheSheetsThroughTheAppPresenter) {
    auto &notifier = AuthStateNotifier::instance();
    startAsGuest();
    // Brings the notifier in line with the signed-in user. The gates below depend on that stage,
    // so the assertion stops the test if it is wrong.
    runTask(AuthPostSignIn::adoptSignedInUser());
    ASSERT_EQ(notifier.snapshot().stage, AuthStage::anonymous);

    // A guest who dismisses the sheet, or leaves the sign-in screen it opens, stays a guest.
    const auto leaveSignInScreen = [this] {
        // The sign-in screen opens some time after the gate gets its answer, so the route is
        // awaited by name. Finishing it without signing in is how a user backs out.
        ASSERT_TRUE(waitUntil([&] { return nav->currentRoute().name == AuthScreen::kRouteName; }));
        Navigator::finish(nav->currentRoute().widget);
    };
    // Queued answers are used in order: the first call is dismissed and returns false, the second
    // chooses login and goes on to the sign-in screen.
    ModalAnswers::setNextAnswers(AuthGateSheet::kModalName, {QVariant(), QVariant::fromValue(AuthGateAction::login)});
    EXPECT_FALSE(runTask(ensureFullAccount(page)));
    // The task is held unfinished because it waits for the sign-in screen, which the test closes
    // in the next step.
    auto login = ensureFullAccount(page);
    leaveSignInScreen();
    EXPECT_FALSE(runTask(std::move(login)));
    ModalAnswers::setNextAnswer(AuthGateSheet::kSupportModalName, QVariant::fromValue(AuthGateAction::register_));
    auto support = ensureSupportAccount(page);
    leaveSignInScreen();
    EXPECT_FALSE(runTask(std::move(support)));
    EXPECT_EQ(ModalAnswers::requestCount(AuthGateSheet::kModalName), 2);
    EXPECT_EQ(ModalAnswers::requestCount(AuthGateSheet::kSupportModalName), 1);

    // The sheet itself when nothing is pre-answered.
    auto gate = ensureFullAccount(page);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    EXPECT_EQ(text("gateSheetTitle"), kGateTitle);
    tap(button("authGateLater"));
    EXPECT_FALSE(runTask(std::move(gate)));

    // A registered account that must verify: "I verified" while the address is still unverified
    // brings the sheet back; once verified at the identity service the check lets it through.
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), QStringLiteral("password1"), false);
    runTask(IdentityAuth::signInWithEmailPassword(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    runTask(AuthPostSignIn::adoptSignedInUser());
    ASSERT_EQ(notifier.snapshot().stage, AuthStage::registered);
    FullAccountOptions verified;
    verified.requireVerified = true;

    // The first answer claims the address is verified, the backend disagrees, and the gate asks
    // again; the second answer ends it with false. Hence two requests from a single call.
    ModalAnswers::setNextAnswers(VerifyEmailSheet::kModalName,
                                 {QVariant::fromValue(VerifyEmailSheetAction::checked),
                                  QVariant::fromValue(VerifyEmailSheetAction::cancel)});
    EXPECT_FALSE(runTask(ensureFullAccount(page, verified)));
    EXPECT_EQ(ModalAnswers::requestCount(VerifyEmailSheet::kModalName), 2);

    // Only the backend changes here, and the app still holds the registered stage. The gate
    // therefore asks once more, the third request in total, and the "checked" answer makes it
    // fetch the new state and return true.
    FakeAuth::setEmailVerified(backend, QStringLiteral("ann@example.com"), true);
    ModalAnswers::setNextAnswer(VerifyEmailSheet::kModalName, QVariant::fromValue(VerifyEmailSheetAction::checked));
    EXPECT_TRUE(runTask(ensureFullAccount(page, verified)));
    EXPECT_EQ(ModalAnswers::requestCount(VerifyEmailSheet::kModalName), 3);
    EXPECT_EQ(notifier.snapshot().stage, AuthStage::verified);
}

// Covers what the stubs leave out: the resend button of a sheet opened by the gate must send the
// real request, and a server error must end in the failure notice.
TEST_F(GateSheetsTest, VerificationSheetResendReachesTheBackend) {
    auto &notifier = AuthStateNotifier::instance();
    startAsGuest();
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), QStringLiteral("password1"), false);
    runTask(IdentityAuth::signInWithEmailPassword(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    runTask(AuthPostSignIn::adoptSignedInUser());
    ASSERT_EQ(notifier.snapshot().stage, AuthStage::registered);
    FullAccountOptions verified;
    verified.requireVerified = true;

    auto gate = ensureFullAccount(page, verified);
    ASSERT_TRUE(waitUntil([&] { return sheetOpen(); }));
    EXPECT_TRUE(text("gateSheetDescription").contains(QStringLiteral("ann@example.com")));
    tap(button("verifyEmailResend"));
    ASSERT_TRUE(waitUntil([&] { return !text("verifyEmailNotice").isEmpty(); }));
    EXPECT_EQ(text("verifyEmailNotice"), QStringLiteral("Письмо отправлено повторно"));
    EXPECT_EQ(backend.requestCount("POST", "/api/v1/auth/email/resend-verify"), 1);

    // The queued 500 is meant for the second resend; the first one has already been answered and
    // counted.
    backend.enqueue("POST", "/api/v1/auth/email/resend-verify", FakeResponse::empty(500));
    tap(button("verifyEmailResend"));
    // Waits for the exact text, because the success notice from the first resend is not empty
    // either.
    ASSERT_TRUE(waitUntil([&] {
        return text("verifyEmailNotice") == QStringLiteral("Не удалось отправить — попробуйте позже");
    }));
    tap(button("verifyEmailClose"));
    // Closing the sheet leaves the address unverified, so the gate refuses.
    EXPECT_FALSE(runTask(std::move(gate)));
}
