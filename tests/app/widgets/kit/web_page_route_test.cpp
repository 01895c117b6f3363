/*
 * Drives a real WebPageRoute on the fixture's navigator and checks three things: what the
 * navigation rule is asked, what the server is asked, and what result the opening task yields.
 * SetUp registers the pages, and payRule notes each request in asked before it decides. A test
 * opens a route, waits for its page or for an effect of it, acts by click or direct call, and
 * takes the result with runTask once the route is closed or closing. The last test answers the
 * route in advance, so no page is requested.
 */
#include "app/widgets/kit/kit_test_support.h"
#include "app/widgets/kit/web_page_clicks.h"

#include "fake_backend.h"
#include "fakes/recording_url_launcher.h"
#include "test_support.h"
#include "utils/modal_answers.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/platform/url_launcher.h"
#include "widgets/kit/web/web_page_route.h"
#include "widgets/kit/web/web_page_engine.h"

#include <QtCore/QUrlQuery>
#include <QtGui/QDesktopServices>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

// The web page route over Qt WebEngine, against pages the fake backend serves on 127.0.0.1.

enum class TestPayOutcome { Success, Cancel, Unknown };

namespace {

// Upper limit for each wait on the engine; waitUntil returns as soon as its condition holds, so a
// passing test does not spend it.
constexpr auto kWebWait = std::chrono::seconds(20);

QString webHtml(const QString &title, const QString &body) {
    // Both values go into one arg call, which substitutes in a single pass: a %1 or %2 inside the
    // title or body would stay as text. Neither is HTML-escaped, so body can carry tags and
    // scripts.
    return QStringLiteral("<!doctype html><html><head><meta charset=utf-8><title>%1</title></head>"
                          "<body style='margin:0'>%2</body></html>")
        .arg(title, body);
}

FakeResponse htmlPage(const QString &title, const QString &body) {
    return FakeResponse::text(webHtml(title, body), 200, "text/html; charset=utf-8");
}

// A link covering the top of the page, so a click at (20, 20) follows it.
QString coveringLink(const QString &href, const QString &target = QStringLiteral("_self")) {
    return QStringLiteral("<a id=go href='%1' target='%2' "
                          "style='display:block;position:absolute;left:0;top:0;width:100%;height:300px'>далее</a>")
        .arg(href, target);
}

// Records every URL the system would have been asked to open behind the route's back.
class DesktopOpenRecorder : public QObject {
    Q_OBJECT
public:
    explicit DesktopOpenRecorder(const QString &scheme) : mScheme(scheme) {
        // The handler is called by name through the meta-object, so open must stay a slot taking
        // one QUrl. It applies to the scheme across the whole process, for as long as it is set.
        QDesktopServices::setUrlHandler(mScheme, this, "open");
    }
    // Unregisters before the object goes, since QDesktopServices would otherwise keep a receiver
    // that no longer exists.
    ~DesktopOpenRecorder() override { QDesktopServices::unsetUrlHandler(mScheme); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }

private:
    QString mScheme;
};

class WebPageRouteTest : public NavigatorFixture {
protected:
    void SetUp() override {
        NavigatorFixture::SetUp();
        ASSERT_TRUE(backend.listen());
        // The script navigates 50 ms after it runs, so the page itself gets loaded first. The
        // mixed case of /Payment/Done exercises the rule's case-insensitive match.
        backend.route("GET", "/pay/start", [](const FakeRequest &) {
            return htmlPage(QStringLiteral("Оплата"),
                            QStringLiteral("<p>card form</p><script>setTimeout(function () {"
                                           " location.href = '/Payment/Done?outcome=success'; }, 50);</script>"));
        });
        // Here the return address comes from the server's 302, with no page or script in between;
        // outcome=failed maps to Cancel in payRule.
        backend.route("GET", "/pay/redirect", [](const FakeRequest &) {
            return FakeResponse::empty(302).withHeader("Location", "/payment/done?outcome=failed");
        });
        backend.route("GET", "/pay/bank", [](const FakeRequest &) {
            return htmlPage(QStringLiteral("Банк"), coveringLink(QStringLiteral("bankapp://pay?order=7")));
        });
        // Same kind of link as /pay/bank, but followed by a script without a click, which the
        // engine treats differently from a user gesture.
        backend.route("GET", "/pay/bank-auto", [](const FakeRequest &) {
            return htmlPage(QStringLiteral("Банк"),
                            QStringLiteral("<script>setTimeout(function () { location.href = 'bankapp://pay?order=8'; }, 50);</script>"));
        });
        backend.route("GET", "/payment/done", [](const FakeRequest &) {
            return htmlPage(QStringLiteral("done"), QStringLiteral("<p>done</p>"));
        });
        // Reads docsDown at each request, so a test can make the same address fail first and
        // answer later.
        backend.route("GET", "/docs/a", [this](const FakeRequest &) {
            if (docsDown)
                return FakeResponse::closeConnection();
            return htmlPage(QStringLiteral("Документ А"), coveringLink(QStringLiteral("/docs/b")));
        });
        // Its link asks for a new window through _blank, unlike the one on /docs/a, which stays in
        // its own.
        backend.route("GET", "/docs/b", [](const FakeRequest &) {
            return htmlPage(QStringLiteral("Документ Б"), coveringLink(QStringLiteral("/docs/c"), QStringLiteral("_blank")));
        });
        backend.route("GET", "/docs/c", [](const FakeRequest &) {
            return htmlPage(QStringLiteral("Документ В"), QStringLiteral("<p>c</p>"));
        });
    }

