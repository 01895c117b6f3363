#pragma once

#include "orders/widgets/purchase_coordinator.h"

#include <QtCore/QString>

#include <functional>

// The checkout as the App runs it (installPurchaseCoordinator registers it): the verified-account
// gate, the order created under a progress page that cannot be left, the pay-link choice, the
// payment page and then the order's status page. One purchase and one re-payment at a time,
// app-wide: a call while one runs returns at once. Failures show in the message bar only.
class CheckoutCoordinator : public PurchaseFlow {
public:
    // After the progress page has gone, the next page waits the end of the frame and this long.
    static constexpr qint64 kSettleDelayMs = 80;
    static constexpr const char *kProgressRouteName = "order_progress";
    static constexpr const char *kStatusRouteName = "order_status";

    QCoro::Task<> startPurchase(QWidget *context, CatalogProvider provider, CatalogTariff tariff) override;
    QCoro::Task<> resumePayment(QWidget *context, QString orderId, QList<CheckoutPayLink> links) override;

    // The page that follows a payment, for an order identifier. Empty: OrderStatusScreen.
    using StatusPageFactory = std::function<QWidget *(const QString &orderId)>;
    static void setStatusPageFactory(StatusPageFactory factory);
    static QWidget *buildStatusPage(const QString &orderId);

    static bool purchaseRunning();
    static bool resumeRunning();

private:
    QCoro::Task<> startPurchaseImpl(QWidget *context, CatalogProvider provider, CatalogTariff tariff);
    QCoro::Task<> createAndPay(QWidget *context, QString email, QString providerId, QString tariffId);
    QCoro::Task<> resumePaymentImpl(QWidget *context, QString orderId, QList<CheckoutPayLink> links);
};

// Registers the checkout as the App's PurchaseFlow (the App's start does).
void installPurchaseCoordinator();
