/*
 * Takes a node from its profile to a tunnel proven to carry traffic, and takes it down again.
 * connectProfile queues connectBody under a time limit; the body initialises the engine, stops the
 * old tunnel, prepares and checks the configuration, and hands over to connectGuarded, which
 * starts the engine and verifies the result. These coroutines share mState, and it can change
 * during any wait. That is why each keeps a QPointer to the object and, within a connect, asks
 * ended() whether the attempt still counts before going on. disconnect() does not queue: it raises
 * the stop count, which a running body notices at its next check.
 */
#include "vpn/connection/vpn_connect_sequence.h"

#include "core_requirements.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "vpn/config/vpn_local_addresses.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/config/vpn_xray_config_normalizer.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/connection/vpn_health_monitor.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/connection/vpn_tunnel_observation.h"

#include <utility>

namespace {

// The body of a connect whose caller gave up on it at the bound, or that the user's disconnect
// ended: it ends without touching the tunnel or the connection's state.
class VpnConnectAbandoned : public AppException {
public:
    VpnConnectAbandoned() : AppException(QStringLiteral("connect abandoned (time-out or the user's disconnect)")) {}
};

} // namespace

void VpnConnectSequence::ChainGate::open() {
    done = true;
    // Resuming runs a waiter at once, and it may come back to this gate; the loop therefore walks
    // a list of its own.
    auto pending = std::move(waiters);
    for (auto h : pending)
        h.resume();
}

VpnConnectSequence::VpnConnectSequence(VpnConnectionState &state, VpnHealthMonitor &monitor, PrepareConfig prepareConfig,
                                       TunnelDelay tunnelDelay, QObject *parent)
    : QObject(parent), mState(state), mMonitor(monitor), mPrepareConfig(std::move(prepareConfig)),
      mTunnelDelay(std::move(tunnelDelay)) {}

const QStringList &VpnConnectSequence::lanBypassSubnets() {
    static const QStringList blocks = {
        QStringLiteral("0.0.0.0/5"),      QStringLiteral("8.0.0.0/7"),      QStringLiteral("11.0.0.0/8"),
        QStringLiteral("12.0.0.0/6"),     QStringLiteral("16.0.0.0/4"),     QStringLiteral("32.0.0.0/3"),
        QStringLiteral("64.0.0.0/2"),     QStringLiteral("128.0.0.0/3"),    QStringLiteral("160.0.0.0/5"),
        QStringLiteral("168.0.0.0/6"),    QStringLiteral("172.0.0.0/12"),   QStringLiteral("172.32.0.0/11"),
        QStringLiteral("172.64.0.0/10"),  QStringLiteral("172.128.0.0/9"),  QStringLiteral("173.0.0.0/8"),
        QStringLiteral("174.0.0.0/7"),    QStringLiteral("176.0.0.0/4"),    QStringLiteral("192.0.0.0/9"),
        QStringLiteral("192.128.0.0/11"), QStringLiteral("192.160.0.0/13"), QStringLiteral("192.169.0.0/16"),
        QStringLiteral("192.170.0.0/15"), QStringLiteral("192.172.0.0/14"), QStringLiteral("192.176.0.0/12"),
        QStringLiteral("192.192.0.0/10"), QStringLiteral("193.0.0.0/8"),    QStringLiteral("194.0.0.0/7"),
        QStringLiteral("196.0.0.0/6"),    QStringLiteral("200.0.0.0/5"),    QStringLiteral("208.0.0.0/4"),
        QStringLiteral("240.0.0.0/4"),
    };
    return blocks;
}

// ---- engine ---------------------------------------------------------------------------------

QCoro::Task<std::optional<QString>> VpnConnectSequence::engineCoreVersion() {
    const auto version = co_await VpnEngine::getCoreVersion();
    if (version.ok())
        co_return version.value();
    // A missing engine is an ordinary answer on some devices, so just the other failures are
    // logged.
    if (!version.failure().is(VpnEngineFailure::Code::unavailable))
        qCDebug(lcVpn).noquote() << "getCoreVersion:" << version.failure().describe();
    co_return std::nullopt;
}

namespace {
bool vpnEngineVersionPresent(const std::optional<QString> &version) {
    // A core that answers with an empty text or "unknown" counts as absent, the same as no answer.
    return version && !version->isEmpty() && *version != QLatin1String("unknown");
}
} // namespace

