/*
 * Connects checkout callers to whichever PurchaseFlow is registered in the service slot.
 * PurchaseCoordinator's functions look the instance up on each call and hand their arguments on,
 * while the fallback flow only shows a message bar and completes.
 */
#include "orders/widgets/purchase_coordinator.h"

#include "service_slot.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/lifetime/widget_guard.h"

namespace {

class UnavailablePurchaseFlow : public PurchaseFlow {
public:
    QCoro::Task<> startPurchase(QWidget *context, CatalogProvider, CatalogTariff) override {
        if (context && isMounted(context))
            MessageBar::show(context, QStringLiteral("Покупка тарифов скоро появится"));
        co_return;
    }
};

} // namespace

// Base implementation, inherited by flows that override only startPurchase(). The order id and
// links are unnamed because it does not use them, and with a null or unmounted context it
// completes silently.
QCoro::Task<> PurchaseFlow::resumePayment(QWidget *context, QString, QList<CheckoutPayLink>) {
    if (context && isMounted(context))
        MessageBar::show(context, QStringLiteral("Покупка тарифов скоро появится"));
    co_return;
}

PELORA_DEFINE_SERVICE_SLOT_WITH_DEFAULT(PurchaseFlow, UnavailablePurchaseFlow)

QCoro::Task<> PurchaseCoordinator::startPurchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) {
    return PurchaseFlow::instance().startPurchase(context, std::move(provider), std::move(tariff));
}

QCoro::Task<> PurchaseCoordinator::resumePayment(QWidget *context, QString orderId, QList<CheckoutPayLink> links) {
    return PurchaseFlow::instance().resumePayment(context, std::move(orderId), std::move(links));
}
