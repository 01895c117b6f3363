/*
 * Tests the model behind the sign-in and registration screen against the fake backend and the
 * scripted sign-in sheets. A test fills the form through the setters, submits, waits until the
 * model is idle, and then reads mode, step, error and the emitted signals. It also checks the
 * outside effects: requests sent, the account state in AuthStateNotifier, and the error tremor.
 * Validation and error texts are static rules and are tested as tables without a backend. The
 * later tests cover overlapping actions and a screen that closes before its answer arrives.
 */
#include "app/accounts/accounts_fixture.h"
#include "fakes/recording_haptics.h"

#include "auth_routes.h"
#include "identity_routes.h"
#include "accounts/auth_screen_model.h"
#include "haptics/app_haptics.h"
#include "utils/app_clock.h"

#include <QtTest/QSignalSpy>

#include <memory>

namespace {

// Nine characters, so it passes the minimum of eight that registration asks for.
const QString kAuthModelPassword = QStringLiteral("password1");

class AuthScreenModelTest : public AccountsTest {
protected:
    // The base set-up comes first, as it provides the backend and sign-in fakes. The recorder
    // stamps its events with the app clock, and tremors() depends on those times.
    void SetUp() override {
        AccountsTest::SetUp();
        haptics = RecordingHaptics::install([] { return AppClock::nowMs(); });
    }

    // Error tremors started: a tremor is two heavy pulses 80 ms apart, and on a busy machine the
    // second may or may not have played by the time the test looks; tremors never overlap
    // (450 ms apart at least).
    int tremors() const {
        // Counts the first heavy pulse and skips those less than 450 ms after it. Pulses at 0, 80
        // and 530 give two tremors: 80 is within the window, while 530 starts a new one.
        int n = 0;
        std::optional<qint64> lastStart;
        for (const auto &event : haptics->events()) {
            if (event.kind != RecordingHaptics::Kind::Pulse || event.pulse != HapticPulse::HeavyImpact)
                continue;
            if (lastStart && event.atMs - *lastStart < 450)
                continue;
            // Moves only when a tremor is counted, so the window is measured from the tremor's
            // first pulse and not from its second.
            lastStart = event.atMs;
            ++n;
        }
        return n;
    }

    // A registration form filled with the same password twice.
    static void fillRegistration(AuthScreenModel &model, const QString &email, const QString &password = kAuthModelPassword) {
        // The blanks around the name are deliberate: the registration test expects "Ann" in the
        // request.
        model.setName(QStringLiteral("  Ann "));
        model.setEmail(email);
        model.setPassword(password);
        model.setConfirm(password);
    }

    // Submits and waits until the model is idle again.
    static void submitAndSettle(AuthScreenModel &model) {
        runTask(model.submitEmail());
        // The assertion leaves only this helper when it fails; the calling test goes on with its
        // own checks.
        ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    }

    std::shared_ptr<RecordingHaptics> haptics;
};

// Puts the three optional messages into one line so that a failed comparison is readable. A field
// without an error shows as a dash, as in "email=- password=- confirm=Повторите пароль".
QString describeAuthFormErrors(const AuthFormErrors &e) {
    return QStringLiteral("email=%1 password=%2 confirm=%3")
        .arg(e.email.value_or(QStringLiteral("-")), e.password.value_or(QStringLiteral("-")),
             e.confirm.value_or(QStringLiteral("-")));
}

} // namespace