QCoro::Task<bool> VpnConnectSequence::isEngineAvailable() {
    co_return vpnEngineVersionPresent(co_await engineCoreVersion());
}

QCoro::Task<> VpnConnectSequence::ensureInitialized() {
    // Once set, this verdict stands for the life of the object: later calls fail here without
    // asking the engine again.
    if (mNativeUnavailable)
        throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, mNativeUnavailableReason.value_or(VpnFailureText::kEngineUnavailable));
    if (mEngine)
        co_return;
    // Another call has begun the initialisation: wait for its outcome and share its error. The
    // local pointer keeps the gate alive even after the failing call has dropped mInitGate.
    if (auto gate = mInitGate) {
        co_await ChainGateAwaiter{gate.get()};
        if (gate->error)
            std::rethrow_exception(gate->error);
        co_return;
    }
    auto gate = std::make_shared<ChainGate>();
    mInitGate = gate;
    QPointer<VpnConnectSequence> self(this);
    std::exception_ptr failure;
    try {
        co_await initializeEngine();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The error goes in before open(), because open() resumes the waiters on the spot and they
        // read it at once. mInitGate is cleared before that too, so a waiter that tries again
        // starts a new initialisation.
        gate->error = failure;
        if (self && mInitGate == gate)
            mInitGate.reset(); // a later call tries again
        gate->open();
        std::rethrow_exception(failure);
    }
    gate->open();
}

// An absent engine is no exception here: the method returns normally with mNativeUnavailable set
// and mEngine null, and the caller has to look. Other failures throw and leave the way open for
// another try.
QCoro::Task<> VpnConnectSequence::initializeEngine() {
    QPointer<VpnConnectSequence> self(this);
    const std::optional<QString> coreVersion = co_await engineCoreVersion();
    if (!self)
        throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, VpnFailureText::kEngineNotInitialized);
    const bool available = vpnEngineVersionPresent(coreVersion);
    mCoreVersion = coreVersion;
    const auto markUnavailable = [this](const std::optional<QString> &why) {
        mNativeUnavailable = true;
        // The engine names what is missing (no core, most often); only without a word from it
        // does the generic sentence stand.
        mNativeUnavailableReason = why.value_or(VpnFailureText::kEngineUnavailable);
        // Deleted from the event loop, since this can run right after a call into that same
        // engine.
        if (mEngine)
            mEngine->deleteLater();
        mEngine.clear();
        qCInfo(lcVpn) << "no VPN engine on this device";
    };
    if (!available) {
        const std::optional<QString> why = co_await setupProblem();
        if (!self)
            throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, VpnFailureText::kEngineNotInitialized);
        markUnavailable(why);
        co_return;
    }
    // The callback holds a QPointer, so a status that arrives after this object is gone is
    // dropped.
    QPointer<VpnEngine> engine = new VpnEngine([self](const VpnEngineStatus &event) {
        if (self)
            self->onEngineStatus(event);
    }, this);
    mEngine = engine;
    const VpnEngineDone initialized = co_await engine->initialize();
    if (initialized.ok())
        co_return;
    if (initialized.failure().is(VpnEngineFailure::Code::unavailable)) {
        if (self)
            markUnavailable(std::nullopt);
        co_return;
    }
    // Forgets the engine that failed, so the next ensureInitialized builds a new one instead of
    // returning early on this one. The comparison spares an engine that has taken its place during
    // the wait.
    if (self && mEngine == engine) {
        mEngine.clear();
        engine->deleteLater();
    }
    throw VpnEngineException(initialized.failure());
}

void VpnConnectSequence::onEngineStatus(const VpnEngineStatus &event) {
    // Read before setStatus overwrites it; the test below needs both ends of the change.
    const VpnEngineState previous = mState.status().state;
    setStatus(event);
    // Only a drop from connected to disconnected that neither the user nor a running connect
    // explains goes on to the monitor.
    if (previous != VpnEngineState::connected || event.state != VpnEngineState::disconnected || mState.userStop() || mState.connecting())
        return;
    // With balancers the same drop is reported to the monitor as a possible glitch, not as a lost
    // connection. Both handlers are detached because this callback cannot wait.
    if (mState.activeUsesBalancers())
        detachTask(lcVpn(), QStringLiteral("VPN balancer status glitch"), mMonitor.onBalancerStatusGlitch());
    else
        detachTask(lcVpn(), QStringLiteral("VPN unexpected disconnect"), mMonitor.onUnexpectedDisconnect());
}

