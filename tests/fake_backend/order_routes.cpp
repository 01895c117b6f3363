#include "default_routes.h"
#include "identity_routes.h"

namespace {

const QString kOrdersData = QStringLiteral("orders/orders");

FakeResponse orderError(int status, const char *code, const char *message) {
    return FakeResponse::json({{"error", {{"code", code}, {"message", message}}}}, status);
}

// "{backend}" at the start of a text stands for this server's origin, whatever its port.
FakeJson withBackendOrigin(FakeJson order, const FakeBackend &backend) {
    if (!order.is_object())
        return order;
    for (auto &[key, value] : order.items()) {
        if (!value.is_string())
            continue;
        QString text = qstr(value);
        if (text.startsWith(QStringLiteral("{backend}"))) {
            text.replace(0, int(qstrlen("{backend}")), backend.baseUrl());
            value = str(text);
        }
    }
    return order;
}

// An order as the list shows it: its status under "orderStatus", no subscription URL.
FakeJson orderListItem(const FakeJson &order) {
    FakeJson item = FakeJson::object();
    for (const char *key : {"id", "displayStatus"})
        if (order.contains(key))
            item[key] = order[key];
    if (order.contains("status"))
        item["orderStatus"] = order["status"];
    for (const char *key : {"paymentStatus", "providerId", "providerName", "tariffId", "amountRub", "tariff",
                            "createdAt", "expiresAt"})
        if (order.contains(key))
            item[key] = order[key];
    return item;
}

} // namespace

void installOrderRoutes(FakeBackend &backend) {
    backend.route("GET", "/api/v1/orders/{id}", [&backend](const FakeRequest &request) {
        if (!FakeIdentity::verifyBearer(request))
            return orderError(401, "unauthorized", "Missing or invalid ID token");
        const FakeJson &all = backend.data(kOrdersData);
        const FakeJson orders = all.is_object() ? all.value("orders", FakeJson::array()) : FakeJson::array();
        const std::string id = str(request.param(QStringLiteral("id")));
        for (const FakeJson &order : orders)
            if (order.is_object() && order.value("id", FakeJson()) == id)
                return FakeResponse::json(withBackendOrigin(order, backend));
        return orderError(404, "order_not_found", "Order not found");
    });

    backend.route("GET", "/api/v1/me/orders", [&backend](const FakeRequest &request) {
        if (!FakeIdentity::verifyBearer(request))
            return orderError(401, "unauthorized", "Missing or invalid ID token");
        const FakeJson &all = backend.data(kOrdersData);
        FakeJson items = FakeJson::array();
        if (all.is_object() && all.value("orders", FakeJson()).is_array())
            for (const FakeJson &order : all["orders"])
                if (order.is_object())
                    items.push_back(orderListItem(order));
        return FakeResponse::json({{"orders", items}});
    });
}
