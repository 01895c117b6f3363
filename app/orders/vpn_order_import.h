#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class VpnController;

// Hands a bought subscription to the VPN tab: selects it with a pending intent carrying the URL
// (or, without one, the order) and refreshes the subscriptions count.
QCoro::Task<> sandboxOpenVpnAfterPurchase(std::optional<QString> subscriptionUrl, bool autoConnect,
                                          std::optional<QString> orderId);

// Imports an order's subscription through the one process-wide VpnController; true when it was
// imported. Never throws for an order that cannot be read.
QCoro::Task<bool> sandboxImportOrderSubscription(QString orderId);

// The controller sandboxImportOrderSubscription uses (its error() tells why an import failed).
VpnController &sandboxVpnController();