void VpnConnectSequence::setStatus(VpnEngineStatus status) {
    if (mState.setStatus(std::move(status)))
        Q_EMIT statusChanged(mState.status());
}

bool VpnConnectSequence::ended(const ConnectAttempt &attempt) const {
    // Compares the count rather than the userStop flag: disconnect() clears the flag when it
    // finishes, so a body that wakes later would miss it. With 3 stops at the start and 4 now, the
    // attempt is over whatever the flag says.
    return attempt.abandoned || mState.userStopCount() != attempt.userStopsBefore;
}

// Resets the bookkeeping alone; the engine and the published status stay as they are.
void VpnConnectSequence::releaseStuckState() {
    mState.setConnecting(false);
    mState.setTrafficVerified(false);
    mMonitor.stop();
}

void VpnConnectSequence::markTrafficVerified(const VpnProfile &node) {
    mState.markTrafficVerified(node);
    mMonitor.start();
}

// Brings the engine and the state down together, and is also run at the start of each connect
// body. It does not touch the connecting and userStop flags, which belong to the callers.
QCoro::Task<> VpnConnectSequence::forceStopVpn() {
    mMonitor.stop();
    mState.setTrafficVerified(false);
    mState.clearConnectedAt();
    // Without an engine there is nothing to stop or to wait for, but the id and status are still
    // reset.
    if (!mEngine) {
        mState.clearActiveProfileId();
        setStatus({});
        co_return;
    }
    QPointer<VpnConnectSequence> self(this);
    QPointer<VpnEngine> engine = mEngine;
    // A failed stop is logged and the state is reset all the same, so the caller can go on.
    if (const VpnEngineDone stopped = co_await engine->stopEngine(); !stopped.ok())
        qCWarning(lcVpn).noquote() << "stopEngine failed:" << stopped.failure().describe();
    if (!self)
        co_return;
    // The kill switch blocks only while a reconnect runs; any other stop lifts it.
    if (!mState.reconnecting())
        co_await liftKillSwitch();
    if (!self)
        co_return;
    // A reconnect loses the active id but keeps the active profile, so the node it is about stays
    // known.
    mState.clearActiveProfileId();
    if (!mState.reconnecting())
        mState.clearActiveProfile();
    setStatus({});
}

// A failure ends in the log and is not thrown, so a stop still reaches its state reset.
QCoro::Task<> VpnConnectSequence::liftKillSwitch() {
    if (const VpnEngineDone lifted = co_await VpnEngine::liftKillSwitch(); !lifted.ok())
        qCWarning(lcVpn).noquote() << "liftKillSwitch failed:" << lifted.failure().describe();
}

QCoro::Task<> VpnConnectSequence::disconnect() {
    QPointer<VpnConnectSequence> self(this);
    // Everything up to the stop happens without a wait. By the time the tunnel drops, the flag
    // keeps onEngineStatus from taking it for a lost connection, and the count ends any attempt
    // begun earlier.
    mState.setConnecting(false);
    mState.setTrafficVerified(false);
    mState.setUserStop(true);
    mState.countUserStop();
    mState.setTunnelHint(std::nullopt);
    co_await forceStopVpn();
    if (self)
        mState.setUserStop(false);
}

// Adopts a tunnel that is already up without starting anything. The system's state and the
// tunnel's own report must both say so; one alone gives false and changes nothing.
QCoro::Task<bool> VpnConnectSequence::tryAcknowledgeTunnelConnected(VpnProfile profile) {
    QPointer<VpnConnectSequence> self(this);
    const VpnEngineState state = co_await VpnTunnelObservation::liveSystemVpnState(mState.status());
    if (!self || state != VpnEngineState::connected)
        co_return false;
    const bool success = co_await VpnTunnelObservation::tunnelReportsSuccess();
    if (!self || !success)
        co_return false;
    markTrafficVerified(profile);
    co_return true;
}

// ---- connect --------------------------------------------------------------------------------

