/*
 * Opens the sign-in and registration page over another page on a navigator and drives it with key
 * presses and taps against a faked backend. Widgets are found by object name below the current
 * route, so the helpers come back empty once the page is closed. Opening returns a task that ends
 * when the page closes: true after a sign-in or a finished registration, no value after the close
 * button. Tests therefore keep the task, act on the page and run the task last. Two tests near the
 * end grab the page as an image and check its pixels.
 */
#include "app/accounts/widgets/account_screens_fixture.h"

#include "auth_routes.h"
#include "identity_routes.h"
#include "accounts/auth_post_sign_in.h"
#include "accounts/screens/account_gate.h"
#include "accounts/screens/auth_gate_sheet.h"
#include "accounts/screens/auth_screen.h"
#include "layout_check.h"
#include "accounts/widgets/auth_widgets.h"
#include "legal/screens/legal_document_screen.h"
#include "theme/app_palette.h"
#include "utils/detached_tasks.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/style/app_physics.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

#include <memory>

namespace {

// Nine characters, enough for the form's minimum of eight.
const QString kAuthScreenPassword = QStringLiteral("password1");

// A page on a shown navigator that the sign-in screen opens over.
class AuthScreenTest : public AccountScreensTest {
protected:
    // A few milliseconds keep the fades short while they still take place, which is why the tests
    // wait for a view to change instead of expecting it at once.
    void SetUp() override {
        AuthScreen::setFadeMsForTesting(5);
        AccountScreensTest::SetUp();
    }
    void TearDown() override {
        AuthScreen::setFadeMsForTesting(0);
        AccountsTest::TearDown();
    }

