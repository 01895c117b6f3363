/*
 * Runs the static IdentityAuth calls against an in-process fake of the identity and token services
 * and compares three views of the outcome: the returned value, the session in memory and the
 * session file under a temporary data home. The fixture points the Firebase hosts at the fake
 * before a test body runs, so requests can be counted, delayed, or given a prepared answer. The
 * usual path is a sign-in that writes the file, a restart that drops the memory, then a restore
 * that trades the stored refresh token for a new ID token. IdentityAuth, FirebaseCore and
 * KeyringStatus hold process-wide state, so the order of resets, sign-ins and prepared answers
 * within a test matters.
 */
#include "small_tmpfs.h"
#include "fakes/virtual_clock.h"
#include "app/identity/identity_test_support.h"

#include "fake_backend.h"
#include "firebase_core/firebase_core.h"
#include "identity_routes.h"
#include "net/api_client.h"
#include "identity/identity_auth.h"
#include "identity/keyring_status.h"
#include "utils/app_clock.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <sys/mount.h>
#include <sys/stat.h>

#include <functional>
#include <stdexcept>

namespace {

// The fake service must know both accounts with these passwords. The tests lean on how they
// differ: Anna is verified and has a display name, Boris is unverified and his name comes back
// empty.
const QString kAnna = QStringLiteral("anna@example.com");
const QString kAnnaPassword = QStringLiteral("correct-horse");
const QString kBoris = QStringLiteral("boris@example.com");
const QString kBorisPassword = QStringLiteral("battery-staple");
// Travels as the "key" query parameter. Logs and error messages are also searched for this exact
// text, so it has to be a string that would not turn up there by chance.
const QString kApiKey = QStringLiteral("test-web-key");

// Gives the permission bits alone: a regular file's 0100600 masked with 0777 leaves 0600. A failed
// stat gives -1, which equals no mode, so a missing file fails the comparison instead of passing
// it.
int modeOf(const QString &path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

// JWT segments use the URL-safe alphabet without '=' padding; plain Base64 could put '+', '/' or
// '=' into the token.
QByteArray base64Url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// An identity provider's token as the fake backend reads it (payload only, no signature check).
QString providerToken(const Json &payload) {
    // The header and the ".sig" ending only supply the three dot-separated parts; the payload in
    // the middle is what gets decoded.
    return QString::fromLatin1(base64Url(R"({"alg":"RS256"})") + '.' + base64Url(json::dumpBytes(payload)) + ".sig");
}

Json claims(const QString &token) { return FakeIdentity::decodeJwtPayload(token); }

class IdentityAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Listening comes first, because the base URL handed to the app has to lead to a server
        // that already takes connections.
        ASSERT_TRUE(backend.listen());
        pointHostsAt(backend.baseUrl());
    }

    // May be called again within a test to move the app to another server, hence the reset before
    // the new initialisation. It leaves IdentityAuth's cached session alone; a test that wants a
    // new start as well calls restart() too.
    static void pointHostsAt(const QString &base) {
        FirebaseCore::resetForTesting();
        FirebaseOptions options;
        options.apiKey = kApiKey;
        options.projectId = QStringLiteral("thepelora");
        options.pointAllHostsAt(base);
        runTask(FirebaseCore::initializeApp(options));
    }

    // The next start of the app: nothing cached, the file stays.
    static void restart() { IdentityAuth::resetForTesting(); }

    QString sessionFile() const { return xdg.dataHome() + QStringLiteral("/ThePelora/ThePeloraVPN/auth/session.json"); }
    // Both a file that cannot be opened and one that does not parse come back as null, which is
    // unequal to any object. Where the difference matters, tests ask QFile::exists() separately.
    Json fileJson() const {
        QFile file(sessionFile());
        if (!file.open(QIODevice::ReadOnly))
            return nullptr;
        return json::tryParse(file.readAll()).value_or(Json());
    }
    // Plants a file without a sign-in, so the folder has to be created here first. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void writeFile(const QByteArray &bytes) const {
        QDir().mkpath(QFileInfo(sessionFile()).absolutePath());
        QFile file(sessionFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Each refresh, whether from a restore or from getIdToken(), is one POST to this path, so the
    // count shows whether a token came from memory or from the service.
    int tokenRequests() const { return backend.requestCount("POST", "/v1/token"); }

    // Declared before the backend, so it is constructed first and destroyed last.
    TempXdg xdg;
    FakeBackend backend;
};

} // namespace

TEST_F(IdentityAuthTest, PasswordSignInKeepsAPrivateSessionFileWithoutTheIdToken) {
    // Capturing has to start before the sign-in, or the lines it writes would escape the checks at
    // the end.
    LogCapture log;
    const IdentitySession session = runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));

    EXPECT_EQ(session.uid, QStringLiteral("uid-anna"));
    EXPECT_EQ(session.email, kAnna);
    EXPECT_EQ(session.displayName, QStringLiteral("Анна"));
    EXPECT_TRUE(session.emailVerified); // from the token: the password answer has no such flag
    EXPECT_FALSE(session.anonymous);
    EXPECT_EQ(claims(session.idToken)["user_id"], "uid-anna");
    EXPECT_EQ(IdentityAuth::currentSession(), session);

    // The request is an optional and is dereferenced below, so its absence must end the test here.
    const auto request = backend.lastRequest("POST", "/v1/accounts:signInWithPassword");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->queryValue(QStringLiteral("key")), kApiKey);
    EXPECT_EQ(request->header("Content-Type"), "application/json");
    EXPECT_FALSE(request->hasHeader("X-Request-Id"));
    EXPECT_EQ(request->json(), Json({{"email", kAnna.toStdString()}, {"password", kAnnaPassword.toStdString()}, {"returnSecureToken", true}}));

    EXPECT_EQ(IdentityAuth::sessionFilePath(), sessionFile());
    // Comparing the whole object means an additional key fails as surely as a wrong value.
    EXPECT_EQ(fileJson(), Json({{"refreshToken", session.refreshToken.toStdString()},
                                {"uid", "uid-anna"},
                                {"email", kAnna.toStdString()},
                                {"displayName", "Анна"},
                                {"emailVerified", true},
                                {"anonymous", false}}));
    QFile file(sessionFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Searches the raw bytes as well, so the ID token would be found under whatever key it was
    // stored.
    EXPECT_FALSE(file.readAll().contains(session.idToken.toUtf8()));
    EXPECT_EQ(modeOf(sessionFile()), 0600);
    EXPECT_EQ(modeOf(QFileInfo(sessionFile()).absolutePath()), 0700);
    // The application folder above "auth" has to be private too, not just the folder that holds
    // the file.
    EXPECT_EQ(modeOf(xdg.dataHome() + QStringLiteral("/ThePelora/ThePeloraVPN")), 0700);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("api:")).isEmpty()); // no backend-client log for identity calls
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(session.refreshToken) || line.contains(kAnnaPassword)) << line.toStdString();
}

