#pragma once

#include "orders/order_models.h"
#include "utils/json_reader.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class ApiClient;

// Order access over a backend client of its own (closed with close(), or when the service
// goes). Each screen or task keeps its own. Every call is repeated once with a forced token
// refresh after a 401, or when there is no token to send.
class OrderService {
public:
    OrderService();
    ~OrderService();
    OrderService(const OrderService &) = delete;
    OrderService &operator=(const OrderService &) = delete;

    // POST /api/v1/orders with an "Idempotency-Key". Every answer and network failure becomes a
    // response; a body holding a value of the wrong JSON type throws JsonFormatException. When
    // the answer is lost, the order made with that key is asked for (GET /api/v1/orders?
    // idempotencyKey=) and returned when it exists; while that stays unknown, the next creation
    // of the same purchase sends the same key, also after a restart (the key is on disk before
    // the request goes out).
    QCoro::Task<CreateOrderResponse> createOrder(QString email, QString providerId, QString tariffId);

    // The order's pay links as the backend lists them now; none when the order cannot be read
    // or lists no valid link.
    QCoro::Task<std::optional<QList<CheckoutPayLink>>> getFreshPayLinks(QString orderId);

    // The response for an answer of the order creation (body decoded here).
    static CreateOrderResponse parseCreateOrderResponse(int status, const QString &body,
                                                        std::optional<QString> requestId);

    // GET /api/v1/orders/<id> with the bearer headers; one more attempt with a forced token
    // refresh after a 401 or when there is no token. The order object (its "id" set to orderId
    // when the answer lacks one) for status 200; none for any other status, a network failure,
    // a body that is no JSON object, or a closed service.
    QCoro::Task<std::optional<Json>> getOrderJson(QString orderId);

    // The order of a 200 answer's body: a JSON object, its "id" set to orderId when missing;
    // none for anything else.
    static std::optional<Json> orderFromBody(const QString &body, const QString &orderId);

    // Releases the backend client; a read under way ends with none, later ones at once.
    void close();

private:
    std::shared_ptr<ApiClient> mClient; // shared with reads under way
};
