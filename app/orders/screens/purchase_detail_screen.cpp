/*
 * Shows one order as a column of texts, a subscription card and buttons, which is torn down and
 * built again from the members when they change. Coroutines started by a button or a status notice
 * update mOrder, mUrl or the two loading flags and then ask for a rebuild through one coalesced
 * call. The screen can close during a wait, so a QPointer or guard is consulted before members are
 * touched again. Pay links come from a cache or the backend and go to PurchaseCoordinator, while
 * the subscription link goes to the VPN side.
 */
#include "orders/screens/purchase_detail_screen.h"

#include "haptics/app_haptics.h"
#include "orders/active_subscriptions_notifier.h"
#include "orders/order_list_models.h"
#include "orders/order_service.h"
#include "orders/order_status_model.h"
#include "orders/purchase_caches.h"
#include "orders/vpn_order_import.h"
#include "orders/widgets/order_page_parts.h"
#include "orders/widgets/post_purchase_success_card.h"
#include "orders/screens/purchase_coordinator.h"
#include "navigation/app_shell_service.h"
#include "theme/app_palette.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/vpn_controller.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/lists/kit_layouts.h"
#include "widgets/kit/pages/kit_page_bar.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "net/user_failure_text.h"

#include <QtCore/QTimer>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

// The order's "subscriptionUrl" trimmed; none without an object or with a missing or null
// value; another kind of value is a format error.
std::optional<QString> purchaseDetailUrlOf(const std::optional<Json> &object) {
    if (!object)
        return std::nullopt;
    const Json *url = json::find(*object, "subscriptionUrl");
    if (!url || url->is_null())
        return std::nullopt;
    if (!url->is_string())
        throw JsonFormatException(QStringLiteral("subscriptionUrl is not text"));
    // Blank text gives a present but empty string, two spaces becoming "", and not none;
    // purchaseDetailNonBlank turns that into none where a usable link is needed.
    return QString::fromStdString(url->get<std::string>()).trimmed();
}

std::optional<QString> purchaseDetailNonBlank(const std::optional<QString> &text) {
    return text && !text->trimmed().isEmpty() ? std::optional<QString>(text->trimmed()) : std::nullopt;
}

} // namespace

PurchaseDetailScreen::PurchaseDetailScreen(TariffProposalRequestItem order, std::optional<CatalogProvider> provider,
                                           QWidget *parent)
    : QWidget(parent), mOrder(std::move(order)), mProvider(std::move(provider)) {
    setObjectName(QStringLiteral("PurchaseDetailScreen"));
    repaintOnThemeChange(this);
    auto *content = new QWidget;
    mColumn = new QVBoxLayout(content);
    mColumn->setContentsMargins(16, 16, 16, 16);
    mColumn->setSpacing(8);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(new KitPageBar(QStringLiteral("Покупка")));
    outer->addWidget(kitVerticalScroll(content, QStringLiteral("purchaseDetailScroll")), 1);
    rebuild();
    if (normalizedOrderStatus(mOrder.orderStatus) == QLatin1String("active"))
        runGuarded(this, QStringLiteral("PurchaseDetailScreen.loadOrderUrl"), loadOrderUrl());
    connect(&OrderStatusNotices::instance(), &OrderStatusNotices::orderStatusChanged, this,
            [this](const QString &orderId, const QString &status) {
                // A notice that repeats the known status, once both are normalized, costs no
                // fetch. The status it carries is not stored: the order is read again, since the
                // hint, amount and offers need the whole item.
                if (orderId == mOrder.id && normalizedOrderStatus(status) != normalizedOrderStatus(mOrder.orderStatus))
                    runGuarded(this, QStringLiteral("PurchaseDetailScreen.reloadOrder"), reloadOrder());
            });
}

