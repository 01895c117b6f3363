/*
 * Runs a whole browser sign-in inside the test process, with a network client in place of the
 * browser and a local backend in place of Google. The page address that signIn() hands to the
 * openUrl seam is recorded in opened and fetched one event-loop turn later. Its redirects lead to
 * the loopback listener, after which the code is exchanged at the backend's token endpoint. The
 * tests steer this path by replacing seams, rewriting the address or preparing backend answers,
 * and must do so before calling signIn().
 */
#include "sign_in/browser_google_sign_in.h"

#include "fake_backend.h"
#include "google_oauth_routes.h"
#include "support/test_support.h"

#include <QtCore/QTimer>
#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QTcpSocket>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QString kTestClientId = QStringLiteral("test-client-7731.apps.example");

// One finished GET. After redirects, finalUrl is the last address reached, not the one asked for;
// status stays 0 when no HTTP answer came.
struct BrowserVisit {
    int status = 0;
    QString page;
    QUrl finalUrl;
};

// Stands in for the system's browser: GETs a URL, following redirects, like a user's tab.
class TestBrowser {
public:
    // Returns before the answer is there, so a test has to wait on visits() before reading it.
    // Redirects are left to the network manager's default policy; one that does not follow them
    // would never reach the listener.
    void visit(const QUrl &url) {
        QNetworkReply *reply = mNetwork.get(QNetworkRequest(url));
        // finished also comes after an HTTP error, so a 400 page is recorded like a 200. Entries
        // are in order of completion, which need not be the order of the visit() calls.
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply] {
            mVisits.append({reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                            QString::fromUtf8(reply->readAll()), reply->url()});
            // The reply is still emitting its signal here, so it may only be deleted once control
            // is back in the event loop.
            reply->deleteLater();
        });
    }
    const QList<BrowserVisit> &visits() const { return mVisits; }

private:
    QNetworkAccessManager mNetwork;
    QList<BrowserVisit> mVisits;
};

class BrowserGoogleSignInTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before baseUrl() is read for the environment variable. A failed ASSERT in
        // SetUp also keeps the test body from running.
        ASSERT_TRUE(backend.listen());
        qputenv("THEPELORA_DEV_BACKEND", backend.baseUrl().toUtf8());
        installBrowser();
    }
    void TearDown() override { qunsetenv("THEPELORA_DEV_BACKEND"); }

    // Also called for each row of the failure table, to put back the openUrl that an earlier row
    // replaced.
    void installBrowser() {
        // The opened page goes to the test browser on the next turn of the event loop.
        seams().openUrl = [this](const QUrl &url) {
            // Recorded before anything else, because redirectUri() reads the first entry and
            // mutateUrl may call it.
            opened.append(url);
            if (beforeVisit)
                beforeVisit();
            // Deferred so that signIn() gets its true before the browser makes a request.
            // mutateUrl is looked up when the timer fires, so it has to stay set until then.
            QTimer::singleShot(0, [this, url] { browser.visit(mutateUrl ? mutateUrl(url) : url); });
            return true;
        };
    }

    static GoogleBrowserSeams &seams() { return GoogleBrowserSeams::current(); }

    std::optional<GoogleSignInAccount> signIn(const QString &clientId = kTestClientId) {
        return runTask(google.signIn({QStringLiteral("email"), QStringLiteral("profile")}, clientId));
    }

    QUrl redirectUri() const {
        return QUrl(QUrlQuery(opened.value(0)).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    }

    // Needs an address with a port: without one port() is -1, which the cast turns into 65535.
    static bool portAccepts(const QUrl &uri) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(uri.port()));
        return socket.waitForConnected(1000);
    }

    // Declared first and so destroyed last, after the sign-in and the browser that talk to it.
    FakeBackend backend;
    BrowserGoogleSignIn google;
    TestBrowser browser;
    QList<QUrl> opened;
    std::function<void()> beforeVisit;
    std::function<QUrl(const QUrl &)> mutateUrl;
};

} // namespace