// Creating a folder that already exists does not change its mode, so the sign-in has to narrow it
// explicitly.
TEST_F(IdentityAuthTest, WiderFoldersAreNarrowedAndAnUnverifiedAccountStaysUnverified) {
    const QString folder = xdg.dataHome() + QStringLiteral("/ThePelora/ThePeloraVPN/auth");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Qt keeps one hex digit per class: owner, user, group, other. 0x7775 therefore means 7 for
    // the owner (given twice), 7 for the group and 5 for others, which is mode 0775.
    QFile::setPermissions(folder, QFileDevice::Permissions(0x7775)); // rwxrwxr-x
    restart();
    const IdentitySession session = runTask(IdentityAuth::signInWithEmailPassword(kBoris, kBorisPassword));
    EXPECT_FALSE(session.emailVerified);
    EXPECT_EQ(session.displayName, std::nullopt); // the service's empty name
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(sessionFile()), 0600);
}

// Both providers go to the same endpoint and differ only in the providerId inside postBody, so one
// loop covers them with the same expectations.
TEST_F(IdentityAuthTest, IdentityProviderSignInsNameTheirProvider) {
    struct Case {
        const char *provider;
        std::function<QCoro::Task<IdentitySession>(const QString &)> signIn;
    };
    const QList<Case> cases = {{"apple.com", &IdentityAuth::signInWithAppleIdToken},
                               {"google.com", &IdentityAuth::signInWithGoogleIdToken}};
    for (const Case &c : cases) {
        const QString token = providerToken({{"sub", "subject-1"}, {"email", "idp@example.com"}, {"name", "Вера"}});
        const IdentitySession session = runTask(c.signIn(token));
        const auto request = backend.lastRequest("POST", "/v1/accounts:signInWithIdp");
        ASSERT_TRUE(request);
        EXPECT_EQ(request->queryValue(QStringLiteral("key")), kApiKey);
        // postBody is a form-encoded string inside the JSON body. The token consists of Base64url
        // characters and dots, none of which need percent-encoding, so it appears there verbatim.
        EXPECT_EQ(request->json(), Json({{"postBody", ("id_token=" + token + "&providerId=" + c.provider).toStdString()},
                                         {"requestUri", "https://com.vanter.thepelora"},
                                         {"returnSecureToken", true}}))
            << c.provider;
        EXPECT_EQ(session.email, QStringLiteral("idp@example.com"));
        EXPECT_EQ(session.displayName, QStringLiteral("Вера"));
        EXPECT_TRUE(session.emailVerified);
        EXPECT_FALSE(session.anonymous);
        // The second provider's sign-in runs over the first one's session, and the file must
        // follow the newer account.
        EXPECT_EQ(fileJson()["uid"], session.uid.toStdString());
    }
}

TEST_F(IdentityAuthTest, CustomTokenGivesAGuestSessionNamedByItsToken) {
    // The real service answers this call without "localId": the uid comes from the ID token.
    const IdentitySession session =
        runTask(IdentityAuth::signInWithCustomToken(FakeIdentity::mintCustomToken(backend, QStringLiteral("guest-7"))));
    EXPECT_EQ(session.uid, QStringLiteral("guest-7"));
    EXPECT_TRUE(session.anonymous);
    EXPECT_FALSE(session.emailVerified);
    // An absent email is nullopt in memory but an empty string in the file. Restoring turns the
    // empty string back into nullopt, so the two forms have to stay paired.
    EXPECT_EQ(session.email, std::nullopt);
    EXPECT_EQ(fileJson()["anonymous"], true);
    EXPECT_EQ(fileJson()["email"], "");

    // A refused sign-in must not disturb the session already held: the guest is still current
    // afterwards.
    EXPECT_THROW(runTask(IdentityAuth::signInWithCustomToken(QStringLiteral("forged"))), IdentityAuthException);
    EXPECT_EQ(IdentityAuth::currentSession(), session);
}