// Fetches the whole list and looks for this order by its id; when the order is missing there, the
// page keeps what it shows.
QCoro::Task<> PurchaseDetailScreen::reloadOrder() {
    WidgetGuard guard(this);
    const QList<TariffProposalRequestItem> orders = co_await MyOrdersService::fetchList();
    guard.check();
    for (const TariffProposalRequestItem &order : orders) {
        if (order.id != mOrder.id)
            continue;
        // Worked out before mOrder is overwritten, or the order would be compared with itself and
        // this would be false. A change from another state to active loads the link; active to
        // active keeps the one in mUrl.
        const bool becameActive = normalizedOrderStatus(order.orderStatus) == QLatin1String("active")
                                  && normalizedOrderStatus(mOrder.orderStatus) != QLatin1String("active");
        mOrder = order;
        scheduleRebuild();
        if (becameActive)
            co_await loadOrderUrl();
        co_return;
    }
}

void PurchaseDetailScreen::scheduleRebuild() { mRebuild.request(); }

void PurchaseDetailScreen::rebuild() {
    // Created before the old widgets go and destroyed when rebuild returns, so it can carry the
    // focus from the old column to the new one.
    const RebuildFocus keepFocus(mColumn->parentWidget());
    deleteLayoutWidgets(mColumn);
    // Clears items that have no widget, such as the stretch added at the end of the last rebuild,
    // which would pile up otherwise. takeAt gives up ownership, so the item is deleted here.
    while (mColumn->count() > 0)
        delete mColumn->takeAt(0);
    const auto addText = [this](const char *name, const QString &text, KitTextStyle style) {
        auto *label = new KitLabel(text, std::move(style));
        label->setObjectName(QString::fromLatin1(name));
        label->setWordWrap(true);
        mColumn->addWidget(label);
    };
    addText("purchaseStatus", orderStatusLabel(mOrder.orderStatus),
            KitLabel::style(FontRole::Display, 20, QFont::Bold, KitColor::TextPrimary));
    addText("purchaseHint", proposalOrderStatusHint(mOrder),
            KitLabel::style(FontRole::Text, 13, QFont::Normal, KitColor::TextSecondary));
    addText("purchaseTitle", orderProviderTitle(mOrder, mProvider ? std::optional<QString>(mProvider->name) : std::nullopt),
            KitLabel::style(FontRole::Text, 16, QFont::Normal, KitColor::TextPrimary));
    addText("purchaseTariff", orderTariffTitle(mOrder.tariff),
            KitLabel::style(FontRole::Text, 14, QFont::Normal, KitColor::TextSecondary));
    if (const auto amount = orderAmountText(mOrder.amountRub))
        addText("purchaseAmount", *amount, KitLabel::style(FontRole::Text, 15, QFont::DemiBold, KitColor::TextPrimary));

    const PurchaseDetailOffers offers = PurchaseDetailOffers::of(mOrder);
    if (offers.showsSuccessCard) {
        // While a link loads, a spinner takes the card's place even if mUrl holds an earlier link.
        // After a failed load the card returns with whatever mUrl held before.
        if (mLinkLoading) {
            auto *spinner = new KitSpinner(20);
            spinner->setObjectName(QStringLiteral("purchaseLinkLoading"));
            mColumn->addWidget(spinner, 0, Qt::AlignLeft);
        } else {
            mColumn->addWidget(new PostPurchaseSuccessCard(mUrl, false));
        }
    }
    const auto addButton = [this](const char *name, const QString &text, KitButton::Variant variant) {
        auto *button = new KitButton(text, variant);
        button->setObjectName(QString::fromLatin1(name));
        mColumn->addWidget(button);
        return button;
    };
    if (offers.pay) {
        KitButton *pay = addButton("purchasePay", QStringLiteral("Оплатить"), KitButton::Variant::Filled);
        // Loading, it takes no press and keeps the focus (disabled, it would drop it).
        pay->setLoading(mPaying);
        // Written as this->pay() because the local button named pay hides the method.
        connect(pay, &KitButton::clicked, this,
                [this] { runGuarded(this, QStringLiteral("PurchaseDetailScreen.pay"), this->pay()); });
    }
    if (offers.vpn) {
        connect(addButton("purchaseOpenVpn", QStringLiteral("Открыть VPN"), KitButton::Variant::Filled),
                &KitButton::clicked, this,
                [this] { runGuarded(this, QStringLiteral("PurchaseDetailScreen.openVpn"), openVpn()); });
        connect(addButton("purchaseUpdateVpn", QStringLiteral("Обновить в VPN"), KitButton::Variant::Outlined),
                &KitButton::clicked, this,
                [this] { runGuarded(this, QStringLiteral("PurchaseDetailScreen.updateInVpn"), updateInVpn()); });
    }
    connect(addButton("purchaseHelp", QStringLiteral("Помощь по заказу"), KitButton::Variant::Outlined),
            &KitButton::clicked, this,
            [this] { openSupport(); });
    mColumn->addStretch(1);
}

