/*
 * Keeps the two functions handed to provide() in one process-wide slot, from which create() and
 * refreshActiveSubscriptions() read them at call time, falling back to an empty reader or to doing
 * nothing.
 */
#include "vpn/vpn_orders.h"

namespace {

struct ProvidedOrders {
    std::function<std::unique_ptr<VpnOrders>()> create;
    std::function<void()> refresh;
};

ProvidedOrders &provided() {
    static ProvidedOrders orders;
    return orders;
}

// A process without the orders area: no orders to label subscriptions with.
class NoVpnOrders final : public VpnOrders {
public:
    QCoro::Task<QList<Summary>> fetchList() override { co_return QList<Summary>(); }
    QCoro::Task<std::optional<Json>> getOrderJson(QString) override { co_return std::nullopt; }
    void close() override {}
};

} // namespace

void VpnOrders::provide(std::function<std::unique_ptr<VpnOrders>()> create, std::function<void()> refresh) {
    // A second call replaces both functions together; readers already created are not touched.
    provided() = {std::move(create), std::move(refresh)};
}

std::unique_ptr<VpnOrders> VpnOrders::create() {
    // Calling an empty std::function throws, hence the test first.
    if (provided().create)
        return provided().create();
    return std::make_unique<NoVpnOrders>();
}

void VpnOrders::refreshActiveSubscriptions() {
    if (provided().refresh)
        provided().refresh();
}
