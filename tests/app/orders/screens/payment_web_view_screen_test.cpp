/*
 * Checks how an address on the payment page is sorted into load, refuse, external or finish, and
 * then runs the page itself in a real navigator against pages served by the fake backend. The
 * table test calls classifyPaymentNavigation directly. The fixture's tests start the page as a
 * task, pump events until the screen has loaded or failed, act on it with taps, and read the
 * outcome when the task is done. What the page did or held back is judged from requests counted by
 * the backend, addresses recorded by the launcher and dialogs counted by ModalAnswers. A test
 * whose page is still open closes it with its button and waits for the task, so that no route is
 * left standing.
 */
#include "window_clicks.h"
#include "app/orders/widgets/checkout_test_support.h"
#include "app/widgets/kit/web_page_clicks.h"

#include "fakes/recording_url_launcher.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "orders/screens/payment_web_view_screen.h"
#include "utils/modal_answers.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/web/web_page_engine.h"
#include "window_clicks.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <unistd.h>

// The payment page over Qt WebEngine against the sample payment pages of the fake backend.

namespace {

// Key under which ModalAnswers counts and answers the question put before an address is handed to
// another application.
const QString kExternalDialog = QString::fromLatin1(PaymentWebViewScreen::kExternalDialog);
// Compared letter for letter with the message bar's text, so a change of the wording has to be
// made in both places.
const QString kBankAppMissing = QStringLiteral("Не удалось открыть приложение банка. Установите приложение вашего банка.");
// Given to the waits that depend on a page load or a request reaching the backend; a wait for a
// close uses pumpUntil's own default.
constexpr auto kPayWait = std::chrono::seconds(20);

// Flattens action and outcome into one string, so that a table row can state what it expects as
// text and a mismatch prints readably. The outcome is looked at only after Finish, because the
// other three actions return from the first switch.
QString describeNavigation(const PaymentNavigation &n) {
    switch (n.action) {
    case PaymentNavigationAction::Load:
        return QStringLiteral("load");
    case PaymentNavigationAction::Refuse:
        return QStringLiteral("refuse");
    case PaymentNavigationAction::External:
        return QStringLiteral("external");
    // Finish leaves the switch to have its outcome named below. With no default label, the
    // compiler can still warn about an enumerator added later.
    case PaymentNavigationAction::Finish:
        break;
    }
    switch (n.outcome) {
    case PaymentWebViewOutcome::success:
        return QStringLiteral("finish success");
    case PaymentWebViewOutcome::cancel:
        return QStringLiteral("finish cancel");
    // Shares the final return, so a value outside the enumerators would also read as "finish
    // unknown".
    case PaymentWebViewOutcome::unknown:
        break;
    }
    return QStringLiteral("finish unknown");
}

// Whatever the engine would hand to the system behind the page's back.
class PaymentDesktopRecorder : public QObject {
    Q_OBJECT
public:
    // QDesktopServices calls the slot by its name, so "open" has to stay a slot that takes a QUrl.
    // While the handler is set, addresses of this scheme come to this object and start no
    // application.
    explicit PaymentDesktopRecorder(const QString &scheme) : mScheme(scheme) {
        QDesktopServices::setUrlHandler(mScheme, this, "open");
    }
    // The handler refers to this object and must not outlast it; the scheme is stored for this
    // call.
    ~PaymentDesktopRecorder() override { QDesktopServices::unsetUrlHandler(mScheme); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl &url) { opened << url; }

private:
    QString mScheme;
};

// Adds small pages to the checkout fixture, and helpers that open the payment screen and find it
// again through the navigator. No screen pointer is kept here: shown() asks for the top route on
// each call, so after a close it gives null and no stale pointer.
class PaymentPageTest : public CheckoutScreenTest {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        // With 0 the sample card page's redirect adds no wait to the tests that follow it to the
        // return address.
        backend.data(QStringLiteral("orders/create"))["payRedirectMs"] = 0;
        // Loads well and then moves on to /pay/broken, so the address that fails differs from the
        // one the page was opened with. The retry test depends on that difference.
        backend.route("GET", "/pay/step-then-broken", [](const FakeRequest &) {
            return FakeResponse::text(QStringLiteral("<html><body><script>location.href = '/pay/broken';</script></body></html>"),
                                      200, "text/html; charset=utf-8");
        });
        // Has neither script nor link, so it stays as loaded until the test itself does something.
        backend.route("GET", "/pay/plain", [](const FakeRequest &) {
            return FakeResponse::text(QStringLiteral("<html><body><p>card form</p></body></html>"), 200,
                                      "text/html; charset=utf-8");
        });
    }

