#include "app/accounts/widgets/account_screens_fixture.h"

#include "auth_routes.h"
#include "identity_routes.h"
#include "accounts/auth_post_sign_in.h"
#include "accounts/widgets/account_gate.h"
#include "accounts/widgets/auth_gate_sheet.h"
#include "accounts/screens/auth_screen.h"
#include "accounts/widgets/auth_widgets.h"
#include "legal/screens/legal_document_screen.h"
#include "utils/detached_tasks.h"
#include "utils/modal_answers.h"
#include "widgets/kit/kit_text.h"
#include "widgets/kit/navigator.h"

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <memory>

namespace {

const QString kAuthScreenPassword = QStringLiteral("password1");

// A page on a shown navigator that the sign-in screen opens over.
class AuthScreenTest : public AccountScreensTest {
protected:
    void SetUp() override {
        AuthScreen::setFadeMsForTesting(5);
        AccountScreensTest::SetUp();
    }
    void TearDown() override {
        AuthScreen::setFadeMsForTesting(0);
        AccountsTest::TearDown();
    }

    AuthScreen *screen() const { return qobject_cast<AuthScreen *>(nav->currentRoute().widget); }
    template <typename T = QWidget>
    T *find(const char *name) const {
        AuthScreen *s = screen();
        return s ? s->findChild<T *>(QString::fromLatin1(name)) : nullptr;
    }
    bool shown(const char *name) const {
        QWidget *w = find(name);
        return w && w->isVisibleTo(screen());
    }
    QString text(const char *name) const {
        auto *label = find<KitLabel>(name);
        return label && label->isVisibleTo(screen()) ? label->plainText() : QString();
    }
    AuthField *field(const char *name) const { return find<AuthField>(name); }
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
        EXPECT_EQ(text("authTitle"), cases[c.registering ? 0 : 1].title);
        EXPECT_EQ(field("authEmailField")->text(), QStringLiteral("ann@example.com"));

        tap(find("authClose"));
        EXPECT_EQ(runTask(std::move(opened)), std::nullopt);
        EXPECT_EQ(nav->depth(), 1);
    }
}

TEST_F(AuthScreenTest, TheConsentLinksOpenTheTermsAndThePrivacyPolicy) {
    startAsGuest();
    auto opened = AuthScreen::open(page, AuthScreenMode::register_);
    auto *consent = find<QLabel>("authConsent");
    ASSERT_NE(consent, nullptr);
    QStringList links;
    for (const QRegularExpressionMatch &m : QRegularExpression(QStringLiteral("href=\"([^\"]+)\"")).globalMatch(consent->text()))
        links << m.captured(1);
    ASSERT_EQ(links.size(), 2);
    const LegalDocumentKind expected[] = {LegalDocumentKind::termsOfService, LegalDocumentKind::privacy};
    QWidget *auth = nav->currentRoute().widget;
    for (int i = 0; i < 2; ++i) {
        emit consent->linkActivated(links.at(i));
        ASSERT_TRUE(waitUntil([&] { return qobject_cast<LegalDocumentScreen *>(nav->currentRoute().widget.data()); }));
        EXPECT_EQ(qobject_cast<LegalDocumentScreen *>(nav->currentRoute().widget.data())->kind(), expected[i]);
        nav->pop();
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
    type("authPasswordField", QStringLiteral("1234567"));
    enter("authPasswordField");
    EXPECT_TRUE(field("authConfirmField")->lineEdit()->hasFocus());
    enter("authConfirmField"); // the last field submits
    EXPECT_EQ(field("authEmailField")->errorText(), QStringLiteral("Некорректный email"));
    EXPECT_EQ(field("authPasswordField")->errorText(), QStringLiteral("Минимум 8 символов"));
    EXPECT_EQ(field("authConfirmField")->errorText(), QStringLiteral("Повторите пароль"));
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("AuthScreen.submitEmail")) == 0; }));
    EXPECT_EQ(backend.requestCount(), 0);
    EXPECT_EQ(nav->depth(), 2);
    tap(find("authClose"));
    runTask(std::move(opened));
}

