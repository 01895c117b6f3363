/*
 * Drives the checkout against the fake backend, from the tap on a tariff to the order's status
 * page. A purchase creates the order behind a progress page, keeps its id and pay links in caches,
 * asks for a method if there are several links, opens the payment page and, unless that ends in a
 * cancel, the status page. Its task ends when the status page is closed. Resuming an existing
 * order joins the same path at its links. The tests run either flow as a task, answer the modals
 * in advance or tap the real ones, and follow progress by the top route's name. The coordinator
 * allows one purchase at a time and one resume at a time, so a flow has to end before the next can
 * start.
 */
#include "window_clicks.h"
#include "app/orders/widgets/checkout_test_support.h"

#include "accounts/screens/auth_gate_sheet.h"
#include "net/api_client.h"
#include "orders/purchase_caches.h"
#include "orders/order_status_model.h"
#include "orders/purchase_push_token.h"
#include "orders/screens/order_status_screen.h"
#include "orders/screens/payment_web_view_screen.h"
#include "orders/screens/purchase_coordinator.h"
#include "orders/widgets/order_progress_page.h"
#include "orders/widgets/payment_method_sheet.h"
#include "orders/widgets/post_purchase_success_card.h"
#include "utils/modal_answers.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace {

// The method sheet's name serves both to recognise the top route and as the key for ModalAnswers;
// the payment page's name is used here as such a key alone.
const QString kPaymentPage = QString::fromLatin1(PaymentWebViewScreen::kRouteName);
const QString kMethodSheet = QString::fromLatin1(kPaymentMethodSheetName);
const QString kStatusRoute = QString::fromLatin1(PurchaseCoordinator::kStatusRouteName);
const QString kProgressRoute = QString::fromLatin1(kOrderProgressRouteName);
const char *const kOrdersRoute = "/api/v1/orders";

// Wraps the enumerator with its own type, which keeps an outcome of unknown distinct from an empty
// QVariant, the answer for a page closed without any outcome.
QVariant payOutcome(PaymentWebViewOutcome outcome) { return QVariant::fromValue(outcome); }

// Counts the push-token step and never finishes it: the checkout must not wait for it.
class HeldPushTokenRegistrar : public PurchasePushTokenRegistrar {
public:
    QCoro::Task<> ensureTokenRegisteredForPurchaseFlow() override {
        // Raised before the first suspension, so the call is counted although the task stays
        // unfinished.
        ++calls;
        // 24 hours, 86 400 000 ms on the application's clock, far beyond what the test lets pass.
        // The LL suffix has the product computed in 64 bits.
        co_await AppClock::delay(24LL * 3600 * 1000);
    }
    int calls = 0;
};

// Puts a plain label in the status page's place, so a test can see that the page opened, and for
// which order, without the real page's polling.
class CheckoutFlowTest : public CheckoutScreenTest {
protected:
    void SetUp() override {
        CheckoutScreenTest::SetUp();
        installPurchaseCoordinator([this](const QString &orderId) -> QWidget * {
            // One entry for each status page built, in order, so comparing the whole list also
            // shows that no page was opened twice.
            statusPages << orderId;
            auto *status = new QLabel(QStringLiteral("status ") + orderId);
            status->setObjectName(QStringLiteral("testStatusPage"));
            return status;
        });
    }

    // Fills in just the two ids. The tariff id also selects how the fake backend behaves:
    // "severnyi-shchit-start" gives an order with two links, "fake-gateway-down" a failure. The
    // result is true whatever became of the purchase and only marks that the flow has ended; what
    // happened is read from routes, messages and requests.
    static QCoro::Task<bool> purchase(QWidget *context, QString tariffId) {
        CatalogProvider provider;
        provider.id = QStringLiteral("severnyi-shchit");
        CatalogTariff tariff;
        tariff.tariffId = tariffId;
        co_await PurchaseCoordinator::startPurchase(context, provider, tariff);
        co_return true;
    }
    // "from" is the page the purchase is started on, by default the fixture's own. Another one can
    // be given by a test that closes the caller midway.
    Running<bool> buy(const char *tariffId = "fake-one-link", QWidget *from = nullptr) {
        return Running<bool>(purchase(from ? from : page.data(), QString::fromUtf8(tariffId)));
    }
    // With an empty list the coordinator has to get the links from the backend. The id and the
    // list are taken by value, as the coroutine goes on after the call.
    static QCoro::Task<bool> resume(QWidget *context, QString orderId, QList<CheckoutPayLink> links) {
        co_await PurchaseCoordinator::resumePayment(context, orderId, links);
        co_return true;
    }

