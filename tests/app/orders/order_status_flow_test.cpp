/*
 * Drives OrderStatusModel against a scripted backend and checks when it polls, slows down, stops
 * and hands a paid order over to the VPN tab. SetUp signs in a guest, after which a test scripts
 * the answers of the order route, starts a model and then alternates between settling and
 * advancing the clock. Answers travel over real sockets while the poll timers run on virtual time,
 * so an answer has to be settled before the clock moves on. The closing test turns to
 * ActiveSubscriptionsNotifier and its two counts.
 */
#include "app/accounts/accounts_fixture.h"

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include "fakes/virtual_clock.h"
#include "orders/active_subscriptions_notifier.h"
#include "orders/order_status_model.h"
#include "orders/purchase_caches.h"
#include "navigation/app_shell_service.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "utils/detached_tasks.h"

namespace {

const char *const kOrderRoute = "/api/v1/orders/{id}";

// Without a url the key is left out of the JSON altogether, which is how an active order whose
// link is not ready yet is played.
FakeResponse statusAnswer(const char *status, const char *url = nullptr) {
    FakeJson order = {{"id", "ord-7"}, {"status", status}};
    if (url)
        order["subscriptionUrl"] = url;
    return FakeResponse::json(order);
}

class OrderStatusFlowTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        takeOrders(startAsGuest());
    }
    // Lets the answers that are due arrive (real sockets), with virtual time standing still.
    void settle(const OrderStatusModel &model, int requests) {
        // A request seen by the backend has not yet been answered, so the second wait holds until
        // the model has taken the answer in. An ASSERT here leaves only this helper, and the test
        // body runs on after it.
        ASSERT_TRUE(backend.waitForRequests("GET", kOrderRoute, requests));
        ASSERT_TRUE(waitUntil([&] { return !model.automaticPollInFlight(); }));
    }
    int reads() const { return backend.requestCount("GET", kOrderRoute); }

    // As a member it exists before SetUp runs and outlives the models, which are locals of the
    // test bodies.
    ScopedVirtualClock clock;
};

} // namespace