TEST_F(IdentityAuthTest, IdentityErrorsBecomeSentencesForTheUser) {
    // Wraps its argument under "error", as the service does. The argument may also be a plain
    // string, which gives an error that is not an object.
    const auto error = [](const Json &body) { return json::dumpQ({{"error", body}}); };
    const QString refused = QStringLiteral("Ошибка входа: сервис входа отклонил запрос. Попробуйте ещё раз.");
    const QString unavailable = QStringLiteral("Ошибка входа: сервис входа временно недоступен. Попробуйте позже.");
    const QString unreadable = QStringLiteral("Ошибка входа: сервис входа ответил непонятно. Попробуйте позже.");
    struct Case {
        int status;
        QString body;
        QString expected;
    };
    // The message code counts up to " : " and is case-sensitive: "INVALID_PASSWORD : The password
    // is invalid." reads as a wrong password, while "invalid_password" is only a general refusal.
    // An error object with an unknown or missing code is a refusal at 400. A 5xx reads as
    // unavailable even with an empty body. An error that is no object, a body that is not JSON and
    // a 200 holding an array read as unintelligible.
    const QList<Case> cases = {
        {400, error({{"code", 400}, {"message", "INVALID_LOGIN_CREDENTIALS"}}), QStringLiteral("Неверный email или пароль")},
        {400, error({{"code", 400}, {"message", "EMAIL_NOT_FOUND"}}), QStringLiteral("Неверный email или пароль")},
        {400, error({{"code", 400}, {"message", "INVALID_PASSWORD"}}), QStringLiteral("Неверный email или пароль")},
        {400, error({{"code", 400}, {"message", "USER_DISABLED"}}), QStringLiteral("Аккаунт заблокирован")},
        {400, error({{"message", "TOO_MANY_ATTEMPTS_TRY_LATER"}}), QStringLiteral("Слишком много попыток. Попробуйте позже.")},
        {400, error({{"message", "INVALID_IDP_RESPONSE"}}), QStringLiteral("Этот способ входа не включён в Firebase Console")},
        {400, error({{"message", "OPERATION_NOT_ALLOWED"}}), QStringLiteral("Этот способ входа не включён в Firebase Console")},
        {400, error({{"message", "INVALID_PASSWORD : The password is invalid."}}), QStringLiteral("Неверный email или пароль")},
        {400, error({{"message", "invalid_password"}}), refused},
        {400, error({{"code", 400}}), refused},
        {400, error(Json::object()), refused},
        {400, error({{"message", "WEAK_PASSWORD : Password should be at least 6 characters"}}), refused},
        // The service's own error object for a fault of its own.
        {500, error({{"code", 500}, {"message", "Internal error encountered."}, {"status", "INTERNAL"}}), unavailable},
        {503, error({{"code", 503}, {"message", "The service is currently unavailable."}, {"status", "UNAVAILABLE"}}),
         unavailable},
        {400, error("INVALID_PASSWORD"), unreadable},
        {400, QStringLiteral("<html>Bad Request</html>"), unreadable},
        {503, QString(), unavailable},
        {200, QStringLiteral("[1, 2]"), unreadable},
    };
    for (const Case &c : cases) {
        // One prepared answer for one sign-in. When the queue is used up the fake service answers
        // by its own rules again, which the checks after the loop depend on.
        backend.enqueue("POST", "/v1/accounts:signInWithPassword",
                        FakeResponse::text(c.body, c.status, "application/json; charset=utf-8"));
        try {
            runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
            // ADD_FAILURE records the miss and lets the remaining rows run. An exception of
            // another type is not caught here and fails the test.
            ADD_FAILURE() << "no failure for " << c.body.toStdString();
        } catch (const IdentityAuthException &e) {
            EXPECT_EQ(e.message(), c.expected) << c.body.toStdString();
        }
    }
    // None of the failures may leave a trace, neither a session in memory nor a file on disk.
    EXPECT_EQ(IdentityAuth::currentSession(), std::nullopt);
    EXPECT_FALSE(QFile::exists(sessionFile()));

    // The fake service's own refusals.
    const auto messageFor = [](const QString &email, const QString &password) {
        try {
            runTask(IdentityAuth::signInWithEmailPassword(email, password));
        } catch (const IdentityAuthException &e) {
            return e.message();
        }
        // Reached only when the sign-in succeeds; the empty string matches none of the sentences
        // expected below.
        return QString();
    };
    EXPECT_EQ(messageFor(kAnna, QStringLiteral("wrong")), QStringLiteral("Неверный email или пароль"));
    // An unknown address gives the same sentence as a wrong password, so the text does not reveal
    // whether an account exists.
    EXPECT_EQ(messageFor(QStringLiteral("nobody@example.com"), QStringLiteral("x")), QStringLiteral("Неверный email или пароль"));
    EXPECT_EQ(messageFor(QStringLiteral("blocked@example.com"), QStringLiteral("blocked-pass")), QStringLiteral("Аккаунт заблокирован"));
}

TEST_F(IdentityAuthTest, IncompleteAnswerKeepsThePreviousSession) {
    const IdentitySession anna = runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    const Json before = fileJson();
    // Each answer lacks one required part: the uid, the refresh token, then the ID token. In the
    // first, "opaque-token" is no JWT, so the uid cannot be read from the token either, as it is
    // for a custom token.
    for (const Json &answer : {Json{{"idToken", "opaque-token"}, {"refreshToken", "r-1"}},
                               Json{{"idToken", "opaque-token"}, {"localId", "uid-x"}},
                               Json{{"refreshToken", "r-1"}, {"localId", "uid-x"}}}) {
        backend.enqueue("POST", "/v1/accounts:signInWithPassword", FakeResponse::json(answer));
        try {
            // Signs in as the other account, so anything taken over from the rejected answer would
            // show as a change from Anna's session or file.
            runTask(IdentityAuth::signInWithEmailPassword(kBoris, kBorisPassword));
            ADD_FAILURE() << "accepted " << answer.dump();
        } catch (const IdentityAuthException &e) {
            EXPECT_EQ(e.message(), QStringLiteral("Неполный ответ сервера авторизации"));
        }
        EXPECT_EQ(IdentityAuth::currentSession(), anna);
        EXPECT_EQ(fileJson(), before);
    }
}

TEST_F(IdentityAuthTest, RestoreRefreshesTheStoredSessionWithItsStoredProfile) {
    // Issued by the fake directly, so the service accepts a token for which no sign-in has taken
    // place.
    const QString refreshToken = FakeIdentity::issueRefreshToken(backend, QStringLiteral("guest-1"));
    // Flags written as the strings "1" and "true" must still read as true, and a stored "idToken"
    // must be ignored.
    writeFile(json::dumpBytes({{"refreshToken", refreshToken.toStdString()},
                               {"uid", "guest-1"},
                               {"email", ""},
                               {"displayName", "Гость"},
                               {"emailVerified", "1"},
                               {"anonymous", "true"},
                               {"idToken", "ignored"}}));
    const auto restored = runTask(IdentityAuth::restoreSession());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->uid, QStringLiteral("guest-1"));
    EXPECT_EQ(restored->email, std::nullopt);
    EXPECT_EQ(restored->displayName, QStringLiteral("Гость"));
    EXPECT_TRUE(restored->emailVerified);
    EXPECT_TRUE(restored->anonymous);
    EXPECT_EQ(restored->refreshToken, refreshToken);
    // Verifying against the fake proves this is a newly issued token, not the "ignored" text from
    // the file.
    EXPECT_TRUE(FakeIdentity::verifyIdToken(restored->idToken));
    EXPECT_EQ(IdentityAuth::currentSession(), restored);

    const auto request = backend.lastRequest("POST", "/v1/token");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->queryValue(QStringLiteral("key")), kApiKey);
    EXPECT_EQ(request->header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(request->body, "grant_type=refresh_token&refresh_token=" + refreshToken.toUtf8());
    // The restore rewrites the file in its regular form: the flags are now real booleans and the
    // stray "idToken" key is gone.
    EXPECT_EQ(fileJson(), Json({{"refreshToken", refreshToken.toStdString()},
                                {"uid", "guest-1"},
                                {"email", ""},
                                {"displayName", "Гость"},
                                {"emailVerified", true},
                                {"anonymous", true}}));
}