    // An order body as the backend answers a creation, with one link.
    FakeResponse createdOrder(const char *id) const {
        // The link leads to the fake backend's own checkout page for this id. As there is one
        // link, the flow needs no method sheet.
        return FakeResponse::json(
            {{"id", id},
             {"status", "pending_payment"},
             {"payLinks", FakeJson::array({{{"key", "card"}, {"label", "Карта"},
                                            {"url", str(backend.baseUrl() + QStringLiteral("/pay/checkout/") + QString::fromUtf8(id))}}})}});
    }

    QStringList statusPages;
};

} // namespace

// The shortest path from end to end. The purchase is not over with the payment: it counts as
// running for as long as the status page is open.
TEST_F(CheckoutFlowTest, OneLinkPaysWithoutTheSheetAndThePurchaseLastsUntilTheStatusPageCloses) {
    signInAnna();
    auto push = std::make_shared<HeldPushTokenRegistrar>();
    // Installed before the purchase starts, as the flow calls it on its way. Reaching the status
    // page then proves that its unfinished task holds nothing up.
    PurchasePushTokenRegistrar::setInstance(push);
    ModalAnswers::setNextAnswer(kPaymentPage, payOutcome(PaymentWebViewOutcome::success));
    Running<bool> flow = buy("fake-one-link");
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kStatusRoute; })) << routeNames();

    EXPECT_EQ(push->calls, 1);
    EXPECT_FALSE(ModalAnswers::wasRequested(kMethodSheet));
    EXPECT_EQ(ModalAnswers::requestCount(kPaymentPage), 1);
    EXPECT_EQ(statusPages, QStringList{QStringLiteral("ord-5001")});
    const auto request = backend.lastRequest("POST", kOrdersRoute);
    ASSERT_TRUE(request);
    // buy() passes no address, so this one comes from the signed-in account.
    EXPECT_EQ(request->json().value("email", FakeJson()), "anna@example.com");
    // The order is kept for paying again later.
    EXPECT_EQ(SandboxOrdersCache::read(), QStringList{QStringLiteral("ord-5001")});
    const auto cached = runTask(PurchasePayLinksCache::read(QStringLiteral("ord-5001")));
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->size(), 1);

    // Gives a flow that ends too early the chance to do so; without this the two checks below
    // would prove little.
    settle();
    EXPECT_FALSE(flow.done());
    EXPECT_TRUE(PurchaseCoordinator::purchaseRunning());
    // Closing the status page is the last thing the flow waits for.
    nav->pop();
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
    EXPECT_FALSE(flow.error());
    EXPECT_FALSE(PurchaseCoordinator::purchaseRunning());
    EXPECT_EQ(shownMessage(), QString());
}

// The second call is turned away, not queued: one order request and one payment page are counted
// after the first has run to its end.
TEST_F(CheckoutFlowTest, ADoubleTapStartsOnePurchase) {
    signInAnna();
    ModalAnswers::setNextAnswer(kPaymentPage, payOutcome(PaymentWebViewOutcome::cancel));
    Running<bool> first = buy();
    Running<bool> second = buy();
    // True without any pumping, so the second call returned while it was being started.
    EXPECT_TRUE(second.done());
    ASSERT_TRUE(pumpUntil([&] { return first.done(); }));
    EXPECT_EQ(backend.requestCount("POST", kOrdersRoute), 1);
    EXPECT_EQ(ModalAnswers::requestCount(kPaymentPage), 1);
}

