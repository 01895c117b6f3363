/*
 * Opens the purchases list, the purchase detail page and the subscriptions hub in a real navigator
 * and checks what they show, what they request and where their buttons lead. Most orders come from
 * the fixtures' seven, read through the list route; the hub also reads each order's details from
 * the order route. A test pushes a page, waits on its model, lets the event loop build the widgets
 * and only then looks them up by object name. Leaving for the VPN or support tab is checked in two
 * parts: the pages above the shell close, and AppShellService holds the pending intent.
 */
#include "window_clicks.h"
#include "app/orders/screens/orders_screens_support.h"

#include "net/api_client.h"
#include "orders/order_list_models.h"
#include "orders/order_status_model.h"
#include "orders/purchase_caches.h"
#include "orders/screens/my_purchases_screen.h"
#include "orders/screens/my_subscriptions_hub_screen.h"
#include "orders/screens/purchase_detail_screen.h"
#include "orders/vpn_order_import.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "orders/widgets/order_page_parts.h"
#include "vpn/vpn_controller.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/lists/kit_tiles.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/lists/state_view.h"
#include "utils/detached_tasks.h"

#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>

namespace {

const char *const kListsScreenListRoute = "/api/v1/me/orders";
const char *const kListsScreenOrderRoute = "/api/v1/orders/{id}";

// An order with nothing but an id and a status, for detail pages that are opened directly without
// the list.
TariffProposalRequestItem listsScreenOrder(const char *id, const char *status) {
    TariffProposalRequestItem item;
    item.id = QString::fromLatin1(id);
    item.orderStatus = QString::fromUtf8(status);
    return item;
}

class OrderListsScreensTest : public OrdersScreensTest {
protected:
    // Looked up anew on each call, so the rows are those of the moment; a list kept across a
    // reload may hold rows that have been replaced.
    QList<KitListTile *> purchaseRows() const { return nav->findChildren<KitListTile *>(QStringLiteral("purchaseRow")); }
    // The tab's list, chosen and laid out (its rows are built only when shown).
    LazyList *showTab(MySubscriptionsHubScreen *hub, OrderHubTab tab) const {
        hub->selectTab(tab);
        QCoreApplication::processEvents();
        // The cast is unchecked and relies on each tab's page being a LazyList.
        auto *list = static_cast<LazyList *>(hub->tabPage(tab));
        list->layoutNow();
        QCoreApplication::processEvents();
        return list;
    }
    // Switches the hub to the tab as a side effect, since cards exist only in a list that has been
    // laid out. Returns null if the order is not in that tab, so callers assert before using the
    // card.
    QWidget *hubCard(const QString &orderId, OrderHubTab tab, MySubscriptionsHubScreen *hub) const {
        for (QWidget *card : showTab(hub, tab)->findChildren<QWidget *>(QStringLiteral("hubOrderCard")))
            if (card->property("orderId").toString() == orderId)
                return card;
        return nullptr;
    }
};

} // namespace

TEST_F(OrderListsScreensTest, PurchasesListTheOrdersAndOpenTheDetail) {
    auto *screen = pushPage(new MyPurchasesScreen);
    settle([&] { return !screen->model().loading(); });
    // The model is ready before its rows are, so one pass of the event loop lets the list build
    // them.
    QCoreApplication::processEvents();
    const QList<KitListTile *> rows = purchaseRows();
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0]->title(), QStringLiteral("Северный Щит"));
    EXPECT_EQ(rows[0]->subtitle(), QStringLiteral("Готово"));
    EXPECT_EQ(rows[1]->subtitle(), QStringLiteral("Ожидается оплата"));

    // The detail page; its closing reloads the list silently.
    const int listReads = backend.requestCount("GET", kListsScreenListRoute);
    ASSERT_TRUE(WindowClicks::tap(rows[1]));
    settle([&] { return find(QStringLiteral("PurchaseDetailScreen")) != nullptr; });
    EXPECT_EQ(text("purchaseHint"), QStringLiteral("ожидается оплата"));
    nav->pop();
    settle([&] { return backend.requestCount("GET", kListsScreenListRoute) == listReads + 1; });

    // A pull reloads the list.
    find<LazyList>(QStringLiteral("purchasesList"))->refresh();
    settle([&] { return backend.requestCount("GET", kListsScreenListRoute) == listReads + 2; });
    settle([&] { return !screen->model().loading(); });
    EXPECT_EQ(purchaseRows().size(), 7);
}

