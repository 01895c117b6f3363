/*
 * Loads the order lists behind the purchases page and the subscriptions hub through one shared
 * cycle: the base class calls the subclass's fetch, then the afterLoad hook, and signals when the
 * result or the error text is in place. Loads are triggered by the start, a self-renewing timer
 * and order status notices, and they may overlap. Each coroutine here keeps a QPointer to its
 * model and checks it after waiting, since the model may be destroyed meanwhile. The hub also
 * caches each order's details by id.
 */
#include "orders/order_list_models.h"

#include "orders/active_subscriptions_notifier.h"
#include "orders/order_service.h"
#include "orders/order_status_model.h"
#include "orders/vpn_order_import.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/off_thread.h"
#include "utils/worker_run.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"

#include <QtCore/QPointer>

#include <cmath>
#include <limits>
#include <utility>

OrderListModelBase::OrderListModelBase(qint64 periodMs, QString errorLead, QObject *parent)
    : QObject(parent), mPeriodMs(periodMs), mErrorLead(std::move(errorLead)) {}

QString OrderListModelBase::errorTextFor(const QString &lead, FailureCause cause) {
    return failureLine(lead, cause, lead + QStringLiteral(" Попробуйте ещё раз."));
}

OrderListModelBase::~OrderListModelBase() {
    // The pending shot calls back into this object, so it must not outlive it.
    if (mTimer)
        AppClock::cancel(mTimer);
}

void OrderListModelBase::start() {
    // Call start once per model: each call adds another timer chain and another connection to the
    // notices.
    detachTask(lcPurchase(), QStringLiteral("order list load"), load(false));
    scheduleReload();
    // An order paid on the status page above: the list shows its new state (or the new order).
    connect(&OrderStatusNotices::instance(), &OrderStatusNotices::orderStatusChanged, this,
            [this](const QString &orderId, const QString &status) {
                // A notice that agrees with the list is ignored. A different status, or an order
                // the list does not hold yet, leads to a reload.
                for (const TariffProposalRequestItem &order : std::as_const(mOrders))
                    if (order.id == orderId && normalizedOrderStatus(order.orderStatus) == normalizedOrderStatus(status))
                        return;
                detachTask(lcPurchase(), QStringLiteral("order list reload after a status change"), load(true));
            });
}

void OrderListModelBase::scheduleReload() {
    mTimer = AppClock::singleShot(mPeriodMs, this, [this] {
        // Re-armed before the load, so a load that fails or hangs does not stop the later ones.
        scheduleReload();
        detachTask(lcPurchase(), QStringLiteral("order list silent load"), load(true));
    });
}

QCoro::Task<> OrderListModelBase::load(bool silent) {
    // A silent load leaves the flag and any old error alone until it ends, so the screen does not
    // fall back to its loading state every period.
    if (!silent) {
        mLoading = true;
        mError.reset();
        Q_EMIT changed();
    }
    // After a wait, this may point to a destroyed object; the members may be touched only once
    // self is found non-null.
    QPointer<OrderListModelBase> self(this);
    try {
        co_await fetch();
        if (!self)
            co_return;
        mLoading = false;
        mError.reset();
        afterLoad();
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcPurchase(), QStringLiteral("order list load"));
        mLoading = false;
        // A failed silent load sets the error too, but mOrders still holds the list of the last
        // successful load.
        mError = errorTextFor(mErrorLead, caughtFailureCause());
    }
    Q_EMIT changed();
}

const QString MyPurchasesModel::kErrorLead = QStringLiteral("Не удалось загрузить покупки.");

MyPurchasesModel::MyPurchasesModel(QObject *parent) : OrderListModelBase(kReloadPeriodMs, kErrorLead, parent) {}

QCoro::Task<> MyPurchasesModel::fetch() {
    QPointer<MyPurchasesModel> self(this);
    QList<TariffProposalRequestItem> orders = co_await MyOrdersService::fetchList();
    // The new list goes in as the old one comes out, so mOrders is not left empty between two
    // loads.
    if (self)
        releaseOnWorker(std::exchange(mOrders, std::move(orders))); // the screen has its own copy
}

InAppSubscriptionView InAppSubscriptionView::of(const VpnSubscriptionEntry &entry) {
    InAppSubscriptionView view{entry.displayTitle(), std::nullopt};
    const QString url = entry.url.trimmed();
    // The prefix is tested on the trimmed text, so leading blanks do not hide it; the test is
    // case-sensitive.
    if (!url.isEmpty() && !url.startsWith(QLatin1String("manual:")))
        view.link = url;
    return view;
}

const QString SubscriptionsHubModel::kErrorLead = QStringLiteral("Не удалось загрузить данные.");

SubscriptionsHubModel::SubscriptionsHubModel(QObject *parent)
    : OrderListModelBase(kReloadPeriodMs, kErrorLead, parent) {}