    // The path is simply appended, so it has to begin with a slash.
    QString at(const QString &path) const { return backend.baseUrl() + path; }

    // Takes the url by value because the coroutine goes on after the call that started it: the
    // copy lives in its frame, while a reference to the temporary from at() would dangle after the
    // first suspension. A page that ends without an outcome gives -1.
    static QCoro::Task<int> openTask(QWidget *context, QString url) {
        const auto outcome = co_await PaymentWebViewScreen::open(context, url);
        co_return outcome ? int(*outcome) : -1;
    }
    Running<int> open(const QString &path) { return Running<int>(openTask(page, at(path))); }

    // Null when the top route holds another kind of widget, for example the calling page after a
    // close or a dialog over the payment page.
    PaymentWebViewScreen *shown() const { return qobject_cast<PaymentWebViewScreen *>(nav->currentRoute().widget.data()); }
    // Waits for loading to end at the given path, so a page that is still short of a redirect's
    // target is not mistaken for it. Host and query are not compared; a test that cares checks
    // them itself. On a time-out it records a failure and returns null, and the callers stop on
    // that with ASSERT_NE.
    PaymentWebViewScreen *waitLoaded(const QString &path) {
        PaymentWebViewScreen *screen = nullptr;
        const bool loaded = pumpUntil(
            [&] {
                // Looked up anew on each pass, since the route may not have been pushed yet during
                // the first ones.
                screen = shown();
                return screen && !screen->isLoading() && screen->page()->url().path() == path;
            },
            kPayWait);
        // EXPECT rather than ASSERT, because ASSERT expands to a plain return and does not compile
        // in a function that returns a value.
        EXPECT_TRUE(loaded) << "page " << path.toStdString() << " did not load";
        return loaded ? screen : nullptr;
    }
    // Returns void so that ASSERT_TRUE can be used. A failed tap ends this helper alone; the
    // caller carries on to its wait for the outcome and fails there.
    void closeWithButton(PaymentWebViewScreen *screen) {
        ASSERT_TRUE(WindowClicks::tap(screen->findChild<QToolButton *>(QStringLiteral("webPageClose"))));
    }
};

} // namespace