    // Looked up afresh on each call. It is null while another page is on top, for example a legal
    // document, so a test that needs the widget then has to keep its own pointer.
    AuthScreen *screen() const { return qobject_cast<AuthScreen *>(nav->currentRoute().widget); }
    template <typename T = QWidget>
    T *find(const char *name) const {
        AuthScreen *s = screen();
        return s ? s->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    // Visibility is judged relative to the page: a widget inside a hidden section counts as
    // hidden, whether or not the window itself is on display. A missing widget counts as hidden
    // too.
    bool shown(const char *name) const {
        QWidget *w = find(name);
        return w && w->isVisibleTo(screen());
    }
    // A hidden or missing label gives an empty string, so comparing with a real text also proves
    // that the label is visible.
    QString text(const char *name) const {
        auto *label = find<KitLabel>(name);
        return label && label->isVisibleTo(screen()) ? label->plainText() : QString();
    }
    AuthField *field(const char *name) const { return find<AuthField>(name); }
    // Keys go to the inner line edit and add to the text already there. The field must exist, so
    // the page has to be open.
    void type(const char *name, const QString &text) const { QTest::keyClicks(field(name)->lineEdit(), text); }
    void enter(const char *name) const { QTest::keyClick(field(name)->lineEdit(), Qt::Key_Return); }

};

} // namespace

TEST_F(AuthScreenTest, EachModeShowsItsFieldsAndTexts) {
    startAsGuest();
    const struct {
        AuthScreenMode mode;
        QString title, subtitle, submit, toggleText, toggleLink;
        bool registering;
    } cases[] = {
        {AuthScreenMode::login, QStringLiteral("Добро пожаловать"), QStringLiteral("Войдите в свой аккаунт ThePelora"),
         QStringLiteral("Войти"), QStringLiteral("Нет аккаунта?"), QStringLiteral("Зарегистрироваться"), false},
        {AuthScreenMode::register_, QStringLiteral("Создать аккаунт"), QStringLiteral("Заполните данные для регистрации"),
         QStringLiteral("Зарегистрироваться"), QStringLiteral("Уже есть аккаунт?"), QStringLiteral("Войти"), true},
    };
    for (const auto &c : cases) {
        auto opened = AuthScreen::open(page, c.mode);
        ASSERT_NE(screen(), nullptr);
        EXPECT_EQ(text("authTitle"), c.title);
        EXPECT_EQ(text("authSubtitle"), c.subtitle);
        EXPECT_EQ(find<SubmitButton>("authSubmit")->text(), c.submit);
        EXPECT_EQ(text("authToggleText"), c.toggleText);
        EXPECT_EQ(find<KitButton>("authToggleLink")->text(), c.toggleLink);
        // The name, the confirmation and the consent belong to registration, the "forgot password"
        // link to sign-in; the shared fields are checked below.
        EXPECT_EQ(shown("authNameField"), c.registering);
        EXPECT_EQ(shown("authConfirmField"), c.registering);
        EXPECT_EQ(shown("authConsent"), c.registering);
        EXPECT_EQ(shown("authForgotPassword"), !c.registering);
        EXPECT_TRUE(shown("authEmailField") && shown("authPasswordField") && shown("authOAuth"));
        EXPECT_FALSE(shown("authVerifyView"));
        if (c.registering) {
            EXPECT_TRUE(find<QLabel>("authConsent")->text().contains(QStringLiteral("Политикой конфиденциальности")));
        }

        // The toggle switches the form; typed texts stay.
        type("authEmailField", QStringLiteral("ann@example.com"));
        tap(find("authToggleLink"));
        ASSERT_TRUE(waitUntil([&] { return shown("authNameField") != c.registering; }));
        // The index picks the other row: from sign-in (row 0) the toggle must lead to the title of
        // row 1, and back.
        EXPECT_EQ(text("authTitle"), cases[c.registering ? 0 : 1].title);
        EXPECT_EQ(field("authEmailField")->text(), QStringLiteral("ann@example.com"));

        tap(find("authClose"));
        // Closing by the button gives no value, which callers can tell from true, and leaves just
        // the page underneath.
        EXPECT_EQ(runTask(std::move(opened)), std::nullopt);
        EXPECT_EQ(nav->depth(), 1);
    }
}

// The close button sits in from the window's right edge, and its focus ring shows whole.
TEST_F(AuthScreenTest, TheCloseButtonKeepsClearOfTheWindowsEdge) {
    startAsGuest();
    auto opened = AuthScreen::open(page, AuthScreenMode::login);
    QWidget *close = find("authClose");
    ASSERT_NE(close, nullptr);
    QWidget *window = close->window();
    // A widget gets keyboard focus, and with it the ring, only in an active window.
    window->activateWindow();
    QApplication::setActiveWindow(window);
    close->setFocus(Qt::TabFocusReason);
    QTest::keyClick(close, Qt::Key_Shift); // the keyboard in use: the ring shows
    ASSERT_TRUE(KitFocusRing::visibleOn(close));
    // Measured in the page, whose right edge is the window's (a scroll bar may stand between).
    QWidget *view = find<QScrollArea>("authScroll")->viewport();
    // The distance between the last pixel column of the view and that of the button. In a view 400
    // wide the last column is 399, so a button ending at column 391 leaves 8 and passes, and one
    // ending at 392 fails.
    EXPECT_GE(view->width() - 1 - close->mapTo(view, QPoint(close->width() - 1, 0)).x(), 8);
    EXPECT_EQ(LayoutCheck::focusRingCut(window), QString());
    tap(close);
    EXPECT_EQ(runTask(std::move(opened)), std::nullopt);
}

TEST_F(AuthScreenTest, TheConsentLinksOpenTheTermsAndThePrivacyPolicy) {
    startAsGuest();
    auto opened = AuthScreen::open(page, AuthScreenMode::register_);
    auto *consent = find<QLabel>("authConsent");
    ASSERT_NE(consent, nullptr);
    QStringList links;
    // The link targets are read from the label's rich text. Their count guards the index into the
    // expected kinds, which follow the order of the links in the text.
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).globalMatch(consent->text()))
        links << m.captured(1);
    ASSERT_EQ(links.size(), 2);
    const LegalDocumentKind expected[] = {LegalDocumentKind::termsOfService, LegalDocumentKind::privacy};
    // Kept here because screen() is null while a document lies on top.
    QWidget *auth = nav->currentRoute().widget;
    auth->window()->activateWindow();
    QApplication::setActiveWindow(auth->window());
    // With the keyboard: Tab into the text lands on its first link, Tab again on the second;
    // Shift+Tab into it lands on the second.
    for (int i = 0; i < 3; ++i) {
        // The focus has to leave first: setting it on a widget that already has it would not count
        // as a new entry with a new reason.
        consent->clearFocus(); // (back from a document, the focus is on the text again)
        consent->setFocus(i == 2 ? Qt::BacktabFocusReason : Qt::TabFocusReason);
        ASSERT_TRUE(consent->hasFocus());
        if (i == 1)
            QTest::keyClick(consent, Qt::Key_Tab);
        ASSERT_TRUE(consent->hasFocus()) << "Tab moves between the links inside the text first";
        QTest::keyClick(consent, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<LegalDocumentScreen *>(nav->currentRoute().widget.data()); }));
        EXPECT_EQ(qobject_cast<LegalDocumentScreen *>(nav->currentRoute().widget.data())->kind(), expected[i == 2 ? 1 : i]);
        nav->pop();
        // The next round needs the sign-in page on top again, since the text cannot take the focus
        // under a document.
        ASSERT_TRUE(waitUntil([&] { return nav->currentRoute().widget == auth; }));
    }
    tap(find("authClose"));
    EXPECT_EQ(runTask(std::move(opened)), std::nullopt);
}