    QUrl at(const QString &path) const { return QUrl(backend.baseUrl() + path); }

    // The payment page's rule: the return address on the backend's host finishes with the
    // outcome; other schemes go to the URL launcher; the web loads.
    WebNavigationRule payRule() {
        return [this](const WebNavigationRequest &r) {
            // Recorded before any decision, so finished and blocked requests show up in asked as
            // well as the allowed ones.
            asked << r;
            const QString scheme = r.url.scheme().toLower();
            // Checked before the scheme, so a return address finishes the route whatever scheme it
            // has. Both path and host must match: /payment/done on another host falls through and
            // is treated as an ordinary address.
            if (r.url.path().contains(QStringLiteral("payment/done"), Qt::CaseInsensitive) &&
                r.url.host() == QStringLiteral("127.0.0.1")) {
                // Lower-cased before comparing, so outcome=SUCCESS counts as success. A missing
                // outcome gives an empty string, which matches none of the names and ends as
                // Unknown.
                const QString outcome = QUrlQuery(r.url).queryItemValue(QStringLiteral("outcome")).toLower();
                if (outcome == QStringLiteral("success"))
                    return WebNavigationDecision::finishWith(TestPayOutcome::Success);
                if (outcome == QStringLiteral("cancel") || outcome == QStringLiteral("failed"))
                    return WebNavigationDecision::finishWith(TestPayOutcome::Cancel);
                return WebNavigationDecision::finishWith(TestPayOutcome::Unknown);
            }
            if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
                // The rule passes the address on itself and then blocks, so the page stays where
                // it is whatever the launcher answers.
                launchUrl(r.url, {scheme});
                return WebNavigationDecision::block();
            }
            return WebNavigationDecision::allow();
        };
    }

    WebPageOptions payOptions(const QString &path) {
        WebPageOptions options;
        options.url = at(path);
        options.title = QStringLiteral("Оплата");
        options.rule = payRule();
        // The result for the close button only. A plain nav->pop() leaves the task without a
        // value, as the tests below show.
        options.closeResult = QVariant::fromValue(TestPayOutcome::Cancel);
        options.name = QStringLiteral("payment");
        options.fullscreenDialog = true;
        return options;
    }

    // Null when the widget on top is not a WebPageRoute, for instance with a dialog above it or
    // after it has closed.
    WebPageRoute *shownRoute() const { return qobject_cast<WebPageRoute *>(nav->currentRoute().widget.data()); }

    // Waits for the route on top to finish loading path.
    WebPageRoute *waitForPage(const QString &path) {
        WebPageRoute *route = nullptr;
        const bool loaded = waitUntil(
            [&] {
                // Looked up again at each poll, since the route on top can change during the wait.
                // Only the path is compared; a query in the loaded address does not matter.
                route = shownRoute();
                return route && !route->isLoading() && route->page()->url().path() == path;
            },
            kWebWait);
        // Records a failure without stopping the test, so callers check the returned pointer
        // before they use it.
        EXPECT_TRUE(loaded) << "page " << path.toStdString() << " did not load";
        return loaded ? route : nullptr;
    }

    // A real click at the page's top (the engine lets only a user gesture leave the page for
    // another scheme), then its reaction.
    bool clickUntil(WebPageRoute *route, const std::function<bool()> &reacted) {
        return WebPageClicks::clickUntil(route, QPoint(20, 20), reacted, kWebWait);
    }

    FakeBackend backend;
    bool docsDown = false;
    // Requests in the order payRule saw them. It grows for the whole test, so a loop over several
    // routes clears it before each one.
    QList<WebNavigationRequest> asked;
};

