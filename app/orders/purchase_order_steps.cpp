/*
 * Carries the checkout's steps that need no widget: choosing the failure text, recording a new
 * order and fetching its links again. Both link paths end in PurchasePayLinksCache, so a later
 * payment can start from cached links.
 */
#include "orders/purchase_order_steps.h"

#include "net/api_client.h"
#include "net/failure_cause.h"
#include "orders/order_service.h"
#include "orders/purchase_caches.h"
#include "preferences/preferences_store.h"
#include "utils/app_log.h"
#include "utils/detach.h"

QString purchaseFailureText(const std::exception_ptr &error) {
    // Only picks the text: whoever caught the failure has logged it.
    const QString sentence = failureCauseSentence(failureCauseOf(error));
    // An empty sentence means the cause has no text of its own, so the general one stands in.
    return sentence.isEmpty() ? QStringLiteral("Не удалось создать заказ. Попробуйте ещё раз.") : sentence;
}

QCoro::Task<> rememberCreatedOrder(CreateOrderResult order) {
    // Both writes come first so that the single persist() covers them; without links save() writes
    // nothing, but the identifier is still stored.
    co_await SandboxOrdersCache::remember(order.id);
    co_await PurchasePayLinksCache::save(order.id, order.payLinks);
    // On disk before the payment sheet shows the order as made.
    co_await PreferencesStore::instance().persist();
}

QCoro::Task<std::optional<QList<CheckoutPayLink>>> refetchPayLinks(QString orderId) {
    OrderService orders;
    std::optional<QList<CheckoutPayLink>> links;
    try {
        links = co_await orders.getFreshPayLinks(orderId);
    } catch (...) {
        qCWarning(lcPurchase).noquote() << "refetch payLinks failed for" << orderId << ":" << caughtFailureText();
        co_return std::nullopt;
    }
    if (!links || links->isEmpty())
        co_return std::nullopt;
    co_await PurchasePayLinksCache::save(orderId, *links);
    co_return links;
}