// Deleting takes both a status of 400, 401 or 403 and a JSON body with an "error" member. A bare
// 400 or one with HTML may come from something in between, so it keeps the file, as do 404, 408,
// 429, 5xx and an unusable 200.
TEST_F(IdentityAuthTest, OnlyARefusedRefreshTokenDeletesTheStoredSession) {
    // The number is used twice, as "code" inside the body and as the HTTP status of the answer.
    const auto googleError = [](int status, const char *message) {
        return FakeResponse::json({{"error", {{"code", status}, {"message", message}, {"status", "INVALID_ARGUMENT"}}}}, status);
    };
    struct Case {
        const char *name;
        FakeResponse answer;
        bool deleted;
    };
    const QList<Case> cases = {
        {"400 with error", googleError(400, "INVALID_REFRESH_TOKEN"), true},
        {"401 with error", googleError(401, "UNAUTHENTICATED"), true},
        {"403 with error", googleError(403, "USER_DISABLED"), true},
        {"400 OAuth-style error", FakeResponse::json({{"error", "invalid_grant"}}, 400), true},
        {"400 without body", FakeResponse::empty(400), false},
        {"400 with HTML", FakeResponse::text(QStringLiteral("<html>oops</html>"), 400), false},
        {"404 with error", googleError(404, "NOT_FOUND"), false},
        {"408 with error", googleError(408, "REQUEST_TIMEOUT"), false},
        {"429 with error", googleError(429, "TOO_MANY_REQUESTS"), false},
        {"500", googleError(500, "INTERNAL"), false},
        {"503 empty", FakeResponse::empty(503), false},
        {"200 not JSON", FakeResponse::text(QStringLiteral("ok")), false},
        {"200 without id_token", FakeResponse::json({{"refresh_token", "x"}}), false},
    };
    for (const Case &c : cases) {
        // Every row needs its own stored session, since the row before may have deleted it. The
        // sign-in goes before restart(), which empties the memory so that the restore has to read
        // the file.
        runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
        restart();
        backend.enqueue("POST", "/v1/token", c.answer);
        // This variant reports an outcome beside the session. restoreSession() returns an empty
        // optional for both "none" and "kept", which would hide the difference tested here.
        const SessionRestore restore = runTask(IdentityAuth::restoreStoredSession());
        EXPECT_EQ(restore.session, std::nullopt) << c.name;
        // What the start-up goes by: a kept session is retried, never replaced by a guest.
        EXPECT_EQ(restore.outcome, c.deleted ? SessionRestore::Outcome::noSession : SessionRestore::Outcome::kept)
            << c.name;
        EXPECT_EQ(IdentityAuth::currentSession(), std::nullopt) << c.name;
        EXPECT_EQ(QFile::exists(sessionFile()), !c.deleted) << c.name;
        // The prepared answer has been used, so this restore reaches the fake's working token
        // service and shows that the kept file is still usable.
        if (!c.deleted) {
            // The next start with a working service restores the same account.
            const auto again = runTask(IdentityAuth::restoreSession());
            ASSERT_TRUE(again) << c.name;
            EXPECT_EQ(again->uid, QStringLiteral("uid-anna")) << c.name;
        }
        // Clears the session and the file, so the next row does not start from this one.
        runTask(IdentityAuth::signOut());
    }
}

TEST_F(IdentityAuthTest, RestoreWithoutNetworkKeepsTheFileForTheNextStart) {
    runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    restart();
    // Takes a free port from the system and closes it again, leaving an address where nothing
    // listens. Connecting there is refused at once instead of waiting for a time-out.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    pointHostsAt(QStringLiteral("http://127.0.0.1:%1").arg(port));
    EXPECT_EQ(runTask(IdentityAuth::restoreSession()), std::nullopt);
    EXPECT_EQ(runTask(IdentityAuth::getIdToken()), std::nullopt);
    EXPECT_TRUE(QFile::exists(sessionFile()));

    // Both steps are needed: restart() drops what the offline start left in memory, and
    // pointHostsAt() leads back to the working service.
    restart();
    pointHostsAt(backend.baseUrl());
    const auto restored = runTask(IdentityAuth::restoreSession());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->uid, QStringLiteral("uid-anna"));
}

// Without a keyring a registered user's session still keeps its private file and comes back at
// the next start; a guest, who stands on the run-only installation key, leaves no file.
TEST_F(IdentityAuthTest, WithoutAKeyringOnlyTheGuestIsKeptForTheRunAlone) {
    // The rows differ in the kind of account alone; "remembered" states both whether the file
    // exists after the sign-in and whether the next start finds a session.
    const struct {
        const char *name;
        std::function<IdentitySession()> signIn;
        bool remembered;
    } rows[] = {
        {"registered", [] { return runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword)); }, true},
        {"guest",
         [this] { return runTask(IdentityAuth::signInWithCustomToken(FakeIdentity::mintCustomToken(backend, QStringLiteral("guest-7")))); },
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The sign-out comes first so that a file seen later is this row's own. The keyring is
        // marked unavailable before the sign-in, because that is when the file is written or left
        // out.
        runTask(IdentityAuth::signOut());
        KeyringStatus::instance().markUnavailable(QStringLiteral("no Secret Service"));
        const IdentitySession session = row.signIn();
        EXPECT_EQ(QFile::exists(sessionFile()), row.remembered);
        if (row.remembered)
            EXPECT_EQ(modeOf(sessionFile()), 0600);
        restart();
        const auto restored = runTask(IdentityAuth::restoreSession());
        EXPECT_EQ(restored.has_value(), row.remembered);
        // The guest row has nothing to compare, so the uid is checked only when a session came
        // back.
        if (restored)
            EXPECT_EQ(restored->uid, session.uid);
        // The status is a process-wide singleton; without this the mark would carry over into the
        // next row and later tests.
        KeyringStatus::resetForTesting();
    }
}

