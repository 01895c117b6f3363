/*
 * Raises a counter that asks for an automatic VPN connect, once at start and again when the
 * network returns after being away. start() subscribes to connectivity and reads its present
 * state; mWasOffline then carries the last known state from one report to the next. Both triggers
 * pass through maybeBumpOnNetworkBack, which reads the user's setting afresh.
 */
#include "vpn/connection/vpn_auto_connect.h"

#include "connectivity/connectivity.h"
#include "reset_registry.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "vpn/config/vpn_preferences_store.h"

#include <QtCore/QPointer>

#include <algorithm>
#include <memory>

namespace {

std::unique_ptr<VpnAutoConnect> &currentVpnAutoConnect() {
    static std::unique_ptr<VpnAutoConnect> service;
    return service;
}

} // namespace

VpnAutoConnect &VpnAutoConnect::instance() {
    PELORA_REGISTER_RESET("VpnAutoConnect", [] { currentVpnAutoConnect().reset(); });
    auto &s = currentVpnAutoConnect();
    if (!s)
        s.reset(new VpnAutoConnect);
    return *s;
}

bool VpnAutoConnect::isOffline(const QStringList &kinds) {
    // all_of holds for an empty list, so no kinds means offline; "none" beside another kind means
    // online.
    return std::all_of(kinds.cbegin(), kinds.cend(), [](const QString &kind) { return kind == Connectivity::none(); });
}

QCoro::Task<> VpnAutoConnect::start() {
    if (mStarted)
        co_return;
    // Set before the first wait, so a second call made meanwhile returns instead of subscribing
    // twice.
    mStarted = true;
    QPointer<VpnAutoConnect> self(this);
    // Without a connectivity source the network counts as present: the start still signals.
    try {
        Connectivity &connectivity = Connectivity::instance();
        connect(&connectivity, &Connectivity::connectivityChanged, this, &VpnAutoConnect::onConnectivity);
        const QStringList current = co_await connectivity.checkConnectivity();
        // A reset may destroy the object during the wait; members are off limits then.
        if (!self)
            co_return;
        mWasOffline = isOffline(current);
    } catch (...) {
        qCWarning(lcVpn).noquote() << "VpnAutoConnect: connectivity unknown:" << caughtFailureText();
        if (!self)
            co_return;
    }
    co_await maybeBumpOnNetworkBack();
}

QCoro::Task<> VpnAutoConnect::maybeBumpOnNetworkBack() {
    QPointer<VpnAutoConnect> self(this);
    const bool on = co_await VpnPreferencesStore::autoConnectEnabled();
    if (self && on)
        bump();
}

void VpnAutoConnect::onConnectivity(const QStringList &kinds) {
    const bool offline = isOffline(kinds);
    // Signals on the change from offline to online alone; a switch between two networks does not.
    if (mWasOffline && !offline)
        detachTask(lcVpn(), QStringLiteral("VpnAutoConnect.maybeBumpOnNetworkBack"), maybeBumpOnNetworkBack());
    mWasOffline = offline;
}

#include "moc_vpn_auto_connect.cpp"
