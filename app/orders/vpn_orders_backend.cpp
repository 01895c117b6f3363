#include "vpn/vpn_orders.h"

#include "orders/active_subscriptions_notifier.h"
#include "orders/my_orders_service.h"
#include "orders/order_service.h"

namespace {

class OrderServiceVpnOrders final : public VpnOrders {
public:
    QCoro::Task<QList<Summary>> fetchList() override {
        const QList<TariffProposalRequestItem> items = co_await MyOrdersService::fetchList();
        QList<Summary> summaries;
        summaries.reserve(items.size());
        for (const TariffProposalRequestItem &item : items)
            summaries.append({item.id, item.orderStatus, item.providerName});
        co_return summaries;
    }
    QCoro::Task<std::optional<Json>> getOrderJson(QString orderId) override {
        return mOrders.getOrderJson(std::move(orderId));
    }
    void close() override { mOrders.close(); }

private:
    OrderService mOrders;
};

// Handed down to the VPN area when this library loads.
[[maybe_unused]] const bool vpnOrdersProvided = [] {
    VpnOrders::provide([] { return std::make_unique<OrderServiceVpnOrders>(); },
                       [] { refreshActiveSubscriptionsDetached(); });
    return true;
}();

} // namespace