// A reset (a new start in the same process) while the token service hangs: the old start's
// refresh ends now as stale, not at its time-out, and leaves no connection behind.
TEST_F(IdentityAuthTest, AResetEndsARefreshThatHangsAtOnce) {
    runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    restart();
    QTcpServer silent; // takes the connection, never answers
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    QList<QTcpSocket *> held;
    // Sockets from nextPendingConnection() are children of the server, so the pointers in "held"
    // stay valid while "silent" lives. Holding them keeps the connection open from this side.
    QObject::connect(&silent, &QTcpServer::newConnection, [&] { held.append(silent.nextPendingConnection()); });
    pointHostsAt(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    // Running starts the coroutine without waiting for its end, which lets the test act while the
    // refresh is in flight.
    Running<SessionRestore> restoring(IdentityAuth::restoreStoredSession());
    // The reset must hit a refresh already under way; resetting before the connection is in would
    // test a different case.
    ASSERT_TRUE(waitUntil([&] { return !held.isEmpty(); }));

    restart();
    ASSERT_TRUE(restoring.finish());
    ASSERT_TRUE(restoring.value());
    EXPECT_EQ(restoring.value()->session, std::nullopt);
    // Watched from the server's end: the socket reaches UnconnectedState only when the client has
    // really let go of the connection.
    EXPECT_TRUE(waitUntil([&] { return held.first()->state() == QAbstractSocket::UnconnectedState; }));
    // Ending as stale is no refusal of the token, so the stored session must survive for the new
    // start.
    EXPECT_TRUE(QFile::exists(sessionFile()));
}

// A start on a full or read-only disk: the refreshed session cannot be written, so the file keeps
// the one it had (never emptied), and the user stays signed in for the run.
TEST_F(IdentityAuthTest, ARestoreOnADiskThatTakesNoWriteKeepsTheUserAndTheFile) {
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "full");
        // A new small disk for each round, released at the end of the loop body, so the full one
        // does not affect the read-only one.
        SmallTmpfs disk(xdg.dataHome());
        if (!disk.ok())
            PELORA_SKIP_PRIVILEGED() << qPrintable(disk.error());
        // In the second round the memory still holds the session restored in the first, while the
        // new disk is empty.
        restart();
        runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
        const Json stored = fileJson();
        restart();
        // The disk turns unwritable only after the sign-in has stored its session; a sign-in that
        // cannot write its file fails outright.
        ASSERT_TRUE(readOnly ? disk.makeReadOnly() : disk.fill());
        const auto restored = runTask(IdentityAuth::restoreSession());
        ASSERT_TRUE(restored);
        EXPECT_EQ(restored->uid, QStringLiteral("uid-anna"));
        // A truncated or half-written file would read as null here, so equality shows that the old
        // content is intact.
        EXPECT_EQ(fileJson(), stored);
    }
}

TEST_F(IdentityAuthTest, WithoutAFirebaseAppNothingIsSentAndTheStoredSessionStays) {
    runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    restart();
    // The app is removed and not initialised again, so there is neither a key nor a host to send
    // to.
    FirebaseCore::resetForTesting();
    const int before = backend.requestCount();
    // The two calls report the missing app differently: a restore quietly answers "no session", a
    // sign-in throws.
    EXPECT_EQ(runTask(IdentityAuth::restoreSession()), std::nullopt);
    EXPECT_THROW(runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword)), AppException);
    EXPECT_EQ(backend.requestCount(), before);
    EXPECT_EQ(fileJson()["uid"], "uid-anna");
}

TEST_F(IdentityAuthTest, GarbledOrIncompleteFilesReadAsNoSession) {
    // Covers text that is not JSON, JSON that is no object, an empty file, an empty refresh token,
    // a missing uid, members of the wrong type, and bytes that are not valid UTF-8.
    for (const QByteArray &content : {QByteArray("not json at all"), QByteArray("[1, 2, 3]"), QByteArray("\"text\""),
                                      QByteArray(""), QByteArray("{\"uid\": \"uid-anna\", \"refreshToken\": \"\"}"),
                                      QByteArray("{\"refreshToken\": \"r\"}"), QByteArray("{\"uid\": null, \"refreshToken\": 5}"),
                                      QByteArray("\xff\xfe{\x00")}) {
        restart();
        writeFile(content);
        EXPECT_EQ(runTask(IdentityAuth::restoreSession()), std::nullopt) << content.toStdString();
        EXPECT_EQ(runTask(IdentityAuth::getIdToken()), std::nullopt);
        EXPECT_TRUE(QFile::exists(sessionFile())); // kept until the next sign-in overwrites it
    }
    // Unusable content has to be recognised locally: none of these files may cost a request to the
    // token service.
    EXPECT_EQ(tokenRequests(), 0);

    const IdentitySession session = runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    EXPECT_EQ(fileJson()["uid"], "uid-anna");
    EXPECT_EQ(fileJson()["refreshToken"], session.refreshToken.toStdString());
}

// A sign-out on a data folder that takes no write: this run is signed out whatever the file
// still says; the caller learns why when the file keeps the account for the next start, and a
// file that could at least be emptied keeps nothing.
TEST_F(IdentityAuthTest, ASignOutTheDiskKeepsHoldsForTheRunAndSaysWhy) {
    struct Case {
        const char *name;
        bool fileItselfWritable; // the folder refuses the removal, the file can be emptied
        // Empty means nothing of the account is left on disk; a value gives the reason why the
        // file still holds it.
        SessionLeftOnDisk expected;
    };
    const Case cases[] = {
        {"read-only disk", false, PrivateFiles::WriteFailure::readOnly},
        {"the folder refuses, the file can be emptied", true, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SmallTmpfs disk(xdg.dataHome());
        ASSERT_TRUE(disk.ok()) << qPrintable(disk.error());
        restart();
        runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
        const QByteArray target = QFile::encodeName(sessionFile());
        // Lies outside the data home and so outside the small disk. When that disk turns
        // read-only, this file stays writable.
        const QString outside = xdg.path() + QStringLiteral("/outside-session.json");
        if (c.fileItselfWritable) {
            // QFile::copy() does not overwrite an existing target, so a leftover must go first.
            QFile::remove(outside);
            ASSERT_TRUE(QFile::copy(sessionFile(), outside));
            // A file mounted in place cannot be removed or replaced, only written.
            ASSERT_EQ(::mount(QFile::encodeName(outside).constData(), target.constData(), nullptr, MS_BIND, nullptr), 0);
        }
        // Done after the sign-in and the bind mount. Making the disk read-only covers its folders,
        // but not the file mounted in from outside.
        ASSERT_TRUE(disk.makeReadOnly());

        EXPECT_EQ(runTask(IdentityAuth::signOut()), c.expected);
        EXPECT_EQ(IdentityAuth::currentSession(), std::nullopt);
        // On the read-only disk the file still names the account, so these calls must go by the
        // sign-out remembered for the run and not read the file again.
        EXPECT_EQ(IdentityAuth::keptAccount(), std::nullopt);
        EXPECT_EQ(runTask(IdentityAuth::restoreSession()), std::nullopt) << "signed in again in the same run";
        EXPECT_EQ(runTask(IdentityAuth::getIdToken()), std::nullopt);

        restart();
        const auto nextStart = runTask(IdentityAuth::restoreSession());
        // The two cases part here: the read-only file brings the account back at the next start,
        // the emptied one brings nothing. That is exactly when signOut() gave a reason and when it
        // did not.
        EXPECT_EQ(nextStart.has_value(), c.expected.has_value()) << "the next start";
        // Has to happen before "disk" goes out of scope, because this mount sits on top of it.
        // MNT_DETACH takes the mount away even if it is still in use.
        if (c.fileItselfWritable)
            ::umount2(target.constData(), MNT_DETACH);
    }
}

TEST_F(IdentityAuthTest, SignOutDuringAHeldRefreshLeavesNoSession) {
    runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));

    // A restore whose refresh answers after the sign-out.
    restart();
    FakeIdentity::setAnswerDelay(backend, 300);
    Running<std::optional<IdentitySession>> restore(IdentityAuth::restoreSession());
    // Waits until the request has arrived, so that the sign-out falls between the request and its
    // delayed answer.
    ASSERT_TRUE(backend.waitForRequests("POST", "/v1/token"));
    runTask(IdentityAuth::signOut());
    EXPECT_FALSE(QFile::exists(sessionFile()));
    ASSERT_TRUE(restore.finish());
    // The outer optional says the coroutine ended without an exception, the inner one whether
    // there is a session. Both have to be looked at, since only the inner one may be empty.
    ASSERT_TRUE(restore.value());
    EXPECT_EQ(*restore.value(), std::nullopt);
    // Checked again after the late answer, which is the moment a refresh could write the file
    // back.
    EXPECT_FALSE(QFile::exists(sessionFile()));
    EXPECT_EQ(IdentityAuth::currentSession(), std::nullopt);

    // A forced refresh held the same way hands out no token of the signed-out account.
    FakeIdentity::setAnswerDelay(backend, 0);
    runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    FakeIdentity::setAnswerDelay(backend, 300);
    Running<std::optional<QString>> token(IdentityAuth::getIdToken(true));
    // Waits for the second request, because the restore above already made the first.
    ASSERT_TRUE(backend.waitForRequests("POST", "/v1/token", 2));
    runTask(IdentityAuth::signOut());
    ASSERT_TRUE(token.finish());
    ASSERT_TRUE(token.value());
    EXPECT_EQ(*token.value(), std::nullopt);
    EXPECT_FALSE(QFile::exists(sessionFile()));
    EXPECT_EQ(IdentityAuth::currentSession(), std::nullopt);
}