// No answers are set in advance, so the real sheet and the real payment page come up and are
// tapped.
TEST_F(CheckoutFlowTest, TwoLinksAreOfferedInTheBackendsOrderAndClosingThePaymentPageOpensNoStatusPage) {
    signInAnna();
    Running<bool> flow = buy("severnyi-shchit-start");
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kMethodSheet; }));
    QWidget *sheet = nav->currentRoute().widget;
    ASSERT_NE(sheet, nullptr);
    QStringList labels;
    QList<KitButton *> buttons = sheet->findChildren<KitButton *>(QStringLiteral("paymentMethodButton"));
    for (KitButton *b : buttons)
        labels << b->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Банковская карта"), QStringLiteral("СБП")}));
    EXPECT_EQ(sheet->findChild<KitLabel *>(QStringLiteral("paymentMethodTitle"))->plainText(), QStringLiteral("Способ оплаты"));

    // The second button belongs to the second link, which is why the address opened below has
    // method=sbp as its query.
    ASSERT_TRUE(WindowClicks::tap(buttons.at(1)));
    PaymentWebViewScreen *payment = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
        payment = qobject_cast<PaymentWebViewScreen *>(nav->currentRoute().widget.data());
        return payment != nullptr;
    }));
    EXPECT_TRUE(nav->currentRoute().fullscreenDialog);
    EXPECT_EQ(payment->options().url.query(), QStringLiteral("method=sbp"));
    auto *close = payment->findChild<QToolButton *>(QStringLiteral("webPageClose"));
    ASSERT_TRUE(WindowClicks::tap(close));
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
    // A cancel is a definite result: the flow ends with this message, and there is no status page
    // to wait for.
    EXPECT_EQ(shownMessage(), QStringLiteral("Оплата не завершена"));
    EXPECT_TRUE(statusPages.isEmpty());
    EXPECT_EQ(nav->depth(), 1);
}

// The first half leaves an order made but unpaid, and the second half pays that same order from
// what the cache kept.
TEST_F(CheckoutFlowTest, ADismissedSheetCancelsAndTheCachedLinksPayLaterWithoutAskingTheBackend) {
    signInAnna();
    // An empty answer stands for a sheet closed without a choice.
    ModalAnswers::setNextAnswer(kMethodSheet, QVariant());
    Running<bool> flow = buy("severnyi-shchit-start");
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
    EXPECT_EQ(shownMessage(), QStringLiteral("Оплата отменена"));
    EXPECT_FALSE(ModalAnswers::wasRequested(kPaymentPage));
    EXPECT_EQ(nav->depth(), 1);

    // The blanks around the id are part of the check: the entry saved under the bare id must still
    // be found.
    const auto links = runTask(PurchasePayLinksCache::read(QStringLiteral(" ord-5001 ")));
    ASSERT_TRUE(links);
    ASSERT_EQ(links->size(), 2);
    // Makes the requestCount() below count just what the resume sends, which has to be nothing.
    backend.clearLog();
    ModalAnswers::setNextAnswer(kMethodSheet, 1);
    ModalAnswers::setNextAnswer(kPaymentPage, payOutcome(PaymentWebViewOutcome::success));
    Running<bool> later(resume(page, QStringLiteral("ord-5001"), *links));
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kStatusRoute; })) << routeNames();
    EXPECT_EQ(backend.requestCount(), 0);
    EXPECT_EQ(statusPages, QStringList{QStringLiteral("ord-5001")});
    nav->pop();
    ASSERT_TRUE(pumpUntil([&] { return later.done(); }));
}

