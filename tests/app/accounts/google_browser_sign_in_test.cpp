/*
 * Runs the browser-based Google sign-in from the opened page to the adopted account, with the test
 * itself playing the browser. A test starts the flow without waiting for it, takes the URL from
 * the recording launcher, follows it to the loopback redirect and then collects the result.
 * Leaving out the browsing step gives the cases where the user cancels or never answers. The
 * start, browse and finish steps must come in that order, because the page exists only once the
 * flow is running.
 */
#include "fakes/recording_url_launcher.h"
#include "fakes/virtual_clock.h"
#include "app/accounts/accounts_fixture.h"

#include "google_oauth_routes.h"
#include "accounts/oauth_auth_service.h"
#include "sign_in/browser_google_sign_in.h"

#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>

namespace {

const QString kBuildClientId = QStringLiteral("desktop-4471-client.apps.example");

// The real browser flow against the fake backend's Google endpoints; the "browser" is this test,
// following the URL the launcher was handed.
class GoogleBrowserSignInTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        // Comes after the base set-up, so that the real browser flow is the instance in use during
        // the test.
        GoogleSignIn::setInstance(std::make_shared<BrowserGoogleSignIn>());
        OAuthAuthService::setGoogleClientIdForTesting(kBuildClientId);
    }

    // Starts the sign-in; it runs until the browser answers (or not).
    void start() { running.emplace(signInIntoResult()); }
    // The result is filled only when the sign-in ends, so an empty one means that it is still
    // running.
    QCoro::Task<> signInIntoResult() { result = co_await OAuthAuthService::signInWithGoogle(); }

    // What a user's browser does with the opened page: follows it to the loopback redirect.
    int browse(const QUrl &url) {
        QNetworkAccessManager network;
        QNetworkReply *reply = network.get(QNetworkRequest(url));
        if (!waitUntil([reply] { return reply->isFinished(); }))
            return 0;
        reply->deleteLater();
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    QUrl openedPage() {
        auto &launcher = RecordingUrlLauncher::installed();
        return waitUntil([&] { return !launcher.urls().isEmpty(); }) ? launcher.urls().constFirst() : QUrl();
    }

    OAuthSignInResult finish() {
        EXPECT_TRUE(waitUntil([this] { return result.has_value(); }));
        return result.value_or(OAuthSignInResult::fail(QStringLiteral("did not finish")));
    }

    std::optional<OAuthSignInResult> result;
    std::optional<QCoro::Task<>> running;
};

} // namespace

TEST_F(GoogleBrowserSignInTest, BrowserSignInReplacesTheGuestWithTheGoogleAccount) {
    LogCapture log;
    const IdentitySession guest = startAsGuest();
    FakeGoogleOAuth::setAccount(backend, QStringLiteral("gina@example.com"));
    start();
    const QUrl page = openedPage();
    ASSERT_EQ(page.host(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(QUrlQuery(page).queryItemValue(QStringLiteral("client_id")), kBuildClientId);
    EXPECT_EQ(browse(page), 200);
    EXPECT_EQ(finish(), OAuthSignInResult::succeeded());

    const auto current = IdentityAuth::currentSession();
    ASSERT_TRUE(current);
    EXPECT_NE(current->uid, guest.uid);
    EXPECT_EQ(current->email, QStringLiteral("gina@example.com"));
    const AuthSnapshot snapshot = AuthStateNotifier::instance().snapshot();
    EXPECT_EQ(snapshot.uid, current->uid);
    EXPECT_FALSE(snapshot.isGuest);
    EXPECT_EQ(snapshot.email, QStringLiteral("gina@example.com"));
    EXPECT_EQ(backend.requestCount("POST", "/v1/accounts:signInWithIdp"), 1);
    // The client id has to appear in the page's URL but must not end up in the log.
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(kBuildClientId));
}

TEST_F(GoogleBrowserSignInTest, EndsWithoutTheBrowserAsCancelled) {
    // Cancel in the waiting dialog (its stand-in answers at once), then a browser that never answers.
    startAsGuest();
    GoogleBrowserSeams::current().showWaiting = [](std::function<void()> onCancel) {
        // Cancels before showWaiting has even returned its closing function, so the flow must cope
        // with a cancel that comes this early.
        onCancel();
        return std::function<void()>([] {});
    };
    start();
    EXPECT_EQ(finish(), OAuthSignInResult::canceled());

    GoogleBrowserSeams::current().showWaiting = nullptr;
    // Without the reset, finish() would return at once with the first attempt's cancellation.
    result.reset();
    ScopedVirtualClock clock;
    start();
    ASSERT_TRUE(openedPage().isValid());
    // One millisecond short of the timeout. Events are processed before the check, so an early
    // ending would have had the chance to show.
    clock->advance(std::chrono::milliseconds(BrowserGoogleSignIn::kBrowserTimeout).count() - 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(result);
    clock->advance(1);
    EXPECT_EQ(finish(), OAuthSignInResult::canceled());
    // No code came back, so nothing was exchanged.
    EXPECT_EQ(backend.requestCount("POST", "/oauth2/token"), 0);
}

TEST_F(GoogleBrowserSignInTest, TokenEndpointErrorShowsARussianMessage) {
    startAsGuest();
    backend.enqueue("POST", "/oauth2/token", FakeResponse::json({{"error", "invalid_grant"}}, 400));
    start();
    // The browser still gets 200, because the redirect itself worked. The refusal comes later,
    // when the code is exchanged for tokens.
    EXPECT_EQ(browse(openedPage()), 200);
    EXPECT_EQ(finish(), OAuthSignInResult::fail(QStringLiteral("Google не подтвердил вход. Попробуйте ещё раз.")));
    // The failed exchange stops the flow before the identity service is asked, so the guest's
    // session is not touched by it.
    EXPECT_EQ(backend.requestCount("POST", "/v1/accounts:signInWithIdp"), 0);
}
