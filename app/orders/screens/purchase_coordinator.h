#pragma once

#include "catalog/catalog_models.h"
#include "orders/order_models.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

class QWidget;

// The checkout of a provider's tariff: the tariff pages start it, the order pages pay an order
// again through it. The App's start installs the checkout (installPurchaseCoordinator): the
// verified-account gate, the order created under a progress page that cannot be left, the
// pay-link choice, the payment page and then the order's status page; one purchase and one
// re-payment at a time, app-wide (a call while one runs returns at once); failures show in the
// message bar only. Without it (tests that install none) a message bar says that purchases are
// not available. Tests install their own.
class PurchaseCoordinator {
public:
    // After the progress page has gone, the next page waits the end of the frame and this long.
    static constexpr qint64 kSettleDelayMs = 80;
    static constexpr const char *kStatusRouteName = "order_status";

    virtual ~PurchaseCoordinator() = default;

    // Runs the whole checkout started from the page of context and completes when it is over.
    // Failures of the checkout itself are shown to the user; an error of the account gate
    // reaches the caller.
    static QCoro::Task<> startPurchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff);
    // Pays an existing order again (status page, purchase detail): with links the method choice
    // or the payment page, with none the links are read again from the backend; unless the
    // payment is cancelled, a status page for the order follows. Completes when all is closed.
    static QCoro::Task<> resumePayment(QWidget *context, QString orderId, QList<CheckoutPayLink> links);

    // nullptr brings the default back (the reset registry does after every test).
    static void setInstance(std::shared_ptr<PurchaseCoordinator> coordinator);
    static PurchaseCoordinator &instance();

    // The installed checkout's state and its page after a payment, for an order identifier (the
    // App's is the order's status page; with none the checkout ends on the payment page).
    static bool purchaseRunning();
    static bool resumeRunning();
    using StatusPageFactory = std::function<QWidget *(const QString &orderId)>;
    static void setStatusPageFactory(StatusPageFactory factory);

protected:
    // What startPurchase and resumePayment run. The default of resume says that payments are
    // not available yet.
    virtual QCoro::Task<> purchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) = 0;
    virtual QCoro::Task<> resume(QWidget *context, QString orderId, QList<CheckoutPayLink> links);
};

// Installs the App's checkout with the page it shows after a payment (the App's start does, with
// the order's status page).
void installPurchaseCoordinator(PurchaseCoordinator::StatusPageFactory statusPage);
