#pragma once

#include "utils/json_reader.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// What the VPN side needs of the user's orders: a subscription's labels come from its order, and
// an import may start from one. The orders area sits above the VPN one and hands its
// implementation down through provide() at start-up (app/startup/app_wiring.cpp).
class VpnOrders {
public:
    // One order of the user's list, as far as labelling subscriptions needs it.
    struct Summary {
        QString id;
        QString orderStatus; // as received
        std::optional<QString> providerName;
    };

    virtual ~VpnOrders() = default;

    // The user's orders; fails as the orders list does.
    virtual QCoro::Task<QList<Summary>> fetchList() = 0;
    // One order's document; none when it could not be read or after close().
    virtual QCoro::Task<std::optional<Json>> getOrderJson(QString orderId) = 0;
    // Releases the backend client; a read under way ends with none.
    virtual void close() = 0;

    // A reader over a backend client of its own, one per owner; without an orders area in the
    // process, one that finds no orders.
    static std::unique_ptr<VpnOrders> create();
    // Reads the active subscriptions again in the background (nothing without an orders area).
    static void refreshActiveSubscriptions();

    // What the orders area hands down: how create() makes a reader, and the refresh.
    static void provide(std::function<std::unique_ptr<VpnOrders>()> create, std::function<void()> refresh);
};