// A silent reload that works again brings the list back: the error view must not stay until
// "Повторить".
TEST_F(OrderListsScreensTest, ASilentReloadThatWorksClearsTheError) {
    // This answer stands for every list request until clearAnswers(), after which the fixtures'
    // orders are served again.
    backend.setAnswer("GET", kListsScreenListRoute, FakeResponse::json({{"error", "down"}}, 503));
    auto *purchases = pushPage(new MyPurchasesScreen);
    settle([&] { return purchases->model().error().has_value(); });
    QCoreApplication::processEvents();
    auto *state = find<KitStateView>(QStringLiteral("purchasesState"));
    ASSERT_TRUE(state && state->isVisibleTo(nav.get()));
    EXPECT_EQ(state->content().text,
              QStringLiteral("Не удалось загрузить покупки. Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже."));

    backend.clearAnswers();
    // One reload period of virtual time triggers the silent reload; no button is pressed. The same
    // state view found above must then be hidden, so the pointer is kept on purpose.
    clock->advance(MyPurchasesModel::kReloadPeriodMs);
    settle([&] { return !purchases->model().error(); });
    QCoreApplication::processEvents();
    EXPECT_EQ(purchaseRows().size(), 7);
    EXPECT_FALSE(state->isVisibleTo(nav.get()));
    nav->pop();

    backend.setAnswer("GET", kListsScreenListRoute, FakeResponse::json({{"error", "down"}}, 503));
    auto *hub = pushPage(new MySubscriptionsHubScreen);
    settle([&] { return hub->model().error().has_value(); });
    QCoreApplication::processEvents();
    backend.clearAnswers();
    clock->advance(SubscriptionsHubModel::kReloadPeriodMs);
    // The missing error alone would not show that orders arrived, so the hub has to hold all seven
    // as well.
    settle([&] { return !hub->model().error() && hub->model().orders().size() == 7; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(find(QStringLiteral("hubState"))->isVisibleTo(nav.get()));
}

// With the network up, what the server did is what the list says: a failing server is not a
// missing network.
TEST_F(OrderListsScreensTest, TheErrorLineNamesWhatTheServerDid) {
    struct Row {
        const char *name;
        FakeResponse answer;
        bool frozen;
        QString line;
    };
    // Five ways to fail and four different lines. Text that is not JSON and a list with one
    // malformed order read the same, so a single id of a wrong type rejects the whole list. A
    // dropped connection and a frozen server both read "не отвечает", but only the frozen one
    // advises checking the connection.
    const Row rows[] = {
        {"server error", FakeResponse::json({{"error", {{"code", 503}, {"message", "fault"}}}}, 503), false,
         QStringLiteral("Не удалось загрузить покупки. Сервер ответил с ошибкой. Попробуйте ещё раз чуть позже.")},
        {"not JSON", FakeResponse::text(QStringLiteral("<html>gateway</html>")), false,
         QStringLiteral("Не удалось загрузить покупки. Сервер прислал ответ, который не удалось прочитать. "
                        "Попробуйте ещё раз чуть позже.")},
        {"an order of a wrong type", FakeResponse::json({{"orders", FakeJson::array({{{"id", "a"}}, {{"id", 5}}})}}), false,
         QStringLiteral("Не удалось загрузить покупки. Сервер прислал ответ, который не удалось прочитать. "
                        "Попробуйте ещё раз чуть позже.")},
        {"connection dropped", FakeResponse::closeConnection(), false,
         QStringLiteral("Не удалось загрузить покупки. Сервер не отвечает. Попробуйте ещё раз чуть позже.")},
        {"frozen", FakeResponse::silence(), true,
         QStringLiteral("Не удалось загрузить покупки. Сервер не отвечает. Проверьте соединение и попробуйте ещё раз.")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        backend.setAnswer("GET", kListsScreenListRoute, row.answer);
        // Taken before the page is pushed, so the page's own request is the one that raises it.
        const quint64 written = ApiClient::requestsWritten();
        auto *screen = pushPage(new MyPurchasesScreen);
        if (row.frozen) {
            // The request timeout runs on virtual time. The clock may move only after the request
            // has been written, or the time would pass before there is anything to time out.
            settle([&] { return ApiClient::requestsWritten() > written; });
            clock->advance(ApiClient::kRequestTimeout.count());
        }
        settle([&] { return screen->model().error().has_value(); });
        QCoreApplication::processEvents();
        // Searched within this screen, so a view of the previous row's page cannot answer for it.
        auto *state = screen->findChild<KitStateView *>(QStringLiteral("purchasesState"));
        ASSERT_TRUE(state && state->isVisibleTo(nav.get()));
        EXPECT_EQ(state->content().text, row.line);
        nav->pop();
        QCoreApplication::processEvents();
    }
}

// An empty list is a successful load with its own view and text, separate from the error state.
TEST_F(OrderListsScreensTest, EmptyPurchasesSayNoPurchasesYet) {
    backend.setAnswer("GET", kListsScreenListRoute, FakeResponse::json({{"orders", FakeJson::array()}}));
    auto *screen = pushPage(new MyPurchasesScreen);
    settle([&] { return !screen->model().loading(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(QStringLiteral("purchasesEmpty")));
    EXPECT_EQ(text(QStringLiteral("purchasesEmpty")), QStringLiteral("Покупок пока нет"));
}

TEST_F(OrderListsScreensTest, DetailOffersFollowTheNormalisedStatus) {
    struct Row {
        const char *status;
        std::optional<double> amount;
        QStringList shown;
        QStringList hidden;
    };
    // The amount is hidden both when it is missing and when it is 0. "PENDING_PAYMENT" and "
    // Active " must offer what their normalised forms do, and a failed order keeps its amount and
    // the help button but can no longer be paid.
    const Row rows[] = {
        {"pending_payment", 249, {"purchasePay", "purchaseAmount", "purchaseHelp"},
         {"purchaseOpenVpn", "postPurchaseSuccessCard"}},
        // The card and the buttons read the status alike: " Active " gets both.
        {" Active ", 0, {"purchaseOpenVpn", "purchaseUpdateVpn", "postPurchaseSuccessCard"},
         {"purchasePay", "purchaseAmount"}},
        {"PENDING_PAYMENT", std::nullopt, {"purchasePay"}, {"purchaseAmount", "purchaseOpenVpn"}},
        {"failed", 99.6, {"purchaseAmount", "purchaseHelp"}, {"purchasePay", "purchaseOpenVpn"}},
    };
    // The order route says "active" for every row, so the differences between rows come from the
    // order handed to the page.
    backend.setAnswer("GET", kListsScreenOrderRoute, FakeResponse::json({{"id", "x"}, {"status", "active"}}));
    for (const Row &row : rows) {
        SCOPED_TRACE(row.status);
        TariffProposalRequestItem order = listsScreenOrder("ord-9", row.status);
        order.amountRub = row.amount;
        auto *page = pushPage(new PurchaseDetailScreen(order, std::nullopt));
        settle([&] { return !page->linkLoading(); });
        QCoreApplication::processEvents();
        // Names are searched within this page, so equally named widgets on other pages do not
        // count.
        for (const QString &name : row.shown)
            EXPECT_TRUE(shows(name, page)) << qPrintable(name);
        for (const QString &name : row.hidden)
            EXPECT_FALSE(shows(name, page)) << qPrintable(name);
        // Amounts are shown in whole roubles: 99.6 is rounded up to 100, not cut to 99.
        if (row.amount && *row.amount == 99.6) {
            EXPECT_EQ(text(QStringLiteral("purchaseAmount"), page), QStringLiteral("100 ₽"));
        }
        nav->pop();
        QCoreApplication::processEvents();
    }
}

TEST_F(OrderListsScreensTest, DetailVpnButtonsWithoutALink) {
    // The order is active, but its details carry no link, which is the state just after payment.
    backend.setAnswer("GET", kListsScreenOrderRoute, FakeResponse::json({{"id", "ord-9"}, {"status", "active"}}));
    auto *page = pushPage(new PurchaseDetailScreen(listsScreenOrder("ord-9", "active"), std::nullopt));
    settle([&] { return !page->linkLoading(); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(shows(QStringLiteral("successCardPreparing"), page));

    click(QStringLiteral("purchaseOpenVpn"), page);
    settle([] { return AppShellService::instance().pendingVpnOpen().has_value(); });
    // With no link to pass on, the intent names the order and does not ask to connect. When the
    // link is known it is the other way round: the link is set, the order id is empty and
    // autoConnect is true.
    EXPECT_EQ(AppShellService::instance().pendingVpnOpen(),
              (VpnOpenIntent{.orderId = QStringLiteral("ord-9"), .subscriptionUrl = std::nullopt, .autoConnect = false}));
    // The VPN tab is in front: no page is left over it.
    settle([&] { return nav->depth() == 1; });

    // "Обновить в VPN" imports through the controller and tells why it could not.
    page = pushPage(new PurchaseDetailScreen(listsScreenOrder("ord-9", "active"), std::nullopt));
    settle([&] { return !page->linkLoading(); });
    click(QStringLiteral("purchaseUpdateVpn"), page);
    // Waits for the prefix only, so a wrong ending fails the comparison below with both texts
    // shown instead of running into a timeout.
    settle([&] { return snack().startsWith(QStringLiteral("Не удалось обновить: ")); });
    // The controller's "Bad state: У заказа нет subscriptionUrl" stays in the log.
    EXPECT_EQ(snack(), QStringLiteral("Не удалось обновить: Ссылка готовится… Обновите экран через минуту или проверьте почту."));
}

TEST_F(OrderListsScreensTest, DetailPayAndHelp) {
    // Cached links: no backend call.
    const QList<CheckoutPayLink> cached = {{"card", "Карта", "https://pay/cached"}};
    // Cached links are used before the backend is asked: the flow gets exactly these, and the
    // order route has no reads.
    runTask(PurchasePayLinksCache::save(QStringLiteral("ord-9"), cached));
    auto *page = pushPage(new PurchaseDetailScreen(listsScreenOrder("ord-9", "pending_payment"), std::nullopt));
    click(QStringLiteral("purchasePay"), page);
    settle([&] { return flows->resumes.size() == 1; });
    EXPECT_EQ(flows->resumes[0].links, cached);
    EXPECT_EQ(backend.requestCount("GET", kListsScreenOrderRoute), 0);

    // No cached and no fresh links: the snack, and the button works again.
    runTask(PurchasePayLinksCache::remove(QStringLiteral("ord-9")));
    backend.setAnswer("GET", kListsScreenOrderRoute, FakeResponse::json({{"id", "ord-9"}, {"status", "pending_payment"}}));
    click(QStringLiteral("purchasePay"), page);
    settle([&] { return snack() == QStringLiteral("Не удалось получить ссылки на оплату. Проверьте интернет и попробуйте ещё раз."); });
    // The snack can appear before the button has left its loading state, so the events still
    // queued are run first.
    QCoreApplication::processEvents();
    // The button is checked twice because a disabled one and one still loading are separate
    // states, and either would block another try.
    EXPECT_TRUE(find<QAbstractButton>(QStringLiteral("purchasePay"), page)->isEnabled());
    EXPECT_FALSE(find<KitButton>(QStringLiteral("purchasePay"), page)->isLoading());
    // Still the one resume from the cached links: without links the payment flow is not opened
    // with an empty list.
    EXPECT_EQ(flows->resumes.size(), 1u);

    // Help without a provider: the order and the source, no provider.
    click(QStringLiteral("purchaseHelp"), page);
    settle([&] { return nav->depth() == 1; });
    const auto support = AppShellService::instance().pendingSupportIntent();
    ASSERT_TRUE(support.has_value());
    EXPECT_EQ(support->contextProviderId, std::nullopt);
    EXPECT_EQ(support->orderId, QStringLiteral("ord-9"));
    EXPECT_EQ(support->source, QStringLiteral("purchase_detail"));
    EXPECT_TRUE(support->createTicketIfMissing);
}

TEST_F(OrderListsScreensTest, HubSortsTheOrdersByTab) {
    auto *hub = pushPage(new MySubscriptionsHubScreen);
    // Details arrive order by order after the list, so the end of loading is not enough. An empty
    // list is refused first, because the loop would find nothing missing in it and report success.
    const auto allDetailsIn = [hub] {
        if (hub->model().loading() || hub->model().orders().isEmpty())
            return false;
        for (const TariffProposalRequestItem &order : hub->model().orders())
            if (!hub->model().hasDetails(order.id))
                return false;
        return true;
    };
    settle(allDetailsIn);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // The tabs overlap: ord-1004 is listed under both expired and errors, so the five tabs hold
    // eight cards for seven orders. The ids are compared in sequence, so the order of the cards
    // within a tab counts too.
    const std::pair<OrderHubTab, QStringList> tabs[] = {
        {OrderHubTab::active, {"ord-1001", "ord-1003"}},
        {OrderHubTab::unpaid, {"ord-1002", "ord-1006"}},
        {OrderHubTab::expired, {"ord-1004", "ord-1007"}},
        {OrderHubTab::errors, {"ord-1004"}},
        {OrderHubTab::cancelled, {"ord-1005"}},
    };
    for (const auto &[tab, ids] : tabs) {
        SCOPED_TRACE(int(tab));
        QStringList shown;
        for (QWidget *card : showTab(hub, tab)->findChildren<QWidget *>(QStringLiteral("hubOrderCard")))
            shown << card->property("orderId").toString();
        EXPECT_EQ(shown, ids);
        // The number on the tab button has to match the cards actually built, not just the model.
        EXPECT_EQ(hub->tabButton(tab)->count(), ids.size());
    }
    EXPECT_EQ(hub->tabButton(OrderHubTab::inApp)->count(), 0);
    showTab(hub, OrderHubTab::inApp);
    EXPECT_EQ(text(QStringLiteral("hubEmpty_5"), hub), QStringLiteral("Нет подписок в приложении"));

    // The active order's link: copy, then open in the VPN tab from the shell.
    QWidget *card = hubCard(QStringLiteral("ord-1001"), OrderHubTab::active, hub);
    ASSERT_NE(card, nullptr);
    // Taken from the model, so the text, the clipboard and the intent further down are all held
    // against the same link.
    const QString url = *hub->model().subscriptionUrlFor(QStringLiteral("ord-1001"));
    EXPECT_EQ(text(QStringLiteral("subscriptionUrlText"), card), url);
    card->findChild<QAbstractButton *>(QStringLiteral("subscriptionUrlCopy"))->click();
    EXPECT_EQ(AppClipboard::text(), url);
    EXPECT_EQ(snack(), QStringLiteral("Ссылка скопирована"));
    // The provisioning order has no link yet: its block says nothing more once fetched.
    QWidget *provisioning = hubCard(QStringLiteral("ord-1003"), OrderHubTab::active, hub);
    ASSERT_NE(provisioning, nullptr);
    EXPECT_EQ(provisioning->findChild<QWidget *>(QStringLiteral("subscriptionUrlText")), nullptr);

    // Each order's details are read once per opening, not per reload, also a pull's.
    const int detailReads = backend.requestCount("GET", kListsScreenOrderRoute);
    // One read for each of the seven orders, and the figure must not grow in the steps that
    // follow.
    EXPECT_EQ(detailReads, 7);
    const int listReads = backend.requestCount("GET", kListsScreenListRoute);
    showTab(hub, OrderHubTab::active)->refresh();
    settle([&] { return backend.requestCount("GET", kListsScreenListRoute) > listReads && !hub->model().loading(); });
    // A second reload, called on the model directly this time, so both ways of reloading are
    // behind the final count.
    runTask(hub->model().load(true));
    // The rebuilt cards would ask for missing details from a zero timer: one queued after them
    // has run once they have, and their fetches end before the count is read.
    QCoreApplication::processEvents();
    bool cardsAsked = false;
    QTimer::singleShot(0, [&] { cardsAsked = true; });
    settle([&] { return cardsAsked && detachedTasksRunning(QStringLiteral("hub order details")) == 0; });
    EXPECT_EQ(backend.requestCount("GET", kListsScreenOrderRoute), detailReads);

    // The reloads may have rebuilt the cards, so the earlier pointer must not be used again and
    // the card is looked up once more.
    card = hubCard(QStringLiteral("ord-1001"), OrderHubTab::active, hub);
    ASSERT_NE(card, nullptr);
    card->findChild<QAbstractButton *>(QStringLiteral("subscriptionUrlOpen"))->click();
    settle([&] { return nav->depth() == 1 && AppShellService::instance().pendingVpnOpen().has_value(); });
    EXPECT_EQ(AppShellService::instance().pendingVpnOpen(),
              (VpnOpenIntent{.orderId = std::nullopt, .subscriptionUrl = url, .autoConnect = true}));
}

// Checks the rows of a failed order's panel and their sequence; the explanation of the failure
// comes last, after the ordinary facts of the purchase.
TEST_F(OrderListsScreensTest, HubPanelOfAFailedOrder) {
    auto *hub = pushPage(new MySubscriptionsHubScreen);
    settle([&] { return !hub->model().loading() && hub->model().hasDetails(QStringLiteral("ord-1004")); });
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QWidget *card = hubCard(QStringLiteral("ord-1004"), OrderHubTab::errors, hub);
    ASSERT_NE(card, nullptr);
    auto *panel = card->findChild<OrderPurchaseInfoPanel *>();
    ASSERT_NE(panel, nullptr);
    QStringList labels;
    for (const auto &[label, value] : panel->rows())
        labels << label;
    EXPECT_EQ(labels, (QStringList{"Дата покупки", "Тариф", "Активна до", "Сумма", "Платёж", "Заказ", "Что случилось"}));
    // The expected text is computed by the same function that the text tests pin, so a change of
    // wording needs no edit here. What is checked is that the panel passes on the order's code and
    // message.
    EXPECT_EQ(panel->rows().back().second,
              orderUserFacingError(QStringLiteral("timeout_provisioning"), QStringLiteral("provisioning timed out")));
}

// A node typed in by hand is stored as "manual:<id>": no address to show, copy or import; its
// "Открыть VPN" makes it the active one and opens the tab without a URL.
TEST_F(OrderListsScreensTest, InAppTabManualEntryHasNoLink) {
    VpnSubscriptionEntry manual;
    manual.id = QStringLiteral("m1");
    manual.url = QStringLiteral("manual:node_0");
    VpnSubscriptionEntry remote;
    remote.id = QStringLiteral("r1");
    remote.url = QStringLiteral("https://sub.example/abc");
    // The entries are saved in this sequence and the cards follow it: cards[0] is the manual one,
    // cards[1] the remote one.
    runTask(VpnSubscriptionsStore::saveAll({manual, remote}));

    auto *hub = pushPage(new MySubscriptionsHubScreen);
    settle([&] { return !hub->model().loading() && hub->model().stored().size() == 2; });
    // Cards are rebuilt as the orders' details come in: hold none across event processing.
    const QList<QWidget *> cards = showTab(hub, OrderHubTab::inApp)->findChildren<QWidget *>(QStringLiteral("hubInAppCard"));
    ASSERT_EQ(cards.size(), 2);
    EXPECT_EQ(hub->tabButton(OrderHubTab::inApp)->count(), 2);
    // Link text and copy button are absent, not merely hidden, whereas the open button used below
    // exists for a manual entry too.
    EXPECT_EQ(cards[0]->findChild<QWidget *>(QStringLiteral("subscriptionUrlText")), nullptr);
    EXPECT_EQ(cards[0]->findChild<QWidget *>(QStringLiteral("subscriptionUrlCopy")), nullptr);
    auto *remoteLink = cards[1]->findChild<KitLabel *>(QStringLiteral("subscriptionUrlText"));
    ASSERT_NE(remoteLink, nullptr);
    EXPECT_EQ(remoteLink->plainText(), QStringLiteral("https://sub.example/abc"));

    cards[0]->findChild<QAbstractButton *>(QStringLiteral("subscriptionUrlOpen"))->click();
    settle([&] { return nav->depth() == 1 && AppShellService::instance().pendingVpnOpen().has_value(); });
    // The intent names neither an order nor a link, so the choice of node travels through the
    // store: the manual entry must be the active id by then.
    EXPECT_EQ(AppShellService::instance().pendingVpnOpen(),
              (VpnOpenIntent{.orderId = std::nullopt, .subscriptionUrl = std::nullopt, .autoConnect = true}));
    EXPECT_EQ(runTask(VpnSubscriptionsStore::activeId()), QStringLiteral("m1"));
}

// The order is paid on a status page above the list and its purchase page: both pages beneath
// show the new state, because the status poll announces it.
TEST_F(OrderListsScreensTest, PagesBeneathTheStatusPageFollowTheOrdersNewState) {
    auto *list = pushPage(new MyPurchasesScreen);
    settle([&] { return !list->model().loading(); });
    QCoreApplication::processEvents();
    // The second row is ord-1002, whose status is changed below. Its purchase page now lies over
    // the list, and both must follow the change.
    ASSERT_TRUE(WindowClicks::tap(purchaseRows()[1]));
    settle([&] { return find(QStringLiteral("PurchaseDetailScreen")) != nullptr; });
    EXPECT_EQ(text("purchaseStatus"), QStringLiteral("Ожидается оплата"));
    const int listReads = backend.requestCount("GET", kListsScreenListRoute);

    // The backend has the order paid; the status page's poll reads it.
    for (FakeJson &order : backend.data(QStringLiteral("orders/orders"))["orders"])
        if (order["id"] == "ord-1002")
            order["status"] = "active";
    // The model is started without a page of its own. The purchase page and the list have no link
    // to it here, so they can learn the new state only from what it announces.
    OrderStatusModel status(QStringLiteral("ord-1002"));
    status.start();
    settle([&] { return text("purchaseStatus") == QStringLiteral("Готово"); });
    EXPECT_EQ(text("purchaseStatus"), QStringLiteral("Готово"));
    // The size is tested before the index is used, because this condition is evaluated repeatedly
    // while the list is being reloaded.
    settle([&] { return list->model().orders().size() > 1 && list->model().orders()[1].orderStatus == QStringLiteral("active"); });
    // A lower bound: one read for each of the two pages is required, and further reloads do no
    // harm.
    EXPECT_GE(backend.requestCount("GET", kListsScreenListRoute), listReads + 2) << "the purchase page and the list read it";
    EXPECT_EQ(list->model().orders()[1].orderStatus, QStringLiteral("active"));
}

// The hub's status tabs with the keyboard only: Tab reaches the selected tab, the arrows move
// along the row without opening, Enter opens the tab, and a screen reader reads the list, each
// tab with its count and the selected one.
TEST_F(OrderListsScreensTest, HubTabsAreOneTabListForTheKeyboardAndAScreenReader) {
    auto *hub = pushPage(new MySubscriptionsHubScreen);
    settle([hub] { return !hub->model().loading() && hub->model().orders().size() == 7; });
    // Qt reports a focus widget only for the active window, so without this the key presses below
    // would find no focused tab.
    ASSERT_TRUE(WindowClicks::activate(nav.get()));
    // Null when the focus is nowhere or on something other than a hub tab, which lets it serve
    // both as a test and as a pointer.
    const auto focusedTab = [] { return qobject_cast<HubTabButton *>(QApplication::focusWidget()); };
    // Other controls may come first in the focus chain, so Tab is pressed until a tab button has
    // the focus. Ten presses are the bound: a row that cannot be reached fails the assertion below
    // instead of looping for ever.
    for (int i = 0; i < 10 && !focusedTab(); ++i)
        WindowClicks::key(Qt::Key_Tab);
    ASSERT_EQ(focusedTab(), hub->tabButton(OrderHubTab::active)) << "Tab reaches the selected tab";
    QAccessibleInterface *tab = QAccessible::queryAccessibleInterface(focusedTab());
    EXPECT_EQ(tab->role(), QAccessible::PageTab);
    // The count is part of the accessible name, here the fixtures' two active orders.
    EXPECT_EQ(tab->text(QAccessible::Name), QStringLiteral("Активные, 2"));
    EXPECT_TRUE(tab->state().selected);
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(find(QStringLiteral("hubTabBar")));
    EXPECT_EQ(list->role(), QAccessible::PageTabList);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Статусы подписок"));

    WindowClicks::key(Qt::Key_Right);
    WindowClicks::key(Qt::Key_Right);
    // From active, two steps to the right pass unpaid and land on expired. Only the focus moves,
    // which is why the open tab is checked separately.
    EXPECT_EQ(focusedTab(), hub->tabButton(OrderHubTab::expired));
    EXPECT_EQ(hub->currentTab(), OrderHubTab::active) << "the arrows do not open a tab";
    WindowClicks::key(Qt::Key_Return);
    EXPECT_EQ(hub->currentTab(), OrderHubTab::expired);
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(focusedTab())->state().selected);
    EXPECT_TRUE(hub->tabPage(OrderHubTab::expired)->isVisible());
    WindowClicks::key(Qt::Key_Left);
    WindowClicks::key(Qt::Key_Left);
    WindowClicks::key(Qt::Key_Left);
    // Three steps left from expired: unpaid, active, then past the start of the row to its last
    // tab, inApp. Expired remains the open tab throughout.
    EXPECT_EQ(focusedTab(), hub->tabButton(OrderHubTab::inApp)) << "round at the ends";

    // Tab leaves the row for the open tab's page; Shift+Tab comes back to the selected tab.
    WindowClicks::key(Qt::Key_Tab);
    // The focus was on inApp, yet Tab moves neither to a neighbouring tab nor to the page of
    // inApp: the row is a single stop for the Tab key.
    ASSERT_FALSE(focusedTab());
    EXPECT_TRUE(hub->tabPage(OrderHubTab::expired)->isAncestorOf(QApplication::focusWidget()));
    WindowClicks::key(Qt::Key_Backtab);
    // Coming back lands on the open tab, not on inApp, where the arrows had last left the focus.
    EXPECT_EQ(focusedTab(), hub->tabButton(OrderHubTab::expired));
}
