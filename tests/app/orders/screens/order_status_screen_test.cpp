/*
 * Drives the order status page against a fake backend and a clock moved by hand, then checks what
 * it shows and what it hands to the rest of the app. A test sets the answer for the order route
 * first, opens the page, which polls at once, and waits for that poll to land before looking at
 * labels and buttons. Later polls come from advancing the clock, pressing refresh or returning to
 * the window. Results that leave the page are read from shared singletons such as the app shell
 * service, the clipboard and the auth state, so the order of setup and action matters. Two tests
 * skip the page and check the success card and the success sheet on their own.
 */
#include "app/orders/screens/orders_screens_support.h"

#include "accounts/auth_state_notifier.h"
#include "orders/order_status_model.h"
#include "orders/purchase_caches.h"
#include "orders/screens/order_status_screen.h"
#include "orders/widgets/post_purchase_success_card.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "window_clicks.h"

namespace {

const char *const kStatusScreenOrderRoute = "/api/v1/orders/{id}";

// A null url or errorCode leaves its key out of the JSON altogether, so a test can tell an order
// without a link from one with an empty link.
FakeResponse statusScreenOrder(const char *status, const char *url = nullptr, const char *errorCode = nullptr) {
    FakeJson order = {{"id", "ord-7"}, {"status", status}};
    if (url)
        order["subscriptionUrl"] = url;
    if (errorCode)
        order["errorCode"] = errorCode;
    return FakeResponse::json(order);
}

class OrderStatusScreenTest : public OrdersScreensTest {
protected:
    // Replaces the raw screen pointer with a new page for ord-7. The first poll starts without any
    // clock movement, so the backend's answer has to be set before this call. After the page is
    // popped, screen must not be used until open() runs again.
    OrderStatusScreen *open() {
        screen = pushPage(new OrderStatusScreen(QStringLiteral("ord-7")));
        return screen;
    }
    // The automatic polls due so far have landed and the page shows their result.
    void settlePolls(int requests) {
        // The count is a total, not the number of new polls: after the opening poll, one more is
        // awaited with 2. A request is counted before its answer is handled, which is why the
        // in-flight flags are checked as well.
        settle([&] {
            return backend.requestCount("GET", kStatusScreenOrderRoute) >= requests && !screen->model().automaticPollInFlight() &&
                   !screen->model().manualRefreshRunning();
        });
        QCoreApplication::processEvents();
    }
    int reads() const { return backend.requestCount("GET", kStatusScreenOrderRoute); }

    OrderStatusScreen *screen = nullptr;
};

} // namespace

TEST_F(OrderStatusScreenTest, FirstPollActiveHandsTheSubscriptionToTheVpnTabOnce) {
    // The success sheet comes up by itself once the order is active, so its answer has to be
    // waiting before the page opens.
    ModalAnswers::setNextAnswer(QString::fromLatin1(kPostPurchaseSheetName), QVariant());
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("active", " https://sub/x "));
    open();
    settlePolls(1);
    settle([] { return ModalAnswers::wasRequested(QString::fromLatin1(kPostPurchaseSheetName)); });
    QCoreApplication::processEvents();

    EXPECT_EQ(text("orderStatusLabel"), QStringLiteral("Готово"));
    EXPECT_EQ(text("orderStatusId"), QStringLiteral("Заказ ord-7"));
    EXPECT_TRUE(shows("postPurchaseSuccessCard", screen));
    EXPECT_TRUE(shows("orderStatusOpenVpn"));
    EXPECT_FALSE(shows("orderStatusSlowBanner"));
    EXPECT_FALSE(shows("orderStatusPayAgain"));
    EXPECT_EQ(AppShellService::instance().tab().value(), AppShellService::VpnTab);
    EXPECT_EQ(AppShellService::instance().pendingVpnOpen(),
              (VpnOpenIntent{.orderId = std::nullopt, .subscriptionUrl = QStringLiteral("https://sub/x"), .autoConnect = true}));
    EXPECT_EQ(nav->currentRoute().widget, screen); // the VPN tab changes beneath the page
    EXPECT_FALSE(screen->model().polling());
    // A minute spans many fast periods, so a timer left running would push the reads above 1. The
    // count of sheet requests must stay at 1 too.
    clock->advance(60'000);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads(), 1);
    EXPECT_EQ(ModalAnswers::requestCount(QString::fromLatin1(kPostPurchaseSheetName)), 1);
}