// Turns the record into a short list to compare: an http page followed by a bankapp link that came
// back as a failed load gives "http", "bankapp(failed)".
QStringList askedSchemes(const QList<WebNavigationRequest> &requests) {
    QStringList out;
    for (const WebNavigationRequest &r : requests)
        out << r.url.scheme() + (r.failedLoad ? QStringLiteral("(failed)") : QString());
    return out;
}

} // namespace

TEST_F(WebPageRouteTest, TheReturnAddressFinishesTheRouteWithATypedResultAndIsNeverLoaded) {
    struct Row {
        const char *start;
        TestPayOutcome expected;
        WebNavigationType lastType;
    };
    const Row rows[] = {
        {"/pay/start", TestPayOutcome::Success, WebNavigationType::Other},   // a script navigates
        {"/pay/redirect", TestPayOutcome::Cancel, WebNavigationType::Redirect}, // the server redirects
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.start);
        // Both records start empty for each row; otherwise the request counts and the last request
        // could come from the row before.
        asked.clear();
        backend.clearLog();
        auto task = WebPageRoute::openFor<TestPayOutcome>(nav, payOptions(QString::fromUtf8(row.start)));
        // The route is on the navigator as soon as openFor returns, before the task is run.
        ASSERT_EQ(nav->depth(), 2);
        EXPECT_TRUE(nav->currentRoute().fullscreenDialog);
        EXPECT_EQ(nav->currentRoute().name, QStringLiteral("payment"));
        EXPECT_EQ(runTask(std::move(task), kWebWait), std::optional<TestPayOutcome>(row.expected));
        EXPECT_EQ(nav->depth(), 1);
        ASSERT_FALSE(asked.isEmpty());
        // The fragment leaves out the first letter because the rows differ in it: /Payment/Done
        // from the script, /payment/done from the redirect.
        EXPECT_TRUE(asked.last().url.path().contains(QStringLiteral("ayment/")));
        if (row.lastType == WebNavigationType::Redirect) {
            EXPECT_EQ(asked.last().type, WebNavigationType::Redirect);
        }
        // The rule is asked before the engine fetches the address, so finishing there means the
        // server never sees a request for it, while the start page is fetched once.
        EXPECT_EQ(backend.requestCount("GET", "/payment/done"), 0);
        EXPECT_EQ(backend.requestCount("GET", QString::fromUtf8(row.start)), 1);
    }
}

TEST_F(WebPageRouteTest, ALinkOfAnotherSchemeGoesToTheLauncherAndTheEngineNeverOpensIt) {
    DesktopOpenRecorder desktop(QStringLiteral("bankapp"));
    auto &launcher = RecordingUrlLauncher::installed();
    launcher.defaultAnswer = false; // no bank application installed
    auto task = WebPageRoute::openFor<TestPayOutcome>(nav, payOptions(QStringLiteral("/pay/bank")));
    WebPageRoute *route = waitForPage(QStringLiteral("/pay/bank"));
    ASSERT_NE(route, nullptr);

    // The condition watches the launcher, not the page, because a blocked link leaves the page's
    // address unchanged.
    ASSERT_TRUE(clickUntil(route, [&] { return !launcher.urls().isEmpty(); }));
    EXPECT_EQ(launcher.urls(), QList<QUrl>{QUrl(QStringLiteral("bankapp://pay?order=7"))});
    // No "(failed)" on the second entry: after a real click the rule is asked about the link
    // before the engine tries it.
    EXPECT_EQ(askedSchemes(asked), (QStringList{QStringLiteral("http"), QStringLiteral("bankapp")}));
    EXPECT_EQ(asked.last().type, WebNavigationType::Link);
    // The page stays where it was, without an error, and the engine did not hand the link on.
    ASSERT_TRUE(WebPageClicks::roundTrip(route));
    EXPECT_EQ(route->page()->url().path(), QStringLiteral("/pay/bank"));
    EXPECT_TRUE(route->errorText().isEmpty());
    EXPECT_FALSE(route->isFinished());
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_EQ(nav->depth(), 2);

    // The close button yields closeResult, which payOptions sets to Cancel.
    QTest::mouseClick(route->findChild<QToolButton *>(QStringLiteral("webPageClose")), Qt::LeftButton);
    EXPECT_EQ(runTask(std::move(task), kWebWait), std::optional<TestPayOutcome>(TestPayOutcome::Cancel));
}

