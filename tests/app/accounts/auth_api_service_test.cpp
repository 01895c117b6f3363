/*
 * Drives the account API client over real HTTP against the fixture's fake backend, then compares
 * three things: the value or exception the caller gets, the requests the backend logged, and the
 * lines written to the log. The mapping from backend error codes and statuses to AuthErrorCode is
 * tested on its own, without a backend. The calls that need a session take it from IdentityAuth,
 * so those tests first sign in as guest or as an account. Answers are scripted before the call
 * that is to receive them, and the request log is cleared where the sign-in's own traffic would
 * get in the way.
 */
#include "app/accounts/accounts_fixture.h"

#include "auth_routes.h"
#include "accounts/auth_api_service.h"
#include "net/failure_cause.h"

namespace {

using Code = AuthErrorCode;

// A row feeds status and body to exceptionFromResponse and names the code and message to come out.
// A message of nullopt is not the same as an empty string: the row with an empty "message" member
// must give nullopt.
struct ErrorCase {
    const char *name;
    int status;
    QString body;
    Code code;
    std::optional<QString> message;
};

// Takes JSON values instead of strings so that a row can send a member of the wrong type, such as
// the numeric code 400.
FakeJson errorBody(const FakeJson &code, const FakeJson &message) {
    return {{"error", {{"code", code}, {"message", message}}}};
}

QString dumpQ(const FakeJson &json) { return QString::fromStdString(json.dump()); }

class AuthApiServiceTest : public AccountsTest {
protected:
    AuthApiService &api = AuthApiService::instance();
};

} // namespace

// Pins the numeric values, so inserting or moving an enumerator fails here. Positions 4 and 5 are
// not checked by number.
TEST(AuthErrorCodeTest, PositionsNamesAndTextForm) {
    EXPECT_EQ(int(Code::network), 0);
    EXPECT_EQ(int(Code::invalidEmail), 1);
    EXPECT_EQ(int(Code::weakPassword), 2);
    EXPECT_EQ(int(Code::emailAlreadyInUse), 3);
    EXPECT_EQ(int(Code::serverMisconfigured), 6);
    EXPECT_EQ(authErrorCodeName(Code::invalidCredentials), QStringLiteral("invalidCredentials"));

    // The text form has a fixed shape: type, code name, then the message, with the word null
    // standing for a missing one.
    const AuthApiException withMessage(Code::invalidCredentials, QStringLiteral("No bearer token"));
    EXPECT_STREQ(withMessage.what(), "AuthApiException(AuthErrorCode.invalidCredentials, No bearer token)");
    const AuthApiException without(Code::emailAlreadyInUse, std::nullopt);
    EXPECT_EQ(describeException(without), QStringLiteral("AuthApiException(AuthErrorCode.emailAlreadyInUse, null)"));
}

TEST(AuthErrorCodeTest, BackendCodesMapExactly) {
    // Matching is exact: case and a trailing blank both lead to unknown. "network" is unknown too,
    // since that name belongs to the client's own code and is not accepted from a body. Two
    // different backend codes end in emailAlreadyInUse.
    const std::pair<const char *, Code> table[] = {
        {"invalid_email", Code::invalidEmail},
        {"weak_password", Code::weakPassword},
        {"email_already_in_use", Code::emailAlreadyInUse},
        {"already_registered", Code::emailAlreadyInUse},
        {"email_not_verified", Code::emailNotVerified},
        {"server_misconfigured", Code::serverMisconfigured},
        {"", Code::unknown},
        {"INVALID_EMAIL", Code::unknown},
        {"invalid_email ", Code::unknown},
        {"network", Code::unknown},
    };
    for (const auto &[text, code] : table)
        EXPECT_EQ(AuthApiService::codeFromBody(QString::fromUtf8(text)), code) << text;
}