// An automatic poll's "provisioning" arrives after a manual poll's "active": the page must keep
// "Готово" rather than fall back to "Настраиваем подписку".
TEST_F(OrderStatusScreenTest, AnOldAnswerArrivingLastDoesNotUndoTheSuccess) {
    ModalAnswers::setNextAnswer(QString::fromLatin1(kPostPurchaseSheetName), QVariant());
    // The queued answer goes to the first request and the standing one to those after it. Poll 1
    // therefore gets "provisioning" 300 ms late, while the manual poll gets "active" without delay
    // and overtakes it.
    backend.enqueue("GET", kStatusScreenOrderRoute, statusScreenOrder("provisioning").withDelay(300));
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("active", "https://sub/x"));
    open();
    // The automatic request has to be out before the click, or the manual poll could take the
    // queued answer and the two would arrive in the wrong order.
    ASSERT_TRUE(backend.waitForRequests("GET", kStatusScreenOrderRoute, 1));
    click(QStringLiteral("orderStatusRefresh"));
    settle([&] { return text("orderStatusLabel") == QStringLiteral("Готово"); });
    settlePolls(2);
    settle([&] { return !screen->model().automaticPollInFlight(); }); // the old answer is in
    EXPECT_EQ(text("orderStatusLabel"), QStringLiteral("Готово"));
    EXPECT_TRUE(shows("postPurchaseSuccessCard", screen));
}

TEST_F(OrderStatusScreenTest, WhatThePageShowsForAnOrder) {
    struct Row {
        const char *name;
        FakeResponse answer;
        QString label;
        QStringList shown;
        QStringList hidden;
        bool polling;
    };
    // Polling goes on while something can still change: payment is awaited, the order could not be
    // loaded, or it is active but its link has not come. A failed order ends it. A 404 leaves the
    // label at its placeholder and shows a load error, not the order's own failure text.
    const Row rows[] = {
        {"pending payment", statusScreenOrder("pending_payment"), QStringLiteral("Ожидается оплата"),
         {"orderStatusPayAgain", "orderStatusHelp"}, {"orderStatusOpenVpn", "orderStatusFailure", "postPurchaseSuccessCard"},
         true},
        {"failed", statusScreenOrder("failed", nullptr, "timeout_provisioning"), QStringLiteral("Ошибка"),
         {"orderStatusFailure"}, {"orderStatusPayAgain", "orderStatusOpenVpn"}, false},
        {"no order", FakeResponse::json({{"error", "gone"}}, 404), QStringLiteral("…"), {"orderStatusLoadError"},
         {"orderStatusPayAgain", "orderStatusFailure"}, true},
        {"active without a link", statusScreenOrder("active"), QStringLiteral("Готово"),
         {"orderStatusOpenVpn", "postPurchaseSuccessCard", "successCardPreparing"}, {"successCardCopy"}, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // Without this, requests of earlier rows would already satisfy settlePolls(1), and the
        // checks could run before this row's answer is in.
        backend.clearLog();
        backend.setAnswer("GET", kStatusScreenOrderRoute, row.answer);
        // Links are cached for each row, so a hidden pay button follows from the order's state and
        // not from a lack of links. It also gives the failed order something to drop.
        runTask(PurchasePayLinksCache::save(QStringLiteral("ord-7"), {{"card", "card", "https://pay"}}));
        open();
        settlePolls(1);
        EXPECT_EQ(text("orderStatusLabel", screen), row.label);
        for (const QString &name : row.shown)
            EXPECT_TRUE(shows(name, screen)) << qPrintable(name);
        for (const QString &name : row.hidden)
            EXPECT_FALSE(shows(name, screen)) << qPrintable(name);
        EXPECT_EQ(screen->model().polling(), row.polling);
        // The extra checks are tied to the row by its name, so a renamed row needs the same change
        // here or they are silently skipped.
        if (QString::fromLatin1(row.name) == QLatin1String("failed")) {
            EXPECT_EQ(text("orderStatusFailure", screen),
                      orderUserFacingError(QStringLiteral("timeout_provisioning"), std::nullopt));
            // A failed order can no longer be paid, so its cached links must be gone.
            EXPECT_FALSE(runTask(PurchasePayLinksCache::read(QStringLiteral("ord-7"))).has_value());
        }
        if (QString::fromLatin1(row.name) == QLatin1String("no order")) {
            EXPECT_EQ(text("orderStatusLoadError", screen), QStringLiteral("Не удалось загрузить заказ"));
        }
        nav->pop();
        QCoreApplication::processEvents();
    }
}

TEST_F(OrderStatusScreenTest, SlowModeShowsTheBannerWhileTheOrderIsNotDone) {
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("provisioning"));
    open();
    settlePolls(1);
    // Opening the page made poll 1, and the loop adds kFastPollLimit more. With a limit of 3 it
    // would run for polls 2, 3 and 4. Each poll lands before the clock moves again, so periods and
    // polls stay in step.
    for (int poll = 2; poll <= OrderStatusModel::kFastPollLimit + 1; ++poll) {
        clock->advance(OrderStatusModel::kFastPeriodMs);
        settlePolls(poll);
    }
    EXPECT_TRUE(screen->model().slowMode());
    EXPECT_TRUE(shows("orderStatusSlowBanner", screen));
    EXPECT_EQ(text("orderStatusLabel"), QStringLiteral("Настраиваем подписку"));

    // Active: no banner, yet the page keeps polling.
    ModalAnswers::setNextAnswer(QString::fromLatin1(kPostPurchaseSheetName), QVariant());
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("active", "https://sub/x"));
    // The timer now runs at the slow period, so one such step yields exactly the next poll, number
    // kFastPollLimit + 2.
    clock->advance(OrderStatusModel::kSlowPeriodMs);
    settlePolls(OrderStatusModel::kFastPollLimit + 2);
    EXPECT_FALSE(shows("orderStatusSlowBanner", screen));
    EXPECT_TRUE(screen->model().polling());
}

