#pragma once

#include "navigation/app_shell_service.h"

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <optional>

class VpnController;

// Hands a bought subscription to the VPN tab: selects it with a pending intent carrying the URL
// (or, without one, the order) and refreshes the subscriptions count. A button the user pressed
// closes the pages over the shell, so the VPN tab is in front; the status page's own first
// hand-off keeps them and the tab changes beneath the page.
QCoro::Task<> sandboxOpenVpnAfterPurchase(
    std::optional<QString> subscriptionUrl, bool autoConnect, std::optional<QString> orderId,
    AppShellService::PagesOverShell pages = AppShellService::PagesOverShell::Close);

// Imports an order's subscription through the one process-wide VpnController; true when it was
// imported. Never throws for an order that cannot be read.
QCoro::Task<bool> sandboxImportOrderSubscription(QString orderId);

// The controller sandboxImportOrderSubscription uses (its error() tells why an import failed).
VpnController &sandboxVpnController();