// Only a cancel keeps the status page from opening. An unknown outcome, or a page closed without
// one, does not rule out a payment, so there the flow goes on to the order's status.
TEST_F(CheckoutFlowTest, ThePaymentOutcomeDecidesWhetherTheStatusPageOpens) {
    signInAnna();
    const struct {
        const char *what;
        QVariant answer;
        bool statusPage;
    } rows[] = {
        {"success", payOutcome(PaymentWebViewOutcome::success), true},
        {"unknown", payOutcome(PaymentWebViewOutcome::unknown), true},
        {"closed without an outcome", QVariant(), true},
        {"cancel", payOutcome(PaymentWebViewOutcome::cancel), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // The list and the message bar outlive a row and would otherwise carry its result into the
        // next.
        statusPages.clear();
        MessageBar::hideCurrent(&window);
        ModalAnswers::setNextAnswer(kPaymentPage, row.answer);
        Running<bool> flow = buy();
        // Either end satisfies the wait: a cancel finishes the flow, while the other rows stop at
        // the status page until it is popped.
        ASSERT_TRUE(pumpUntil([&] { return flow.done() || topRouteName() == kStatusRoute; }));
        EXPECT_EQ(statusPages.size(), row.statusPage ? 1 : 0);
        EXPECT_EQ(shownMessage(), row.statusPage ? QString() : QStringLiteral("Оплата не завершена"));
        if (row.statusPage)
            nav->pop();
        // If this purchase were still running, the next row's buy() would be turned away like a
        // double tap.
        ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
    }
}

TEST_F(CheckoutFlowTest, TheProgressPageCoversTheCallerAndCannotBeLeftWhileTheOrderIsCreated) {
    signInAnna();
    // The queued answer takes the place of the tariff's usual one, hence ord-77 further down. The
    // delay keeps the progress page up long enough to be tested.
    backend.enqueue("POST", kOrdersRoute, createdOrder("ord-77").withDelay(400));
    ModalAnswers::setNextAnswer(kPaymentPage, payOutcome(PaymentWebViewOutcome::success));
    Running<bool> flow = buy();
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kProgressRoute; }));
    QWidget *progress = nav->currentRoute().widget;
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->findChild<KitLabel *>(QStringLiteral("orderProgressText"))->plainText(), QStringLiteral("Готовим оплату…"));
    EXPECT_TRUE(page->isVisible()); // not opaque: the calling page stays under it
    // Back, a return to the first page and the Escape key are tried in turn. The first two report
    // false, and the progress page has to be on top after the third.
    EXPECT_FALSE(runTask(nav->maybePop()));
    EXPECT_FALSE(runTask(nav->popToFirst()));
    QTest::keyClick(nav, Qt::Key_Escape);
    settle();
    EXPECT_EQ(topRouteName(), kProgressRoute);

    // When the answer arrives the flow goes on by itself; the attempts to leave have not broken it
    // off.
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kStatusRoute; })) << routeNames();
    EXPECT_EQ(statusPages, QStringList{QStringLiteral("ord-77")});
    nav->pop();
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
}

// The rows fail in different ways: an error status, an unexpected 201, a dropped connection and a
// body with a link of the wrong type. In each the task ends without an error of its own, and the
// user learns the reason from the message bar.
TEST_F(CheckoutFlowTest, AnOrderThatCouldNotBeCreatedShowsWhyUntilDismissedAndKeepsNothing) {
    signInAnna();
    const struct {
        const char *what;
        const char *tariff;
        std::optional<FakeResponse> answer;
        QString message;
    } rows[] = {
        {"503 with a known code", "fake-gateway-down", std::nullopt,
         QStringLiteral("Платёжный шлюз сейчас недоступен. Повторите через минуту.")},
        {"201", "fake-created-201", std::nullopt, QStringLiteral("Не удалось создать заказ. Сервер прислал ответ, который не удалось прочитать. Попробуйте ещё раз чуть позже.")},
        {"connection dropped", "fake-one-link", FakeResponse::closeConnection(),
         QStringLiteral("Сервер не отвечает. Попробуйте ещё раз чуть позже.")},
        {"a link of the wrong type", "fake-one-link",
         FakeResponse::json({{"id", "ord-9"}, {"status", "pending_payment"},
                             {"payLinks", FakeJson::array({{{"key", "card"}, {"url", 5}}})}}),
         QStringLiteral("Не удалось создать заказ. Попробуйте ещё раз.")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        MessageBar::hideCurrent(&window);
        // Rows without an answer rely on their tariff id, for which the backend has its own
        // response. The others replace the answer to an ordinary tariff.
        if (row.answer)
            backend.enqueue("POST", kOrdersRoute, *row.answer);
        Running<bool> flow = buy(row.tariff);
        ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
        EXPECT_FALSE(flow.error());
        EXPECT_EQ(shownMessage(), row.message);
        // A minute later the same text must still be there, so the message waits for the user and
        // not for a timer.
        advance(60'000);
        EXPECT_EQ(shownMessage(), row.message);
        MessageBar *bar = MessageBar::current(&window);
        ASSERT_NE(bar, nullptr);
        ASSERT_TRUE(WindowClicks::tap(bar->findChild<QWidget *>(QStringLiteral("messageBarClose"))));
        ASSERT_TRUE(pumpUntil([&] { return shownMessage().isEmpty(); }));
        // No order id may be kept, since there is no confirmed order to pay for later.
        EXPECT_EQ(SandboxOrdersCache::read(), QStringList());
        EXPECT_FALSE(ModalAnswers::wasRequested(kPaymentPage));
        EXPECT_EQ(nav->depth(), 1);
        EXPECT_FALSE(PurchaseCoordinator::purchaseRunning());
    }
}

// A failure left up does not stand over the next order's outcome.
TEST_F(CheckoutFlowTest, TheNextOrderTakesDownTheFailureOfTheLastOne) {
    signInAnna();
    Running<bool> failed = buy("fake-gateway-down");
    ASSERT_TRUE(pumpUntil([&] { return failed.done(); }));
    const QString stale = shownMessage();
    // With an empty text the later comparison would hold without a failure ever having been on
    // show.
    ASSERT_FALSE(stale.isEmpty());

    ModalAnswers::setNextAnswer(kPaymentPage, payOutcome(PaymentWebViewOutcome::success));
    Running<bool> next = buy("fake-one-link");
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kStatusRoute; })) << routeNames();
    EXPECT_NE(shownMessage(), stale);
    nav->pop();
    ASSERT_TRUE(pumpUntil([&] { return next.done(); }));
}