// Needs no web engine, since the rule works on the address and the backend's base address. The
// rows show that upper and lower case are not told apart in host, path, outcome or scheme, that
// the /pay prefix may be absent, and that a return address with a missing or unfamiliar outcome
// still ends the page, as unknown.
TEST(PaymentNavigationRule, ReturnAddressSchemesAndHosts) {
    const QString api = QStringLiteral("https://api.thepelora.test");
    const struct {
        const char *url;
        const char *expected;
    } rows[] = {
        {"https://api.thepelora.test/pay/payment/done?outcome=success", "finish success"},
        {"https://API.thepelora.test/Pay/Payment/Done?outcome=SUCCESS", "finish success"},
        {"https://api.thepelora.test/payment/done?outcome=failed", "finish cancel"},
        {"https://api.thepelora.test/payment/done?outcome=failure", "finish cancel"},
        {"https://api.thepelora.test/payment/done?outcome=cancel", "finish cancel"},
        {"https://api.thepelora.test/payment/done", "finish unknown"},
        {"https://api.thepelora.test/payment/done?outcome=later", "finish unknown"},
        // Only the backend's own address counts: no host, or another scheme, is no outcome.
        {"/payment/done?outcome=success", "load"},
        {"data:text/html,payment/done?outcome=success", "load"},
        {"blob:https://api.thepelora.test/payment/done?outcome=success", "load"},
        {"about:payment/done?outcome=success", "load"},
        {"bank100000000111://api.thepelora.test/payment/done?outcome=success", "external"},
        {"https://shop.example/payment/done?outcome=success", "load"}, // another host loads like any page
        {"https://api.thepelora.test/payment/doneness-check", "finish unknown"},
        {"https://bank.example/3ds", "load"},
        {"http://bank.example/3ds", "load"},
        {"about:blank", "load"},
        {"data:text/html,<p>x</p>", "load"},
        {"blob:https://bank.example/0f1e", "load"},
        {"file:///etc/passwd", "refuse"},
        {"FILE:///etc/passwd", "refuse"},
        {"javascript:alert(1)", "refuse"},
        {"chrome-error://chromewebdata/", "refuse"},
        {"view-source:https://bank.example/", "refuse"},
        // Only payment applications reach the system; every other handler the desktop knows is
        // refused, whatever it is.
        {"bank100000000111://qr.nspk.ru/AS1000?type=01", "external"},
        {"BANK100000000004://qr.nspk.ru/x", "external"},
        {"sberbankonline://payments", "external"},
        {"SberPay://pay?order=7", "external"},
        {"tinkoffbank://Main/PayByMobileNumber", "external"},
        {"mailto:support@shop.example", "external"},
        {"tel:+78005553535", "external"},
        {"bank://pay?order=7", "refuse"},
        {"bank1000000001://x", "refuse"},
        {"bank100000000111x://x", "refuse"},
        {"intent://pay#Intent;scheme=bank;end", "refuse"},
        {"smb://attacker.example/share", "refuse"},
        {"sftp://attacker.example/", "refuse"},
        {"ssh://attacker.example", "refuse"},
        {"apt:evil-package", "refuse"},
        {"steam://run/1", "refuse"},
        {"magnet:?xt=urn:btih:0", "refuse"},
        {"vscode://file/etc/passwd", "refuse"},
        {"ms-settings:privacy", "refuse"},
    };
    for (const auto &row : rows) {
        // Puts the address into the failure message, as the rows share one assertion.
        SCOPED_TRACE(row.url);
        EXPECT_EQ(describeNavigation(classifyPaymentNavigation(QUrl(QString::fromUtf8(row.url)), api)),
                  QString::fromUtf8(row.expected));
    }
}

// Nothing is clicked: the sample card page moves on to the return address by itself, and the
// screen catches that navigation before the engine fetches it. Hence the success outcome together
// with a request count of 0 for the return path.
TEST_F(PaymentPageTest, TheReturnAddressEndsThePageWithItsOutcomeAndIsNeverLoaded) {
    Running<int> outcome = open(QStringLiteral("/pay/checkout/ord-5?method=card"));
    // Waits for the screen to appear and not for its load, because with the redirect delay at 0
    // the page may end itself soon after loading.
    ASSERT_TRUE(pumpUntil([&] { return shown() != nullptr; }));
    EXPECT_TRUE(nav->currentRoute().fullscreenDialog);
    EXPECT_EQ(shown()->findChild<QLabel *>(QStringLiteral("webPageTitle"))->text(), QStringLiteral("Оплата"));
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }, kPayWait));
    EXPECT_EQ(outcome.value(), std::optional<int>(int(PaymentWebViewOutcome::success)));
    // The calling page alone is left, so the screen has taken its own route down.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(backend.requestCount("GET", "/pay/payment/done"), 0);
}

// Counterpart of the previous test: the same return path, fetched once and shown, because its host
// is not the one in the backend's base address. The outcome stays open until the close button is
// tapped.
TEST_F(PaymentPageTest, TheReturnPathOnAnotherHostLoadsLikeAnyPage) {
    backend.route("GET", "/pay/elsewhere", [this](const FakeRequest &) {
        QString other = backend.baseUrl();
        // Both names reach the same fake server, but the rule compares hosts as text. The port
        // stays as it was.
        other.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        return FakeResponse::redirect(302, other + QStringLiteral("/pay/payment/done?outcome=success"));
    });
    Running<int> outcome = open(QStringLiteral("/pay/elsewhere"));
    PaymentWebViewScreen *screen = waitLoaded(QStringLiteral("/pay/payment/done"));
    ASSERT_NE(screen, nullptr);
    // waitLoaded compares the path alone, so the host is checked here.
    EXPECT_EQ(screen->page()->url().host(), QStringLiteral("localhost"));
    EXPECT_FALSE(outcome.done());
    EXPECT_EQ(backend.requestCount("GET", "/pay/payment/done"), 1);
    closeWithButton(screen);
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
}