QCoro::Task<> SubscriptionsHubModel::fetch() {
    QPointer<SubscriptionsHubModel> self(this);
    // Both lists are read into locals before either member changes. If the second read fails, the
    // model keeps orders and subscriptions from the same earlier load instead of a mix.
    QList<TariffProposalRequestItem> orders = co_await MyOrdersService::fetchList();
    QList<VpnSubscriptionEntry> stored = co_await VpnSubscriptionsStore::loadAll();
    if (!self)
        co_return;
    releaseOnWorker(std::exchange(mOrders, std::move(orders))); // the screen has its own copy
    mStored = std::move(stored);
}

void SubscriptionsHubModel::afterLoad() {
    // The application-wide count does its own fetch and does not take mOrders; if a recount is
    // already running, this call does nothing.
    refreshActiveSubscriptionsDetached();
    // Runs after every load, but ensureOrderJson drops ids that are cached or under way, so only
    // new orders and those whose fetch failed are asked for.
    for (const TariffProposalRequestItem &order : std::as_const(mOrders))
        detachTask(lcPurchase(), QStringLiteral("hub order details"), ensureOrderJson(order.id));
}

QList<TariffProposalRequestItem> SubscriptionsHubModel::ordersIn(OrderHubTab tab) const {
    QList<TariffProposalRequestItem> out;
    for (const TariffProposalRequestItem &order : mOrders) {
        if (matchesOrderHubTab(order, tab))
            out << order;
    }
    return out;
}

int SubscriptionsHubModel::count(OrderHubTab tab) const {
    // The in-app tab counts mStored, because matchesOrderHubTab refuses every order for it.
    return tab == OrderHubTab::inApp ? int(mStored.size()) : countForTab(mOrders, tab);
}

const Json *SubscriptionsHubModel::details(const QString &orderId) const {
    const auto it = mDetails.constFind(orderId);
    // Null stands both for "not fetched" and for "fetched, but nothing came"; hasDetails tells
    // them apart. The pointer leads into the hash, so use it before mDetails changes again.
    return it != mDetails.constEnd() && it->has_value() ? &**it : nullptr;
}

std::optional<QString> SubscriptionsHubModel::subscriptionUrlFor(const QString &orderId) const {
    const Json *object = details(orderId);
    if (!object)
        return std::nullopt;
    const Json *url = json::find(*object, "subscriptionUrl");
    if (!url || !url->is_string())
        return std::nullopt;
    const QString trimmed = QString::fromStdString(url->get<std::string>()).trimmed();
    return trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
}

// The id is taken by value: a reference into mOrders could dangle when another load replaces the
// list during the wait.
QCoro::Task<> SubscriptionsHubModel::ensureOrderJson(QString orderId) {
    // An empty answer is cached as well and stops here, so such an order is not asked for again;
    // only a fetch that threw leaves no entry.
    if (mFetching.contains(orderId) || mDetails.contains(orderId))
        co_return;
    mFetching.insert(orderId);
    QPointer<SubscriptionsHubModel> self(this);
    OrderService service;
    std::optional<Json> object;
    bool fetched = false;
    try {
        object = co_await service.getOrderJson(orderId);
        fetched = true;
    } catch (...) {
        logCaughtFailure(lcPurchase(), QStringLiteral("hub order details"));
    }
    // Comes before the check of self, so the service is closed even when the model is gone.
    service.close();
    if (!self)
        co_return;
    // Removed after a failure too, or the id would count as under way for good and never be
    // retried.
    mFetching.remove(orderId);
    if (fetched)
        mDetails.insert(orderId, std::move(object));
    // Sent after a failure as well, since isFetching has changed for this order.
    Q_EMIT changed();
}

PurchaseDetailOffers PurchaseDetailOffers::of(const TariffProposalRequestItem &order) {
    const QString status = normalizedOrderStatus(order.orderStatus);
    PurchaseDetailOffers offers;
    // The two statuses exclude each other, so an order is never offered both payment and the VPN
    // buttons; a "paid" one gets neither.
    offers.showsSuccessCard = status == QLatin1String("active");
    offers.vpn = offers.showsSuccessCard;
    offers.pay = status == QLatin1String("pending_payment");
    return offers;
}

QString orderProviderTitle(const TariffProposalRequestItem &order, const std::optional<QString> &catalogName) {
    // A provider name of blanks counts as missing, so the catalogue's name gets its turn.
    if (order.providerName && !order.providerName->trimmed().isEmpty())
        return order.providerName->trimmed();
    if (catalogName && !catalogName->isEmpty())
        return *catalogName;
    return QStringLiteral("Провайдер");
}

std::optional<QString> orderAmountText(const std::optional<double> &amountRub) {
    // Written as a negated "greater than" so that NaN, for which every ordering comparison is
    // false, is refused along with zero and negative sums.
    if (!amountRub || !(*amountRub > 0))
        return std::nullopt;
    // A sum no whole number holds is damage, not a price (and would round to nonsense).
    if (*amountRub >= double(std::numeric_limits<qint64>::max()))
        return std::nullopt;
    // Halves round away from zero: 199.5 gives "200 ₽", 199.4 gives "199 ₽".
    return QString::number(qint64(std::llround(*amountRub))) + QStringLiteral(" ₽");
}

#include "moc_order_list_models.cpp"