TEST_F(AuthScreenTest, EnterWalksTheFieldsAndAFailedRuleShowsUnderItsField) {
    startAsGuest();
    backend.clearLog();
    auto opened = AuthScreen::open(page, AuthScreenMode::register_);
    type("authEmailField", QStringLiteral("ann"));
    enter("authEmailField");
    EXPECT_TRUE(field("authPasswordField")->lineEdit()->hasFocus());
    // Seven characters, one short of the minimum, so this field fails on length and not for being
    // empty.
    type("authPasswordField", QStringLiteral("1234567"));
    enter("authPasswordField");
    EXPECT_TRUE(field("authConfirmField")->lineEdit()->hasFocus());
    enter("authConfirmField"); // the last field submits
    EXPECT_EQ(field("authEmailField")->errorText(), QStringLiteral("Некорректный email"));
    EXPECT_EQ(field("authPasswordField")->errorText(), QStringLiteral("Минимум 8 символов"));
    EXPECT_EQ(field("authConfirmField")->errorText(), QStringLiteral("Повторите пароль"));
    // The submit task must have ended before the requests are counted; a request sent late would
    // otherwise slip past the check for zero.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("AuthScreen.submitEmail")) == 0; }));
    EXPECT_EQ(backend.requestCount(), 0);
    EXPECT_EQ(nav->depth(), 2);
    tap(find("authClose"));
    runTask(std::move(opened));
}

TEST_F(AuthScreenTest, EnterOnThePasswordSignsInOnceAndClosesWithTrue) {
    startAsGuest();
    const QString uid = FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), kAuthScreenPassword, true);
    // The delay holds the sign-in open long enough for the busy state to be seen and for a second
    // tap and Enter to fall into it.
    FakeIdentity::setAnswerDelay(backend, 150);
    // Creating the account and the guest start may have talked to the backend, so the log is
    // emptied before the part that is counted.
    backend.clearLog();
    auto opened = AuthScreen::open(page);
    // The spaces around the address must not stop the sign-in: the account was created without
    // them.
    type("authEmailField", QStringLiteral(" ann@example.com "));
    type("authPasswordField", kAuthScreenPassword);
    enter("authPasswordField");
    ASSERT_TRUE(find<SubmitButton>("authSubmit")->isBusy());
    // While busy neither the button nor the action key sends again.
    tap(find("authSubmit"));
    enter("authPasswordField");
    // The page closes itself after the sign-in; nothing here taps the close button.
    EXPECT_EQ(runTask(std::move(opened)), std::optional<bool>(true));
    EXPECT_EQ(backend.requestCount("POST", "/v1/accounts:signInWithPassword"), 1);
    EXPECT_EQ(AuthStateNotifier::instance().snapshot().uid, uid);
    EXPECT_EQ(nav->depth(), 1);
}

