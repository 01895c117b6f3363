#pragma once

#include <qcoro/qcorotask.h>

#include <memory>

// Makes sure this device's push token is registered with the backend before an order is
// created, so the order's notifications reach it. The checkout starts it without waiting for it.
// The push notifications area puts its service here; the default does nothing and completes at
// once. Tests may register their own.
class PurchasePushTokenRegistrar {
public:
    virtual ~PurchasePushTokenRegistrar() = default;

    // Never throws to the checkout: a failure is the registrar's own to log.
    virtual QCoro::Task<> ensureTokenRegisteredForPurchaseFlow() = 0;

    static PurchasePushTokenRegistrar &instance();
    // nullptr brings the default back (the reset registry does after every test).
    static void setInstance(std::shared_ptr<PurchasePushTokenRegistrar> registrar);
};