TEST_F(IdentityAuthTest, OverlappingSignInsLeaveTheLaterOne) {
    // Only the first sign-in is slowed, so the answers arrive in the reverse order of the calls.
    FakeIdentity::setAnswerDelay(backend, 300);
    Running<IdentitySession> first(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    // The delay may be lifted only once the first request has reached the fake; otherwise the
    // first sign-in might be answered without it.
    ASSERT_TRUE(backend.waitForRequests("POST", "/v1/accounts:signInWithPassword"));
    FakeIdentity::setAnswerDelay(backend, 0);
    Running<IdentitySession> second(IdentityAuth::signInWithEmailPassword(kBoris, kBorisPassword));
    ASSERT_TRUE(second.finish());
    ASSERT_TRUE(first.finish());

    ASSERT_TRUE(second.value());
    EXPECT_EQ(second.value()->uid, QStringLiteral("uid-boris"));
    // The later call wins, not the later answer: the overtaken sign-in ends in
    // StaleIdentitySession instead of returning a session that is not current.
    EXPECT_TRUE(first.errorAs<StaleIdentitySession>());
    EXPECT_EQ(IdentityAuth::currentSession()->uid, QStringLiteral("uid-boris"));
    EXPECT_EQ(fileJson()["uid"], "uid-boris");
}

TEST_F(IdentityAuthTest, ARefreshOfTheReplacedAccountCannotComeBack) {
    runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    FakeIdentity::setAnswerDelay(backend, 300);
    // Forced, because Anna's token is still fresh and would otherwise come from memory without a
    // request to hold up.
    Running<std::optional<QString>> token(IdentityAuth::getIdToken(true));
    ASSERT_TRUE(backend.waitForRequests("POST", "/v1/token"));
    FakeIdentity::setAnswerDelay(backend, 0);
    const IdentitySession boris = runTask(IdentityAuth::signInWithEmailPassword(kBoris, kBorisPassword));
    ASSERT_TRUE(token.finish());
    ASSERT_TRUE(token.value());
    EXPECT_EQ(*token.value(), boris.idToken); // what is current now, not the old account's token
    EXPECT_EQ(IdentityAuth::currentSession(), boris);
    // The late refresh carried Anna's data, so the file must be checked as well as the memory.
    EXPECT_EQ(fileJson()["uid"], "uid-boris");
}

TEST_F(IdentityAuthTest, GetIdTokenRenewsATokenNearItsExpiry) {
    FakeIdentity::setIdTokenLifetime(backend, 60); // inside the renewal margin
    const IdentitySession signedIn = runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    // Raised before the renewal, so that the new token lies outside the margin and the later call
    // can be served from memory.
    FakeIdentity::setIdTokenLifetime(backend, 3600);

    // Callers at the same time share one renewal.
    Running<std::optional<QString>> a(IdentityAuth::getIdToken());
    Running<std::optional<QString>> b(IdentityAuth::getIdToken());
    ASSERT_TRUE(a.finish());
    ASSERT_TRUE(b.finish());
    EXPECT_EQ(tokenRequests(), 1);
    // The outer optional is the finished call, the inner one the token; hence the double
    // dereference below.
    ASSERT_TRUE(a.value() && *a.value());
    const QString renewed = **a.value();
    EXPECT_EQ(*b.value(), renewed);
    EXPECT_NE(renewed, signedIn.idToken);
    EXPECT_GT(claims(renewed)["exp"].get<qint64>(), claims(signedIn.idToken)["exp"].get<qint64>());
    EXPECT_EQ(IdentityAuth::currentSession()->idToken, renewed);

    // A fresh token is served from memory.
    EXPECT_EQ(runTask(IdentityAuth::getIdToken()), renewed);
    EXPECT_EQ(tokenRequests(), 1);

    // Past its expiry and the renewal fails: the cached token, and the session stays.
    {
        // "exp" is in seconds and the clock in milliseconds: an exp of 1000 would put the clock at
        // (1000 + 10) * 1000 = 1,010,000, ten seconds past expiry.
        ScopedVirtualClock clock(qint64(claims(renewed)["exp"].get<qint64>() + 10) * 1000);
        // During a restore this same answer deletes the stored session. In a running session it
        // must not: the caller gets the old token and the user stays signed in.
        backend.enqueue("POST", "/v1/token", FakeResponse::json({{"error", {{"code", 400}, {"message", "INVALID_REFRESH_TOKEN"}}}}, 400));
        EXPECT_EQ(runTask(IdentityAuth::getIdToken()), renewed);
        EXPECT_EQ(tokenRequests(), 2);
        EXPECT_TRUE(IdentityAuth::currentSession());
        EXPECT_TRUE(QFile::exists(sessionFile()));
    }
}

TEST_F(IdentityAuthTest, EmailVerifiedFollowsTheTokenAtEveryRefresh) {
    const IdentitySession boris = runTask(IdentityAuth::signInWithEmailPassword(kBoris, kBorisPassword));
    EXPECT_FALSE(boris.emailVerified);
    // The user confirms the address; the next token says so.
    backend.data(QStringLiteral("identity/accounts"))[1]["emailVerified"] = true;
    // Without the force the token just issued would be returned from memory and the changed flag
    // would go unnoticed.
    const auto token = runTask(IdentityAuth::getIdToken(true));
    ASSERT_TRUE(token);
    EXPECT_NE(*token, boris.idToken);
    EXPECT_TRUE(IdentityAuth::currentSession()->emailVerified);
    EXPECT_EQ(fileJson()["emailVerified"], true);

    restart();
    const auto restored = runTask(IdentityAuth::restoreSession());
    ASSERT_TRUE(restored);
    EXPECT_TRUE(restored->emailVerified);
}

TEST_F(IdentityAuthTest, BearerHeadersFollowTheSession) {
    // Without a session there is nothing to refresh, so even the forced call gives empty headers
    // and sends no request.
    EXPECT_TRUE(runTask(firebaseBearerHeaders()).isEmpty());
    EXPECT_TRUE(runTask(firebaseBearerHeaders(true)).isEmpty());
    EXPECT_EQ(backend.requestCount(), 0);

    const IdentitySession session = runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    const TextMap headers = runTask(firebaseBearerHeaders());
    EXPECT_EQ(headers, TextMap({{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + session.idToken}}));
    EXPECT_EQ(tokenRequests(), 0);

    // A forced refresh that fails still yields the old token; one that works a new one.
    backend.enqueue("POST", "/v1/token", FakeResponse::empty(503));
    EXPECT_EQ(runTask(firebaseBearerHeaders(true)).value(QStringLiteral("Authorization")),
              QStringLiteral("Bearer ") + session.idToken);
    const QString fresh = runTask(firebaseBearerHeaders(true)).value(QStringLiteral("Authorization"));
    EXPECT_EQ(fresh, QStringLiteral("Bearer ") + IdentityAuth::currentSession()->idToken);
    // One failed and one successful refresh: the failure was not repeated behind the caller's
    // back.
    EXPECT_EQ(tokenRequests(), 2);

    runTask(IdentityAuth::signOut());
    EXPECT_TRUE(runTask(firebaseBearerHeaders()).isEmpty());
}

TEST_F(IdentityAuthTest, NetworkFailuresOfSignInReachTheCallerUnchanged) {
    {
        // Created before the sign-in, so that the call's time-out runs on this clock and not in
        // real time.
        ScopedVirtualClock clock;
        // Unlike a queued answer this one stays in force until clearAnswers(), which therefore has
        // to run before the block ends.
        backend.setAnswer("POST", "/v1/accounts:signInWithPassword", FakeResponse::silence());
        Running<IdentitySession> signIn(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
        ASSERT_TRUE(backend.waitForRequests("POST", "/v1/accounts:signInWithPassword"));
        // Goes close to the limit in two steps: after 24,000 ms the next timer is 1,000 ms away
        // and the call is still open, so the time-out falls at 25,000 ms.
        clock->advance(24'000);
        EXPECT_EQ(clock->msUntilNext(), 1'000) << "the time-out is still ahead";
        EXPECT_FALSE(signIn.done());
        clock->advance(1'000);
        ASSERT_TRUE(signIn.finish());
        // A network failure keeps its own type and reason and is not turned into an
        // IdentityAuthException, whose text is meant for the user.
        const auto error = signIn.errorAs<HttpClientException>();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->reason, HttpClientException::Reason::timeout);
        backend.clearAnswers();
    }

    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    pointHostsAt(QStringLiteral("http://127.0.0.1:%1").arg(port));
    Running<IdentitySession> offline(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    ASSERT_TRUE(offline.finish());
    const auto error = offline.errorAs<HttpClientException>();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason, HttpClientException::Reason::socket);
    // The key is part of the request URL, so an error text that quoted the full URL would reveal
    // it.
    EXPECT_FALSE(error->message().contains(kApiKey)) << error->message().toStdString();
    EXPECT_EQ(IdentityAuth::humanizePlatformError(*error),
              QStringLiteral("Сервер входа не отвечает. Попробуйте ещё раз чуть позже."));
}

TEST_F(IdentityAuthTest, IdentityCallsFollowNoRedirectAndSendNothingElsewhere) {
    // A second server that should receive nothing; its request count at the end shows whether a
    // redirect was followed.
    FakeBackend other;
    ASSERT_TRUE(other.listen());
    runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    const QString refreshToken = IdentityAuth::currentSession()->refreshToken;
    // Even within the origin: Google's token services never redirect.
    const QList<std::pair<int, QString>> targets = {{301, other.baseUrl() + QStringLiteral("/v1/token")},
                                                    {302, other.baseUrl() + QStringLiteral("/v1/token")},
                                                    {307, other.baseUrl() + QStringLiteral("/v1/token")},
                                                    {308, other.baseUrl() + QStringLiteral("/v1/token")},
                                                    {307, QStringLiteral("/v1/token-elsewhere")}};
    for (const auto &[status, target] : targets) {
        restart();
        backend.enqueue("POST", "/v1/token", FakeResponse::redirect(status, target));
        // A new capture in each round, so that exactly one refusal line can be expected per
        // redirect.
        LogCapture log;
        EXPECT_EQ(runTask(IdentityAuth::restoreSession()), std::nullopt) << status;
        EXPECT_TRUE(QFile::exists(sessionFile())) << status; // not a refusal of the token: kept
        const QStringList lines = log.lines().filter(QStringLiteral("identity: POST /v1/token redirect refused: "));
        EXPECT_EQ(lines.size(), 1) << status << log.lines().join(QLatin1Char('\n')).toStdString();
        for (const QString &line : log.lines())
            EXPECT_FALSE(line.contains(refreshToken) || line.contains(kApiKey)) << line.toStdString();
    }
    EXPECT_EQ(backend.requestCount("POST", "/v1/token-elsewhere"), 0);

    // The same for a sign-in, whose body holds the password. Here the refusal reaches the caller
    // as an exception, whereas a restore only answers "no session".
    backend.enqueue("POST", "/v1/accounts:signInWithPassword",
                    FakeResponse::redirect(307, other.baseUrl() + QStringLiteral("/v1/accounts:signInWithPassword")));
    Running<IdentitySession> signIn(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    ASSERT_TRUE(signIn.finish());
    const auto error = signIn.errorAs<HttpClientException>();
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->message().contains(kApiKey)) << error->message().toStdString();
    EXPECT_EQ(other.requestCount(), 0);
}

TEST_F(IdentityAuthTest, AnOversizedOrEndlessRefreshAnswerEndsBoundedAndKeepsTheSession) {
    runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword));
    // The first body is two bytes long but announces 2^40, so the announced length alone has to
    // end it. The second announces nothing helpful and must be stopped by counting; it consists of
    // blanks, which are valid JSON whitespace.
    const QList<std::pair<const char *, FakeResponse>> answers = {
        {"announced", FakeResponse::bytes("{}", 200, "application/json").withAnnouncedLength(qint64(1) << 40)},
        {"endless", FakeResponse::stream(QByteArray(64 * 1024, ' '), 0, 4096)},
    };
    for (const auto &[name, answer] : answers) {
        restart();
        backend.enqueue("POST", "/v1/token", answer);
        LogCapture log;
        EXPECT_EQ(runTask(IdentityAuth::restoreSession(), std::chrono::seconds(20)), std::nullopt) << name;
        EXPECT_TRUE(QFile::exists(sessionFile())) << name;
        const QStringList lines = log.lines().filter(QStringLiteral("identity: POST /v1/token too large: "));
        ASSERT_EQ(lines.size(), 1) << name << log.lines().join(QLatin1Char('\n')).toStdString();
        // The log line may or may not name the bytes that arrived, so the bound is checked only
        // when it does. It is 8 MiB plus 512 KiB, or 8,912,896 bytes, leaving room above 8 MiB for
        // data already on its way.
        const auto m = QRegularExpression(QStringLiteral("(\\d+) bytes arrived")).match(lines.at(0));
        if (m.hasMatch()) {
            EXPECT_LE(m.captured(1).toLongLong(), 8 * 1024 * 1024 + 512 * 1024) << lines.at(0).toStdString();
        }
    }
    // The fake must see the stream end, which shows that the client dropped the connection instead
    // of reading on unnoticed.
    EXPECT_TRUE(waitUntil([&] { return backend.activeStreams() == 0; }));
    // Counted where the data is sent, including what was still in socket buffers, so this bound is
    // wider than the one for received bytes.
    EXPECT_LT(backend.streamedBytes(), 64 * 1024 * 1024);

    // A body that keeps trickling ends at the call's deadline.
    restart();
    ScopedVirtualClock clock;
    // The counter still includes the streams from above, so progress is measured from here.
    const qint64 streamedBefore = backend.streamedBytes();
    backend.enqueue("POST", "/v1/token", FakeResponse::stream(QByteArray(256, ' '), 10, 3000));
    Running<std::optional<IdentitySession>> restore(IdentityAuth::restoreSession());
    // The body is under way (a few chunks out) when the deadline passes.
    ASSERT_TRUE(waitUntil([&] { return backend.streamedBytes() >= streamedBefore + 4 * 256; }));
    // The deadline covers the whole call. A limit on silence alone would start anew with every
    // chunk and never end this answer.
    clock->advance(IdentityAuth::kRestTimeout.count());
    ASSERT_TRUE(restore.finish());
    ASSERT_TRUE(restore.value()) << "failed instead of answering none";
    EXPECT_EQ(*restore.value(), std::nullopt);
    EXPECT_TRUE(QFile::exists(sessionFile()));
}

TEST_F(IdentityAuthTest, AnUnwritableSessionFolderFailsTheSignInAndCachesNothing) {
    const QString appFolder = xdg.dataHome() + QStringLiteral("/ThePelora/ThePeloraVPN");
    QDir().mkpath(QFileInfo(appFolder).absolutePath());
    QFile blocker(appFolder);
    // A plain file under the folder's name makes creating the folder fail even for root, which
    // mode bits would not do.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder belongs
    blocker.close();
    restart();
    // The service accepts the sign-in, but a session that cannot be stored fails it. This differs
    // from a restore, which keeps the user signed in when the write fails.
    EXPECT_THROW(runTask(IdentityAuth::signInWithEmailPassword(kAnna, kAnnaPassword)), AppException);
    EXPECT_EQ(IdentityAuth::currentSession(), std::nullopt);
}

// Needs no fixture: the function turns an exception into a sentence without a server or a session
// file.
TEST(IdentityAuthHumanize, EveryFailureReadsInRussian) {
    const QString keyring = QStringLiteral("Связка ключей рабочего стола недоступна: разблокируйте её (Secret Service) "
                                           "или войдите по email и паролю.");
    const QString generic = QStringLiteral("Не удалось войти. Попробуйте ещё раз.");
    struct Row {
        const char *name;
        // Each row builds its exception inside a lambda, so the function receives it with its real
        // type; a common base class held by value would cut the derived part off.
        std::function<QString()> humanize;
        QString expected;
    };
    // Keychain texts lead to the hint about unlocking the keyring, and a Russian message of the
    // app passes through unchanged. English text becomes the general sentence, even when it comes
    // in the app's own AppException.
    const Row rows[] = {
        {"keychain error code", [] { return IdentityAuth::humanizePlatformError(std::runtime_error("PlatformException(-34018, keychain)")); }, keyring},
        {"missing entitlement", [] { return IdentityAuth::humanizePlatformError(AppException(QStringLiteral("A required entitlement isn't present."))); }, keyring},
        {"our own Russian message", [] { return IdentityAuth::humanizePlatformError(IdentityAuthException(QStringLiteral("Аккаунт заблокирован"))); },
         QStringLiteral("Аккаунт заблокирован")},
        {"English text of a lower layer", [] { return IdentityAuth::humanizePlatformError(std::runtime_error("Connection refused")); }, generic},
        {"no Firebase app", [] { return IdentityAuth::humanizePlatformError(AppException(QStringLiteral("Firebase is not initialised"))); }, generic},
    };
    for (const Row &row : rows)
        EXPECT_EQ(row.humanize(), row.expected) << row.name;
}
