/*
 * Adapts the orders services to the VpnOrders interface. The list comes from a static call and is
 * cut down to id, status and provider name, while order JSON and close() go through the one
 * OrderService that each adapter owns.
 */
#include "orders/vpn_orders_backend.h"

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
        // Passes on the service's own task rather than awaiting it here.
        return mOrders.getOrderJson(std::move(orderId));
    }
    void close() override { mOrders.close(); }

private:
    OrderService mOrders;
};

} // namespace

std::unique_ptr<VpnOrders> makeOrderServiceVpnOrders() { return std::make_unique<OrderServiceVpnOrders>(); }