// The backend saves the order and freezes before it answers: after the time-out the checkout
// finds that order by its key and pays it; nothing is created twice.
TEST_F(CheckoutFlowTest, AnOrderSavedBeforeTheTimeOutIsFoundAndPaid) {
    signInAnna();
    useVirtualClock();
    // silence() holds back the answer, and afterRoute() lets the route run first. Without the
    // latter no order would be saved for the lookup to find.
    backend.enqueue("POST", kOrdersRoute, FakeResponse::silence().afterRoute());
    ModalAnswers::setNextAnswer(kPaymentPage, payOutcome(PaymentWebViewOutcome::success));
    Running<bool> flow = buy("fake-one-link");
    // The request has to reach the backend before the clock moves; otherwise the time-out could
    // strike before the order exists.
    ASSERT_TRUE(backend.waitForRequests("POST", kOrdersRoute));
    settle();
    advance(ApiClient::kRequestTimeout.count());
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kStatusRoute; })) << routeNames();
    EXPECT_EQ(statusPages, QStringList{QStringLiteral("ord-5001")});
    // One creation and one lookup: the order was recovered by reading, not by sending the creation
    // again.
    EXPECT_EQ(backend.requestCount("POST", kOrdersRoute), 1);
    EXPECT_EQ(backend.requestCount("GET", kOrdersRoute), 1);
    EXPECT_EQ(SandboxOrdersCache::read(), QStringList{QStringLiteral("ord-5001")});
    EXPECT_EQ(shownMessage(), QString());
    nav->pop();
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
}

// A frozen backend: "Отменить" on the progress page ends the wait at once, with no lookup; the
// next tap sends the same key and is given the order the first one made, so nothing is made twice.
TEST_F(CheckoutFlowTest, TheProgressCanBeCancelledAndTheNextTapGetsTheOrderOfTheSameKey) {
    signInAnna();
    useVirtualClock();
    backend.enqueue("POST", kOrdersRoute, FakeResponse::silence().afterRoute());
    Running<bool> flow = buy("fake-one-link");
    ASSERT_TRUE(backend.waitForRequests("POST", kOrdersRoute));
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kProgressRoute; }));
    auto *cancel = nav->currentRoute().widget->findChild<KitButton *>(QStringLiteral("orderProgressCancel"));
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), QStringLiteral("Отменить"));
    // The clock has not been advanced, so it is this tap that ends the flow and not the request's
    // time-out.
    ASSERT_TRUE(WindowClicks::tap(cancel));
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
    EXPECT_FALSE(flow.error());
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(shownMessage(),
              QStringLiteral("Оформление отменено. Если заказ успел создаться, он найдётся при следующей покупке."));
    EXPECT_EQ(backend.requestCount("GET", kOrdersRoute), 0);
    EXPECT_FALSE(PurchaseCoordinator::purchaseRunning());
    // Kept for comparison with the next attempt. The same key on both requests lets the backend
    // answer the second with the order the first one made.
    const QByteArray key = backend.lastRequest("POST", kOrdersRoute)->header("Idempotency-Key");
    ASSERT_FALSE(key.isEmpty());

    ModalAnswers::setNextAnswer(kPaymentPage, payOutcome(PaymentWebViewOutcome::success));
    Running<bool> again = buy("fake-one-link");
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kStatusRoute; })) << routeNames();
    // Counted over the whole test: two requests, yet both the status page and the cache name the
    // single order ord-5001.
    EXPECT_EQ(backend.requestCount("POST", kOrdersRoute), 2);
    EXPECT_EQ(backend.lastRequest("POST", kOrdersRoute)->header("Idempotency-Key"), key);
    EXPECT_EQ(statusPages, QStringList{QStringLiteral("ord-5001")});
    EXPECT_EQ(SandboxOrdersCache::read(), QStringList{QStringLiteral("ord-5001")});
    nav->pop();
    ASSERT_TRUE(pumpUntil([&] { return again.done(); }));
}