QCoro::Task<> VpnConnectSequence::connectProfile(VpnProfile profile, bool fromKillSwitchReconnect) {
    QPointer<VpnConnectSequence> self(this);
    // Set before the body gets its turn. It also keeps onEngineStatus quiet while the body takes
    // the previous tunnel down.
    mState.setConnecting(true);
    auto attempt = std::make_shared<ConnectAttempt>();
    // Taken before queueing, so a disconnect that comes while this connect waits for its turn ends
    // it as well.
    attempt->userStopsBefore = mState.userStopCount();
    // The body can outlive this call after a time-out, so it holds the profile and the attempt
    // itself. The lambda is no coroutine: it passes copies to connectBody, whose frame then
    // depends on none of the captures.
    std::function<QCoro::Task<bool>()> body = [self, profile, fromKillSwitchReconnect, attempt]() {
        if (!self)
            throw VpnConnectAbandoned();
        return self->connectBody(profile, fromKillSwitchReconnect, attempt);
    };
    std::optional<bool> done;
    try {
        // No value means the time ran out; an exception from the body arrives here as it was
        // thrown.
        done = co_await awaitWithin(runExclusive(std::move(body)), kConnectTimeoutMs, lcVpn(),
                                    QStringLiteral("VPN connect"));
    } catch (const VpnConnectAbandoned &) {
        // The user's disconnect came first: it has stopped the tunnel and reset the state.
        if (!self || mState.userStopCount() == attempt->userStopsBefore)
            throw;
        mState.setConnecting(false);
        qCInfo(lcVpn) << "connect ended by the user's disconnect";
        throw VpnConnectException(VpnConnectFailure::Cause::stoppedByUser, VpnFailureText::kStoppedByUser);
    } catch (...) {
        if (self)
            mState.setConnecting(false);
        throw;
    }
    if (!done) {
        // The body keeps its place on the chain until its own waits end; from here on it must
        // neither start the engine nor report the node connected.
        attempt->abandoned = true;
        qCWarning(lcVpn) << "connect timed out after" << kConnectTimeoutMs << "ms";
        if (self)
            co_await forceStopVpn();
        // Asked again because the stop waits. The connecting flag falls only after the stop, so
        // the drop it causes is not taken for a lost connection.
        if (self)
            mState.setConnecting(false);
        throw VpnConnectException(VpnConnectFailure::Cause::timeout, VpnFailureText::kTimeout);
    }
    if (self)
        mState.setConnecting(false);
}

