/*
 * Fetches the signed-in user's orders, turns the JSON into items and gives short Russian texts for
 * their status codes. The fetch checks the base address and the session, requests the list,
 * rejects any status outside 2xx and passes the body on to be parsed. Parsing is strict about
 * types but not about a missing id: a wrongly typed value fails the whole list, while an object
 * without an id is left out and counted in the log.
 */
#include "orders/my_orders_service.h"

#include "config/app_config.h"
#include "net/api_client.h"
#include "net/failure_cause.h"
#include "utils/app_log.h"
#include "utils/errors.h"
#include "utils/off_thread.h"

namespace {

const QString kMyOrdersPath = QStringLiteral("/api/v1/me/orders");

// Closes the client on every way out of the scope, including an exception from the awaited
// request.
struct MyOrdersClientCloser {
    ApiClient &client;
    ~MyOrdersClientCloser() { client.close(); }
};

} // namespace

std::optional<TariffProposalRequestItem> TariffProposalRequestItem::fromJson(const Json &object) {
    if (!object.is_object())
        return std::nullopt;
    const auto id = json::optString(object, "id");
    // Keys read nowhere must still hold text when present.
    json::optString(object, "tariffId");
    json::optString(object, "updatedAt");
    TariffProposalRequestItem item;
    item.displayStatus = json::string(object, "displayStatus", QStringLiteral("pending"));
    item.orderStatus = json::string(object, "orderStatus");
    item.paymentStatus = json::optString(object, "paymentStatus");
    item.providerId = json::optString(object, "providerId");
    item.providerName = json::optString(object, "providerName");
    item.amountRub = json::optNumber(object, "amountRub");
    // A tariff that is missing or no object leaves the default empty object, so readers can look
    // up keys in it without a check of their own.
    if (const Json *tariff = json::find(object, "tariff"); tariff && tariff->is_object())
        item.tariff = *tariff;
    item.createdAt = json::optString(object, "createdAt");
    item.expiresAt = json::optString(object, "expiresAt");
    // The id is judged last, so a wrongly typed field raises even in an order that would be
    // skipped: an object with only "amountRub" as text throws instead of returning none.
    if (!id)
        return std::nullopt;
    item.id = *id;
    return item;
}

QCoro::Task<QList<TariffProposalRequestItem>> MyOrdersService::fetchList() {
    if (AppConfig::apiBaseUrl().trimmed().isEmpty())
        throw StateError(QStringLiteral("API base URL не задан"));
    const TextMap headers = co_await firebaseBearerHeaders();
    if (!headers.contains(QStringLiteral("Authorization")))
        throw StateError(QStringLiteral("Нет сессии Firebase (нужен вход)"));
    // Declared outside the block because it must outlive the client, which is closed before the
    // status is judged and the body parsed.
    ApiResponse response;
    {
        ApiClient client;
        // Must follow the client: locals are destroyed in reverse order, so the closer still finds
        // it alive.
        MyOrdersClientCloser closer{client};
        response = co_await client.get(kMyOrdersPath, headers);
    }
    if (response.statusCode < 200 || response.statusCode > 299) {
        QString body = response.body;
        // An error page can be long; a body of 250 characters becomes its first 200 and an
        // ellipsis, while one of exactly 200 stays whole.
        if (body.size() > kErrorBodyChars)
            body = body.left(kErrorBodyChars) + QStringLiteral("…");
        // The body goes in with the last arg call, so a "%1" inside it stays plain text and is not
        // taken for a placeholder.
        throw ServerStatusError(response.statusCode, QStringLiteral("HTTP %1: %2").arg(response.statusCode).arg(body));
    }
    // The lambda holds the body by value and so does not depend on this coroutine's locals.
    co_return co_await offThread([body = response.body] { return parseList(body); });
}

QList<TariffProposalRequestItem> MyOrdersService::parseList(const QString &body) {
    const auto document = json::tryParse(body);
    if (!document || !document->is_object())
        throw UnreadableAnswerError(QStringLiteral("Bad JSON"));
    const Json *orders = json::find(*document, "orders");
    // An empty array passes and gives an empty list; only a missing or wrongly typed key is an
    // error, which keeps "no orders" apart from an answer of another shape.
    if (!orders || !orders->is_array())
        throw UnreadableAnswerError(QStringLiteral("Ответ API без поля orders"));
    // One element of a wrong type fails the whole list: a list with an order left out would read
    // as if the user had none.
    QList<TariffProposalRequestItem> items;
    int skipped = 0;
    for (const Json &element : *orders) {
        if (!element.is_object())
            throw UnreadableAnswerError(QStringLiteral("order list: an element is no object"));
        std::optional<TariffProposalRequestItem> item;
        // The format error is turned into UnreadableAnswerError, the type this method also throws
        // for a bad document, so callers can treat any unreadable body alike.
        try {
            item = TariffProposalRequestItem::fromJson(element);
        } catch (const JsonFormatException &e) {
            throw UnreadableAnswerError(QStringLiteral("order list: ") + describeException(e));
        }
        if (item)
            items.append(std::move(*item));
        else
            ++skipped;
    }
    if (skipped > 0)
        qCWarning(lcPurchase) << "order list:" << skipped << "orders without an id skipped";
    return items;
}

QString proposalOrderStatusHint(const TariffProposalRequestItem &item) {
    const QString status = item.orderStatus.trimmed().toLower();
    // An absent payment status becomes empty text, which the next branch treats like "pending".
    // For a "pending_payment" order, "failed" gives "платёж: не прошёл", while none or "pending"
    // gives "ожидается оплата".
    const QString payment = item.paymentStatus ? item.paymentStatus->trimmed().toLower() : QString();
    if (status == QLatin1String("pending_payment"))
        return !payment.isEmpty() && payment != QLatin1String("pending")
                   ? QStringLiteral("платёж: ") + paymentStatusLabel(payment).toLower()
                   : QStringLiteral("ожидается оплата");
    if (status == QLatin1String("draft"))
        return QStringLiteral("заказ ещё не оформлен");
    if (status == QLatin1String("paid"))
        return QStringLiteral("оплата получена, готовим подписку");
    if (status == QLatin1String("provisioning"))
        return QStringLiteral("провайдер настраивает подписку");
    if (status == QLatin1String("active"))
        return QStringLiteral("подписка готова");
    if (status == QLatin1String("failed"))
        return QStringLiteral("не удалось оформить, напишите в поддержку");
    if (status == QLatin1String("cancelled") || status == QLatin1String("canceled"))
        return QStringLiteral("заказ отменён");
    // Empty or not known yet: never the server's code.
    return QStringLiteral("на рассмотрении");
}

QString paymentStatusLabel(const std::optional<QString> &code) {
    const QString trimmed = code ? code->trimmed() : QString();
    const QString lower = trimmed.toLower();
    if (lower.isEmpty())
        return QStringLiteral("—");
    if (lower == QLatin1String("paid"))
        return QStringLiteral("Оплачен");
    if (lower == QLatin1String("pending"))
        return QStringLiteral("Ожидается");
    if (lower == QLatin1String("failed"))
        return QStringLiteral("Не прошёл");
    if (lower == QLatin1String("cancelled") || lower == QLatin1String("canceled"))
        return QStringLiteral("Отменён");
    if (lower == QLatin1String("refunded"))
        return QStringLiteral("Возврат");
    // An unknown code gets a neutral word instead of being shown: "on_hold" reads "Уточняется",
    // and in the order hint "платёж: уточняется".
    return QStringLiteral("Уточняется");
}