TEST(AuthScreenModelRules, ValidationTablePerMode) {
    using M = AuthFormMode;
    // An empty optional, meaning that the field has no error.
    const std::optional<QString> ok;
    const QString smile = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 code units
    struct Row {
        const char *name;
        M mode;
        QString email, password, confirm;
        AuthFormErrors expected;
    };
    // Login checks that both fields are filled and that the address contains "@", so even "  @  "
    // passes. Registration adds the minimum length and the repeated password. The password is not
    // trimmed: "1234567 " has eight characters and passes the length rule, but then differs from
    // "1234567". Four emoji are eight units and pass, although the user sees four signs.
    const QList<Row> rows = {
        {"login: all empty", M::login, {}, {}, {}, {QStringLiteral("Введите email"), QStringLiteral("Введите пароль"), ok}},
        {"login: no @", M::login, QStringLiteral("ann.example.com"), QStringLiteral("x"), {},
         {QStringLiteral("Некорректный email"), ok, ok}},
        {"login: a@b and a 7-character password pass", M::login, QStringLiteral("a@b"), QStringLiteral("1234567"), {}, {}},
        {"login: blanks around @ pass, confirm ignored", M::login, QStringLiteral("  @  "), QStringLiteral(" "),
         QStringLiteral("other"), {}},
        {"register: all empty", M::register_, {}, {}, {},
         {QStringLiteral("Введите email"), QStringLiteral("Введите пароль"), QStringLiteral("Повторите пароль")}},
        {"register: 7 characters", M::register_, QStringLiteral("a@b"), QStringLiteral("1234567"),
         QStringLiteral("1234567"), {ok, QStringLiteral("Минимум 8 символов"), ok}},
        {"register: 8 characters, confirm differs", M::register_, QStringLiteral("a@b"), QStringLiteral("12345678"),
         QStringLiteral("12345679"), {ok, ok, QStringLiteral("Пароли не совпадают")}},
        {"register: password as typed, trailing blank counts", M::register_, QStringLiteral("a@b"),
         QStringLiteral("1234567 "), QStringLiteral("1234567"), {ok, ok, QStringLiteral("Пароли не совпадают")}},
        {"register: length in UTF-16 code units", M::register_, QStringLiteral("a@b"), smile.repeated(4),
         smile.repeated(4), {}},
        {"register: 3 emoji + 1 are 7 units", M::register_, QStringLiteral("a@b"), smile.repeated(3) + QLatin1Char('x'),
         smile.repeated(3) + QLatin1Char('x'), {ok, QStringLiteral("Минимум 8 символов"), ok}},
        {"register: no @ and empty confirm", M::register_, QStringLiteral("ann"), QStringLiteral("password1"), {},
         {QStringLiteral("Некорректный email"), ok, QStringLiteral("Повторите пароль")}},
    };
    for (const Row &row : rows)
        EXPECT_EQ(describeAuthFormErrors(AuthScreenModel::validate(row.mode, row.email, row.password, row.confirm)),
                  describeAuthFormErrors(row.expected))
            << row.name;
}

TEST(AuthScreenModelRules, RegisterErrorTexts) {
    using C = AuthErrorCode;
    // Known codes have a fixed text that wins over the message, so "short" is never shown for a
    // weak password. invalidCredentials passes its message through. For the remaining codes here,
    // a missing or empty message or a bare status line gives the general sentence.
    const struct {
        C code;
        std::optional<QString> message;
        QString expected;
    } rows[] = {
        {C::network, QStringLiteral("Server error 503"), QStringLiteral("Нет связи с сервером")},
        {C::invalidEmail, std::nullopt, QStringLiteral("Email указан некорректно")},
        {C::weakPassword, QStringLiteral("short"), QStringLiteral("Слишком простой пароль (минимум 8 символов)")},
        {C::emailAlreadyInUse, std::nullopt, QStringLiteral("Email уже зарегистрирован")},
        {C::serverMisconfigured, std::nullopt, QStringLiteral("Сервер временно недоступен")},
        {C::invalidCredentials, QStringLiteral("Нет сессии"), QStringLiteral("Нет сессии")},
        // A status line is no sentence for the user.
        {C::unknown, QStringLiteral("HTTP 418"), QStringLiteral("Не удалось завершить регистрацию")},
        {C::emailNotVerified, QString(), QStringLiteral("Не удалось завершить регистрацию")},
        {C::unknown, std::nullopt, QStringLiteral("Не удалось завершить регистрацию")},
    };
    for (const auto &row : rows)
        EXPECT_EQ(AuthScreenModel::humanRegisterError(AuthApiException(row.code, row.message)), row.expected)
            << qPrintable(authErrorCodeName(row.code));
}

