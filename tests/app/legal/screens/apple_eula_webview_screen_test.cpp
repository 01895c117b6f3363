/*
 * Runs the Apple licence screen against a local fake backend, from opening to closing. The fixture
 * serves a small licence page, whose link covers the top of its body, and points the screen at
 * that page through a testing URL. The test opens the screen, checks what shows during and after
 * the first load, follows the link inside the view and closes the route. The task that open()
 * returned is awaited last, after the route has been closed.
 */
#include "window_clicks.h"
#include "app/widgets/kit/kit_test_support.h"
#include "app/widgets/kit/web_page_clicks.h"

#include "fake_backend.h"
#include "test_support.h"
#include "legal/screens/apple_eula_webview_screen.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/web/web_page_engine.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QToolButton>

// Apple's licence page over the web page route, against a stand-in page on 127.0.0.1.

namespace {

constexpr auto kEulaWait = std::chrono::seconds(20);

FakeResponse eulaHtml(const QString &title, const QString &body) {
    return FakeResponse::text(QStringLiteral("<!doctype html><html><head><meta charset=utf-8><title>%1</title></head>"
                                             "<body style='margin:0'>%2</body></html>")
                                  .arg(title, body),
                              200, "text/html; charset=utf-8");
}

class AppleEulaWebViewTest : public NavigatorFixture {
protected:
    void SetUp() override {
        NavigatorFixture::SetUp();
        // The backend must be listening before baseUrl() is read below, because the screen's
        // testing URL is built from it.
        ASSERT_TRUE(backend.listen());
        backend.route("GET", "/stdeula", [](const FakeRequest &) {
            return eulaHtml(QStringLiteral("Licensed Application End User License Agreement"),
                            QStringLiteral("<a href='/stdeula/more' style='display:block;position:absolute;left:0;top:0;"
                                           "width:100%;height:300px'>more</a>"));
        });
        backend.route("GET", "/stdeula/more", [](const FakeRequest &) {
            return eulaHtml(QStringLiteral("More"), QStringLiteral("<p>more</p>"));
        });
        AppleEulaWebViewScreen::setUrlForTesting(QUrl(backend.baseUrl() + QStringLiteral("/stdeula")));
    }

    FakeBackend backend;
};

} // namespace

TEST_F(AppleEulaWebViewTest, TheLicenceLoadsUnderItsFixedTitleWithACentredSpinnerAndFollowsItsLinks) {
    auto opened = AppleEulaWebViewScreen::open(nav);
    auto *route = qobject_cast<WebPageRoute *>(nav->currentRoute().widget.data());
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(nav->currentRoute().name, AppleEulaWebViewScreen::kRouteName);
    auto *spinner = route->findChild<KitSpinner *>(QStringLiteral("webPageSpinner"));
    auto *bar = route->findChild<QProgressBar *>(QStringLiteral("webPageProgress"));
    ASSERT_NE(spinner, nullptr);
    // Nothing between open() and this check waits on the event loop, so the first load is still
    // running.
    EXPECT_TRUE(spinner->isVisible()); // while the first load runs
    EXPECT_FALSE(bar->isVisible());

    // The path is checked along with isLoading(), so an idle view that holds some other page does
    // not pass for the loaded licence.
    ASSERT_TRUE(waitUntil([&] { return !route->isLoading() && route->page()->url().path() == QStringLiteral("/stdeula"); },
                          kEulaWait));
    EXPECT_FALSE(spinner->isVisible());
    EXPECT_FALSE(bar->isVisible());
    // The page's own title arrives, and is not shown.
    ASSERT_TRUE(waitUntil([&] { return route->page()->title() == QLatin1String("Licensed Application End User License Agreement"); }));
    EXPECT_EQ(route->findChild<QLabel *>(QStringLiteral("webPageTitle"))->text(), QStringLiteral("Terms of Use (EULA)"));

    // A link followed inside the view loads there.
    ASSERT_TRUE(WebPageClicks::clickTaken(route, QPoint(20, 20),
                                          [&] { return backend.requestCount("GET", "/stdeula/more") > 0; }));
    // The request reaches the backend before the view reports its new address, so the address
    // needs a wait of its own.
    ASSERT_TRUE(waitUntil([&] { return route->page()->url().path() == QStringLiteral("/stdeula/more"); }, kEulaWait));
    // The first page and this route make two; following a link inside the view pushes nothing.
    EXPECT_EQ(nav->depth(), 2);

    ASSERT_TRUE(WindowClicks::tap(route->findChild<QToolButton *>(QStringLiteral("webPageClose"))));
    // The task is awaited after the tap on the close button, since it is the closing that lets it
    // end.
    runTask(std::move(opened), kEulaWait);
    EXPECT_EQ(nav->depth(), 1);
}