TEST(AuthErrorCodeTest, ExceptionFromErrorAnswers) {
    // An object under "error" decides before the status does: 503 with server_misconfigured is
    // serverMisconfigured and not network, and 500 with an empty error object is unknown without a
    // message. Without such an object the status decides: 401 and 403 become invalidCredentials,
    // 500 and 502 become network, and 418 or 400 become unknown with the text "HTTP 418" or "HTTP
    // 400".
    const ErrorCase cases[] = {
        {"code with empty message", 409, dumpQ(errorBody("already_registered", "")), Code::emailAlreadyInUse,
         std::nullopt},
        {"code and message", 400, dumpQ(errorBody("weak_password", "Минимум 8 символов")), Code::weakPassword,
         QStringLiteral("Минимум 8 символов")},
        {"numeric code passes as text", 400, dumpQ(errorBody(400, "bad")), Code::unknown, QStringLiteral("bad")},
        {"missing members", 500, dumpQ({{"error", FakeJson::object()}}), Code::unknown, std::nullopt},
        {"error body wins over status", 503, dumpQ(errorBody("server_misconfigured", "no key")),
         Code::serverMisconfigured, QStringLiteral("no key")},
        {"403 without body", 403, QString(), Code::invalidCredentials, QStringLiteral("Unauthorized")},
        {"401 with text", 401, QStringLiteral("nope"), Code::invalidCredentials, QStringLiteral("Unauthorized")},
        {"502 with HTML", 502, QStringLiteral("<html>Bad Gateway</html>"), Code::network,
         QStringLiteral("Server error 502")},
        {"418 with a list", 418, QStringLiteral("[1,2]"), Code::unknown, QStringLiteral("HTTP 418")},
        {"error is not an object", 400, dumpQ({{"error", "invalid_email"}}), Code::unknown, QStringLiteral("HTTP 400")},
        {"500 empty", 500, QString(), Code::network, QStringLiteral("Server error 500")},
    };
    for (const auto &c : cases) {
        const AuthApiException e = AuthApiService::exceptionFromResponse(c.status, c.body);
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_EQ(e.message, c.message) << c.name;
    }
}

TEST_F(AuthApiServiceTest, WithoutSessionNothingIsSent) {
    // ADD_FAILURE is reached when the task ends without throwing. An exception of another type is
    // not caught here and fails the test by itself.
    const auto expectFailure = [](auto task, const QString &message) {
        try {
            runTask(std::move(task));
            ADD_FAILURE() << "no failure for " << qPrintable(message);
        } catch (const AuthApiException &e) {
            EXPECT_EQ(e.code, Code::invalidCredentials);
            EXPECT_EQ(e.message, message);
        }
    };
    // Registration tries to make the guest session it needs first; the backend gives none.
    backend.setAnswer("POST", "/api/v1/auth/firebase-custom-token", FakeResponse::empty(503));
    expectFailure(api.register_(QStringLiteral("Ann"), QStringLiteral("a@b.c"), QStringLiteral("password1")),
                  QStringLiteral("Нет сессии"));
    expectFailure(api.resendVerifyEmail(), QStringLiteral("Нет сессии"));
    expectFailure(api.deleteAccountCompletely(), QStringLiteral("Нет сессии"));
    // The confirmation call reports a missing session as false, where the three calls above throw.
    EXPECT_FALSE(runTask(api.notifyEmailVerified()));
    // Equal counts mean that whatever reached /api/ went to the guest token route, so no
    // registration, resend or deletion was sent. The number of token attempts is left open.
    EXPECT_EQ(backend.requestCount("*", "/api/*"), backend.requestCount("POST", "/api/v1/auth/firebase-custom-token"));
}

// Signed out while the backend was away, the guest session is made when the registration needs
// it, and the account is registered with it.
TEST_F(AuthApiServiceTest, RegistrationMakesTheGuestSessionItNeeds) {
    backend.setAnswer("POST", "/api/v1/auth/firebase-custom-token", FakeResponse::empty(503));
    // A refused bootstrap does not throw; it leaves the app unauthenticated, which is the starting
    // point this test needs.
    runTask(FirebaseBootstrap::ensureAuth());
    ASSERT_FALSE(FirebaseBootstrap::authenticated());

    backend.clearAnswers(); // the backend is back
    // Drops the failed bootstrap's requests, so that the path list below holds just what the
    // registration causes.
    backend.clearLog();
    EXPECT_TRUE(runTask(api.register_(QString(), QStringLiteral("new@example.com"), QStringLiteral("password1"))).mailSent);
    const auto guest = IdentityAuth::currentSession();
    ASSERT_TRUE(guest);
    EXPECT_TRUE(guest->anonymous);
    EXPECT_TRUE(FirebaseBootstrap::authenticated());
    // The lambda is called on the spot and yields the paths in the order of arrival. The
    // comparison therefore checks the order as well: the guest token first, then one registration,
    // with no repeats.
    const auto paths = [this] {
        QStringList out;
        for (const FakeRequest &r : backend.requests("POST", "/api/*"))
            out << r.path;
        return out;
    }();
    EXPECT_EQ(paths, (QStringList{"/api/v1/auth/firebase-custom-token", "/api/v1/auth/register"}));
    // The registration must carry the token of the session made a moment ago, not go out without
    // one.
    EXPECT_EQ(backend.lastRequest("POST", "/api/v1/auth/register")->header("Authorization"),
              "Bearer " + guest->idToken.toUtf8());
    EXPECT_TRUE(FakeAuth::hasAccount(backend, QStringLiteral("new@example.com")));
}