TEST_F(AuthScreenModelTest, InvalidFormSendsNothingAndShowsTheFieldMessages) {
    startAsGuest();
    backend.clearLog();
    AuthScreenModel model(AuthFormMode::register_);
    // Seven characters, one below the minimum; the rest of the form is valid, so the password
    // alone stops the submit.
    fillRegistration(model, QStringLiteral("ann@example.com"), QStringLiteral("1234567"));
    runTask(model.submitEmail());
    EXPECT_EQ(model.fieldErrors().password, QStringLiteral("Минимум 8 символов"));
    EXPECT_FALSE(model.busy());
    // The log was cleared after the guest sign-in, so zero means the form was rejected before any
    // request was made.
    EXPECT_EQ(backend.requestCount(), 0);
    // A mode change starts the form afresh.
    runTask(model.switchMode(AuthFormMode::login));
    EXPECT_FALSE(model.fieldErrors().any());
    // The mode change removes the messages but keeps what the user typed.
    EXPECT_EQ(model.password(), QStringLiteral("1234567"));
}

TEST_F(AuthScreenModelTest, LoginSendsTrimmedAddressAndPasswordAsTyped) {
    startAsGuest();
    const QString password = QStringLiteral(" secret "); // 8 with blanks, 6 without
    const QString uid = FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), password, true);
    AuthScreenModel model;
    // The spy has to be connected before the submit, or it would miss the signal.
    QSignalSpy finished(&model, &AuthScreenModel::finished);
    model.setEmail(QStringLiteral("  ann@example.com\t"));
    model.setPassword(password);
    submitAndSettle(model);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(model.error());
    // The blanks and the tab around the address are gone, while the blanks of the password are
    // still there. Trimming them would change the password and make the login fail.
    const FakeJson body = backend.lastRequest("POST", "/v1/accounts:signInWithPassword")->json();
    EXPECT_EQ(body["email"], "ann@example.com");
    EXPECT_EQ(body["password"], " secret ");
    // By the time the model is idle the account state already shows the new account, so a screen
    // that closes on finished finds it in place.
    EXPECT_EQ(AuthStateNotifier::instance().snapshot().uid, uid);
    EXPECT_EQ(AuthStateNotifier::instance().snapshot().stage, AuthStage::verified);
}

TEST_F(AuthScreenModelTest, RefusedLoginShowsTheServiceMessage) {
    const IdentitySession guest = startAsGuest();
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), kAuthModelPassword, true);
    AuthScreenModel model;
    QSignalSpy finished(&model, &AuthScreenModel::finished);
    model.setEmail(QStringLiteral("ann@example.com"));
    model.setPassword(QStringLiteral("wrong-one"));
    submitAndSettle(model);
    EXPECT_EQ(model.error(), QStringLiteral("Неверный email или пароль"));
    EXPECT_EQ(finished.count(), 0);
    // One refusal gives one tremor, and the guest session stays as it was.
    EXPECT_EQ(tremors(), 1);
    EXPECT_EQ(IdentityAuth::currentSession()->uid, guest.uid);

    // Without a connection the platform text is shown.
    haptics->clear();
    backend.setAnswer("POST", "/v1/accounts:signInWithPassword", FakeResponse::closeConnection());
    // Uses the right password this time, so that the closed connection is the only reason left for
    // the failure.
    model.setPassword(kAuthModelPassword);
    submitAndSettle(model);
    EXPECT_EQ(model.error(),
              QStringLiteral("Сервер входа не отвечает. Попробуйте ещё раз чуть позже."));
    EXPECT_EQ(finished.count(), 0);
}