TEST_F(BrowserGoogleSignInTest, BrowserRedirectYieldsTheIdTokenWithoutLeakingTheClientId) {
    // Has to exist before signIn(), or the log checks further down would miss its lines.
    LogCapture log;
    FakeGoogleOAuth::setAccount(backend, QStringLiteral("gina@example.com"));
    const auto account = signIn();
    ASSERT_TRUE(account);
    EXPECT_EQ(account->email, QStringLiteral("gina@example.com"));
    EXPECT_FALSE(account->id.isEmpty());
    const GoogleSignInAuthentication tokens = runTask(google.authentication(*account));
    ASSERT_TRUE(tokens.idToken);
    // A JWT starts with the base64url form of a JSON header, and the opening {" encodes to "ey".
    EXPECT_TRUE(tokens.idToken->startsWith(QStringLiteral("ey")));

    // The page asked for a PKCE S256 code towards a loopback listener on 127.0.0.1.
    ASSERT_EQ(opened.size(), 1);
    const QUrlQuery asked(opened[0]);
    EXPECT_EQ(opened[0].path(), QStringLiteral("/o/oauth2/v2/auth"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("response_type")), QStringLiteral("code"));
    // signIn() was given only email and profile; openid is put in front of them by the code under
    // test.
    EXPECT_EQ(asked.queryItemValue(QStringLiteral("scope"), QUrl::FullyDecoded), QStringLiteral("openid email profile"));
    EXPECT_EQ(redirectUri().host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(redirectUri().path(), QStringLiteral("/"));
    EXPECT_FALSE(asked.queryItemValue(QStringLiteral("state")).isEmpty());

    // The token request carried the verifier and no secret.
    const auto tokenRequest = backend.lastRequest("POST", "/oauth2/token");
    ASSERT_TRUE(tokenRequest);
    const QUrlQuery form(QString::fromUtf8(tokenRequest->body));
    // 43 characters is the shortest verifier PKCE allows.
    EXPECT_GE(form.queryItemValue(QStringLiteral("code_verifier")).size(), 43);
    EXPECT_FALSE(form.hasQueryItem(QStringLiteral("client_secret")));

    // The browser landed on the listener's Russian page, and the port is closed now.
    ASSERT_TRUE(waitUntil([&] { return !browser.visits().isEmpty(); }));
    EXPECT_EQ(browser.visits()[0].status, 200);
    // The same port shows that the redirects ended at the listener and not on a backend page.
    EXPECT_EQ(browser.visits()[0].finalUrl.port(), redirectUri().port());
    EXPECT_TRUE(browser.visits()[0].page.contains(QStringLiteral("Вход выполнен")));
    EXPECT_FALSE(portAccepts(redirectUri()));

    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(kTestClientId));
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(*tokens.idToken));

    // Signing out forgets the tokens.
    runTask(google.signOut());
    // The account object is unchanged, so the missing token shows that tokens are looked up in the
    // sign-in object and not carried by the account.
    EXPECT_FALSE(runTask(google.authentication(*account)).idToken);
}

TEST_F(BrowserGoogleSignInTest, RedirectWithAnotherStateIsRefusedAndTheRealOneStillCounts) {
    // A forged redirect reaches the listener before the real one.
    mutateUrl = [this](const QUrl &url) {
        // Copies the real address and port and changes only the query, so the state is what gives
        // the forgery away.
        QUrl forged = redirectUri();
        forged.setQuery(QStringLiteral("code=stolen&state=not-ours"));
        browser.visit(forged);
        return url;
    };
    const auto account = signIn();
    ASSERT_TRUE(account);
    ASSERT_TRUE(waitUntil([&] { return browser.visits().size() == 2; }));
    // Either visit may finish first, so the forged one is found by its query and not by position.
    const auto forged = std::find_if(browser.visits().begin(), browser.visits().end(),
                                     [](const BrowserVisit &v) { return v.finalUrl.query().contains("not-ours"); });
    ASSERT_NE(forged, browser.visits().end());
    EXPECT_EQ(forged->status, 400);
    EXPECT_TRUE(forged->page.contains(QStringLiteral("не относится к текущему входу")));
    // Only the real code was exchanged.
    EXPECT_EQ(backend.requestCount("POST", "/oauth2/token"), 1);
}

