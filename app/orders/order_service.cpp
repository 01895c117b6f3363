#include "orders/order_service.h"

#include "net/api_client.h"
#include "utils/app_log.h"

#include <QtCore/QUrl>

namespace {

const QString kOrderPathPrefix = QStringLiteral("/api/v1/orders/");
const QString kAuthorizationHeader = QStringLiteral("Authorization");

// One authorised read: its status (401 without a token, 0 after a network failure) and the
// order when the answer was one.
struct OrderReadAttempt {
    int status = 0;
    std::optional<Json> order;
};

QCoro::Task<OrderReadAttempt> readOrderOnce(std::shared_ptr<ApiClient> client, QString orderId, bool forceRefresh) {
    const TextMap headers = co_await firebaseBearerHeaders(forceRefresh);
    if (!headers.contains(kAuthorizationHeader))
        co_return OrderReadAttempt{401, std::nullopt};
    const QString path = kOrderPathPrefix + QString::fromLatin1(QUrl::toPercentEncoding(orderId));
    ApiResponse response;
    try {
        response = co_await client->get(path, headers);
    } catch (const ApiNetworkException &e) {
        qCWarning(lcPurchase).noquote() << "order read failed:" << describeException(e);
        co_return OrderReadAttempt{};
    }
    if (response.statusCode != 200)
        co_return OrderReadAttempt{response.statusCode, std::nullopt};
    auto order = OrderService::orderFromBody(response.body, orderId);
    if (!order)
        qCWarning(lcPurchase) << "order read: the answer is no JSON object";
    co_return OrderReadAttempt{200, std::move(order)};
}

} // namespace

OrderService::OrderService() : mClient(std::make_shared<ApiClient>()) {}

OrderService::~OrderService() { close(); }

std::optional<Json> OrderService::orderFromBody(const QString &body, const QString &orderId) {
    auto order = json::tryParse(body);
    if (!order || !order->is_object())
        return std::nullopt;
    if (!order->contains("id"))
        (*order)["id"] = orderId.toStdString();
    return order;
}

void OrderService::close() {
    if (auto client = std::exchange(mClient, nullptr))
        client->close();
}

QCoro::Task<std::optional<Json>> OrderService::getOrderJson(QString orderId) {
    // The client stays alive for this read even when the service goes meanwhile.
    std::shared_ptr<ApiClient> client = mClient;
    if (!client)
        co_return std::nullopt;
    OrderReadAttempt attempt = co_await readOrderOnce(client, orderId, false);
    if (attempt.status == 401)
        attempt = co_await readOrderOnce(client, orderId, true);
    co_return std::move(attempt.order);
}