TEST_F(AuthScreenModelTest, AddressInUseOffersLoginWithTrimmedAddressAndKeptPassword) {
    startAsGuest();
    // The existing account has a different password from the one in the form, so the form's data
    // could not sign in to it.
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), QStringLiteral("another-pass"), true);
    AuthScreenModel model(AuthFormMode::register_);
    QStringList asked;
    bool busyWhileAsked = false;
    // The callback stands in for the dialog and answers yes. It captures locals by reference,
    // which holds because it runs during the submit below.
    model.setAskLoginInstead([&](QString email) -> QCoro::Task<bool> {
        asked << email;
        busyWhileAsked = model.busy();
        co_return true;
    });
    fillRegistration(model, QStringLiteral("  ann@example.com  "));
    submitAndSettle(model);
    EXPECT_EQ(asked, QStringList{QStringLiteral("ann@example.com")});
    // The model stays busy while the question is open, so a second submit cannot start behind it.
    EXPECT_TRUE(busyWhileAsked);
    // The switch to login is waited for separately, as the model may become idle before the mode
    // has changed.
    ASSERT_TRUE(waitUntil([&] { return model.mode() == AuthFormMode::login; }));
    EXPECT_EQ(model.email(), QStringLiteral("ann@example.com"));
    // The user does not have to type again: the password is carried over, and the address arrives
    // trimmed.
    EXPECT_EQ(model.password(), kAuthModelPassword);
    EXPECT_EQ(model.step(), AuthEmailStep::form);
    EXPECT_FALSE(model.error());
    // An address in use is handled by the question, so it counts neither as an error text nor as a
    // tremor.
    EXPECT_EQ(tremors(), 0);

    // "Отмена" leaves the registration form as it was.
    AuthScreenModel declined(AuthFormMode::register_);
    declined.setAskLoginInstead([](QString) -> QCoro::Task<bool> { co_return false; });
    fillRegistration(declined, QStringLiteral(" ann@example.com"));
    submitAndSettle(declined);
    EXPECT_EQ(declined.mode(), AuthFormMode::register_);
    // After a refusal the form is untouched, down to the leading blank in the address.
    EXPECT_EQ(declined.email(), QStringLiteral(" ann@example.com"));
    EXPECT_FALSE(declined.error());
}