// Reads the order's JSON and takes the link from it. Errors are rethrown after the clean-up, so
// runGuarded or the awaiting method gets them; openVpn and updateInVpn stop at that point.
QCoro::Task<> PurchaseDetailScreen::loadOrderUrl() {
    QPointer<PurchaseDetailScreen> self(this);
    mLinkLoading = true;
    scheduleRebuild();
    OrderService service;
    try {
        const std::optional<Json> object = co_await service.getOrderJson(mOrder.id);
        std::optional<QString> url = purchaseDetailUrlOf(object);
        service.close();
        // The service is closed before this test, so that happens for a vanished screen too. self
        // is tested first, as this must not be used once it is null.
        if (self && isMounted(this)) {
            mUrl = std::move(url);
            mLinkLoading = false;
            scheduleRebuild();
        }
    } catch (...) {
        service.close();
        if (self && isMounted(this)) {
            mLinkLoading = false;
            scheduleRebuild();
        }
        throw;
    }
}

QCoro::Task<> PurchaseDetailScreen::pay() {
    QPointer<PurchaseDetailScreen> self(this);
    co_await AppHaptics::uiPrimaryTap();
    if (!self || !isMounted(this))
        co_return;
    mPaying = true;
    scheduleRebuild();
    // A copy, since reloadOrder may replace mOrder while the links are being read.
    const QString orderId = mOrder.id;
    std::optional<QList<CheckoutPayLink>> links;
    try {
        links = co_await PurchasePayLinksCache::read(orderId);
        // An empty cached list counts as a miss. An empty answer is not saved below either, so it
        // cannot replace what the cache holds.
        if (!links || links->isEmpty()) {
            OrderService service;
            links = co_await service.getFreshPayLinks(orderId);
            service.close();
            if (links && !links->isEmpty())
                co_await PurchasePayLinksCache::save(orderId, *links);
        }
    } catch (...) {
        // A thrown failure is logged and gives the button back; the message bar further down is
        // for an answer that came without links.
        if (self && isMounted(this)) {
            mPaying = false;
            scheduleRebuild();
        }
        logCaughtFailure(lcPurchase(), QStringLiteral("purchase detail: pay links"));
        co_return;
    }
    if (!self || !isMounted(this))
        co_return;
    // Loading ends before the payment opens, so the button can take a press again meanwhile;
    // AppCheckout's resumeRunning flag turns a second re-payment away.
    mPaying = false;
    scheduleRebuild();
    if (links && !links->isEmpty()) {
        co_await PurchaseCoordinator::resumePayment(this, orderId, *links);
    } else {
        MessageBar::show(this,
                         QStringLiteral("Не удалось получить ссылки на оплату. Проверьте интернет и попробуйте ещё раз."));
    }
}

