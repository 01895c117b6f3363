#include "default_routes.h"
#include "identity_routes.h"

namespace {

const QString kOrdersData = QStringLiteral("orders/orders");
const QString kCreateData = QStringLiteral("orders/create");

FakeResponse orderError(int status, const char *code, const char *message) {
    return FakeResponse::json({{"error", {{"code", code}, {"message", message}}}}, status);
}

// "{backend}" at the start of a text stands for this server's origin, whatever its port.
void replaceBackendOrigin(FakeJson &value, const QString &origin) {
    if (value.is_object() || value.is_array()) {
        for (FakeJson &member : value)
            replaceBackendOrigin(member, origin);
        return;
    }
    if (!value.is_string())
        return;
    QString text = qstr(value);
    if (text.startsWith(QStringLiteral("{backend}"))) {
        text.replace(0, int(qstrlen("{backend}")), origin);
        value = str(text);
    }
}

FakeJson withBackendOrigin(FakeJson order, const FakeBackend &backend) {
    if (!order.is_object())
        return order;
    order.erase("statusSequence"); // the server's own script, never served
    replaceBackendOrigin(order, backend.baseUrl());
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

// A created order's pay links, on this server's sample payment pages.
FakeJson createdPayLinks(const QString &origin, const QString &orderId, int count) {
    FakeJson links = FakeJson::array();
    const std::pair<const char *, const char *> methods[] = {{"card", "Банковская карта"}, {"sbp", "СБП"}};
    for (int i = 0; i < count && i < int(std::size(methods)); ++i)
        links.push_back({{"key", methods[i].first},
                         {"label", methods[i].second},
                         {"url", str(QStringLiteral("%1/pay/checkout/%2?method=%3")
                                         .arg(origin, orderId, QString::fromLatin1(methods[i].first)))}});
    return links;
}

} // namespace

void installOrderRoutes(FakeBackend &backend) {
    backend.route("GET", "/api/v1/orders/{id}", [&backend](const FakeRequest &request) {
        if (!FakeIdentity::verifyBearer(request))
            return orderError(401, "unauthorized", "Missing or invalid ID token");
        FakeJson &all = backend.data(kOrdersData);
        if (!all.is_object() || !all.value("orders", FakeJson()).is_array())
            return orderError(404, "order_not_found", "Order not found");
        const std::string id = str(request.param(QStringLiteral("id")));
        for (FakeJson &order : all["orders"]) {
            if (!order.is_object() || order.value("id", FakeJson()) != id)
                continue;
            // A scripted order moves one step along its sequence with every read; the last
            // step may carry the fields it gains ("subscriptionUrl").
            if (order.value("statusSequence", FakeJson()).is_array() && !order["statusSequence"].empty()) {
                FakeJson step = order["statusSequence"][0];
                order["statusSequence"].erase(0);
                if (step.is_object())
                    for (auto &[key, value] : step.items())
                        order[key] = value;
                else
                    order["status"] = step;
            }
            return FakeResponse::json(withBackendOrigin(order, backend));
        }
        return orderError(404, "order_not_found", "Order not found");
    });

    // Creation answers by tariff as data("orders/create")["tariffs"] scripts it ("oneLink",
    // "noLinks", "created201", or {"status", "error"}), else an order with two links. Created
    // orders join the list, with the sequence data("orders/create")["statusSequence"].
    backend.route("POST", "/api/v1/orders", [&backend](const FakeRequest &request) {
        const auto claims = FakeIdentity::verifyBearer(request);
        if (!claims)
            return orderError(401, "unauthorized", "Missing or invalid ID token");
        const FakeJson body = request.json();
        if (!body.is_object() || !body.value("providerId", FakeJson()).is_string() ||
            !body.value("tariffId", FakeJson()).is_string())
            return orderError(400, "invalid_request", "providerId and tariffId are required");
        FakeJson &create = backend.data(kCreateData);
        if (!create.is_object())
            create = FakeJson::object();
        const FakeJson scripts = create.is_object() ? create.value("tariffs", FakeJson::object()) : FakeJson::object();
        const FakeJson script = scripts.is_object() ? scripts.value(body["tariffId"].get<std::string>(), FakeJson())
                                                    : FakeJson();
        if (script.is_object() && script.contains("status"))
            return FakeResponse::json({{"error", script.value("error", FakeJson::object())}},
                                      script["status"].get<int>());
        FakeJson &all = backend.data(kOrdersData);
        if (!all.is_object())
            all = FakeJson::object();
        if (!all.value("orders", FakeJson()).is_array())
            all["orders"] = FakeJson::array();
        const int created = create.value("created", 0);
        create["created"] = created + 1;
        const QString id = QStringLiteral("ord-%1").arg(5001 + created);
        const int linkCount = script == "oneLink" ? 1 : script == "noLinks" ? 0 : 2;
        FakeJson order = {{"id", str(id)},
                          {"status", "pending_payment"},
                          {"displayStatus", "Ожидает оплаты"},
                          {"paymentStatus", "pending"},
                          {"providerId", body["providerId"]},
                          {"tariffId", body["tariffId"]},
                          {"tariff", {{"name", body["tariffId"]}}},
                          {"amountRub", 199},
                          {"payLinks", createdPayLinks(backend.baseUrl(), id, linkCount)},
                          {"createdAt", "2025-03-10T12:00:00Z"}};
        if (create.value("statusSequence", FakeJson()).is_array())
            order["statusSequence"] = create["statusSequence"];
        all["orders"].push_back(order);
        return FakeResponse::json(withBackendOrigin(order, backend), script == "created201" ? 201 : 200)
            .withHeader("x-request-id", "fake-" + id.toUtf8());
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
