/*
 * Chooses which factory builds a tab controller, using two function-local slots. The test slot is
 * asked first, then the app slot; with both empty, create returns null, so a caller has to check
 * the result.
 */
#include "vpn/abstract_vpn_tab_controller.h"

#include "reset_registry.h"

namespace {

AbstractVpnTabController::Factory &vpnTabTestFactory() {
    static AbstractVpnTabController::Factory factory;
    // Only the test slot is reset, so the app's factory survives between tests.
    PELORA_REGISTER_RESET("AbstractVpnTabController.factory", [] { factory = nullptr; });
    return factory;
}

AbstractVpnTabController::Factory &vpnTabAppFactory() {
    static AbstractVpnTabController::Factory factory;
    return factory;
}

} // namespace

AbstractVpnTabController *AbstractVpnTabController::create(QObject *parent) {
    if (const Factory &test = vpnTabTestFactory())
        return test(parent);
    if (const Factory &app = vpnTabAppFactory())
        return app(parent);
    return nullptr;
}

void AbstractVpnTabController::setFactory(Factory factory) { vpnTabTestFactory() = std::move(factory); }

void AbstractVpnTabController::setAppFactory(Factory factory) { vpnTabAppFactory() = std::move(factory); }

#include "moc_abstract_vpn_tab_controller.cpp"