TEST_F(AuthApiServiceTest, RequestsCarryPathHeadersAndBody) {
    // Registration is made with the guest's token, the rest with the new account's.
    const IdentitySession guest = startAsGuest();
    // The guest sign-in is itself a POST under /api/ and would shift the rows compared below.
    backend.clearLog();
    EXPECT_TRUE(runTask(api.register_(QStringLiteral("  Ann  "), QStringLiteral("ann@example.com"),
                                      QStringLiteral("password1")))
                    .mailSent);
    // A name of blanks is empty once trimmed, and the displayName member is then left out of the
    // body, as the second expected row shows.
    runTask(api.register_(QStringLiteral("   "), QStringLiteral("bob@example.com"), QStringLiteral("password2")));
    const IdentitySession ann =
        runTask(IdentityAuth::signInWithEmailPassword(QStringLiteral("ann@example.com"), QStringLiteral("password1")));
    EXPECT_TRUE(runTask(api.resendVerifyEmail()));
    EXPECT_TRUE(runTask(api.notifyEmailVerified()));
    EXPECT_TRUE(runTask(api.sendResetEmail(QStringLiteral("ann@example.com"))));
    // Must come last among Ann's calls, as it removes the account they are made with. Bob's
    // account, registered from the same guest session, has to survive it.
    runTask(api.deleteAccountCompletely());
    EXPECT_FALSE(FakeAuth::hasAccount(backend, QStringLiteral("ann@example.com")));
    EXPECT_TRUE(FakeAuth::hasAccount(backend, QStringLiteral("bob@example.com")));

    const QByteArray guestBearer = "Bearer " + guest.idToken.toUtf8();
    const QByteArray annBearer = "Bearer " + ann.idToken.toUtf8();
    // An empty bearer means that the request must carry no Authorization value. The password reset
    // is such a row, although Ann is signed in when it is sent.
    struct Expected {
        const char *path;
        QByteArray bearer;
        FakeJson body;
    };
    // The rows stand in the order of the calls above and are matched by index, so a call added or
    // moved there needs the same change here.
    const Expected expected[] = {
        {"/api/v1/auth/register", guestBearer,
         {{"email", "ann@example.com"}, {"password", "password1"}, {"displayName", "Ann"}}},
        {"/api/v1/auth/register", guestBearer, {{"email", "bob@example.com"}, {"password", "password2"}}},
        {"/api/v1/auth/email/resend-verify", annBearer, FakeJson::object()},
        {"/api/v1/auth/email/verified", annBearer, FakeJson::object()},
        {"/api/v1/auth/password/reset", QByteArray(), {{"email", "ann@example.com"}}},
        {"/api/v1/auth/account/delete", annBearer, FakeJson::object()},
    };
    const auto log = backend.requests("POST", "/api/*");
    // Stops the test on a different count; the loop would otherwise read past the end of the
    // expected rows.
    ASSERT_EQ(log.size(), int(std::size(expected)));
    for (int i = 0; i < log.size(); ++i) {
        const FakeRequest &r = log[i];
        EXPECT_EQ(r.path, QString::fromUtf8(expected[i].path));
        EXPECT_EQ(r.json().dump(), expected[i].body.dump()) << expected[i].path;
        EXPECT_EQ(r.header("Authorization"), expected[i].bearer) << expected[i].path;
        EXPECT_EQ(r.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.header("X-Request-Id").size(), 36);
    }
}