QCoro::Task<> PurchaseDetailScreen::openVpn() {
    QPointer<PurchaseDetailScreen> self(this);
    co_await AppHaptics::uiPrimaryTap();
    if (!self)
        co_return;
    // A link already known is used as it is; otherwise it is loaded now, and a load that throws
    // ends the method before the VPN step.
    if (!purchaseDetailNonBlank(mUrl)) {
        co_await loadOrderUrl();
        if (!self)
            co_return;
    }
    const std::optional<QString> url = purchaseDetailNonBlank(mUrl);
    const std::optional<QString> orderId = mOrder.id;
    // Called without a link too: url is then none and the flag false, which leaves the order id to
    // go by. Nothing after this touches the screen, so no further check of self is needed.
    co_await sandboxOpenVpnAfterPurchase(url, url.has_value(), orderId);
    refreshActiveSubscriptionsDetached();
}

QCoro::Task<> PurchaseDetailScreen::updateInVpn() {
    QPointer<PurchaseDetailScreen> self(this);
    if (!purchaseDetailNonBlank(mUrl)) {
        co_await loadOrderUrl();
        if (!self)
            co_return;
    }
    const QString orderId = mOrder.id;
    // With a link the order takes the same route as in openVpn. Without one, after a load that did
    // not throw, the import below goes by the order id and its result is shown in the message bar.
    if (const std::optional<QString> url = purchaseDetailNonBlank(mUrl)) {
        const std::optional<QString> order = orderId;
        co_await sandboxOpenVpnAfterPurchase(url, true, order);
        refreshActiveSubscriptionsDetached();
        co_return;
    }
    const bool imported = co_await sandboxImportOrderSubscription(orderId);
    if (!self || !isMounted(this))
        co_return;
    if (imported) {
        MessageBar::show(this, QStringLiteral("Подписка обновлена"));
        co_return;
    }
    const std::optional<QString> error = sandboxVpnController().error();
    // The controller's text only where it is written for the user (never an address with its key).
    const QString reason = error && isUserFacingText(*error) ? *error : OrderStatusModel::kLinkPreparingText;
    MessageBar::show(this, QStringLiteral("Не удалось обновить: ") + reason);
}

void PurchaseDetailScreen::openSupport() {
    SupportOpenIntent intent;
    // The catalog provider's id comes first, then the order's own; when both are missing or empty,
    // contextProviderId is left as it was constructed.
    if (mProvider && !mProvider->id.isEmpty())
        intent.contextProviderId = mProvider->id;
    else if (mOrder.providerId && !mOrder.providerId->isEmpty())
        intent.contextProviderId = *mOrder.providerId;
    intent.orderId = mOrder.id;
    intent.source = QStringLiteral("purchase_detail");
    intent.createTicketIfMissing = true;
    AppShellService::instance().openSupport(std::move(intent));
}

void PurchaseDetailScreen::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // The colour is looked up at every paint, so the repaint from repaintOnThemeChange is enough
    // to follow a new theme.
    p.fillRect(rect(), AppPalette::of(this).background);
}

QCoro::Task<> PurchaseDetailScreen::openFromList(QWidget *list, TariffProposalRequestItem order, OrderListModelBase *model) {
    QPointer<QWidget> self(list);
    QPointer<OrderListModelBase> reload(model);
    co_await AppHaptics::characterWallBeyond();
    if (!self || !isMounted(self))
        co_return;
    // Looked up before order is moved into the page below; after the move order.providerId could
    // no longer be relied on.
    const auto provider = orderCatalogProvider(self, order.providerId);
    Navigator &nav = Navigator::of(self);
    auto *page = new PurchaseDetailScreen(std::move(order), provider);
    RouteOptions options;
    options.name = QString::fromLatin1(kRouteName);
    co_await nav.push(page, std::move(options));
    // The list page or its model may have gone while the detail page was open, so both are tested
    // before the reload.
    if (self && isMounted(self) && reload)
        co_await reload->load(true);
}

#include "moc_purchase_detail_screen.cpp"