TEST_F(OrderStatusScreenTest, ButtonsOfThePage) {
    // Two quick taps on refresh: one manual poll.
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("active"));
    open();
    settlePolls(1);
    // The delay keeps the manual poll running while refresh() is called again below; an instant
    // answer could finish first and let the second call through.
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("active").withDelay(100));
    click(QStringLiteral("orderStatusRefresh"));
    screen->model().refresh(); // a second request while the first runs is dropped
    settlePolls(2); // no poll is out any more
    // One read from opening and one from the click. The clock has not moved, so no automatic poll
    // adds to the count, and a third read would mean the repeated refresh was not dropped.
    EXPECT_EQ(reads(), 2);

    // "Открыть VPN" without a link: the order goes, auto-connect off.
    click(QStringLiteral("orderStatusOpenVpn"));
    settle([] { return AppShellService::instance().pendingVpnOpen().has_value(); });
    EXPECT_EQ(AppShellService::instance().pendingVpnOpen(),
              (VpnOpenIntent{.orderId = QStringLiteral("ord-7"), .subscriptionUrl = std::nullopt, .autoConnect = false}));

    // "Помощь по заказу": a ticket request for the order and back to the shell.
    click(QStringLiteral("orderStatusHelp"));
    // Depth 1 is the shell alone: asking for help also closes the page, so screen is not touched
    // after this.
    settle([&] { return nav->depth() == 1; });
    const auto support = AppShellService::instance().pendingSupportIntent();
    ASSERT_TRUE(support.has_value());
    EXPECT_EQ(support->orderId, QStringLiteral("ord-7"));
    EXPECT_EQ(support->source, QStringLiteral("purchase_status"));
    EXPECT_TRUE(support->createTicketIfMissing);
}