QCoro::Task<bool> VpnConnectSequence::connectBody(VpnProfile profile, bool fromKillSwitchReconnect,
                                                    std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectSequence> self(this);
    // After every wait: a service gone or a caller that gave up ends the body here.
    const auto live = [this, &self, &attempt] {
        if (!self || ended(*attempt))
            throw VpnConnectAbandoned();
    };
    // The first check comes before any work, since the body may have waited behind another one
    // while its caller gave up.
    live();
    co_await ensureInitialized();
    live();
    // ensureInitialized returns normally when it has just found the engine absent, so the null
    // pointer is caught here, with the reason it stored.
    if (!mEngine)
        throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, mNativeUnavailableReason.value_or(VpnFailureText::kEngineNotInitialized));

    // The earlier tunnel goes down before the new configuration is looked at, so any refusal below
    // leaves the VPN off. During a reconnect the kill switch stays in place.
    co_await forceStopVpn();
    live();

    // The node's configuration is read once; its text is written once, by the engine.
    // A copy: the preparation's task may outlive this object.
    const PrepareConfig prepare = mPrepareConfig;
    Json config = co_await prepare(VpnSubscriptionParser::configurationValueOf(profile));
    live();
    // A text that is no JSON object is told in words only the text gives (where parsing stopped).
    if (const auto invalid = config.is_object() ? VpnXrayConfigNormalizer::validateForEngine(config)
                                                : VpnXrayConfigNormalizer::validateForEngine(VpnSubscriptionParser::configurationOf(profile)))
        throw VpnConnectException(VpnConnectFailure::Cause::nodeRefused, *invalid);
    // Checked on what the core would run, whatever part of it (the node, the server's rules)
    // named the address.
    if (const auto local = VpnLocalAddresses::find(config, profile.origin)) {
        qCInfo(lcVpn) << "connect refused: the node names a local address";
        throw VpnConnectException(VpnConnectFailure::Cause::nodeRefused, VpnLocalAddresses::refusal(*local, profile.origin));
    }
    // A core that would run the node without what it asks for (v2ray ignores REALITY) is not
    // given it: the node is refused, never run weaker.
    const auto refusalBy = [&config](const std::optional<QString> &coreVersion) -> std::optional<QString> {
        // An unknown core version refuses nothing.
        return coreVersion ? CoreRequirements::refusal(config, CoreRequirements::identify(*coreVersion)) : std::nullopt;
    };
    // The version remembered from the initialisation is tried first, so a node that passes costs
    // no further question to the engine.
    if (refusalBy(mCoreVersion)) {
        // The core may have been replaced since (the refusal asks for that): asked once more.
        const std::optional<QString> current = co_await engineCoreVersion();
        live();
        if (current)
            mCoreVersion = current;
        // Without a fresh answer the old version decides again. A refusal implies that a version
        // is known, so reading it for the log is valid.
        if (const auto refused = refusalBy(mCoreVersion)) {
            qCInfo(lcVpn).noquote() << "connect refused: the core cannot run the node as written:" << *mCoreVersion;
            throw VpnConnectException(VpnConnectFailure::Cause::nodeRefused, *refused);
        }
    }

    // A negative answer has usually left its sentence in mState, which the exception below picks
    // up.
    const bool extensionReady = co_await checkTunnelReadiness();
    live();
    if (!extensionReady)
        throw VpnConnectException(VpnConnectFailure::Cause::notReady, mState.tunnelSetupMessage().value_or(VpnFailureText::kNotReady));

    // Emptied before the start, because the bootstrap wait and the verification judge by this log
    // and would take lines of an earlier tunnel for this one's. A failure here does not stop the
    // connect.
    if (const VpnEngineDone cleared = co_await VpnEngine::clearTunnelLog(); !cleared.ok())
        qCWarning(lcVpn).noquote() << "clearTunnelLog failed:" << cleared.failure().describe();
    live();
    if (const VpnEngineDone installed = co_await VpnEngine::installBundledGeo(); !installed.ok())
        qCWarning(lcVpn).noquote() << "installBundledGeo failed:" << installed.failure().describe();
    live();

    // Each preference is a wait of its own, hence the check after each: a disconnect in between
    // must not be followed by a start.
    const bool lanBypass = co_await VpnPreferencesStore::lanBypassEnabled();
    live();
    const QStringList blockedApps = co_await VpnPreferencesStore::blockedApps();
    live();
    const bool killSwitch = co_await VpnPreferencesStore::killSwitchEnabled();
    live();

    // An automatic reconnect keeps the hint and the list of notices shown, so the user does not
    // get the same notice after each drop.
    if (!fromKillSwitchReconnect) {
        mState.setUserStop(false);
        mState.setTunnelHint(std::nullopt);
        mNoticesShown.clear();
    }
    // Cleared for reconnects too: the answer must speak of this attempt's probes.
    mState.setTrafficProbesUnanswered(false);

    VpnEngineStartRequest request;
    request.remark = profile.displayName();
    // The checks above needed the value; from here on it belongs to the request and config must
    // not be read.
    request.config = std::move(config);
    if (!blockedApps.isEmpty())
        request.blockedApps = blockedApps;
    if (lanBypass)
        request.bypassSubnets = lanBypassSubnets();
    request.killSwitchBlocking = killSwitch;
    // The import's check is one hold; tunvale's firewall is the other, for names that resolve
    // into the LAN and keys nobody listed.
    request.nodeMayReachLan = profile.origin == VpnNodeOrigin::user;

    // C++ does not allow co_await inside a catch handler, so the exception is carried out of it
    // and the clean-up that waits follows below.
    std::exception_ptr failure;
    bool abandoned = false;
    try {
        co_await connectGuarded(profile, std::move(request), attempt);
        co_return true;
    } catch (const VpnConnectAbandoned &) {
        failure = std::current_exception();
        abandoned = true;
    } catch (...) {
        failure = std::current_exception();
    }
    // Covers an ordinary failure as well: if the attempt ended meanwhile, its caller has its
    // answer and the log is not consulted.
    if (abandoned || !self || ended(*attempt)) {
        // Whatever the body started is stopped again: the caller was told it timed out.
        if (self && attempt->engineStarted)
            co_await forceStopVpn();
        std::rethrow_exception(failure);
    }
    co_await afterGuardedFailure(failure);
    co_return false; // not reached: afterGuardedFailure always fails
}