TEST_F(OrderStatusFlowTest, ActiveWithUrlHandsOffOnceAndStopsPolling) {
    // The spaces around the link are deliberate input: the sheet and the VPN intent below must
    // both carry it trimmed.
    backend.setAnswer("GET", kOrderRoute, statusAnswer("active", " https://sub/x "));
    // Saved only so that its removal can be seen: once the order is active, the preference key
    // purchase_pay_links_ord-7 must be gone.
    runTask(PurchasePayLinksCache::save(QStringLiteral("ord-7"), {{"card", "card", "https://pay"}}));
    QStringList sheets;
    OrderStatusModel model(QStringLiteral("ord-7"));
    // The lambda holds a reference to sheets, so the list is declared before the model and
    // outlives it. It writes id and link as one string and finishes at once.
    model.setSeams({.showSuccessSheet = [&sheets](QString orderId, QString url) -> QCoro::Task<> {
        sheets << orderId + QLatin1Char(' ') + url;
        co_return;
    }});
    model.start();
    settle(model, 1);
    ASSERT_TRUE(waitUntil([&] { return !sheets.isEmpty(); }));
    EXPECT_EQ(model.statusLabel(), QStringLiteral("Готово"));
    EXPECT_FALSE(model.polling());
    EXPECT_EQ(AppShellService::instance().tab().value(), 3);
    EXPECT_EQ(AppShellService::instance().pendingVpnOpen(),
              (VpnOpenIntent{.orderId = std::nullopt, .subscriptionUrl = QStringLiteral("https://sub/x"),
                             .autoConnect = true}));
    EXPECT_FALSE(prefs->values().contains(QStringLiteral("purchase_pay_links_ord-7")));

    // A manual poll sees it again: no second hand-off.
    runTask(model.refresh());
    // A minute of virtual time would bring many fast ticks if polling were still on. The reads
    // stay at 2: the one from start() and the manual refresh.
    clock->advance(60'000);
    EXPECT_EQ(sheets, QStringList{QStringLiteral("ord-7 https://sub/x")});
    EXPECT_EQ(reads(), 2);
}

// An answer of an older poll must not overwrite a newer one: "provisioning" arriving after
// "active" would leave the page saying "Настраиваем подписку" with polling stopped.
TEST_F(OrderStatusFlowTest, AnOldAnswerArrivingLastIsDropped) {
    // The queued answer goes to the first request and the standing one to those after it. The
    // automatic poll therefore hangs on "provisioning" for 400 ms while the manual refresh gets
    // "active" at once.
    backend.enqueue("GET", kOrderRoute, statusAnswer("provisioning").withDelay(400));
    backend.setAnswer("GET", kOrderRoute, statusAnswer("active", "https://sub/x"));
    OrderStatusModel model(QStringLiteral("ord-7"));
    model.start();
    ASSERT_TRUE(backend.waitForRequests("GET", kOrderRoute, 1));

    // Ticks while the first poll is out send nothing but count.
    clock->advance(OrderStatusModel::kFastPeriodMs * 2);
    EXPECT_EQ(reads(), 1);
    // Three counts the poll of start() and the two ticks after it, although a single request went
    // out.
    EXPECT_EQ(model.automaticPollCount(), 3);

    runTask(model.refresh());
    EXPECT_EQ(model.statusLabel(), QStringLiteral("Готово"));
    EXPECT_FALSE(model.polling());
    // Waits for the delayed "provisioning" itself to land, however slow the machine.
    ASSERT_TRUE(waitUntil([&] { return !model.automaticPollInFlight(); }));
    EXPECT_EQ(reads(), 2);
    EXPECT_EQ(model.statusLabel(), QStringLiteral("Готово"));
    EXPECT_EQ(model.details()->status, QStringLiteral("active"));
}

TEST_F(OrderStatusFlowTest, SlowModePastTheThresholds) {
    backend.setAnswer("GET", kOrderRoute, statusAnswer("provisioning"));
    OrderStatusModel model(QStringLiteral("ord-7"));
    model.start();
    // start() polls at once, so pass i finds request i out, and the advance at its end sends the
    // next. After the last pass that is number 121, one past the limit.
    for (int i = 1; i <= OrderStatusModel::kFastPollLimit; ++i) {
        settle(model, i);
        clock->advance(OrderStatusModel::kFastPeriodMs);
    }
    settle(model, 121);
    EXPECT_TRUE(model.slowMode());
    EXPECT_TRUE(model.showsSlowBanner());
    EXPECT_EQ(model.statusLabel(), QStringLiteral("Настраиваем подписку"));
    clock->advance(OrderStatusModel::kFastPeriodMs * 9);
    EXPECT_EQ(reads(), 121) << "no fast ticks any more";
    // The nine fast periods already spent are subtracted, so exactly one slow period lies between
    // polls 121 and 122.
    clock->advance(OrderStatusModel::kSlowPeriodMs - OrderStatusModel::kFastPeriodMs * 9);
    settle(model, 122);

    // Active without a URL for more than 40 polls also slows down, banner hidden.
    backend.setAnswer("GET", kOrderRoute, statusAnswer("active"));
    OrderStatusModel second(QStringLiteral("ord-7"));
    second.start();
    // The counter is shared by both models, so the second one's requests are counted from here.
    const int before = reads();
    for (int i = 1; i <= OrderStatusModel::kActiveWithoutUrlLimit; ++i) {
        settle(second, before + i);
        clock->advance(OrderStatusModel::kFastPeriodMs);
    }
    settle(second, before + 41);
    EXPECT_TRUE(second.slowMode());
    EXPECT_FALSE(second.showsSlowBanner());
}

TEST_F(OrderStatusFlowTest, FailureStopsAndUnreadableOrderShowsTheLoadError) {
    // Three answers in turn: an order without a status, one whose amount is text instead of a
    // number, then a real failure. The first two give the same load error and polling goes on, as
    // requests 2 and 3 show; the third ends it.
    backend.enqueue("GET", kOrderRoute, FakeResponse::json({{"id", "ord-7"}}));
    backend.enqueue("GET", kOrderRoute, FakeResponse::json({{"id", "ord-7"}, {"status", "paid"}, {"amountRub", "9"}}));
    backend.setAnswer("GET", kOrderRoute,
                      FakeResponse::json({{"id", "ord-7"}, {"status", "failed"}, {"errorCode", "timeout_provisioning"}}));
    OrderStatusModel model(QStringLiteral("ord-7"));
    model.start();
    settle(model, 1);
    EXPECT_EQ(model.loadError(), QStringLiteral("Не удалось загрузить заказ"));
    EXPECT_EQ(model.statusLabel(), QStringLiteral("…"));
    clock->advance(OrderStatusModel::kFastPeriodMs);
    settle(model, 2);
    ASSERT_TRUE(model.loadError());
    EXPECT_EQ(*model.loadError(), QStringLiteral("Не удалось загрузить заказ")) << "the format error's text stays in the log";
    clock->advance(OrderStatusModel::kFastPeriodMs);
    settle(model, 3);
    EXPECT_EQ(model.statusLabel(), QStringLiteral("Ошибка"));
    EXPECT_EQ(model.failureText(), QStringLiteral("Настройка подписки заняла слишком много времени. Если оплата "
                                                  "прошла — напишите в поддержку с номером заказа."));
    EXPECT_FALSE(model.polling());
    // Two slow periods without a fourth read show that neither the fast nor the slow timer is left
    // running.
    clock->advance(OrderStatusModel::kSlowPeriodMs * 2);
    EXPECT_EQ(reads(), 3);
}

TEST_F(OrderStatusFlowTest, ModelGoneWhileAPollIsOut) {
    backend.setAnswer("GET", kOrderRoute, statusAnswer("active", "https://sub/x").withDelay(100));
    auto model = std::make_unique<OrderStatusModel>(QStringLiteral("ord-7"));
    model->start();
    ASSERT_TRUE(backend.waitForRequests("GET", kOrderRoute, 1));
    model.reset();
    // The poll runs as a detached task that may outlive the model. Checking the intent before that
    // task has ended would prove nothing, as the answer is held back for 100 ms.
    ASSERT_TRUE(waitUntil([] { return detachedTasksRunning(QStringLiteral("OrderStatusModel.poll")) == 0; }));
    EXPECT_EQ(AppShellService::instance().pendingVpnOpen(), std::nullopt);
}

TEST_F(OrderStatusFlowTest, SubscriptionsCounter) {
    ActiveSubscriptionsNotifier &notifier = ActiveSubscriptionsNotifier::instance();
    QSignalSpy published(&notifier, &ActiveSubscriptionsNotifier::changed);
    runTask(notifier.refresh());
    EXPECT_EQ(notifier.value().activeOrders, 2) << "the status counts, not the expiry";
    runTask(VpnSubscriptionsStore::saveAll({VpnSubscriptionEntry{.id = "a", .url = "https://a"}}));

    // The list fails: the count stays, the stored subscriptions still update.
    backend.setAnswer("GET", "/api/v1/me/orders", FakeResponse::empty(500));
    runTask(notifier.refresh());
    EXPECT_EQ(notifier.value().inAppSubscriptions, 1);
    EXPECT_EQ(notifier.value().activeOrders, 2);

    // Signed out: the previous account's orders no longer count.
    runTask(IdentityAuth::signOut());
    runTask(notifier.refresh());
    EXPECT_EQ(notifier.value().activeOrders, 0);
    EXPECT_EQ(notifier.value().inAppSubscriptions, 1);
    // One signal for each of the three refreshes so far, including the one whose list failed and
    // the one after sign-out.
    EXPECT_EQ(published.size(), 3) << "every refresh publishes";

    // A second call while one runs is dropped.
    backend.clearAnswers();
    startAsGuest();
    backend.setAnswer("GET", "/api/v1/me/orders", FakeResponse::json({{"orders", FakeJson::array()}}).withDelay(100));
    const int listReads = backend.requestCount("GET", "/api/v1/me/orders");
    // Not awaited yet: the delayed list answer keeps this refresh open while the second is called
    // and returns. Hence one more list read below, not two.
    auto first = notifier.refresh();
    runTask(notifier.refresh());
    runTask(std::move(first));
    EXPECT_EQ(backend.requestCount("GET", "/api/v1/me/orders"), listReads + 1);
}