TEST_F(PaymentPageTest, TheCloseButtonCancelsOnce) {
    Running<int> outcome = open(QStringLiteral("/pay/plain"));
    PaymentWebViewScreen *screen = waitLoaded(QStringLiteral("/pay/plain"));
    ASSERT_NE(screen, nullptr);
    // The first tap may already delete the screen. The QPointer is null then, and the second tap
    // is left out instead of being made on a dead object.
    QPointer<PaymentWebViewScreen> guard(screen);
    closeWithButton(screen);
    if (guard)
        closeWithButton(screen); // the page is finished: nothing more happens
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    EXPECT_EQ(outcome.value(), std::optional<int>(int(PaymentWebViewOutcome::cancel)));
    // A second pop would have taken the calling page as well and left a depth of 0.
    EXPECT_EQ(nav->depth(), 1);
}

// Each row opens the page anew and clicks its bank link. "agreed" decides whether the launcher is
// called at all, and "opened" is what the launcher then reports. In the declined row "opened" is
// true, yet it must have no effect because the launcher is not reached.
TEST_F(PaymentPageTest, ABankLinkOpensOutsideOnlyAfterTheUserAgrees) {
    // Covers the link's scheme for the whole test. An address passed to QDesktopServices past the
    // launcher would be recorded here.
    PaymentDesktopRecorder desktop(QStringLiteral("bank100000000111"));
    auto &launcher = RecordingUrlLauncher::installed();
    const struct {
        const char *what;
        bool agreed;
        bool opened;
        bool launched;
        QString message;
    } rows[] = {
        {"agreed, the bank's application opens", true, true, true, QString()},
        {"agreed, no application takes it", true, false, true, kBankAppMissing},
        {"declined", false, true, false, QString()},
    };
    const QUrl bankLink(QStringLiteral("bank100000000111://qr.nspk.ru/pay?order=ord-6"));
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The launcher's record and the message bar live longer than a row; what the previous row
        // left would be read as this row's result.
        launcher.clear();
        MessageBar::hideCurrent(&window);
        // The count runs on from row to row, so the check is on its rise: the second row starts
        // with asked at 1 and expects 2.
        const int asked = ModalAnswers::requestCount(kExternalDialog);
        // Both answers have to be in place before the click, since that click leads to the
        // question and from there to the launcher.
        ModalAnswers::setNextAnswer(kExternalDialog, row.agreed);
        launcher.setNextAnswer(row.opened);
        Running<int> outcome = open(QStringLiteral("/pay/checkout/ord-6?method=sbp"));
        PaymentWebViewScreen *screen = waitLoaded(QStringLiteral("/pay/checkout/ord-6"));
        ASSERT_NE(screen, nullptr);
        // Waits for the question to have been asked and not just for the click to be sent, because
        // the engine handles page input in another process.
        ASSERT_TRUE(WebPageClicks::clickUntil(screen, QPoint(30, 30),
                                              [&] { return ModalAnswers::requestCount(kExternalDialog) > asked; }));
        // Lets queued work run before the counts are read, so that a second question from the same
        // click would be noticed.
        settle();
        EXPECT_EQ(ModalAnswers::requestCount(kExternalDialog), asked + 1);
        EXPECT_EQ(launcher.urls(), row.launched ? QList<QUrl>{bankLink} : QList<QUrl>());
        EXPECT_EQ(shownMessage(), row.message);
        // The page stays where it was, without an error, and the engine handed nothing on.
        EXPECT_EQ(screen->page()->url().path(), QStringLiteral("/pay/checkout/ord-6"));
        // A navigation that is held back must not pass for a failed load, which would put the
        // error in the page's place.
        EXPECT_TRUE(screen->errorText().isEmpty());
        EXPECT_FALSE(outcome.done());
        closeWithButton(screen);
        ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
    }
    EXPECT_TRUE(desktop.opened.isEmpty());
}