TEST_F(AuthApiServiceTest, AnswersAreReadAsDocumented) {
    startAsGuest();
    // Scripts one answer, registers, and returns mailSent. An exception passes through the lambda,
    // which the EXPECT_THROW below relies on.
    const auto registerAnswer = [&](FakeResponse response) {
        backend.enqueue("POST", "/api/v1/auth/register", response);
        return runTask(api.register_(QString(), QStringLiteral("x@y.z"), QStringLiteral("password1"))).mailSent;
    };
    EXPECT_TRUE(registerAnswer(FakeResponse::json({{"uid", "u"}, {"mailSent", true}})));
    // The JSON value true counts as a sent mail; the string "true" does not. An empty 201 is still
    // a successful registration, just without a mail.
    EXPECT_FALSE(registerAnswer(FakeResponse::json({{"mailSent", "true"}})));
    EXPECT_FALSE(registerAnswer(FakeResponse::empty(201)));
    // A list is no answer of the backend's: a failure, not "made, no mail".
    EXPECT_THROW(registerAnswer(FakeResponse::json(FakeJson::array({true}))), AuthApiException);

    const auto resendAnswer = [&](FakeResponse response) {
        backend.enqueue("POST", "/api/v1/auth/email/resend-verify", response);
        return runTask(api.resendVerifyEmail());
    };
    // An address that is already verified counts as success even though no mail went out. With
    // mailSent false and nothing else the result is false.
    EXPECT_TRUE(resendAnswer(FakeResponse::json({{"mailSent", false}, {"alreadyVerified", true}})));
    EXPECT_FALSE(resendAnswer(FakeResponse::json({{"mailSent", false}})));
    EXPECT_TRUE(resendAnswer(FakeResponse::json({{"mailSent", true}})));
    EXPECT_FALSE(resendAnswer(FakeResponse::empty(200)));
    EXPECT_THROW(resendAnswer(FakeResponse::json(FakeJson::array())), AuthApiException);

    // A server error does not throw here, unlike in the resend call.
    backend.enqueue("POST", "/api/v1/auth/email/verified", FakeResponse::empty(500));
    EXPECT_FALSE(runTask(api.notifyEmailVerified()));
}

TEST_F(AuthApiServiceTest, FailuresBecomeAuthApiExceptions) {
    startAsGuest();
    // Returns the exception as a value so that its fields can be checked one by one. If nothing is
    // thrown the test is marked failed, and the placeholder lets the remaining checks run.
    const auto failure = [](auto task) -> AuthApiException {
        try {
            runTask(std::move(task));
        } catch (const AuthApiException &e) {
            return e;
        }
        ADD_FAILURE() << "no AuthApiException";
        return AuthApiException(Code::unknown, QStringLiteral("none"));
    };

    backend.enqueue("POST", "/api/v1/auth/register",
                    FakeResponse::json(errorBody("email_already_in_use", "taken"), 409));
    auto e = failure(api.register_(QString(), QStringLiteral("a@b.c"), QStringLiteral("password1")));
    EXPECT_EQ(e.code, Code::emailAlreadyInUse);
    EXPECT_EQ(e.message, QStringLiteral("taken"));

    // The answer is a success by status but not JSON, so it must surface as a network failure. The
    // text only has to be present; its wording is not pinned.
    backend.enqueue("POST", "/api/v1/auth/email/resend-verify", FakeResponse::text(QStringLiteral("not json")));
    e = failure(api.resendVerifyEmail());
    EXPECT_EQ(e.code, Code::network);
    EXPECT_TRUE(e.message && !e.message->isEmpty());

    backend.enqueue("POST", "/api/v1/auth/password/reset", FakeResponse::text(QStringLiteral("<html/>"), 502));
    e = failure(api.sendResetEmail(QStringLiteral("a@b.c")));
    EXPECT_EQ(e.code, Code::network);
    EXPECT_EQ(e.message, QStringLiteral("Server error 502"));

    backend.setAnswer("POST", "/api/v1/auth/account/delete", FakeResponse::closeConnection());
    e = failure(api.deleteAccountCompletely());
    EXPECT_EQ(e.code, Code::network);
    // The argument of userText is the text for a failure with no better explanation. Getting the
    // sentence of the cause instead shows that the exception carries its cause besides the code.
    EXPECT_EQ(e.userText(QStringLiteral("(fallback)")), failureCauseSentence(FailureCause::serverUnreachable));

    // A 2xx that is not the backend's did nothing: a deletion, a reset or a registration a
    // network's login page answered is no success, and the user reads why.
    const struct {
        const char *name;
        FakeResponse answer;
        FailureCause cause;
    } notTheBackends[] = {
        {"a login page", FakeResponse::text(QStringLiteral("<!DOCTYPE html><title>Вход</title>"), 200, "text/html"),
         FailureCause::captivePortal},
        {"a list", FakeResponse::json(FakeJson::array()), FailureCause::unreadableAnswer},
        {"plain text", FakeResponse::text(QStringLiteral("OK")), FailureCause::unreadableAnswer},
    };
    // Runs three calls against each of three answers, nine cases in all. Setting the answer again
    // replaces the previous one for that route, and the trace names the row in a failure.
    for (const auto &row : notTheBackends) {
        SCOPED_TRACE(row.name);
        backend.setAnswer("POST", "/api/v1/auth/account/delete", row.answer);
        EXPECT_EQ(failure(api.deleteAccountCompletely()).userText(QStringLiteral("(fallback)")),
                  failureCauseSentence(row.cause));
        backend.setAnswer("POST", "/api/v1/auth/password/reset", row.answer);
        EXPECT_EQ(failure(api.sendResetEmail(QStringLiteral("a@b.c"))).userText(QStringLiteral("(fallback)")),
                  failureCauseSentence(row.cause));
        backend.setAnswer("POST", "/api/v1/auth/register", row.answer);
        EXPECT_EQ(failure(api.register_(QString(), QStringLiteral("a@b.c"), QStringLiteral("password1")))
                      .userText(QStringLiteral("(fallback)")),
                  failureCauseSentence(row.cause));
    }

    // Nothing listens any more: the transport failure is a network failure too, and the
    // confirmation call still only answers false.
    backend.close();
    e = failure(api.sendResetEmail(QStringLiteral("a@b.c")));
    EXPECT_EQ(e.code, Code::network);
    EXPECT_FALSE(runTask(api.notifyEmailVerified()));
}