TEST_F(AuthScreenModelTest, RegistrationThatSentAMailShowsTheVerifyStep) {
    startAsGuest();
    AuthScreenModel model(AuthFormMode::register_);
    int fades = 0;
    // Counts the fade-outs the model asks for: one on the way to the verify step and one on the
    // way back to the form.
    model.setFadeOut([&]() -> QCoro::Task<> {
        ++fades;
        co_return;
    });
    QSignalSpy finished(&model, &AuthScreenModel::finished);
    QSignalSpy messages(&model, &AuthScreenModel::message);
    fillRegistration(model, QStringLiteral(" new@example.com "));
    submitAndSettle(model);
    EXPECT_EQ(model.step(), AuthEmailStep::verify);
    EXPECT_EQ(fades, 1);
    // A sent mail leads to the verify step and does not close the screen.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(model.trimmedEmail(), QStringLiteral("new@example.com"));
    const FakeJson body = backend.lastRequest("POST", "/api/v1/auth/register")->json();
    EXPECT_EQ(body["displayName"], "Ann");
    EXPECT_EQ(body["email"], "new@example.com");
    // The new account is already signed in at this point, with its address not yet confirmed.
    EXPECT_EQ(AuthStateNotifier::instance().snapshot().stage, AuthStage::registered);
    EXPECT_EQ(AuthStateNotifier::instance().snapshot().email, QStringLiteral("new@example.com"));

    // The outcome of a resend is reported through the message signal, on success as on failure.
    // The model's error belongs to the form and is not what is checked here.
    runTask(model.resendVerify());
    ASSERT_EQ(messages.count(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), QStringLiteral("Письмо отправлено повторно"));
    EXPECT_FALSE(model.busy());
    backend.enqueue("POST", "/api/v1/auth/email/resend-verify", FakeResponse::json({{"error", {{"code", "x"}}}}, 400));
    runTask(model.resendVerify());
    EXPECT_EQ(messages.at(1).at(0).toString(), QStringLiteral("Ошибка отправки"));

    runTask(model.changeEmail());
    EXPECT_EQ(model.step(), AuthEmailStep::form);
    EXPECT_EQ(model.mode(), AuthFormMode::register_);
    // Going back restores the form as typed, including the blanks in the address and the repeated
    // password.
    EXPECT_EQ(model.email(), QStringLiteral(" new@example.com "));
    EXPECT_EQ(model.confirm(), kAuthModelPassword);
    EXPECT_EQ(fades, 2);

    // No finished signal has come since the registration; this call is what ends the verify step.
    model.finishSuccess();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(AuthScreenModelTest, RegistrationWithoutMailFinishesAtOnce) {
    startAsGuest();
    // The scripted registration answer below makes no account, so it is added by hand. Without it
    // the sign-in that follows the registration would have nothing to sign in to.
    FakeAuth::addAccount(backend, QStringLiteral("quiet@example.com"), kAuthModelPassword, false);
    backend.enqueue("POST", "/api/v1/auth/register", FakeResponse::json({{"uid", "acc-9"}, {"mailSent", false}}));
    AuthScreenModel model(AuthFormMode::register_);
    QSignalSpy finished(&model, &AuthScreenModel::finished);
    fillRegistration(model, QStringLiteral("quiet@example.com"));
    submitAndSettle(model);
    EXPECT_EQ(finished.count(), 1);
    // Without a mail there is nothing to verify, so the model finishes directly from the form. The
    // account counts as a full one all the same.
    EXPECT_EQ(model.step(), AuthEmailStep::form);
    EXPECT_TRUE(AuthStateNotifier::instance().snapshot().isFullAccount());
}

TEST_F(AuthScreenModelTest, RegistrationFailuresShowTheirTexts) {
    startAsGuest();
    struct Row {
        const char *name;
        FakeResponse answer;
        QString expected;
    };
    // The third row has a code the client does not know, so the backend's own message is shown.
    // The weak password row has a message too, but its code has a fixed text that replaces it.
    const QList<Row> rows = {
        {"weak password", FakeResponse::json({{"error", {{"code", "weak_password"}, {"message", "short"}}}}, 400),
         QStringLiteral("Слишком простой пароль (минимум 8 символов)")},
        {"server error", FakeResponse::empty(503), QStringLiteral("Нет связи с сервером")},
        {"own message", FakeResponse::json({{"error", {{"code", "blocked"}, {"message", "Адрес заблокирован"}}}}, 400),
         QStringLiteral("Адрес заблокирован")},
    };
    for (const Row &row : rows) {
        // Rows may follow each other within the 450 ms that keep tremors apart, so both the record
        // and the haptics state start afresh and each row can count exactly one.
        haptics->clear();
        AppHaptics::resetForTesting();
        backend.enqueue("POST", "/api/v1/auth/register", row.answer);
        AuthScreenModel model(AuthFormMode::register_);
        QSignalSpy finished(&model, &AuthScreenModel::finished);
        fillRegistration(model, QStringLiteral("new@example.com"));
        submitAndSettle(model);
        EXPECT_EQ(model.error(), row.expected) << row.name;
        EXPECT_EQ(finished.count(), 0) << row.name;
        EXPECT_EQ(model.step(), AuthEmailStep::form) << row.name;
        EXPECT_EQ(tremors(), 1) << row.name;
    }
}

// The account is made, but the sign-in that follows is refused: the user is still the guest,
// so the screen must show the refusal instead of closing as if signed in.
TEST_F(AuthScreenModelTest, RefusedSignInAfterRegistrationIsShownNotFinished) {
    const IdentitySession guest = startAsGuest();
    // Loads the guest into the account state first, so that the isGuest check at the end compares
    // against a state that was really set.
    runTask(AuthStateNotifier::instance().refresh());
    // Refuses the sign-in of the first round; the second round queues its own refusal, because a
    // queued answer serves one request.
    backend.enqueue("POST", "/v1/accounts:signInWithPassword",
                    FakeResponse::json({{"error", {{"code", 400}, {"message", "TOO_MANY_ATTEMPTS_TRY_LATER"}}}}, 400));
    // Covers both outcomes of a registration, with and without a mail. The sign-in comes after
    // either, and its refusal must keep the verify step from showing as well as the screen from
    // closing.
    for (const bool mailSent : {true, false}) {
        if (!mailSent) {
            backend.enqueue("POST", "/v1/accounts:signInWithPassword",
                            FakeResponse::json({{"error", {{"code", 400}, {"message", "TOO_MANY_ATTEMPTS_TRY_LATER"}}}}, 400));
            backend.enqueue("POST", "/api/v1/auth/register", FakeResponse::json({{"mailSent", false}}));
        }
        AuthScreenModel model(AuthFormMode::register_);
        QSignalSpy finished(&model, &AuthScreenModel::finished);
        fillRegistration(model, mailSent ? QStringLiteral("new@example.com") : QStringLiteral("other@example.com"));
        submitAndSettle(model);
        EXPECT_EQ(finished.count(), 0) << mailSent;
        EXPECT_EQ(model.step(), AuthEmailStep::form) << mailSent;
        EXPECT_EQ(model.error(), QStringLiteral("Слишком много попыток. Попробуйте позже.")) << mailSent;
        EXPECT_EQ(IdentityAuth::currentSession()->uid, guest.uid);
        EXPECT_TRUE(AuthStateNotifier::instance().snapshot().isGuest);
    }
    EXPECT_TRUE(FakeAuth::hasAccount(backend, QStringLiteral("new@example.com")));
}

TEST_F(AuthScreenModelTest, BusyIgnoresASecondSubmitAndOAuthTaps) {
    startAsGuest();
    FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), kAuthModelPassword, true);
    // Holds the sign-in open long enough for the further taps to fall into it.
    FakeIdentity::setAnswerDelay(backend, 300);
    backend.clearLog();
    AuthScreenModel model;
    QSignalSpy finished(&model, &AuthScreenModel::finished);
    model.setEmail(QStringLiteral("ann@example.com"));
    model.setPassword(kAuthModelPassword);
    // The coroutine starts at the call and runs to its first wait, so the model is busy on the
    // next line before any event is processed. The task is kept in a variable and not awaited.
    auto running = model.submitEmail();
    EXPECT_TRUE(model.busy());
    // These three end without doing anything, as the request count and the untouched fake sheets
    // show below.
    runTask(model.submitEmail());
    runTask(model.signInWithGoogle());
    runTask(model.signInWithApple());
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    EXPECT_EQ(backend.requestCount("POST", "/v1/accounts:signInWithPassword"), 1);
    EXPECT_FALSE(google->calls.contains(QStringLiteral("signIn")));
    EXPECT_TRUE(apple->requests.isEmpty());
    EXPECT_EQ(finished.count(), 1);

    // The same while an OAuth sign-in runs.
    AuthScreenModel oauth;
    QSignalSpy oauthFinished(&oauth, &AuthScreenModel::finished);
    // Gives the Google sheet an account and a token, so that this sign-in succeeds and the ignored
    // calls are the only ones without effect.
    google->account = GoogleSignInAccount{QStringLiteral("1"), QStringLiteral("g@example.com"), {}};
    google->tokens.idToken = FakeAuth::googleIdToken(QStringLiteral("g@example.com"));
    auto googleRunning = oauth.signInWithGoogle();
    EXPECT_TRUE(oauth.busy());
    runTask(oauth.signInWithApple());
    // The form is filled with valid data; being busy is then the only thing that can stop this
    // submit.
    oauth.setEmail(QStringLiteral("ann@example.com"));
    oauth.setPassword(kAuthModelPassword);
    // Removes the password sign-in of the first model, so that zero below speaks for this model
    // alone.
    backend.clearLog();
    runTask(oauth.submitEmail());
    ASSERT_TRUE(waitUntil([&] { return !oauth.busy(); }));
    EXPECT_TRUE(apple->requests.isEmpty());
    EXPECT_EQ(backend.requestCount("POST", "/v1/accounts:signInWithPassword"), 0);
    EXPECT_EQ(oauthFinished.count(), 1);
    EXPECT_EQ(AuthStateNotifier::instance().snapshot().email, QStringLiteral("g@example.com"));
}