// Runs the refuse case through the real page: clicking a file link asks nothing, launches nothing,
// shows no message and leaves the address as it was.
TEST_F(PaymentPageTest, AFileLinkNeverReachesTheLauncher) {
    auto &launcher = RecordingUrlLauncher::installed();
    LogCapture log;
    Running<int> outcome = open(QStringLiteral("/pay/file-link"));
    PaymentWebViewScreen *screen = waitLoaded(QStringLiteral("/pay/file-link"));
    ASSERT_NE(screen, nullptr);
    // A refused link has no visible effect to wait for. The click's delivery and a round trip to
    // the page take its place; without them the checks below could hold simply because the click
    // had not been handled yet.
    ASSERT_TRUE(WebPageClicks::clickTaken(screen, QPoint(30, 30)));
    ASSERT_TRUE(WebPageClicks::roundTrip(screen));
    EXPECT_TRUE(launcher.urls().isEmpty());
    EXPECT_FALSE(ModalAnswers::wasRequested(kExternalDialog));
    EXPECT_EQ(screen->page()->url().path(), QStringLiteral("/pay/file-link"));
    EXPECT_EQ(shownMessage(), QString());
    closeWithButton(screen);
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
}

// The retry has to begin again at the address the page was opened with, not at the one that
// failed. The request count of the first page, 1 before the tap and 2 after it, tells which was
// loaded.
TEST_F(PaymentPageTest, AFailedLoadShowsTheErrorAndRetryLoadsTheFirstAddress) {
    Running<int> outcome = open(QStringLiteral("/pay/step-then-broken"));
    PaymentWebViewScreen *screen = nullptr;
    // Waits for the error text, since the end of loading alone might also be seen on the first
    // page before its script moves on.
    ASSERT_TRUE(pumpUntil(
        [&] {
            screen = shown();
            return screen && !screen->errorText().isEmpty();
        },
        kPayWait));
    EXPECT_FALSE(screen->isLoading());
    auto *error = screen->findChild<QWidget *>(QStringLiteral("webPageError"));
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->isVisible());
    // Collects the texts of the labels under the error, so the check does not depend on which
    // label holds the title; they are printed if it is not among them.
    QStringList texts;
    for (QLabel *label : error->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QStringLiteral("Не удалось открыть страницу оплаты"))) << texts.join(" | ").toStdString();
    EXPECT_EQ(backend.requestCount("GET", "/pay/step-then-broken"), 1);
    EXPECT_FALSE(ModalAnswers::wasRequested(kExternalDialog));

    ASSERT_TRUE(WindowClicks::tap(screen->findChild<QAbstractButton *>(QStringLiteral("webPageRetry"))));
    // The first page's script leads to the broken address again, so the request is awaited here
    // and not a page that stays loaded.
    ASSERT_TRUE(pumpUntil([&] { return backend.requestCount("GET", "/pay/step-then-broken") == 2; }, kPayWait));
    closeWithButton(screen);
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
}

// A payment page that never answers stops spinning at its bound: the error says so in Russian
// and offers "Повторить" and "Открыть в браузере" as kit buttons.
TEST_F(PaymentPageTest, APageThatNeverAnswersEndsInAnErrorWithRetryAndTheBrowser) {
    // Has to come before the page is opened, so that the load's time limit runs on the clock that
    // the test moves.
    useVirtualClock();
    auto &launcher = RecordingUrlLauncher::installed();
    // Without an answer or a closed connection, no network failure can end the load before its
    // time limit does.
    backend.setAnswer("GET", "/pay/frozen", FakeResponse::silence());
    Running<int> outcome = open(QStringLiteral("/pay/frozen"));
    PaymentWebViewScreen *screen = nullptr;
    // The clock stands still meanwhile: the bound counts from the load's start.
    ASSERT_TRUE(pumpUntil([&] { return backend.requestCount("GET", "/pay/frozen") == 1; }, kPayWait, 0));
    screen = shown();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->isLoading());
    // One millisecond short of the limit nothing may have changed, and advance(1) then reaches it
    // exactly. This pins the limit to the millisecond, which works only because the wait before it
    // moved the clock by 0.
    advance(PaymentWebViewScreen::kLoadTimeoutMs - 1);
    EXPECT_TRUE(screen->isLoading());
    EXPECT_TRUE(screen->errorText().isEmpty());
    advance(1);
    ASSERT_TRUE(pumpUntil([&] { return !screen->errorText().isEmpty(); }, kPayWait, 0));
    EXPECT_FALSE(screen->isLoading());
    EXPECT_EQ(screen->errorText(), QStringLiteral("Страница оплаты не отвечает. Повторите попытку или откройте её в браузере."));
    // Looked up as a KitButton, so a button of another class under the same name would give null
    // and fail.
    auto *retry = screen->findChild<KitButton *>(QStringLiteral("webPageRetry"));
    auto *browser = screen->findChild<KitButton *>(QStringLiteral("webPageOpenInBrowser"));
    ASSERT_NE(retry, nullptr);
    ASSERT_NE(browser, nullptr);
    EXPECT_TRUE(retry->isVisible());
    EXPECT_TRUE(browser->isVisible());
    EXPECT_EQ(retry->text(), QStringLiteral("Повторить"));
    EXPECT_EQ(browser->text(), QStringLiteral("Открыть в браузере"));

    ASSERT_TRUE(WindowClicks::tap(browser));
    // The browser gets the address the page was opened with. Handing it over does not end the
    // page: the retry button beside it is tapped next.
    EXPECT_EQ(launcher.urls(), QList<QUrl>{QUrl(at(QStringLiteral("/pay/frozen")))});
    ASSERT_TRUE(WindowClicks::tap(retry));
    ASSERT_TRUE(pumpUntil([&] { return backend.requestCount("GET", "/pay/frozen") == 2; }, kPayWait, 0));
    // The clock has not moved since the retry, so the new load cannot have reached its limit.
    EXPECT_TRUE(screen->isLoading());
    closeWithButton(screen);
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
}