TEST_F(AuthApiServiceTest, CustomTokenIsReadOrNone) {
    const QString key = QString(64, QLatin1Char('a'));
    const auto token = runTask(fetchFirebaseCustomToken(key));
    ASSERT_TRUE(token && !token->isEmpty());
    const auto request = backend.lastRequest("POST", "/api/v1/auth/firebase-custom-token");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->json().dump(), FakeJson({{"deviceKey", key.toStdString()}}).dump());
    // This request is what a session is made from, so the device key in the body is all that
    // identifies the caller.
    EXPECT_FALSE(request->hasHeader("Authorization"));

    // Each answer must give no token: an empty one, a number, a wrong member name, a list, text
    // that is not JSON, and a well-formed token under status 500, where the status outweighs the
    // body.
    const FakeResponse answers[] = {
        FakeResponse::json({{"customToken", ""}}),
        FakeResponse::json({{"customToken", 42}}),
        FakeResponse::json({{"token", "abc"}}),
        FakeResponse::json(FakeJson::array({"abc"})),
        FakeResponse::text(QStringLiteral("abc")),
        FakeResponse::json({{"customToken", "abc"}}, 500),
    };
    for (const auto &answer : answers) {
        backend.enqueue("POST", "/api/v1/auth/firebase-custom-token", answer);
        EXPECT_FALSE(runTask(fetchFirebaseCustomToken(key))) << answer.body.constData();
    }
    // With nothing listening the result is again no token; the transport failure does not reach
    // the caller as an exception.
    backend.close();
    EXPECT_FALSE(runTask(fetchFirebaseCustomToken(key)));
}

TEST_F(AuthApiServiceTest, TheInstallationKeyNeverFollowsARedirectToAnotherOrigin) {
    // Both servers listen at the same time on different ports, which is enough to make them
    // different origins.
    FakeBackend other;
    ASSERT_TRUE(other.listen());
    // Answers whatever arrives with a usable token, so a followed redirect would show twice: in
    // the fetched token and in this server's request count.
    other.route("*", "*", [](const FakeRequest &) { return FakeResponse::json({{"customToken", "from-elsewhere"}}); });
    const QString key = QString(64, QLatin1Char('k'));
    // 307 and 308 ask the client to repeat the POST with its body, which here holds the key; 301
    // and 302 are often followed as a GET. All four must be refused.
    for (int status : {301, 302, 307, 308}) {
        backend.enqueue("POST", "/api/v1/auth/firebase-custom-token",
                        FakeResponse::redirect(status, other.baseUrl() + QStringLiteral("/api/v1/auth/firebase-custom-token")));
        // Created inside the loop, so the refusal line found below belongs to this status and not
        // to an earlier round.
        LogCapture log;
        EXPECT_EQ(runTask(fetchFirebaseCustomToken(key)), std::nullopt) << status;
        EXPECT_TRUE(log.contains(QStringLiteral("api: POST /api/v1/auth/firebase-custom-token redirect refused: ")))
            << status << log.lines().join(QLatin1Char('\n')).toStdString();
        // The key must stay out of the log as well, including the line that reports the refused
        // redirect.
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(key)) << line.toStdString();
    }
    EXPECT_EQ(other.requestCount(), 0);
}
