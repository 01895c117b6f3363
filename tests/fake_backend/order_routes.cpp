#include "default_routes.h"
#include "identity_routes.h"

namespace {

const QString kOrdersData = QStringLiteral("orders/orders");
const QString kCreateData = QStringLiteral("orders/create");
// A tariff the catalogue does not list ("₽199" is the sample's cheapest kind).
constexpr int kUnlistedTariffRub = 199;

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
    order.erase("uid");            // whose it is
    order.erase("idempotencyKey"); // the key that made it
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

// The sample payment pages behind the pay links: plain HTML the payment page of the App loads.
FakeResponse samplePaymentPage(const QString &title, const QString &body) {
    const QString html = QStringLiteral("<!doctype html><html><head><meta charset=utf-8><title>%1</title></head>"
                                        "<body style='margin:0;font-family:sans-serif'>%2</body></html>")
                             .arg(title, body);
    return FakeResponse::text(html, 200, "text/html; charset=utf-8");
}

// A link over the top 300 px of the page, so a click near its top left corner follows it.
QString samplePaymentLink(const QString &href, const QString &label) {
    return QStringLiteral("<a id=go href='%1' style='display:block;position:absolute;left:0;top:0;width:100%;"
                          "height:300px;background:#eef;font-size:20px;padding:24px;box-sizing:border-box'>%2</a>")
        .arg(href, label);
}

// What the catalogue asks for the tariff, in whole roubles: the digits of its price ("₽1 659").

int tariffPriceRub(FakeBackend &backend, const FakeJson &providerId, const FakeJson &tariffId) {
    const FakeJson *tariff = catalogTariff(backend, providerId, tariffId);
    if (!tariff)
        return kUnlistedTariffRub;
    QString digits;
    for (const QChar c : qstr(tariff->value("price", FakeJson(""))))
        if (c.isDigit())
            digits += c;
    bool ok = false;
    const int rub = digits.toInt(&ok);
    return ok ? rub : kUnlistedTariffRub;
}

// The order's tariff as a backend names it: the catalogue's name of the tariff, as a person reads it.
FakeJson orderTariff(FakeBackend &backend, const FakeJson &providerId, const FakeJson &tariffId) {
    const FakeJson *tariff = catalogTariff(backend, providerId, tariffId);
    if (tariff && tariff->value("name", FakeJson()).is_string())
        return {{"name", (*tariff)["name"]}};
    return FakeJson::object();
}

// The account a bearer token speaks for.
FakeJson uidOf(const FakeJson &claims) { return claims.value("user_id", claims.value("sub", FakeJson())); }

// The orders of the account claims names, in the order of the document: an order is its
// maker's ("uid"), and one without an owner is nobody's.
QList<FakeJson *> ordersOf(FakeBackend &backend, const FakeJson &claims) {
    QList<FakeJson *> mine;
    FakeJson &all = backend.data(kOrdersData);
    const FakeJson uid = uidOf(claims);
    if (!uid.is_string() || !all.is_object() || !all.value("orders", FakeJson()).is_array())
        return mine;
    for (FakeJson &order : all["orders"])
        if (order.is_object() && order.value("uid", FakeJson()) == uid)
            mine << &order;
    return mine;
}

// The order made with this idempotency key by this user, if any.
FakeJson *orderByKey(FakeBackend &backend, const FakeJson &claims, const QByteArray &key) {
    if (key.isEmpty())
        return nullptr;
    for (FakeJson *order : ordersOf(backend, claims))
        if (order->value("idempotencyKey", FakeJson()) == key.toStdString())
            return order;
    return nullptr;
}

// "1 659" for 1659, as the catalogue writes its prices.
QString groupedRub(int rub) {
    QString digits = QString::number(rub);
    for (qsizetype at = digits.size() - 3; at > 0; at -= 3)
        digits.insert(at, QLatin1Char(' '));
    return digits;
}

} // namespace