// Starts the engine, gives the tunnel time to come up and verifies it in up to two rounds.
// Returning means verified; anything else leaves as an exception, which connectBody sorts out.
QCoro::Task<> VpnConnectSequence::connectGuarded(VpnProfile profile, VpnEngineStartRequest request,
                                                   std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectSequence> self(this);
    const auto live = [this, &self, &attempt] {
        if (!self || ended(*attempt))
            throw VpnConnectAbandoned();
    };
    QPointer<VpnEngine> engine = mEngine;
    if (!engine)
        throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, VpnFailureText::kEngineNotInitialized);
    // Marked before the wait, so a start cut off halfway is also stopped by connectBody.
    attempt->engineStarted = true;
    const VpnEngineDone started = co_await engine->startEngine(std::move(request));
    live();
    if (!started.ok()) {
        const QString worded = VpnFailureText::engineFailure(started.failure());
        // With a sentence of its own the refusal is final; without one the engine's exception goes
        // on, and VpnConnectError::of finds the words by its type.
        if (!worded.isEmpty())
            throw VpnConnectException(VpnConnectFailure::Cause::startRefused, worded);
        throw VpnEngineException(started.failure());
    }

    // Reports nothing back: it also returns when the tunnel failed or the time ran out, and the
    // verification decides.
    co_await waitForTunnelBootstrap(attempt);
    live();

    // A false here is no failure yet: finishConnect repeats the whole verification before giving
    // up.
    if (co_await verifyTunnelUp(profile, attempt)) {
        live();
        co_await rememberLastProfile(profile.id);
        co_await announceTunnelNotices();
        co_return;
    }
    live();

    co_await finishConnect(profile, attempt);
}

// Ends in an exception on every path: the original one when this object is gone or the log adds
// nothing, else one worded from the log.
QCoro::Task<> VpnConnectSequence::afterGuardedFailure(std::exception_ptr failure) {
    QPointer<VpnConnectSequence> self(this);
    const auto log = co_await VpnTunnelObservation::readTunnelLog();
    if (!self)
        std::rethrow_exception(failure);
    // A log that reports both success and failure counts as not running. A tunnel with success
    // alone stays up, yet the connect still fails, with cause noTraffic.
    const bool running = VpnTunnelLog::reportsSuccess(log) && !VpnTunnelLog::reportsFailure(log);
    if (running)
        qCInfo(lcVpn) << "the tunnel reports itself running: left up after the failed connect";
    else
        co_await forceStopVpn();
    if (!self)
        std::rethrow_exception(failure);
    // The log again: the stop may have added its own line.
    const auto after = co_await VpnTunnelObservation::readTunnelLog();
    if (!self)
        std::rethrow_exception(failure);
    // A log that tells neither a failure nor a running tunnel leaves the failure's own words.
    if (!VpnTunnelLog::reportsFailure(after) && !VpnTunnelLog::reportsSuccess(after))
        std::rethrow_exception(failure);
    // The tunnel's own line (often the core's English) is for the log; the user reads its cause.
    qCInfo(lcVpn).noquote() << "connect failed; the tunnel log says:" << VpnTunnelLog::diagnosticLine(*after);
    throw VpnConnectException(VpnConnectFailure::fromTunnelLog(*after));
}

// Asks why no usable core was found. The sentence is returned for the stored reason and also kept
// as the setup message; none makes the caller fall back to the generic one.
QCoro::Task<std::optional<QString>> VpnConnectSequence::setupProblem() {
    QPointer<VpnConnectSequence> self(this);
    const auto checked = co_await VpnEngine::checkTunnelReadiness(kSetupCheckMs);
    if (!checked.ok()) {
        // No engine to ask, or no answer: the generic sentence stands.
        if (!checked.failure().is(VpnEngineFailure::Code::unavailable) && !checked.failure().is(VpnEngineFailure::Code::timeout))
            qCWarning(lcVpn).noquote() << "setupProblem:" << checked.failure().describe();
        co_return std::nullopt;
    }
    const VpnTunnelReadiness &answer = checked.value();
    const QString sentence = VpnFailureText::engineProblem(answer.problem, answer.subject);
    if (!self || answer.ready || sentence.isEmpty())
        co_return std::nullopt;
    mState.setTunnelSetupMessage(sentence);
    qCInfo(lcVpn) << "the VPN engine is not ready: problem" << int(answer.problem);
    co_return sentence;
}

