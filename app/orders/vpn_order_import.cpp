/*
 * Opens the VPN tab on a paid subscription and imports an order's subscription through a
 * controller built on first use. Both paths start a refresh of the active subscriptions without
 * waiting for it, the import only after success.
 */
#include "orders/vpn_order_import.h"

#include "orders/active_subscriptions_notifier.h"
#include "reset_registry.h"
#include "navigation/app_shell_service.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/vpn_controller.h"

#include <memory>

namespace {

std::unique_ptr<VpnController> &sandboxControllerSlot() {
    static std::unique_ptr<VpnController> controller;
    PELORA_REGISTER_RESET("sandboxVpnController", [] { sandboxControllerSlot().reset(); });
    return controller;
}

} // namespace

VpnController &sandboxVpnController() {
    auto &slot = sandboxControllerSlot();
    // Built on first use and again after a reset, which destroys the old controller, so do not
    // keep the returned reference across a reset.
    if (!slot)
        slot = std::make_unique<VpnController>();
    return *slot;
}

QCoro::Task<> sandboxOpenVpnAfterPurchase(std::optional<QString> subscriptionUrl, bool autoConnect,
                                          std::optional<QString> orderId, AppShellService::PagesOverShell pages) {
    // With a URL the intent carries the URL only.
    if (subscriptionUrl && !subscriptionUrl->trimmed().isEmpty())
        orderId.reset();
    AppShellService::instance().openVpn(
        VpnOpenIntent{.orderId = orderId, .subscriptionUrl = subscriptionUrl, .autoConnect = autoConnect}, pages);
    refreshActiveSubscriptionsDetached();
    co_return;
}

QCoro::Task<bool> sandboxImportOrderSubscription(QString orderId) {
    bool imported = false;
    try {
        imported = co_await sandboxVpnController().importFromOrder(orderId);
    } catch (...) {
        // The failure ends here as false, so the caller needs no catch.
        logCaughtFailure(lcPurchase(), QStringLiteral("sandboxImportOrderSubscription"));
    }
    if (imported)
        refreshActiveSubscriptionsDetached();
    co_return imported;
}