TEST_F(BrowserGoogleSignInTest, EndsWithoutAnAccountOrWithARussianFailure) {
    struct Case {
        const char *name;
        std::function<void()> script;
        QString clientId;
        // Empty: no account and no failure; else the failure's code.
        QString failureCode;
    };
    const Case cases[] = {
        {"cancelled in the waiting dialog before the browser answered",
         [&] {
             // Records the page but never visits it, so no redirect can arrive and only the cancel
             // ends the sign-in.
             seams().openUrl = [&](const QUrl &url) { return opened.append(url), true; };
             seams().showWaiting = [&](std::function<void()> onCancel) {
                 QTimer::singleShot(0, onCancel);
                 return std::function<void()>([] {});
             };
         },
         kTestClientId, {}},
        {"pre-answered cancel: the dialog cancels while it is being shown",
         [&] {
             seams().openUrl = [&](const QUrl &url) { return opened.append(url), true; };
             seams().showWaiting = [&](std::function<void()> onCancel) {
                 // Cancels before showWaiting has returned, when the caller does not yet hold the
                 // function it gets back.
                 onCancel();
                 return std::function<void()>([] {});
             };
         },
         kTestClientId, {}},
        {"time-out",
         [&] {
             seams().openUrl = [&](const QUrl &url) { return opened.append(url), true; };
             seams().startTimer = [&](std::chrono::milliseconds delay, QObject *context, std::function<void()> fn) {
                 // Checks the real delay, then fires at once so the test need not sit it out.
                 EXPECT_EQ(delay, BrowserGoogleSignIn::kBrowserTimeout);
                 QTimer::singleShot(0, context, fn);
             };
         },
         kTestClientId, {}},
        {"declined on the consent page", [&] { FakeGoogleOAuth::setDeclines(backend, true); }, kTestClientId, {}},
        {"token endpoint error",
         [&] {
             backend.enqueue("POST", "/oauth2/token",
                             FakeResponse::json({{"error", "server_error"}}, 500));
         },
         kTestClientId, QStringLiteral("token_failed")},
        {"challenge tampered with on the way: the verifier no longer matches",
         [&] {
             mutateUrl = [](const QUrl &url) {
                 QUrlQuery query(url);
                 query.removeQueryItem(QStringLiteral("code_challenge"));
                 // 43 characters is the length of a base64url SHA-256 hash (32 bytes), so the
                 // value is well formed but does not match the verifier. State and redirect
                 // address stay intact, so the failure comes only at the token exchange.
                 query.addQueryItem(QStringLiteral("code_challenge"), QString(43, QLatin1Char('A')));
                 QUrl changed = url;
                 changed.setQuery(query);
                 return changed;
             };
         },
         kTestClientId, QStringLiteral("token_failed")},
        {"no browser took the page", [&] { seams().openUrl = [](const QUrl &) { return false; }; }, kTestClientId,
         QStringLiteral("browser_failed")},
        {"no client id in the build", [] {}, QString(), QStringLiteral("not_configured")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Everything a row may have changed is reset before its script runs; resetting after
        // c.script() would wipe out the row's own setup.
        installBrowser();
        backend.clearAnswers();
        FakeGoogleOAuth::setDeclines(backend, false);
        mutateUrl = nullptr;
        opened.clear();
        seams().showWaiting = nullptr;
        seams().startTimer = nullptr;
        c.script();
        if (c.failureCode.isEmpty()) {
            EXPECT_FALSE(signIn(c.clientId));
        } else {
            try {
                signIn(c.clientId);
                ADD_FAILURE() << "no failure";
            } catch (const GoogleSignInException &e) {
                EXPECT_EQ(e.code, c.failureCode);
                ASSERT_TRUE(e.message);
                // A Russian text for the user: Cyrillic, no English error text.
                EXPECT_TRUE(e.message->contains(QRegularExpression(QStringLiteral("[А-Яа-я]{4}"))));
            }
        }
        // The row whose browser refuses the page records no address, so there is no port to probe.
        if (!opened.isEmpty()) {
            EXPECT_FALSE(portAccepts(redirectUri())); // the listener is gone either way
        }
    }
}
