#pragma once

#include "orders/my_orders_service.h"
#include "utils/app_clock.h"

#include <QtCore/QObject>

#include <qcoro/qcorotask.h>

// What the floating "Мои подписки" button counts.
struct ActiveSubscriptionsSnapshot {
    int activeOrders = 0;       // orders whose status is "active"
    int inAppSubscriptions = 0; // subscriptions stored by the VPN client

    bool hasAny() const { return activeOrders + inAppSubscriptions >= 1; }
    int total() const { return activeOrders + inAppSubscriptions; }
};

// The application-wide count of active orders and stored subscriptions. Each refresh publishes
// a new snapshot (and signals) even when the numbers are the same.
class ActiveSubscriptionsNotifier : public QObject {
    Q_OBJECT
public:
    static ActiveSubscriptionsNotifier &instance();

    static constexpr qint64 kPeriodMs = 60'000;

    const ActiveSubscriptionsSnapshot &value() const { return mValue; }

    // Recounts and publishes. A call while one runs returns at once. Without a session the
    // active-order count is 0 (it belonged to whoever was signed in); a failed order list keeps
    // the last count; a failed read of the stored subscriptions publishes nothing.
    QCoro::Task<> refresh();
    // refresh now and every kPeriodMs until unbind; a second bind replaces the timer.
    void bindLifecycle();
    void unbindLifecycle();
    bool isBound() const { return mTimer != nullptr; }

    void resetForTesting();

Q_SIGNALS:
    void changed();
    // Each order list a refresh read (what else watches the orders' statuses uses it).
    void ordersListed(const QList<TariffProposalRequestItem> &orders);

private:
    ActiveSubscriptionsNotifier() = default;
    void scheduleTick();
    void publish(ActiveSubscriptionsSnapshot snapshot);

    ActiveSubscriptionsSnapshot mValue;
    ClockTimer mTimer;
    bool mRunning = false;
    quint64 mEpoch = 0; // a reset drops a refresh under way
};

// Starts a refresh that nobody awaits (failures logged).
void refreshActiveSubscriptionsDetached();
