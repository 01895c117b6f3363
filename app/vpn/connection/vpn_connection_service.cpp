/*
 * Wires one connect sequence and one health monitor to a shared connection state, and answers
 * delay requests for nodes. The monitor acts on the tunnel only through callbacks that lead back
 * into the sequence, while the sequence holds the monitor directly; the sequence's signals are
 * passed on as the service's own. A delay request goes through the running tunnel when it concerns
 * the verified active node, and to a TCP ping otherwise.
 */
#include "vpn/connection/vpn_connection_service.h"

#include "reset_registry.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "vpn/config/vpn_connectivity_check.h"
#include "vpn/connection/vpn_connect_pipeline.h"
#include "vpn/connection/vpn_health_monitor.h"
#include "vpn/connection/vpn_tcp_ping.h"

#include <utility>

namespace {

VpnConnectionService *&vpnServiceSlot() {
    static VpnConnectionService *instance = nullptr;
    return instance;
}

// What the next instance is made with (tests set it through resetForTesting).
VpnConnectionService::Collaborators &vpnNextCollaborators() {
    static VpnConnectionService::Collaborators next;
    return next;
}

QCoro::Task<qint64> vpnNoDelay() { co_return -1; }

} // namespace

VpnConnectionService::VpnConnectionService(Collaborators collaborators, QObject *parent) : QObject(parent) {
    VpnConnectSequence::TunnelDelay tunnelDelay = std::move(collaborators.tunnelDelay);
    if (!tunnelDelay)
        tunnelDelay = [](bool quick) { return VpnHealthMonitor::httpDelayThroughTunnel(quick); };
    // Both die with the service: these captures never outlive it.
    VpnHealthMonitor::Actions actions;
    // The actions read mSequence when they run, not here: it is still unassigned, because the
    // sequence's constructor needs the monitor to exist first.
    actions.forceStop = [this] { return mSequence->forceStopVpn(); };
    actions.reconnect = [this](VpnProfile node) {
        return mSequence->connectProfile(std::move(node), /*fromKillSwitchReconnect=*/true);
    };
    actions.notice = [this](const QString &text) { postNotice(text); };
    actions.liftKillSwitch = [this] { return mSequence->liftKillSwitch(); };
    mHealthMonitor = new VpnHealthMonitor(mState, std::move(actions), this);
    mSequence = new VpnConnectSequence(mState, *mHealthMonitor, &VpnConnectPipeline::configForEngine,
                                       std::move(tunnelDelay), this);
    connect(mSequence, &VpnConnectSequence::statusChanged, this, &VpnConnectionService::statusChanged);
    connect(mSequence, &VpnConnectSequence::tunnelNotice, this, &VpnConnectionService::tunnelNotice);
}

// Left to QObject's child cleanup, the two would be deleted only after the members, mState among
// them, were destroyed. The sequence goes first because it also refers to the monitor.
VpnConnectionService::~VpnConnectionService() {
    // Before mState goes: both hold a reference to it.
    delete mSequence;
    delete mHealthMonitor;
}

VpnConnectionService &VpnConnectionService::instance() {
    PELORA_REGISTER_RESET("VpnConnectionService", [] { VpnConnectionService::resetForTesting(); });
    auto &slot = vpnServiceSlot();
    if (!slot)
        slot = new VpnConnectionService(vpnNextCollaborators());
    return *slot;
}

void VpnConnectionService::resetForTesting(Collaborators collaborators) {
    // Only stored here; the next instance() call builds the service from a copy.
    vpnNextCollaborators() = std::move(collaborators);
    // Deleted at once: coroutines still waiting see it gone through their guards.
    if (auto *old = std::exchange(vpnServiceSlot(), nullptr))
        delete old;
}

// Tries the check URLs in turn and stops at the first valid delay: if the first fails and the
// second gives a valid 120, the result is 120 and a third is not asked. The time bound applies to
// each URL, so a full probe can last several bounds.
QCoro::Task<qint64> VpnConnectionService::engineProbeDelay(bool quick) {
    QStringList urls = VpnConnectivityCheck::probeUrls();
    if (quick)
        urls = urls.mid(0, 1);
    const qint64 bound = quick ? VpnHealthMonitor::kQuickProbeTimeoutMs : VpnHealthMonitor::kFullProbeTimeoutMs;
    for (const QString &url : urls) {
        const auto ms = co_await VpnEngine::probeTunnelHttp(url, bound);
        if (!ms.ok())
            qCWarning(lcVpn).noquote() << "probeTunnelHttp failed:" << ms.failure().describe();
        else if (VpnHealthMonitor::isValidDelay(ms.value()))
            co_return ms.value();
    }
    co_return -1;
}

// ---- delay ----------------------------------------------------------------------------------

QCoro::Task<int> VpnConnectionService::measureDelay(VpnProfile profile) {
    // Answers at once rather than queueing behind the connect on the exclusive chain.
    if (mState.connecting())
        co_return -1;
    if (mState.trafficVerified() && mState.activeProfileId() == profile.id) {
        // The probe may wait its turn on the chain, and the service can be deleted meanwhile, so
        // it checks the guard before touching mSequence.
        QPointer<VpnConnectionService> self(this);
        std::function<QCoro::Task<qint64>()> probe = [self]() -> QCoro::Task<qint64> {
            return self ? self->mSequence->tunnelDelay(true) : vpnNoDelay();
        };
        try {
            const qint64 ms = co_await mSequence->runExclusive<qint64>(std::move(probe));
            co_return VpnHealthMonitor::isValidDelay(ms) ? int(ms) : -1;
        } catch (...) {
            // runExclusive rethrows what the probe threw; the caller gets -1 instead.
            logCaughtFailure(lcVpn(), QStringLiteral("delay through the tunnel"));
        }
        co_return -1;
    }
    co_return co_await VpnTcpPing::measure(std::move(profile));
}

#include "moc_vpn_connection_service.cpp"