TEST_F(WebPageRouteTest, ALinkOfAnotherSchemeFollowedWithoutAGestureStillReachesTheRule) {
    DesktopOpenRecorder desktop(QStringLiteral("bankapp"));
    auto &launcher = RecordingUrlLauncher::installed();
    auto task = WebPageRoute::openFor<TestPayOutcome>(nav, payOptions(QStringLiteral("/pay/bank-auto")));
    // Waits for the launcher, because the script leaves by itself and no click is needed.
    ASSERT_TRUE(waitUntil([&] { return !launcher.urls().isEmpty(); }, kWebWait));
    EXPECT_EQ(launcher.urls(), QList<QUrl>{QUrl(QStringLiteral("bankapp://pay?order=8"))});
    // Without a user gesture the address reaches the rule as a failed load instead of an ordinary
    // link. The rule ignores that flag, so it launches the address all the same.
    EXPECT_EQ(askedSchemes(asked), (QStringList{QStringLiteral("http"), QStringLiteral("bankapp(failed)")}));
    WebPageRoute *route = shownRoute();
    ASSERT_NE(route, nullptr);
    ASSERT_TRUE(WebPageClicks::roundTrip(route));
    // The failed load was answered by the rule, so the route must not show its error panel over a
    // page that is still good.
    EXPECT_TRUE(route->errorText().isEmpty());
    EXPECT_EQ(route->page()->url().path(), QStringLiteral("/pay/bank-auto"));
    EXPECT_TRUE(desktop.opened.isEmpty());
    nav->pop();
    // Popped from outside rather than closed by its button, so the task gives nullopt and not the
    // Cancel in closeResult.
    EXPECT_EQ(runTask(std::move(task), kWebWait), std::nullopt);
}

TEST_F(WebPageRouteTest, ADocumentFollowsWebLinksShowsThePageTitleAndBlocksOtherSchemes) {
    // Neither rule nor title is set, so the default rule decides and the bar takes its title from
    // the loaded page.
    WebPageOptions options;
    options.url = at(QStringLiteral("/docs/a"));
    auto task = WebPageRoute::open(nav, options);
    WebPageRoute *route = waitForPage(QStringLiteral("/docs/a"));
    ASSERT_NE(route, nullptr);
    auto *title = route->findChild<QLabel *>(QStringLiteral("webPageTitle"));
    ASSERT_TRUE(waitUntil([&] { return title->text() == QStringLiteral("Документ А"); }, kWebWait));
    EXPECT_FALSE(route->findChild<QToolButton *>(QStringLiteral("webPageReload"))->isVisible());
    EXPECT_FALSE(route->findChild<QProgressBar *>(QStringLiteral("webPageProgress"))->isVisible());

    ASSERT_TRUE(clickUntil(route, [&] { return route->page()->url().path() == QStringLiteral("/docs/b"); }));
    EXPECT_TRUE(waitUntil([&] { return title->text() == QStringLiteral("Документ Б"); }, kWebWait));
    // A link asking for a new window opens in the same route.
    ASSERT_TRUE(clickUntil(route, [&] { return route->page()->url().path() == QStringLiteral("/docs/c"); }));
    EXPECT_EQ(nav->depth(), 2);

    // The default rule keeps a link of another scheme from leaving the page by itself.
    DesktopOpenRecorder desktop(QStringLiteral("bankapp"));
    // Loads into the open route rather than a second one, so route and title stay valid and the
    // depth stays at 2.
    route->load(at(QStringLiteral("/pay/bank")));
    ASSERT_NE(waitForPage(QStringLiteral("/pay/bank")), nullptr);
    // Capturing starts after the page has loaded, so the awaited message can only come from the
    // click.
    LogCapture log;
    ASSERT_TRUE(clickUntil(route, [&] { return log.contains(QStringLiteral("blocked a navigation to bankapp:")); }));
    ASSERT_TRUE(WebPageClicks::roundTrip(route));
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_TRUE(RecordingUrlLauncher::installed().urls().isEmpty());
    EXPECT_EQ(route->page()->url().path(), QStringLiteral("/pay/bank"));

    // Closed without a close result: no result.
    QTest::mouseClick(route->findChild<QToolButton *>(QStringLiteral("webPageClose")), Qt::LeftButton);
    EXPECT_FALSE(runTask(std::move(task), kWebWait).isValid());
}