TEST_F(AuthScreenTest, ARefusedSignInShowsTheMessageUnderTheForm) {
    startAsGuest();
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), kAuthScreenPassword, true);
    auto opened = AuthScreen::open(page);
    EXPECT_FALSE(shown("authError"));
    type("authEmailField", QStringLiteral("ann@example.com"));
    type("authPasswordField", QStringLiteral("wrong-one"));
    tap(find("authSubmit"));
    // Both conditions are awaited together, because a message alone does not show that the attempt
    // has ended and the button can be used again.
    ASSERT_TRUE(waitUntil([&] { return !text("authError").isEmpty() && !find<SubmitButton>("authSubmit")->isBusy(); }));
    EXPECT_EQ(nav->depth(), 2);
    tap(find("authClose"));
    runTask(std::move(opened));
}

TEST_F(AuthScreenTest, RegistrationThatSentAMailShowsTheVerifyViewUntilContinue) {
    startAsGuest();
    auto opened = AuthScreen::open(page, AuthScreenMode::register_);
    type("authEmailField", QStringLiteral("  new@example.com "));
    type("authPasswordField", kAuthScreenPassword);
    type("authConfirmField", kAuthScreenPassword);
    enter("authConfirmField");
    ASSERT_TRUE(waitUntil([&] { return shown("authVerifyView"); }));
    EXPECT_FALSE(shown("authForm"));
    EXPECT_FALSE(shown("authModeToggle"));
    EXPECT_EQ(text("authVerifyTitle"), QStringLiteral("Проверьте почту"));
    // The angle brackets make sure that the trimmed address fills its tag: the spaces typed around
    // it would break the match.
    EXPECT_TRUE(find<QLabel>("authVerifyText")->text().contains(QStringLiteral(">new@example.com<")));

    // "Изменить email" returns to the form with the texts, and a new registration comes back here.
    tap(find("authChangeEmail"));
    ASSERT_TRUE(waitUntil([&] { return shown("authForm"); }));
    // Trimming was for the request and the message; the field keeps the text as typed.
    EXPECT_EQ(field("authEmailField")->text(), QStringLiteral("  new@example.com "));
    EXPECT_EQ(text("authTitle"), QStringLiteral("Создать аккаунт"));
    // Called on the model directly, this ends the page as a success from the form view, without a
    // second registration.
    screen()->model()->finishSuccess();
    EXPECT_EQ(runTask(std::move(opened)), std::optional<bool>(true));
    // The account exists from the moment of registration, so the stage is "registered" although no
    // mail was confirmed.
    EXPECT_EQ(AuthStateNotifier::instance().snapshot().stage, AuthStage::registered);
}

TEST_F(AuthScreenTest, AddressInUseAskedAndAnsweredLoginSwitchesToSignIn) {
    startAsGuest();
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), QStringLiteral("another-pass"), true);
    // The answer has to be queued before the submit, because the question is asked in the course
    // of it. The account above has another password, so the typed one could not have signed in.
    ModalAnswers::setNextAnswer(AuthScreen::kEmailInUseModal, true);
    auto opened = AuthScreen::open(page, AuthScreenMode::register_);
    type("authEmailField", QStringLiteral("  ann@example.com "));
    type("authPasswordField", kAuthScreenPassword);
    type("authConfirmField", kAuthScreenPassword);
    tap(find("authSubmit"));
    ASSERT_TRUE(waitUntil([&] { return text("authTitle") == QStringLiteral("Добро пожаловать"); }));
    EXPECT_EQ(ModalAnswers::requestCount(AuthScreen::kEmailInUseModal), 1);
    // Unlike the way back from the verify view, the switch to sign-in puts the trimmed address
    // into the field. The password is carried over as typed.
    EXPECT_EQ(field("authEmailField")->text(), QStringLiteral("ann@example.com"));
    EXPECT_EQ(field("authPasswordField")->text(), kAuthScreenPassword);
    EXPECT_FALSE(shown("authError"));
    tap(find("authClose"));
    runTask(std::move(opened));
}