QCoro::Task<bool> VpnConnectSequence::checkTunnelReadiness() {
    QPointer<VpnConnectSequence> self(this);
    // A sentence from an earlier check would otherwise be shown as the reason for this one.
    mState.setTunnelSetupMessage(std::nullopt);
    const auto checked = co_await VpnEngine::checkTunnelReadiness(VpnEngine::kTunnelReadinessTimeoutMs);
    VpnTunnelReadiness answer;
    if (checked.ok()) {
        answer = checked.value();
    } else if (!checked.failure().is(VpnEngineFailure::Code::timeout)) {
        // A time-out counts as an empty answer.
        qCWarning(lcVpn).noquote() << "checkTunnelReadiness failed:" << checked.failure().describe();
        // No sentence is set on this path, so connectBody shows the general "not ready" text.
        co_return false;
    }
    if (answer.ready)
        co_return true;
    if (const QString sentence = VpnFailureText::engineProblem(answer.problem, answer.subject); self && !sentence.isEmpty())
        mState.setTunnelSetupMessage(sentence);
    co_return false;
}

// Polls until the tunnel reports a failure or success, the system shows it connected, the attempt
// ends, the user stops it or the time is up. The outcome is not told to the caller.
QCoro::Task<> VpnConnectSequence::waitForTunnelBootstrap(std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectSequence> self(this);
    const qint64 startedAt = AppClock::nowMs();
    // self is tested first, because the other conditions read members of this object. The clock is
    // looked at between polls, so one slow poll can run past the limit.
    while (self && !ended(*attempt) && !mState.userStop() && AppClock::nowMs() - startedAt < kBootstrapWaitMs) {
        if (co_await VpnTunnelObservation::tunnelReportsFailure())
            co_return;
        if (!self || ended(*attempt))
            co_return;
        bool up = co_await VpnTunnelObservation::tunnelReportsSuccess();
        if (!self || ended(*attempt))
            co_return;
        // Either sign is enough; the system is asked only when the log does not report success
        // yet.
        if (!up)
            up = co_await VpnTunnelObservation::liveSystemVpnState(mState.status()) == VpnEngineState::connected;
        if (!self || ended(*attempt))
            co_return;
        if (up) {
            // A tunnel that has just come up gets a short pause before the verification starts
            // probing it.
            co_await AppClock::delay(kBootstrapSettleMs);
            co_return;
        }
        co_await AppClock::delay(kBootstrapPollMs);
    }
}

// Accepts any of three proofs: received bytes that grew beyond a margin, a probe with a valid
// delay, or an unbroken run of success reports that ends with the system still connected. The last
// covers a tunnel that is up while no probe gets an answer.
QCoro::Task<bool> VpnConnectSequence::verifyTunnelUp(VpnProfile profile, std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectSequence> self(this);
    const auto gone = [this, &self, &attempt] { return !self || ended(*attempt); };
    const auto verified = [&]() {
        markTrafficVerified(profile);
        return true;
    };
    if (mState.userStop())
        co_return false;
    // The starting point for growth, so bytes received before this round prove nothing; the second
    // round measures its own.
    const qint64 base = co_await VpnTunnelObservation::tunnelDownloadBytes(mState.status());
    int streak = 0;
    for (int pass = 0; pass < kVerifyPasses; ++pass) {
        if (gone() || mState.userStop())
            co_return false;
        const bool failed = co_await VpnTunnelObservation::tunnelReportsFailure();
        if (gone() || failed)
            co_return false;
        const VpnEngineState state = co_await VpnTunnelObservation::liveSystemVpnState(mState.status());
        if (gone())
            co_return false;
        const bool success = co_await VpnTunnelObservation::tunnelReportsSuccess();
        if (gone())
            co_return false;
        if (state == VpnEngineState::connected) {
            const qint64 now = co_await VpnTunnelObservation::tunnelDownloadBytes(mState.status());
            if (gone())
                co_return false;
            // Must exceed the margin, not just meet it: from a base of 500 with a margin of 100,
            // 600 is not enough and 601 is.
            if (now > base + kVerifyTrafficBytes)
                co_return verified();
            for (int probe = 0; probe < kVerifyProbes; ++probe) {
                // The first probes of a pass are quick, the rest are not: with two quick ones,
                // probes 0 and 1 are quick and probe 2 is not.
                const qint64 delay = co_await tunnelDelay(probe < kVerifyQuickProbes);
                if (gone())
                    co_return false;
                if (VpnHealthMonitor::isValidDelay(delay)) {
                    mState.setTrafficProbesUnanswered(false);
                    co_return verified();
                }
                // The tunnel is up and a probe through it went unanswered: what a time-out of this
                // connect is then told by.
                mState.setTrafficProbesUnanswered(true);
                // A probe can fail while other traffic gets through, so the bytes are compared
                // again after each unanswered one.
                const qint64 grown = co_await VpnTunnelObservation::tunnelDownloadBytes(mState.status());
                if (gone())
                    co_return false;
                if (grown > base + kVerifyTrafficBytes)
                    co_return verified();
                co_await AppClock::delay(kVerifyProbeGapMs);
                if (gone())
                    co_return false;
            }
            co_await AppClock::delay(kVerifyProbeGapMs);
        } else {
            // Not connected yet: a probe would say nothing about the tunnel, so the pass just
            // waits.
            co_await AppClock::delay(kVerifyIdlePassMs);
        }
        // One pass without a success report starts the run again: yes, yes, no, yes leaves 1.
        streak = success ? streak + 1 : 0;
    }
    if (gone() || streak < kVerifySuccessStreak)
        co_return false;
    // Read afresh, because the last pass ended with a pause and the state may have changed since.
    const VpnEngineState state = co_await VpnTunnelObservation::liveSystemVpnState(mState.status());
    if (gone())
        co_return false;
    if (state == VpnEngineState::connected)
        co_return verified();
    // The log kept reporting success but the system does not show the tunnel connected, so the
    // user is told to wait and retry. The hint stays until a disconnect or the next connect the
    // user starts.
    mState.setTunnelHint(QStringLiteral("Xray в туннеле запущен, но туннель не в состоянии «Подключено» (") + vpnEngineStateName(state) +
                  QStringLiteral("). Подождите 5–10 с и нажмите «Подключить» ещё раз; если не помогло, "
                                 "выберите другой сервер."));
    co_return false;
}