// The account gate comes before the order's creation, so declining it sends no order request,
// shows no message and leaves the coordinator free for the next purchase.
TEST_F(CheckoutFlowTest, AGuestWhoDeclinesTheAccountGateOrdersNothing) {
    startAsGuest();
    useVirtualClock();
    // An empty answer stands for a gate that was dismissed.
    ModalAnswers::setNextAnswer(AuthGateSheet::kModalName, QVariant());
    Running<bool> flow = buy();
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
    EXPECT_TRUE(ModalAnswers::wasRequested(AuthGateSheet::kModalName));
    EXPECT_EQ(backend.requestCount("POST", kOrdersRoute), 0);
    EXPECT_EQ(shownMessage(), QString());
    EXPECT_FALSE(PurchaseCoordinator::purchaseRunning());
}

// The purchase starts from a second page pushed over the fixture's own, which can then be taken
// away while its order is still being created.
TEST_F(CheckoutFlowTest, ACallingPageClosedDuringCreationEndsTheFlowSilently) {
    signInAnna();
    auto *second = new QWidget;
    RouteOptions options;
    options.name = QStringLiteral("tariff2");
    nav->push(second, options);
    backend.enqueue("POST", kOrdersRoute, createdOrder("ord-78").withDelay(300));
    Running<bool> flow = buy("fake-one-link", second);
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kProgressRoute; }));
    // Takes the caller out from under the progress page. A pop() would be aimed at the progress
    // page, which is the top route now.
    nav->removeRoute(second);
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
    EXPECT_FALSE(flow.error());
    EXPECT_FALSE(ModalAnswers::wasRequested(kPaymentPage));
    EXPECT_TRUE(statusPages.isEmpty());
    EXPECT_EQ(shownMessage(), QString());
    // Neither the progress page nor the removed caller is left; the fixture's own page remains.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(PurchaseCoordinator::purchaseRunning());
}

TEST_F(CheckoutFlowTest, ResumingReadsMissingLinksOnceAndRunsOneAtATime) {
    signInAnna();
    // ord-1002 lists one link at the backend: it is saved and paid without the sheet.
    ModalAnswers::setNextAnswer(kPaymentPage, payOutcome(PaymentWebViewOutcome::success));
    Running<bool> first(resume(page, QStringLiteral("ord-1002"), {}));
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kStatusRoute; })) << routeNames();
    // The first resume is still waiting on its status page, so this one is turned away at once and
    // asks the backend for nothing.
    Running<bool> second(resume(page, QStringLiteral("ord-1002"), {}));
    EXPECT_TRUE(second.done());
    EXPECT_EQ(backend.requestCount("GET", "/api/v1/orders/ord-1002"), 1);
    EXPECT_FALSE(ModalAnswers::wasRequested(kMethodSheet));
    const auto saved = runTask(PurchasePayLinksCache::read(QStringLiteral("ord-1002")));
    ASSERT_TRUE(saved);
    // The link read from the backend was also saved, so a later resume can take it from the cache.
    EXPECT_EQ(saved->first().key, QStringLiteral("card"));
    nav->pop();
    ASSERT_TRUE(pumpUntil([&] { return first.done(); }));

    // ord-1001 lists none.
    Running<bool> none(resume(page, QStringLiteral("ord-1001"), {}));
    ASSERT_TRUE(pumpUntil([&] { return none.done(); }));
    EXPECT_EQ(shownMessage(), QStringLiteral("Нет ссылок на оплату для этого заказа"));
    // Still the one from ord-1002, as the count covers the whole test: without links no payment
    // page opens.
    EXPECT_EQ(ModalAnswers::requestCount(kPaymentPage), 1);
    EXPECT_FALSE(PurchaseCoordinator::resumeRunning());
}

