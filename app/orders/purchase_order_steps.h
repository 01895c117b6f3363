#pragma once

#include "orders/order_models.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// The steps of the checkout that touch no page: what a failed order creation tells the user, the
// bookkeeping of a created order and the pay links of an order paid again.

// The message-bar text for a failure of the order's creation: the network's kind when it is one.
QString purchaseFailureText(const std::exception_ptr &error);

// Keeps a created order for the sandbox list and its pay links for a later payment.
QCoro::Task<> rememberCreatedOrder(CreateOrderResult order);

// The order's pay links read again from the backend and cached; none when the read failed or
// gave no link (the failure is logged).
QCoro::Task<std::optional<QList<CheckoutPayLink>>> refetchPayLinks(QString orderId);