void installOrderRoutes(FakeBackend &backend) {
    // Another account's order is not found, as an unknown id.
    backend.route("GET", "/api/v1/orders/{id}", [&backend](const FakeRequest &request) {
        const auto claims = FakeIdentity::verifyBearer(request);
        if (!claims)
            return orderError(401, "unauthorized", "Missing or invalid ID token");
        const std::string id = str(request.param(QStringLiteral("id")));
        for (FakeJson *mine : ordersOf(backend, *claims)) {
            FakeJson &order = *mine;
            if (order.value("id", FakeJson()) != id)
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
    // The order a creation with this "Idempotency-Key" made: what a client asks after it lost
    // the answer.
    backend.route("GET", "/api/v1/orders", [&backend](const FakeRequest &request) {
        const auto claims = FakeIdentity::verifyBearer(request);
        if (!claims)
            return orderError(401, "unauthorized", "Missing or invalid ID token");
        const QByteArray key = request.queryValue(QStringLiteral("idempotencyKey")).toUtf8();
        if (key.isEmpty())
            return orderError(400, "invalid_request", "idempotencyKey is required");
        if (const FakeJson *order = orderByKey(backend, *claims, key))
            return FakeResponse::json(withBackendOrigin(*order, backend));
        return orderError(404, "order_not_found", "Order not found");
    });

    // A creation that repeats an "Idempotency-Key" of the same user gets that order back
    // unchanged; nothing new is made.
    backend.route("POST", "/api/v1/orders", [&backend](const FakeRequest &request) {
        const auto claims = FakeIdentity::verifyBearer(request);
        if (!claims)
            return orderError(401, "unauthorized", "Missing or invalid ID token");
        const QByteArray key = request.header("Idempotency-Key");
        if (const FakeJson *earlier = orderByKey(backend, *claims, key))
            return FakeResponse::json(withBackendOrigin(*earlier, backend));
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
                          {"tariff", orderTariff(backend, body["providerId"], body["tariffId"])},
                          {"amountRub", tariffPriceRub(backend, body["providerId"], body["tariffId"])},
                          {"payLinks", createdPayLinks(backend.baseUrl(), id, linkCount)},
                          {"createdAt", "2025-03-10T12:00:00Z"}};
        if (create.value("statusSequence", FakeJson()).is_array())
            order["statusSequence"] = create["statusSequence"];
        order["uid"] = uidOf(*claims);
        if (!key.isEmpty())
            order["idempotencyKey"] = key.toStdString();
        all["orders"].push_back(order);
        return FakeResponse::json(withBackendOrigin(order, backend), script == "created201" ? 201 : 200)
            .withHeader("x-request-id", "fake-" + id.toUtf8());
    });

    backend.route("GET", "/api/v1/me/orders", [&backend](const FakeRequest &request) {
        const auto claims = FakeIdentity::verifyBearer(request);
        if (!claims)
            return orderError(401, "unauthorized", "Missing or invalid ID token");
        FakeJson items = FakeJson::array();
        for (const FakeJson *order : ordersOf(backend, *claims))
            items.push_back(orderListItem(*order));
        return FakeResponse::json({{"orders", items}});
    });

    // Payment pages. "card" (and any other method) returns to "/pay/payment/done?outcome=success"
    // by itself after data("orders/create")["payRedirectMs"] (default 1200 ms) or at a tap on
    // "Оплатить"; "sbp" offers a bank application's СБП link ("bank100000000111://qr.nspk.ru/pay") over a card button.
    backend.route("GET", "/pay/checkout/{id}", [&backend](const FakeRequest &request) {
        const QString id = request.param(QStringLiteral("id")).toHtmlEscaped();
        // The order's own amount, as a payment page shows what is paid.
        int amountRub = kUnlistedTariffRub;
        if (const FakeJson &all = backend.data(kOrdersData); all.is_object() && all.value("orders", FakeJson()).is_array())
            for (const FakeJson &order : all["orders"])
                if (order.is_object() && order.value("id", FakeJson()) == str(request.param(QStringLiteral("id"))) &&
                    order.value("amountRub", FakeJson()).is_number())
                    amountRub = order["amountRub"].get<int>();
        const QString done = QStringLiteral("/pay/payment/done?outcome=success&orderId=") + id;
        if (request.queryValue(QStringLiteral("method")) == QLatin1String("sbp"))
            return samplePaymentPage(QStringLiteral("СБП"),
                                     samplePaymentLink(QStringLiteral("bank100000000111://qr.nspk.ru/pay?order=") + id,
                                                       QStringLiteral("Открыть приложение банка")) +
                                         QStringLiteral("<a id=card href='%1' style='position:absolute;top:320px;"
                                                        "left:24px;font-size:18px'>Оплатить картой</a>")
                                             .arg(done));
        const FakeJson &create = backend.data(kCreateData);
        const int delayMs = create.is_object() ? create.value("payRedirectMs", 1200) : 1200;
        return samplePaymentPage(QStringLiteral("Оплата заказа ") + id,
                                 samplePaymentLink(done, QStringLiteral("Оплатить заказ %1 · %2 ₽").arg(id, groupedRub(amountRub))) +
                                     QStringLiteral("<script>setTimeout(function () { location.href = '%1'; }, %2);</script>")
                                         .arg(done)
                                         .arg(delayMs));
    });
    backend.route("GET", "/pay/file-link", [](const FakeRequest &) {
        return samplePaymentPage(QStringLiteral("Квитанция"),
                                 samplePaymentLink(QStringLiteral("file:///etc/hostname"), QStringLiteral("Квитанция")));
    });
    backend.route("GET", "/pay/broken", [](const FakeRequest &) { return FakeResponse::closeConnection(); });
    // Reached only by a browser that does not stop at the return address.
    backend.route("GET", "/pay/payment/done", [](const FakeRequest &) {
        return samplePaymentPage(QStringLiteral("Готово"), QStringLiteral("<p>Оплата завершена</p>"));
    });
}