TEST_F(CheckoutFlowTest, TheSampleCardPaymentEndsOnTheStatusPageThatFollowsTheOrderToDone) {
    // What the demo does: the real sheet, the sample card page and the real status page.
    signInAnna();
    // Replaces the label from SetUp, so statusPages stays empty in this test and the page is
    // recognised by its type.
    PurchaseCoordinator::setStatusPageFactory([](const QString &orderId) -> QWidget * { return new OrderStatusScreen(orderId); });
    backend.data(QStringLiteral("orders/create"))["payRedirectMs"] = 0;
    // Answered in advance, so that the sheet which may follow a finished purchase does not wait
    // for the user on top of the status page.
    ModalAnswers::setNextAnswer(QString::fromLatin1(kPostPurchaseSheetName), QVariant());
    Running<bool> flow = buy("severnyi-shchit-start");
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kMethodSheet; })) << routeNames();
    // findChild gives one match among the buttons of that name; the text check below makes sure it
    // is the card.
    KitButton *card = nav->currentRoute().widget->findChild<KitButton *>(QStringLiteral("paymentMethodButton"));
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->text(), QStringLiteral("Банковская карта"));
    ASSERT_TRUE(WindowClicks::tap(card));

    OrderStatusScreen *status = nullptr;
    // Longer than the default wait, because the sample card page has to load in the web engine and
    // redirect first.
    ASSERT_TRUE(pumpUntil(
        [&] {
            status = qobject_cast<OrderStatusScreen *>(nav->currentRoute().widget.data());
            return status != nullptr;
        },
        std::chrono::seconds(20)))
        << routeNames();
    EXPECT_EQ(status->orderId(), QStringLiteral("ord-5001"));
    EXPECT_EQ(backend.requestCount("GET", "/pay/checkout/ord-5001"), 1);
    // The scripted order becomes active on its fourth read, polled every 3 s.
    ASSERT_TRUE(pumpUntil([&] { return status->model().statusLabel() == QStringLiteral("Готово"); },
                          std::chrono::seconds(20), 50));
    // Reaching the order's final state does not end the purchase; closing the page does.
    EXPECT_FALSE(flow.done());
    nav->pop();
    ASSERT_TRUE(pumpUntil([&] { return flow.done(); }));
}

// The three calls follow one another without any pumping. The first holds the sheet, while the
// second and the one without links end at once.
TEST_F(CheckoutFlowTest, OneMethodSheetAtATimeAndNoneWithoutLinks) {
    const QList<CheckoutPayLink> links = {{QStringLiteral("card"), QStringLiteral("Карта"), QStringLiteral("https://p/1")},
                                          {QStringLiteral("sbp"), QStringLiteral("СБП"), QStringLiteral("https://p/2")}};
    Running<std::optional<CheckoutPayLink>> first(showPaymentMethodSheet(page, links));
    Running<std::optional<CheckoutPayLink>> second(showPaymentMethodSheet(page, links));
    Running<std::optional<CheckoutPayLink>> empty(showPaymentMethodSheet(page, {}));
    EXPECT_TRUE(second.done());
    // There are two layers: the outer optional says that the task has produced a value, the inner
    // one, checked next, that this value holds no link.
    ASSERT_TRUE(second.value());
    EXPECT_FALSE(*second.value());
    EXPECT_TRUE(empty.done());
    ASSERT_TRUE(pumpUntil([&] { return topRouteName() == kMethodSheet; }));
    // Neither the second call nor the empty one asked for a sheet of its own.
    EXPECT_EQ(ModalAnswers::requestCount(kMethodSheet), 1);
    QList<KitButton *> buttons = nav->currentRoute().widget->findChildren<KitButton *>(QStringLiteral("paymentMethodButton"));
    ASSERT_EQ(buttons.size(), 2);
    ASSERT_TRUE(WindowClicks::tap(buttons.at(1)));
    ASSERT_TRUE(pumpUntil([&] { return first.done(); }));
    ASSERT_TRUE(first.value() && *first.value());
    // The first value() reaches through the task's optional, the second through the choice itself.
    EXPECT_EQ(first.value()->value().key, QStringLiteral("sbp"));

    // Closed, it may open again.
    ModalAnswers::setNextAnswer(kMethodSheet, QVariant());
    Running<std::optional<CheckoutPayLink>> again(showPaymentMethodSheet(page, links));
    // An empty result alone would look the same as being turned away, as the second call was. The
    // count of 2 below shows that the sheet really opened again.
    ASSERT_TRUE(pumpUntil([&] { return again.done(); }));
    EXPECT_EQ(ModalAnswers::requestCount(kMethodSheet), 2);
}