TEST_F(AuthScreenTest, EnterOnThePasswordSignsInOnceAndClosesWithTrue) {
    startAsGuest();
    const QString uid = FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), kAuthScreenPassword, true);
    FakeIdentity::setAnswerDelay(backend, 150);
    backend.clearLog();
    auto opened = AuthScreen::open(page);
    type("authEmailField", QStringLiteral(" ann@example.com "));
    type("authPasswordField", kAuthScreenPassword);
    enter("authPasswordField");
    ASSERT_TRUE(find<SubmitButton>("authSubmit")->isBusy());
    // While busy neither the button nor the action key sends again.
    tap(find("authSubmit"));
    enter("authPasswordField");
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
    EXPECT_TRUE(find<QLabel>("authVerifyText")->text().contains(QStringLiteral(">new@example.com<")));

    // "Изменить email" returns to the form with the texts, and a new registration comes back here.
    tap(find("authChangeEmail"));
    ASSERT_TRUE(waitUntil([&] { return shown("authForm"); }));
    EXPECT_EQ(field("authEmailField")->text(), QStringLiteral("  new@example.com "));
    EXPECT_EQ(text("authTitle"), QStringLiteral("Создать аккаунт"));
    screen()->model()->finishSuccess();
    EXPECT_EQ(runTask(std::move(opened)), std::optional<bool>(true));
    EXPECT_EQ(AuthStateNotifier::instance().snapshot().stage, AuthStage::registered);
}

TEST_F(AuthScreenTest, AddressInUseAskedAndAnsweredLoginSwitchesToSignIn) {
    startAsGuest();
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), QStringLiteral("another-pass"), true);
    ModalAnswers::setNextAnswer(AuthScreen::kEmailInUseModal, true);
    auto opened = AuthScreen::open(page, AuthScreenMode::register_);
    type("authEmailField", QStringLiteral("  ann@example.com "));
    type("authPasswordField", kAuthScreenPassword);
    type("authConfirmField", kAuthScreenPassword);
    tap(find("authSubmit"));
    ASSERT_TRUE(waitUntil([&] { return text("authTitle") == QStringLiteral("Добро пожаловать"); }));
    EXPECT_EQ(ModalAnswers::requestCount(AuthScreen::kEmailInUseModal), 1);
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
    QPointer<AuthScreen> closing = screen();
    type("authEmailField", QStringLiteral("ann@example.com"));
    type("authPasswordField", kAuthScreenPassword);
    tap(find("authSubmit"));
    ASSERT_TRUE(backend.waitForRequests("POST", "/v1/accounts:signInWithPassword"));
    tap(find("authClose"));
    EXPECT_EQ(runTask(std::move(opened)), std::nullopt);
    // The sign-in completes in the background; nothing is pushed or popped for it.
    ASSERT_TRUE(waitUntil([&] { return AuthStateNotifier::instance().snapshot().uid == uid; }));
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("AuthScreen.submitEmail")) == 0; }));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentRoute().widget, page);
    // The closed page goes with its deferred deletion.
    EXPECT_TRUE(waitUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return closing.isNull();
    }));
}

TEST_F(AuthScreenTest, TheGatesLoginOpensTheScreen) {
    startAsGuest();
    runTask(AuthPostSignIn::adoptSignedInUser());
    ModalAnswers::setNextAnswer(AuthGateSheet::kModalName, QVariant::fromValue(AuthGateAction::login));
    auto gate = ensureFullAccount(page);
    ASSERT_TRUE(waitUntil([&] { return screen() != nullptr; }));
    EXPECT_EQ(screen()->model()->mode(), AuthFormMode::login);
    tap(find("authClose"));
    EXPECT_FALSE(runTask(std::move(gate)));
}
