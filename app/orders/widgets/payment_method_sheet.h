#pragma once

#include "orders/order_models.h"

#include <QtCore/QList>

#include <qcoro/qcorotask.h>

#include <optional>

class QWidget;

// "Способ оплаты": one filled button per pay link, in the backend's order; the chosen link, or
// none when the sheet is dismissed. None at once while another such sheet is open, for a context
// that is gone, or without links. Shown on the root navigator as kPaymentMethodSheetName (a
// ModalAnswers answer is the chosen link's index).
// Objects tests find: "paymentMethodSheet", "paymentMethodTitle", "paymentMethodButton" (each).
inline constexpr const char *kPaymentMethodSheetName = "payment_method";
QCoro::Task<std::optional<CheckoutPayLink>> showPaymentMethodSheet(QWidget *context, QList<CheckoutPayLink> links);
