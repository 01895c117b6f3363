/*
 * Registers the app's quick actions with the platform and routes a chosen one to AppShellService.
 * The handler is static and reaches the shell through its singleton, so a callback does not depend
 * on this service still existing.
 */
#include "vpn/vpn_shortcuts_service.h"

#include "reset_registry.h"
#include "navigation/app_shell_service.h"
#include "utils/app_log.h"
#include "utils/detach.h"

#include <memory>

namespace {

std::unique_ptr<VpnShortcutsService> &currentVpnShortcutsService() {
    static std::unique_ptr<VpnShortcutsService> service;
    return service;
}

} // namespace

VpnShortcutsService &VpnShortcutsService::instance() {
    PELORA_REGISTER_RESET("VpnShortcutsService", [] { currentVpnShortcutsService().reset(); });
    auto &s = currentVpnShortcutsService();
    // Built on first use and again after a reset, which leaves earlier references dangling. Plain
    // new is needed because make_unique cannot reach the private constructor.
    if (!s)
        s.reset(new VpnShortcutsService);
    return *s;
}

QList<QuickActionItem> VpnShortcutsService::items() {
    return {{QStringLiteral("vpn_connect"), QStringLiteral("VPN: открыть")},
            {QStringLiteral("vpn_import"), QStringLiteral("VPN: импорт")}};
}

void VpnShortcutsService::handleQuickAction(const QString &type) {
    if (type == QLatin1String("vpn_connect"))
        AppShellService::instance().openVpn({.autoConnect = true});
    else if (type == QLatin1String("vpn_import"))
        AppShellService::instance().showTab(AppShellService::VpnTab);
}

QCoro::Task<> VpnShortcutsService::start() {
    if (mStarted)
        co_return;
    // Set before the first wait, so a second call made meanwhile returns at once. A failure does
    // not clear it.
    mStarted = true;
    // The quick actions are a platform layer that outlives this service; nothing here is
    // touched after the waits.
    try {
        QuickActions &actions = QuickActions::instance();
        co_await actions.initialize(&VpnShortcutsService::handleQuickAction);
        co_await actions.setShortcutItems(items());
    } catch (...) {
        debugPrint(QStringLiteral("VpnShortcutsService: ") + caughtFailureText());
    }
}