TEST_F(AuthScreenModelTest, OAuthOutcomes) {
    startAsGuest();
    // A row's prepare function sets up the fakes, and the fakes are shared by the whole table. The
    // order matters: "google signs in" adds just a token and uses the account set by the row
    // before it.
    struct Row {
        const char *name;
        std::function<void()> prepare;
        bool apple;
        bool finishes;
        std::optional<QString> error;
    };
    const QString noToken = QStringLiteral("Google не подтвердил вход. Попробуйте ещё раз или войдите по email.");
    const QList<Row> rows = {
        {"google cancelled is silent", [&] { google->account.reset(); }, false, false, std::nullopt},
        {"apple cancelled is silent",
         [&] {
             // The cancellation comes as an exception from the Apple sheet, while for Google it is
             // a missing account. Both must leave the screen open without an error or a tremor.
             apple->failure = std::make_exception_ptr(
                 AppleAuthorizationException(AppleAuthorizationErrorCode::canceled, QStringLiteral("canceled")));
         },
         true, false, std::nullopt},
        {"google without token shows its message",
         [&] {
             google->account = GoogleSignInAccount{QStringLiteral("1"), QStringLiteral("g@example.com"), {}};
             google->tokens = {};
         },
         false, false, noToken},
        {"google signs in",
         [&] { google->tokens.idToken = FakeAuth::googleIdToken(QStringLiteral("g@example.com")); }, false, true,
         std::nullopt},
    };
    for (const Row &row : rows) {
        row.prepare();
        haptics->clear();
        AppHaptics::resetForTesting();
        AuthScreenModel model;
        QSignalSpy finished(&model, &AuthScreenModel::finished);
        // The conditional evaluates one branch, so just one of the two sign-ins is started.
        runTask(row.apple ? model.signInWithApple() : model.signInWithGoogle());
        EXPECT_FALSE(model.busy()) << row.name;
        EXPECT_EQ(finished.count(), row.finishes ? 1 : 0) << row.name;
        EXPECT_EQ(model.error(), row.error) << row.name;
        // Ties the tremor to the error text: a row with a message shakes once, a silent one not at
        // all.
        EXPECT_EQ(tremors(), row.error ? 1 : 0) << row.name;
    }
}

