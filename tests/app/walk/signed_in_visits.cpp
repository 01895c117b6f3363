#include "app/walk/signed_in_visits.h"

#include "window_clicks.h"

#include "catalog/catalog_link_routes.h"
#include "navigation/profile_routes.h"
#include "orders/order_list_models.h"
#include "orders/order_status_model.h"
#include "orders/screens/my_subscriptions_hub_screen.h"
#include "orders/screens/order_status_screen.h"
#include "orders/screens/payment_web_view_screen.h"
#include "orders/screens/purchase_coordinator.h"
#include "orders/screens/purchase_detail_screen.h"
#include "orders/widgets/order_progress_page.h"
#include "orders/widgets/post_purchase_success_card.h"
#include "shell/screens/main_shell.h"
#include "support/screens/support_chat_screen.h"
#include "support/support_chat_model.h"
#include "support/widgets/chat_image_lightbox.h"
#include "support/widgets/support_hub_views.h"
#include "widgets/kit/images/network_image.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtWidgets/QMainWindow>

namespace {

// The sample account's order awaiting payment, and its active one.
const QString kUnpaidOrder = QStringLiteral("ord-1002");
const QString kActiveOrder = QStringLiteral("ord-1001");
// The ticket whose conversation holds a picture.
const QString kPictureTicket = QStringLiteral("Северный Щит");

Navigator *rootNavigator(WalkApp &app) { return Navigator::maybeOf(app.shell(), true); }

QString topRoute(WalkApp &app) {
    Navigator *nav = rootNavigator(app);
    return nav ? nav->currentRoute().name : QString();
}

bool waitForTop(WalkApp &app, const QString &route) {
    return WalkApp::runUntil([&] { return topRoute(app) == route; });
}

// The first widget named name that shows (and that pick accepts).
QWidget *shownNamed(WalkApp &app, const QString &name, const std::function<bool(QWidget *)> &pick = {}) {
    for (QWidget *w : app.window()->findChildren<QWidget *>(name))
        if (w->isVisible() && (!pick || pick(w)))
            return w;
    return nullptr;
}

// A click where the widget named name shows, once it shows and is enabled (scrolled to first).
bool press(WalkApp &app, const QString &name, const std::function<bool(QWidget *)> &pick = {}) {
    return WalkApp::runUntil([&] {
        QWidget *w = shownNamed(app, name, pick);
        return w && w->isEnabled() && WindowClicks::revealAndClick(app.window(), w);
    });
}

// Waits for the window to be quiet (a page with a spinner may not be: it is walked as it is).
bool settled(WalkApp &app) {
    app.settleWindow();
    return true;
}

// Signed in, the shell with nothing over it.
bool signedInShell(WalkApp &app) {
    if (!app.ensureSignedIn())
        return false;
    app.closeRoute();
    return rootNavigator(app) && rootNavigator(app)->depth() == 1;
}

// "Мои подписки" on top with every order's details in (the cards are not built again under the
// walk), its first tab chosen.
MySubscriptionsHubScreen *openHub(WalkApp &app) {
    if (!signedInShell(app) || !app.openRoute(ProfileRoutes::kMySubscriptionsHub.name(), std::any()))
        return nullptr;
    MySubscriptionsHubScreen *hub = nullptr;
    const bool loaded = WalkApp::runUntil([&] {
        hub = app.window()->findChild<MySubscriptionsHubScreen *>();
        if (!hub || hub->model().loading() || hub->model().orders().isEmpty())
            return false;
        for (const TariffProposalRequestItem &order : hub->model().orders())
            if (!hub->model().hasDetails(order.id) || hub->model().isFetching(order.id))
                return false;
        return true;
    });
    if (!loaded)
        return nullptr;
    hub->selectTab(OrderHubTab::active);
    app.settleWindow();
    return hub;
}

// The purchase page of order, opened from its card in tab of "Мои подписки", its link in.
bool openPurchase(WalkApp &app, OrderHubTab tab, const QString &order) {
    MySubscriptionsHubScreen *hub = openHub(app);
    if (!hub)
        return false;
    if (tab != hub->currentTab()) {
        // The tab chosen as a user chooses it.
        HubTabButton *button = hub->tabButton(tab);
        if (!button || !WindowClicks::clickWidget(app.window(), button) ||
            !WalkApp::runUntil([&] { return hub->currentTab() == tab; }))
            return false;
        app.settleWindow();
    }
    if (!press(app, QStringLiteral("hubOrderCard"), [&](QWidget *w) { return w->property("orderId").toString() == order; }) ||
        !waitForTop(app, QString::fromLatin1(PurchaseDetailScreen::kRouteName)))
        return false;
    auto *page = qobject_cast<PurchaseDetailScreen *>(rootNavigator(app)->currentRoute().widget.data());
    if (!page || !WalkApp::runUntil([&] { return !page->linkLoading(); }))
        return false;
    app.settleWindow();
    return true;
}

// The unpaid order as the sample data has it; the card's payment page returns by itself after
// redirectMs.
FakeJson &resetUnpaidOrder(FakeBackend &backend, int redirectMs) {
    static const FakeJson original = [&backend] {
        const FakeJson sample = backend.fixture(QStringLiteral("orders/orders.json"));
        for (const FakeJson &order : sample["orders"])
            if (order.value("id", FakeJson()) == kUnpaidOrder.toStdString())
                return order;
        return FakeJson();
    }();
    backend.data(QStringLiteral("orders/create"))["payRedirectMs"] = redirectMs;
    for (FakeJson &order : backend.data(QStringLiteral("orders/orders"))["orders"])
        if (order.value("id", FakeJson()) == kUnpaidOrder.toStdString())
            return order = original;
    static FakeJson none;
    return none;
}

// "Оплатить" on the unpaid order's purchase page, the order moving along sequence from then on as
// it is read (each read a step; the last stays): its payment page opens.
bool openPayment(WalkApp &app, FakeBackend &backend, const FakeJson &sequence, int redirectMs) {
    resetUnpaidOrder(backend, redirectMs);
    if (!openPurchase(app, OrderHubTab::unpaid, kUnpaidOrder))
        return false;
    if (!sequence.is_null())
        resetUnpaidOrder(backend, redirectMs)["statusSequence"] = sequence;
    return press(app, QStringLiteral("purchasePay"));
}

// The first web page of the process leaves the window inactive (the engine has Qt make it anew
// for its drawing); a desktop's window manager hands it the keyboard back, as here. True when
// the window is active.
bool keyboardBack(WalkApp &app) {
    return app.window()->isActiveWindow() || WindowClicks::activate(app.window());
}

// The status page the payment page returns to, its order read (what it opens over itself, the
// success sheet, may be over it).
OrderStatusScreen *openStatus(WalkApp &app, FakeBackend &backend, const FakeJson &sequence) {
    if (!openPayment(app, backend, sequence, 0))
        return nullptr;
    OrderStatusScreen *status = nullptr;
    const bool shown = WalkApp::runUntil([&] {
        for (const NavRoute &route : rootNavigator(app)->routes())
            if (route.name == QLatin1String(PurchaseCoordinator::kStatusRouteName))
                status = qobject_cast<OrderStatusScreen *>(route.widget.data());
        return status && status->model().details().has_value();
    });
    return shown && keyboardBack(app) ? status : nullptr;
}

// The conversation of the ticket with a picture in the support tab, its messages in.
SupportChatScreen *openConversation(WalkApp &app) {
    if (!signedInShell(app) || !app.clickTab(0))
        return nullptr;
    SupportChatScreen *chat = nullptr;
    if (!WalkApp::runUntil([&] { return (chat = app.window()->findChild<SupportChatScreen *>()) && chat->isVisible(); }))
        return nullptr;
    const auto inConversation = [&] {
        return chat->model()->view() == SupportChatModel::View::Conversation && !chat->model()->messages().isEmpty() &&
               shownNamed(app, QStringLiteral("chatBubbleImageButton"));
    };
    if (inConversation())
        return chat;
    // Back to the tickets first (a conversation a press of another visit opened may still load).
    const bool atHub = WalkApp::runUntil([&] {
        const SupportChatModel::View view = chat->model()->view();
        if (view == SupportChatModel::View::Conversation || view == SupportChatModel::View::ConversationError)
            chat->back();
        return view == SupportChatModel::View::Hub;
    });
    if (!atHub)
        return nullptr;
    // The ticket's card once the hub is quiet (a card built anew under the click loses it: then
    // clicked again).
    const auto pictureCard = [](QWidget *w) {
        auto *card = qobject_cast<SupportTicketHubCard *>(w);
        return card && card->titleText().contains(kPictureTicket);
    };
    bool left = false;
    for (int i = 0; i < 3 && !left; ++i) {
        app.settleWindow();
        left = press(app, QStringLiteral("supportTicketHubCard"), pictureCard) &&
               WalkApp::runUntil([&] { return chat->model()->view() != SupportChatModel::View::Hub; }, std::chrono::seconds(3));
    }
    if (!left || !WalkApp::runUntil(inConversation))
        return nullptr;
    app.settleWindow();
    return chat;
}

} // namespace