// The second and last round of verification, then the wording of the failure. What it throws
// passes through afterGuardedFailure, which reads the log once more and may replace it.
QCoro::Task<> VpnConnectSequence::finishConnect(VpnProfile profile, std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectSequence> self(this);
    const bool ok = co_await verifyTunnelUp(profile, attempt);
    if (!self || ended(*attempt))
        throw VpnConnectAbandoned();
    if (ok) {
        co_await rememberLastProfile(profile.id);
        co_await announceTunnelNotices();
        co_return;
    }
    const auto log = co_await VpnTunnelObservation::readTunnelLog();
    if (!self || ended(*attempt))
        throw VpnConnectAbandoned();
    // Any readable log decides the wording, even one without a verdict, which fromTunnelLog tells
    // as notConnected; the line at the end serves the case of no log.
    if (log) {
        qCInfo(lcVpn).noquote() << "connect not verified; the tunnel log says:" << VpnTunnelLog::diagnosticLine(*log);
        throw VpnConnectException(VpnConnectFailure::fromTunnelLog(*log));
    }
    throw VpnConnectException(VpnConnectFailure::Cause::notConnected, VpnFailureText::tunnel(TunnelFailureCause::other));
}

QCoro::Task<> VpnConnectSequence::rememberLastProfile(QString id) {
    // The node is connected either way; a store that cannot be written only loses the choice.
    try {
        co_await VpnPreferencesStore::setLastProfileId(std::move(id));
    } catch (...) {
        logCaughtFailure(lcVpn(), QStringLiteral("VpnPreferencesStore.setLastProfileId"));
    }
}

QCoro::Task<> VpnConnectSequence::announceTunnelNotices() {
    QPointer<VpnConnectSequence> self(this);
    const auto log = co_await VpnTunnelObservation::readTunnelLog();
    if (!self)
        co_return;
    for (const TunnelFailureCause cause : VpnTunnelLog::notices(log)) {
        // The list lives across reconnects, so a notice is emitted once per connect the user
        // started, however often the tunnel writes it.
        if (mNoticesShown.contains(cause))
            continue;
        mNoticesShown.append(cause);
        qCInfo(lcVpn).noquote() << "the tunnel's notice:" << TunnelFailure::code(cause);
        Q_EMIT tunnelNotice(VpnTunnelLog::causeText(cause));
    }
}

QCoro::Task<qint64> VpnConnectSequence::tunnelDelay(bool quick) {
    // A copy: the task must not read this object after its first wait.
    const auto delay = mTunnelDelay;
    co_return co_await delay(quick);
}

#include "moc_vpn_connect_sequence.cpp"
#include "vpn/subscriptions/vpn_subscription_parser.h"