// Time away counts while the window is minimised or hidden, and the rows set the boundary: 59 999
// ms does not reload, 60 000 ms does. The row that only loses focus also lasts 60 000 ms and must
// not reload.
TEST_F(PaymentPageTest, AMinuteAwayReloadsOnReturnAndFocusLossAloneDoesNot) {
    useVirtualClock();
    Running<int> outcome = open(QStringLiteral("/pay/plain"));
    PaymentWebViewScreen *screen = waitLoaded(QStringLiteral("/pay/plain"));
    ASSERT_NE(screen, nullptr);
    const struct {
        const char *what;
        std::function<void()> leave;
        std::function<void()> back;
        qint64 awayMs;
        bool reloads;
    } rows[] = {
        {"minimised 59 s", [this] { window.showMinimized(); }, [this] { window.showNormal(); }, 59'999, false},
        {"minimised 60 s", [this] { window.showMinimized(); }, [this] { window.showNormal(); }, 60'000, true},
        {"hidden 60 s", [this] { window.hide(); }, [this] { window.show(); }, 61'000, true},
        {"deactivated 60 s",
         [this] {
             // Sent straight to the window, the event leaves its visibility and its minimised
             // state alone, so this row tests the loss of focus by itself.
             QEvent deactivate(QEvent::WindowDeactivate);
             QCoreApplication::sendEvent(&window, &deactivate);
         },
         [this] {
             QEvent activate(QEvent::WindowActivate);
             QCoreApplication::sendEvent(&window, &activate);
         },
         60'000, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // A row that reloads leaves a load under way. Unless it has ended, the next row's
        // isLoading() check would see that earlier reload.
        ASSERT_TRUE(pumpUntil([&] { return !screen->isLoading(); }, kPayWait));
        // Taken again for each row, because the rows that reload raise it for those that follow.
        const int loads = backend.requestCount("GET", "/pay/plain");
        row.leave();
        // The window's change reaches the page through events. They are handled before the clock
        // moves, so that the whole of awayMs falls within the absence.
        QCoreApplication::processEvents();
        advance(row.awayMs);
        row.back();
        QCoreApplication::processEvents();
        // Read before any further waiting: a reload has to begin with the return itself, and a
        // long wait could let it finish unseen.
        EXPECT_EQ(screen->isLoading(), row.reloads);
        if (row.reloads) {
            EXPECT_TRUE(pumpUntil([&] { return backend.requestCount("GET", "/pay/plain") == loads + 1; }, kPayWait));
        }
    }
    // A finished page no longer reloads.
    ASSERT_TRUE(pumpUntil([&] { return !screen->isLoading(); }, kPayWait));
    // The screen is told of the pause directly and is then closed while paused. The 120 000 ms
    // that follow are twice the time that makes an open page reload.
    screen->applicationPaused();
    // The close may delete the page while the clock runs: a resume reaches it only if it is there.
    const QPointer<PaymentWebViewScreen> closed(screen);
    closeWithButton(screen);
    advance(120'000);
    if (closed) {
        closed->applicationResumed();
        EXPECT_FALSE(closed->isLoading());
    }
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
}

#include "payment_web_view_screen_test.moc"

// When no engine can start, the page says why and offers the pay link to open in the browser,
// and the program goes on: run as root with the engine's sandbox on (Chromium would end the
// whole program), or without the engine's module (a package left out, a broken install).
TEST_F(PaymentPageTest, WithoutAWebEngineThePageShowsItsLinkForTheBrowserInstead) {
    const struct {
        const char *what;
        std::function<std::function<void()>()> arrange; // returns what puts it back
        QString reason;
    } rows[] = {
        {"as root with the sandbox on",
         [] {
             // Captured by value in the returned function, because this local is gone by the time
             // the setting is put back. The environment belongs to the whole process, so later
             // tests would feel the change too.
             const QByteArray sandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
             qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
             return std::function<void()>([sandbox] { qputenv("QTWEBENGINE_DISABLE_SANDBOX", sandbox); });
         },
         QStringLiteral("Встроенный браузер не запускается от имени root. Откройте страницу в браузере.")},
        {"the web engine module missing",
         [] {
             WebPageEngine::setModulePathForTesting(QStringLiteral("/nonexistent/pelora_web_engine"));
             return std::function<void()>([] { WebPageEngine::setModulePathForTesting({}); });
         },
         QStringLiteral("Встроенный браузер недоступен. Откройте страницу в браузере.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Stands before arrange(), so a row that is left out changes nothing. The effective user
        // id is 0 for root.
        if (QByteArray(row.what).startsWith("as root") && ::geteuid() != 0)
            continue; // only a root run refuses the engine
        // Runs at the end of the row, also when a failed ASSERT returns from the middle, so the
        // changed setting does not reach the next row or test.
        const auto restore = qScopeGuard(row.arrange());
        RecordingUrlLauncher::installed().clear();
        Running<int> outcome = open(QStringLiteral("/pay/checkout/ord-1"));
        PaymentWebViewScreen *screen = nullptr;
        // waitLoaded cannot be used here: it reads page()->url(), and page() is null in these
        // rows.
        ASSERT_TRUE(pumpUntil([&] { return (screen = shown()) != nullptr; }));
        EXPECT_EQ(screen->page(), nullptr);
        EXPECT_EQ(screen->errorText(), row.reason);
        QStringList texts;
        for (QLabel *label : screen->findChild<QWidget *>(QStringLiteral("webPageError"))->findChildren<QLabel *>())
            texts << label->text();
        EXPECT_TRUE(texts.contains(QStringLiteral("Не удалось открыть страницу оплаты"))) << texts.join(" | ").toStdString();
        EXPECT_TRUE(texts.contains(row.reason)) << texts.join(" | ").toStdString();
        ASSERT_TRUE(WindowClicks::clickText(&window, QStringLiteral("Открыть в браузере")));
        EXPECT_EQ(RecordingUrlLauncher::installed().urls(), QList<QUrl>{QUrl(at(QStringLiteral("/pay/checkout/ord-1")))});
        // Counted by the route's pattern. The address went to the launcher, and the program itself
        // fetched nothing.
        EXPECT_EQ(backend.requestCount("GET", "/pay/checkout/{id}"), 0);
        closeWithButton(screen);
        ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
        EXPECT_EQ(outcome.value(), int(PaymentWebViewOutcome::cancel));
    }
    // The module loads again once it is there: the same run shows the page.
    Running<int> outcome = open(QStringLiteral("/pay/plain"));
    PaymentWebViewScreen *screen = waitLoaded(QStringLiteral("/pay/plain"));
    ASSERT_NE(screen, nullptr);
    // The earlier failure to start must not be remembered for the rest of the run.
    EXPECT_TRUE(screen->errorText().isEmpty());
    closeWithButton(screen);
    ASSERT_TRUE(pumpUntil([&] { return outcome.done(); }));
}