QList<WalkVisit> signedInVisits(WalkApp &app, FakeBackend &backend) {
    const QString purchaseRoute = QString::fromLatin1(PurchaseDetailScreen::kRouteName);
    const auto close = [&app] { app.closeRoute(); };
    QList<WalkVisit> visits;
    visits << WalkVisit{QStringLiteral("signed in: tab 5"),
                        [&app] {
                            if (!signedInShell(app))
                                return false;
                            app.shell()->selectTab(5);
                            return WalkApp::runUntil([&] { return shownNamed(app, QStringLiteral("securityCard")) != nullptr; }) &&
                                   settled(app);
                        },
                        [] {}};
    visits << WalkVisit{QStringLiteral("signed in: my subscriptions"), [&app] { return openHub(app) != nullptr; }, close,
                        // (A press on a tab leaves it chosen.)
                        [&app] {
                            if (auto *hub = app.window()->findChild<MySubscriptionsHubScreen *>())
                                hub->selectTab(OrderHubTab::active);
                        }};
    visits << WalkVisit{QStringLiteral("purchase_detail (active order)"),
                        [&app] { return openPurchase(app, OrderHubTab::active, kActiveOrder); }, close, {}, purchaseRoute};
    visits << WalkVisit{QStringLiteral("purchase_detail (unpaid order)"),
                        [&app, &backend] {
                            resetUnpaidOrder(backend, 0);
                            return openPurchase(app, OrderHubTab::unpaid, kUnpaidOrder);
                        },
                        close, {}, purchaseRoute};
    // The card's page waits for its "Оплатить" (a day, for the walk).
    visits << WalkVisit{QString::fromLatin1(PaymentWebViewScreen::kRouteName),
                        [&app, &backend] {
                            if (!openPayment(app, backend, FakeJson(), 24 * 3600 * 1000) ||
                                !waitForTop(app, QString::fromLatin1(PaymentWebViewScreen::kRouteName)))
                                return false;
                            auto *page = qobject_cast<PaymentWebViewScreen *>(rootNavigator(app)->currentRoute().widget.data());
                            return page && WalkApp::runUntil([&] { return !page->isLoading(); }) && keyboardBack(app) &&
                                   settled(app);
                        },
                        close, {}, QString::fromLatin1(PaymentWebViewScreen::kRouteName)};
    // Paid, the order still awaits the provider's confirmation.
    visits << WalkVisit{QString::fromLatin1(PurchaseCoordinator::kStatusRouteName),
                        [&app, &backend] { return openStatus(app, backend, FakeJson()) && settled(app); }, close, {},
                        QString::fromLatin1(PurchaseCoordinator::kStatusRouteName)};
    // Active once the status page reads it (a read of its pay links before that may take the first
    // step): the subscription goes to the VPN tab and the success sheet shows.
    visits << WalkVisit{QStringLiteral("order_status: success sheet"),
                        [&app, &backend] {
                            const FakeJson active = {{"status", "active"},
                                                     {"subscriptionUrl", str(QStringLiteral("{backend}/api/v1/public/subscription/") +
                                                                             QString::fromLatin1(WalkApp::kSampleToken))}};
                            return openStatus(app, backend, FakeJson::array({"pending_payment", active})) &&
                                   waitForTop(app, QString::fromLatin1(kPostPurchaseSheetName)) && settled(app);
                        },
                        close};
    // The order is being made (its request unanswered) over the tariff page.
    visits << WalkVisit{QString::fromLatin1(kOrderProgressRouteName),
                        [&app, &backend] {
                            const auto [standard, premium] = app.sampleProviders();
                            if (!standard || !signedInShell(app) ||
                                !app.openRoute(CatalogLinkRoutes::kTariffDetail.name(),
                                               CatalogProviderTariff{*standard, standard->tariffs.first()}))
                                return false;
                            app.settleWindow();
                            backend.enqueue("POST", "/api/v1/orders", FakeResponse::silence());
                            return press(app, QStringLiteral("tariffBuyButton")) &&
                                   waitForTop(app, QString::fromLatin1(kOrderProgressRouteName)) && settled(app);
                        },
                        // Only its "Отменить" closes it.
                        [&app, &backend] {
                            if (topRoute(app) == QLatin1String(kOrderProgressRouteName) && press(app, QStringLiteral("orderProgressCancel")))
                                WalkApp::runUntil([&] { return topRoute(app) != QLatin1String(kOrderProgressRouteName); });
                            backend.clearAnswers();
                            app.closeRoute();
                        },
                        {}, QString::fromLatin1(kOrderProgressRouteName)};
    // The conversation itself, walked as it shows (its back button and "Провайдер не помог"
    // leave it: each press is followed by the conversation opened again).
    const auto conversation = [&app] { return openConversation(app) != nullptr; };
    visits << WalkVisit{QStringLiteral("signed in: support conversation"), conversation, [] {}, conversation};
    visits << WalkVisit{QString::fromLatin1(kChatLightboxRoute),
                        [&app] {
                            if (!openConversation(app) || !press(app, QStringLiteral("chatBubbleImageButton")) ||
                                !waitForTop(app, QString::fromLatin1(kChatLightboxRoute)))
                                return false;
                            auto *page = qobject_cast<ChatImageLightboxPage *>(rootNavigator(app)->currentRoute().widget.data());
                            return page && WalkApp::runUntil([&] { return page->image()->state() == NetworkImage::State::Ready; }) &&
                                   settled(app);
                        },
                        close, {}, QString::fromLatin1(kChatLightboxRoute)};
    return visits;
}