TEST_F(AuthScreenTest, ClosingThePageMidSignInDropsTheResult) {
    startAsGuest();
    const QString uid = FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), kAuthScreenPassword, true);
    FakeIdentity::setAnswerDelay(backend, 200);
    auto opened = AuthScreen::open(page);
    // A guarded pointer turns null when the widget is deleted, which the end of the test relies
    // on.
    QPointer<AuthScreen> closing = screen();
    type("authEmailField", QStringLiteral("ann@example.com"));
    type("authPasswordField", kAuthScreenPassword);
    tap(find("authSubmit"));
    // Closing before the request has reached the backend would test a different case, so the test
    // waits for it first.
    ASSERT_TRUE(backend.waitForRequests("POST", "/v1/accounts:signInWithPassword"));
    tap(find("authClose"));
    EXPECT_EQ(runTask(std::move(opened)), std::nullopt);
    // The sign-in completes in the background; nothing is pushed or popped for it.
    ASSERT_TRUE(waitUntil([&] { return AuthStateNotifier::instance().snapshot().uid == uid; }));
    // The submit task outlives the page. Its end is awaited so that the checks below come after
    // its last chance to touch the navigator.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("AuthScreen.submitEmail")) == 0; }));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentRoute().widget, page);
    // The closed page goes with its deferred deletion.
    EXPECT_TRUE(waitUntil([&] {
        // Qt holds a deferred deletion back until control returns to the right event loop level,
        // so waiting alone may not run it; sending these events by hand does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
}

TEST_F(AuthScreenTest, TheGatesLoginOpensTheScreen) {
    startAsGuest();
    runTask(AuthPostSignIn::adoptSignedInUser());
    // Answers the gate's sheet with "login" before it is asked, so that the gate goes straight on
    // to the sign-in page.
    ModalAnswers::setNextAnswer(AuthGateSheet::kModalName, QVariant::fromValue(AuthGateAction::login));
    auto gate = ensureFullAccount(page);
    ASSERT_TRUE(waitUntil([&] { return screen() != nullptr; }));
    EXPECT_EQ(screen()->model()->mode(), AuthFormMode::login);
    tap(find("authClose"));
    // The page was closed without a sign-in, so the gate reports that there is no full account.
    EXPECT_FALSE(runTask(std::move(gate)));
}

namespace {

// Each channel may differ by up to the tolerance, the limit included: red 100 against 106 passes
// at the default 6, and 107 does not. Alpha is not compared.
bool nearColour(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Mixes each channel by weight, as painting a translucent colour over an opaque one does. A
// channel of 200 at opacity 0.1 over 100 gives 20 + 90 = 110.
QColor blended(QColor over, qreal opacity, QColor under) {
    return QColor::fromRgbF(over.redF() * opacity + under.redF() * (1 - opacity),
                            over.greenF() * opacity + under.greenF() * (1 - opacity),
                            over.blueF() * opacity + under.blueF() * (1 - opacity));
}

// The lowest row with ink (differs from the background) in columns [left, right) of image.
int lowestInk(const QImage &image, int left, int right, int top, int bottom, QColor background) {
    // Rows are scanned downwards, so the last hit is the lowest one. The result stays -1 when
    // nothing in the area stands out, and the wide tolerance of 40 passes over faint edge pixels.
    int lowest = -1;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (!nearColour(image.pixelColor(x, y), background, 40))
                lowest = y;
    return lowest;
}

} // namespace

// The verify step as drawn: each number in its accent circle, the spam tip in its outlined box
// with its icon beside the text.
TEST_F(AuthScreenTest, VerifyStepNumbersSitInCirclesAndTheTipInItsBox) {
    startAsGuest();
    auto opened = AuthScreen::open(page, AuthScreenMode::register_);
    type("authEmailField", QStringLiteral("new@example.com"));
    type("authPasswordField", kAuthScreenPassword);
    type("authConfirmField", kAuthScreenPassword);
    enter("authConfirmField");
    ASSERT_TRUE(waitUntil([&] { return shown("authVerifyView"); }));
    // The fade's last frame: the verify view's content fully opaque.
    PhysicsTransformEffect *fade = nullptr;
    // The fade effect may sit on the verify view or on a parent, so the search climbs until it
    // finds one.
    for (QWidget *w = find("authVerifyView"); w && !fade; w = w->parentWidget())
        fade = qobject_cast<PhysicsTransformEffect *>(w->graphicsEffect());
    ASSERT_NE(fade, nullptr);
    // A grab during the fade would mix the colours with what lies behind and spoil the comparisons
    // below.
    ASSERT_TRUE(waitUntil([&] { return fade->opacity() == 1.0; }));
    const AppPalette &palette = AppPalette::of(screen());
    const QImage image = screen()->grab().toImage();
    // Turns a point inside a widget into page coordinates and reads the grabbed pixel there. This
    // takes one image pixel for each page unit, a device pixel ratio of 1.
    const auto at = [&](QWidget *w, QPoint p) { return image.pixelColor(w->mapTo(screen(), p)); };
    for (int i = 1; i <= 3; ++i) {
        QWidget *number = find(QStringLiteral("authVerifyStepNumber%1").arg(i).toLatin1().constData());
        ASSERT_TRUE(number) << i;
        EXPECT_EQ(number->size(), QSize(26, 26));
        // Inside the circle beside the digit: the accent at 10 % over what the square's bare corner shows.
        const QColor bare = at(number, {0, 0});
        // In a 26 pixel square the circle has radius 13. The point (4, 13) lies about 9 from the
        // centre and is inside, clear of the digit in the middle; the corner (0, 0) lies about 18
        // away and is outside.
        EXPECT_TRUE(nearColour(at(number, {4, 13}), blended(palette.accent, 0.1, bare), 4))
            << i << " " << at(number, {4, 13}).name().toStdString() << " over " << bare.name().toStdString();
        QWidget *text = find(QStringLiteral("authVerifyStep%1").arg(i).toLatin1().constData());
        EXPECT_EQ(number->mapTo(screen(), QPoint()).y(), text->mapTo(screen(), QPoint()).y()) << "top-aligned rows";
    }
    QWidget *box = find("authVerifyTipBox");
    QWidget *tip = find("authVerifyTip");
    QWidget *icon = find("authVerifyTipIcon");
    ASSERT_TRUE(box && tip && icon);
    EXPECT_TRUE(box->isAncestorOf(tip) && box->isAncestorOf(icon));
    // Geometry is relative to the parent, so this comparison relies on the icon and the text
    // sharing one.
    EXPECT_LT(icon->geometry().right(), tip->geometry().left());
    EXPECT_TRUE(nearColour(at(box, {box->width() / 2, 4}), palette.surface)) << "the box is filled";
    screen()->model()->finishSuccess();
    EXPECT_EQ(runTask(std::move(opened)), std::optional<bool>(true));
}

// "Уже есть аккаунт?" and "Войти" stand on one baseline: the bottom of the "?" and of the link's
// letters (none of them descends) is the same row.
TEST_F(AuthScreenTest, TheModeToggleTextAndLinkShareOneBaseline) {
    auto opened = AuthScreen::open(page, AuthScreenMode::register_);
    ASSERT_TRUE(waitUntil([&] { return shown("authModeToggle"); }));
    QWidget *text = find("authToggleText");
    QWidget *link = find("authToggleLink");
    ASSERT_EQ(qobject_cast<QAbstractButton *>(link)->text(), QStringLiteral("Войти"));
    const QImage image = screen()->grab().toImage();
    const QColor background = AppPalette::of(screen()).background;
    const QRect t(text->mapTo(screen(), QPoint()), text->size());
    const QRect l(link->mapTo(screen(), QPoint()), link->size());
    const int top = std::min(t.top(), l.top());
    // One past the lower of the two bottoms, as lowestInk leaves out its end row.
    const int bottom = std::max(t.bottom(), l.bottom()) + 1;
    // Just the last columns, where the "?" stands: the "у" earlier in the text reaches below the
    // baseline and would be taken for the lowest ink.
    const int textBottom = lowestInk(image, t.right() - 8, t.right(), top, bottom, background);
    const int linkBottom = lowestInk(image, l.left(), l.right(), top, bottom, background);
    // Without ink both values could be -1 and would agree, so finding the "?" is required first.
    ASSERT_GE(textBottom, 0);
    // One row of difference is allowed for the smoothed edges of the glyphs.
    EXPECT_NEAR(textBottom, linkBottom, 1);
    screen()->model()->finishSuccess();
    runTask(std::move(opened));
}
