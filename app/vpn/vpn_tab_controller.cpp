/*
 * Creates the tab's controller through a replaceable factory. The test factory wins over the
 * app's, and the reset registry clears the test one alone, so the app's registration survives.
 */
#include "vpn/vpn_tab_controller.h"

#include "reset_registry.h"

namespace {

VpnTabController::Factory &vpnTabTestFactory() {
    static VpnTabController::Factory factory;
    PELORA_REGISTER_RESET("VpnTabController.factory", [] { factory = nullptr; });
    return factory;
}

VpnTabController::Factory &vpnTabAppFactory() {
    static VpnTabController::Factory factory;
    return factory;
}

} // namespace

VpnTabController *VpnTabController::create(QObject *parent) {
    if (const Factory &test = vpnTabTestFactory())
        return test(parent);
    if (const Factory &app = vpnTabAppFactory())
        return app(parent);
    // With neither factory set there is no controller; callers must handle null.
    return nullptr;
}

void VpnTabController::setFactory(Factory factory) { vpnTabTestFactory() = std::move(factory); }

void VpnTabController::setAppFactory(Factory factory) { vpnTabAppFactory() = std::move(factory); }
