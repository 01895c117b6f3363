/*
 * Counts active orders and stored subscriptions and signals after each recount. A refresh reads
 * the server's order list, then the local store, and publishes once after both. A running flag
 * keeps refreshes from overlapping, and an epoch number, copied at the start and compared after
 * each wait, lets a reset disown a refresh still under way.
 */
#include "orders/active_subscriptions_notifier.h"

#include "net/api_client.h"
#include "orders/my_orders_service.h"
#include "orders/order_models.h"
#include "reset_registry.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"

ActiveSubscriptionsNotifier &ActiveSubscriptionsNotifier::instance() {
    static ActiveSubscriptionsNotifier *notifier = new ActiveSubscriptionsNotifier; // never destroyed
    PELORA_REGISTER_RESET("ActiveSubscriptionsNotifier", [] { ActiveSubscriptionsNotifier::instance().resetForTesting(); });
    return *notifier;
}

void ActiveSubscriptionsNotifier::resetForTesting() {
    unbindLifecycle();
    // A refresh that finds another epoch returns without touching mRunning, which may by then
    // belong to a newer refresh.
    ++mEpoch;
    mRunning = false;
    mValue = {};
}

void ActiveSubscriptionsNotifier::publish(ActiveSubscriptionsSnapshot snapshot) {
    mValue = snapshot;
    Q_EMIT changed();
}

QCoro::Task<> ActiveSubscriptionsNotifier::refresh() {
    if (mRunning)
        co_return;
    mRunning = true;
    const quint64 epoch = mEpoch;
    // Starts from the last count, so a failed order list leaves it as it was.
    int activeOrders = mValue.activeOrders;
    try {
        const TextMap headers = co_await firebaseBearerHeaders();
        if (epoch != mEpoch)
            co_return;
        if (!headers.contains(QStringLiteral("Authorization"))) {
            activeOrders = 0;
        } else {
            const auto orders = co_await MyOrdersService::fetchList();
            if (epoch != mEpoch)
                co_return;
            Q_EMIT ordersListed(orders);
            // Directly connected slots run inside the emit and may reset the notifier, so the
            // epoch is compared again though nothing was awaited.
            if (epoch != mEpoch)
                co_return;
            activeOrders = int(std::count_if(orders.begin(), orders.end(), [](const TariffProposalRequestItem &item) {
                return normalizedOrderStatus(item.orderStatus) == QLatin1String("active");
            }));
        }
    } catch (...) {
        if (epoch != mEpoch)
            co_return;
        qCInfo(lcPurchase).noquote() << "active orders: the list failed, the count stays:" << caughtFailureText();
    }
    QList<VpnSubscriptionEntry> stored;
    try {
        stored = co_await VpnSubscriptionsStore::loadAll();
    } catch (...) {
        // Without this, every later refresh would return at its first check.
        if (epoch == mEpoch)
            mRunning = false;
        throw;
    }
    if (epoch != mEpoch)
        co_return;
    // Cleared before publishing, so a slot of changed() can start a new refresh.
    mRunning = false;
    publish({activeOrders, int(stored.size())});
}

void ActiveSubscriptionsNotifier::scheduleTick() {
    mTimer = AppClock::singleShot(kPeriodMs, this, [this] {
        // The next shot is armed first, so the chain goes on whatever becomes of this refresh.
        scheduleTick();
        refreshActiveSubscriptionsDetached();
    });
}

void ActiveSubscriptionsNotifier::bindLifecycle() {
    unbindLifecycle();
    scheduleTick();
    refreshActiveSubscriptionsDetached();
}

void ActiveSubscriptionsNotifier::unbindLifecycle() {
    if (mTimer)
        AppClock::cancel(mTimer);
    mTimer.reset();
}

void refreshActiveSubscriptionsDetached() {
    detachTask(lcPurchase(), QStringLiteral("ActiveSubscriptionsNotifier.refresh"),
               ActiveSubscriptionsNotifier::instance().refresh());
}

#include "moc_active_subscriptions_notifier.cpp"