TEST_F(OrderStatusScreenTest, PayAgainUsesTheCachedLinksThenTheOrdersOwn) {
    // The cached link differs from the one in the order's own payLinks, so the resumed payment
    // reveals which source was used.
    const QList<CheckoutPayLink> cached = {{"card", "Карта", "https://pay/cached"}};
    runTask(PurchasePayLinksCache::save(QStringLiteral("ord-7"), cached));
    FakeJson order = {{"id", "ord-7"},
                      {"status", "pending_payment"},
                      {"payLinks", FakeJson::array({{{"key", "sbp"}, {"label", "СБП"}, {"url", "https://pay/own"}}})}};
    backend.setAnswer("GET", kStatusScreenOrderRoute, FakeResponse::json(order));
    open();
    settlePolls(1);
    click(QStringLiteral("orderStatusPayAgain"));
    settlePolls(2); // a poll follows the payment
    ASSERT_EQ(flows->resumes.size(), 1u);
    EXPECT_EQ(flows->resumes[0].orderId, QStringLiteral("ord-7"));
    EXPECT_EQ(flows->resumes[0].links, cached);

    // The page stays open while the cache is emptied, so the second tap has to look the cache up
    // afresh and fall back to the links from the order's last answer.
    runTask(PurchasePayLinksCache::remove(QStringLiteral("ord-7")));
    click(QStringLiteral("orderStatusPayAgain"));
    settle([&] { return flows->resumes.size() == 2; });
    EXPECT_EQ(flows->resumes[1].links, (QList<CheckoutPayLink>{{"sbp", "СБП", "https://pay/own"}}));
}

TEST_F(OrderStatusScreenTest, SuccessCardNamesTheAddressTheLinkWentTo) {
    struct Row {
        std::optional<QString> email;
        QString body;
    };
    // The address is padded with spaces and must appear trimmed in the text. Without an address
    // the card falls back to a general wording.
    const Row rows[] = {
        {QStringLiteral(" anna@example.com "),
         QStringLiteral("Мы отправили ссылку на anna@example.com — сохраните письмо, если переустановите приложение.")},
        {std::nullopt, QStringLiteral("Мы отправили ссылку на ваш email — проверьте входящие и «Спам».")},
    };
    for (const Row &row : rows) {
        // Starting from the current snapshot changes the email alone. It is published before the
        // card is built, so the card finds it in the shared state.
        AuthSnapshot snapshot = AuthStateNotifier::instance().snapshot();
        snapshot.email = row.email;
        AuthStateNotifier::instance().publish(snapshot);
        PostPurchaseSuccessCard card(QStringLiteral("https://sub/x"), false);
        EXPECT_EQ(card.step(0)->body(), row.body);
    }
}

TEST_F(OrderStatusScreenTest, SuccessSheetOpensTheVpnTabOrCopiesTheLink) {
    bool closed = false;
    QPointer<QWidget> page = shell;
    // The lambda captures nothing and takes its context as parameters: those are copied into the
    // coroutine's frame, whereas captures would die with the temporary lambda at the first
    // suspension. The flag is written through a pointer, so closed must outlive the coroutine,
    // which the wait at the end of the test ensures.
    runGuarded(shell, QStringLiteral("sheet"),
               [](QWidget *context, bool *done) -> QCoro::Task<> {
                   co_await showPostPurchaseSuccessSheet(context, QStringLiteral("ord-7"), QStringLiteral(" https://sub/x "));
                   *done = true;
               }(shell, &closed));
    settle([&] { return find(QStringLiteral("postPurchaseSuccessSheet")) != nullptr; });
    QWidget *sheet = find(QStringLiteral("postPurchaseSuccessSheet"));
    // The sheet's own copy button and the card's.
    EXPECT_TRUE(shows(QStringLiteral("successSheetCopy"), sheet));
    EXPECT_TRUE(shows(QStringLiteral("successCardCopy"), sheet));
    // Copying leaves the sheet open, as the next click still needs a button inside it.
    click(QStringLiteral("successSheetCopy"), sheet);
    EXPECT_EQ(AppClipboard::text(), QStringLiteral("https://sub/x"));
    EXPECT_EQ(snack(), QStringLiteral("Ссылка скопирована"));

    click(QStringLiteral("successSheetOpenVpn"), sheet);
    // The flag is set after the awaited call returns, so this waits for the sheet to finish and
    // not merely for the click to be handled.
    settle([&] { return closed; });
    EXPECT_EQ(AppShellService::instance().pendingVpnOpen(),
              (VpnOpenIntent{.orderId = std::nullopt, .subscriptionUrl = QStringLiteral("https://sub/x"), .autoConnect = true}));
}