TEST_F(AuthScreenModelTest, ClosedScreenDropsTheLateResult) {
    startAsGuest();
    const QString uid = FakeAuth::addAccount(backend, QStringLiteral("ann@example.com"), kAuthModelPassword, true);
    FakeIdentity::setAnswerDelay(backend, 200);

    // Detached while the sign-in runs: the sign-in completes, the model hears nothing of it.
    AuthScreenModel detached;
    QSignalSpy finished(&detached, &AuthScreenModel::finished);
    detached.setEmail(QStringLiteral("ann@example.com"));
    detached.setPassword(kAuthModelPassword);
    auto running = detached.submitEmail();
    // Waits until the request is at the backend, so that the detach falls between the question and
    // its delayed answer.
    ASSERT_TRUE(backend.waitForRequests("POST", "/v1/accounts:signInWithPassword"));
    // Connected after the submit has begun, so the changes made when it started are not counted.
    QSignalSpy changed(&detached, &AuthScreenModel::changed);
    detached.detach();
    ASSERT_TRUE(waitUntil([&] { return AuthStateNotifier::instance().snapshot().uid == uid; }));
    runTask(std::move(running)); // the submit has handled the answer
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(changed.count(), 0);
    // A detached model is no longer updated, so it keeps the busy state it had when the screen
    // closed.
    EXPECT_TRUE(detached.busy());

    // Refused sign-ins: one model detached, one destroyed meanwhile. Neither shows the refusal,
    // and nothing touches the freed model.
    LogCapture log;
    AuthScreenModel detachedRefused;
    detachedRefused.setEmail(QStringLiteral("ann@example.com"));
    detachedRefused.setPassword(QStringLiteral("wrong-one"));
    auto destroyed = std::make_unique<AuthScreenModel>();
    destroyed->setEmail(QStringLiteral("ann@example.com"));
    destroyed->setPassword(QStringLiteral("wrong-one"));
    auto refusedDetached = detachedRefused.submitEmail();
    auto refused = destroyed->submitEmail();
    // Three counts the successful sign-in above plus the two refused ones, so both requests are
    // under way before the models go.
    ASSERT_TRUE(backend.waitForRequests("POST", "/v1/accounts:signInWithPassword", 3));
    QSignalSpy refusedChanged(&detachedRefused, &AuthScreenModel::changed);
    detachedRefused.detach();
    // The model is freed while its submit still waits for the answer. The task is held outside the
    // model and can be run to its end below.
    destroyed.reset();
    // Both submits are run to completion, so a late access to a model would happen here and not
    // after the test.
    runTask(std::move(refusedDetached));
    runTask(std::move(refused));
    // Two log lines prove that both refusals arrived and were handled. Without this, the absence
    // of signals, error and tremor could simply mean that no answer had come yet.
    EXPECT_EQ(log.lines().filter(QStringLiteral("AuthScreen.login refused")).size(), 2);
    EXPECT_EQ(refusedChanged.count(), 0);
    EXPECT_FALSE(detachedRefused.error());
    EXPECT_EQ(tremors(), 0);
}