TEST_F(WebPageRouteTest, AFailedLoadShowsTheErrorAndRetryLoadsTheFirstAddressAgain) {
    // Set before the route opens, so that its very first request is the one that fails.
    docsDown = true;
    WebPageOptions options;
    options.url = at(QStringLiteral("/docs/a"));
    options.showReload = true;
    auto task = WebPageRoute::open(nav, options);
    WebPageRoute *route = nullptr;
    // Waits for the error text instead of using waitForPage, which expects a page that loaded. The
    // route is assigned inside the condition and used after it.
    ASSERT_TRUE(waitUntil([&] { return (route = shownRoute()) && !route->errorText().isEmpty(); }, kWebWait));
    auto *error = route->findChild<QWidget *>(QStringLiteral("webPageError"));
    EXPECT_TRUE(error->isVisible());
    EXPECT_FALSE(route->view()->isVisible());
    EXPECT_EQ(route->findChild<QLabel *>(QStringLiteral("webPageErrorText"))->text(), route->errorText());
    EXPECT_EQ(route->errorText(),
              QStringLiteral("Страница не загрузилась. Проверьте подключение к интернету и нажмите «Повторить»."))
        << "never Chromium's net::ERR_ text";
    EXPECT_TRUE(route->findChild<QToolButton *>(QStringLiteral("webPageReload"))->isVisible());

    // The server must be back before Retry is clicked, or the second load would fail like the
    // first.
    docsDown = false;
    QTest::mouseClick(route->findChild<QAbstractButton *>(QStringLiteral("webPageRetry")), Qt::LeftButton);
    ASSERT_NE(waitForPage(QStringLiteral("/docs/a")), nullptr);
    // Recovery happens in the same route: the text is cleared, and the view and the error panel
    // swap places again.
    EXPECT_TRUE(route->errorText().isEmpty());
    EXPECT_TRUE(route->view()->isVisible());
    EXPECT_FALSE(error->isVisible());
    nav->pop();
    EXPECT_FALSE(runTask(std::move(task), kWebWait).isValid());
}

TEST_F(WebPageRouteTest, FinishingClosesTheDialogsAboveAndGivesTheResultOnce) {
    auto task = WebPageRoute::openFor<TestPayOutcome>(nav, payOptions(QStringLiteral("/docs/a")));
    WebPageRoute *route = waitForPage(QStringLiteral("/docs/a"));
    ASSERT_NE(route, nullptr);
    // Puts a third entry on the navigator, above the start page and the web route, so finishing
    // has something to close on its way down.
    auto dialog = showDialog<bool>(nav, [] { return makePage(QStringLiteral("confirm")); }, named(QStringLiteral("confirm")));
    ASSERT_EQ(nav->depth(), 3);
    QSignalSpy finished(route, &WebPageRoute::finished);
    // Two different outcomes in a row show which one counts: the first is kept, the second changes
    // nothing and emits no further signal.
    route->finish(QVariant::fromValue(TestPayOutcome::Unknown));
    route->finish(QVariant::fromValue(TestPayOutcome::Success));
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(nav->depth(), 1);
    // The dialog was closed without an answer of its own, so its task ends with nullopt instead of
    // a bool.
    EXPECT_EQ(runTask(std::move(dialog)), std::nullopt);
    EXPECT_EQ(runTask(std::move(task), kWebWait), std::optional<TestPayOutcome>(TestPayOutcome::Unknown));
}

TEST_F(WebPageRouteTest, APreAnsweredRouteLoadsNothing) {
    // Answers are filed under the route's name, which payOptions sets to "payment", and used up in
    // order, one for each opening. The first has the right type and comes through as Success; an
    // empty QVariant and a string, which is no TestPayOutcome, both become nullopt.
    ModalAnswers::setNextAnswers(QStringLiteral("payment"),
                                 {QVariant::fromValue(TestPayOutcome::Success), QVariant(), QStringLiteral("wrong type")});
    EXPECT_EQ(runTask(WebPageRoute::openFor<TestPayOutcome>(nav, payOptions(QStringLiteral("/pay/start")))),
              std::optional<TestPayOutcome>(TestPayOutcome::Success));
    EXPECT_EQ(runTask(WebPageRoute::openFor<TestPayOutcome>(nav, payOptions(QStringLiteral("/pay/start")))), std::nullopt);
    EXPECT_EQ(runTask(WebPageRoute::openFor<TestPayOutcome>(nav, payOptions(QStringLiteral("/pay/start")))), std::nullopt);
    EXPECT_EQ(nav->depth(), 1);
    // Counts requests of any kind: three openings, yet not even the start page was fetched.
    EXPECT_EQ(backend.requestCount(), 0);
    EXPECT_EQ(ModalAnswers::requestCount(QStringLiteral("payment")), 3);
}

#include "web_page_route_test.moc"