// Only a real return polls at once: the window shown again or un-minimised, or the application
// back after a minute. Focus going to another window and back is no return.
TEST_F(OrderStatusScreenTest, OnlyARealReturnPollsAtOnce) {
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("pending_payment"));
    open();
    settlePolls(1);
    // Emitting the signal by hand tells its listeners of a change without the desktop taking part;
    // the state Qt itself reports stays as it was.
    const auto appState = [](Qt::ApplicationState state) { Q_EMIT qApp->applicationStateChanged(state); };
    // The rows at 59'999 and 60'000 ms pin the limit for a lost focus: one millisecond short gives
    // no extra poll, the full minute gives one. Minimising or hiding the window counts as leaving
    // after just a second.
    const struct {
        const char *what;
        std::function<void()> leave;
        std::function<void()> back;
        qint64 awayMs;
        int polls;
    } rows[] = {
        {"focus away 2 s", [&] { appState(Qt::ApplicationInactive); }, [&] { appState(Qt::ApplicationActive); }, 2'000, 0},
        {"focus away 59 s", [&] { appState(Qt::ApplicationInactive); }, [&] { appState(Qt::ApplicationActive); }, 59'999, 0},
        {"focus away a minute", [&] { appState(Qt::ApplicationInactive); }, [&] { appState(Qt::ApplicationActive); }, 60'000, 1},
        {"minimised", [this] { nav->showMinimized(); }, [this] { nav->showNormal(); }, 1'000, 1},
        {"hidden", [this] { nav->hide(); }, [this] { nav->show(); }, 1'000, 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        row.leave();
        QCoreApplication::processEvents();
        clock->advance(row.awayMs); // the fast ticks of the absence poll as before
        // Read after the clock has moved, so ticks that fell within the absence are already
        // included and the difference shows just what the return itself started.
        const int before = screen->model().automaticPollCount();
        row.back();
        QCoreApplication::processEvents();
        EXPECT_EQ(screen->model().automaticPollCount() - before, row.polls);
        // The count is met from the start, so this merely waits for a running poll to land; one
        // still out would leak into the next row.
        settlePolls(reads());
    }
}

// F5 is the page's key: it refreshes with the focus on one of the page's buttons too.
TEST_F(OrderStatusScreenTest, F5RefreshesWhereverTheFocusIsOnThePage) {
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("active"));
    open();
    settlePolls(1);
    // Qt gives a widget real keyboard focus only in the active window, so without this the
    // hasFocus() check below would fail.
    ASSERT_TRUE(WindowClicks::activate(screen->window()));
    QWidget *help = screen->findChild<QWidget *>(QStringLiteral("orderStatusHelp"));
    ASSERT_TRUE(help);
    help->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(help->hasFocus());
    WindowClicks::key(Qt::Key_F5);
    settlePolls(2);
    // The clock stands still, so the second read can come only from the key.
    EXPECT_EQ(reads(), 2);
}

// The page polls every few seconds: a poll that changes nothing it shows leaves its controls be,
// so the keyboard's focus stays where it is; one that changes the page puts it back on the
// control of the same name.
TEST_F(OrderStatusScreenTest, PollsKeepTheKeyboardWhereItIs) {
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("pending_payment"));
    open();
    settlePolls(1);
    ASSERT_TRUE(WindowClicks::activate(nav.get()));
    // A QPointer turns null when its widget is destroyed, so a rebuilt page shows up as a failed
    // check below instead of a dangling pointer.
    const QPointer<QWidget> help = find(QStringLiteral("orderStatusHelp"));
    ASSERT_NE(help, nullptr);
    help->setFocus(Qt::TabFocusReason);
    for (int poll = 2; poll <= 3; ++poll) {
        clock->advance(OrderStatusModel::kFastPeriodMs);
        settlePolls(poll);
    }
    ASSERT_TRUE(help) << "the page was built anew";
    EXPECT_EQ(QApplication::focusWidget(), help.data());

    // A paid order no longer offers to pay again, so this answer really changes the page's
    // controls, unlike the two repeated ones before it.
    backend.setAnswer("GET", kStatusScreenOrderRoute, statusScreenOrder("paid"));
    clock->advance(OrderStatusModel::kFastPeriodMs);
    settlePolls(4);
    settle([&] { return !shows(QStringLiteral("orderStatusPayAgain")); });
    // The button may be a new object after the change, so it is recognised by name and not by the
    // earlier pointer.
    QWidget *focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName(), QStringLiteral("orderStatusHelp"));
}
