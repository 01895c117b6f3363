#pragma once

#include "catalog/catalog_models.h"
#include "orders/order_models.h"

#include <qcoro/qcorotask.h>

#include <memory>

class QWidget;

// The checkout of a provider's tariff as the tariff pages start it. The App's start registers
// CheckoutCoordinator (checkout_coordinator.h); without it (tests that register none) the
// default tells the user in a message bar that purchases are not available. Tests register their own.
class PurchaseFlow {
public:
    virtual ~PurchaseFlow() = default;

    // Runs the whole checkout started from the page of context and completes when it is over.
    // A call while another purchase runs returns at once. Failures of the checkout itself are
    // shown to the user; an error of the account gate reaches the caller.
    virtual QCoro::Task<> startPurchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) = 0;
    // Pays an existing order again (status page, purchase detail): with links the method choice
    // or the payment page, with none the links are read again from the backend; unless the
    // payment is cancelled, a status page for the order follows. Completes when all is closed.
    // The default says that payments are not available yet.
    virtual QCoro::Task<> resumePayment(QWidget *context, QString orderId, QList<CheckoutPayLink> links);

    static PurchaseFlow &instance();
    // nullptr brings the default back (the reset registry does after every test).
    static void setInstance(std::shared_ptr<PurchaseFlow> flow);
};

// What callers write: PurchaseFlow::instance().startPurchase(...).
namespace PurchaseCoordinator {
QCoro::Task<> startPurchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff);
QCoro::Task<> resumePayment(QWidget *context, QString orderId, QList<CheckoutPayLink> links);
} // namespace PurchaseCoordinator
