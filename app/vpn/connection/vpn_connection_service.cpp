#include "vpn/connection/vpn_connection_service.h"

#include "core_requirements.h"
#include "net/user_failure_text.h"
#include "reset_registry.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "utils/json_reader.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/connection/vpn_connect_pipeline.h"
#include "vpn/config/vpn_connectivity_check.h"
#include "vpn/connection/vpn_health_monitor.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/connection/vpn_tcp_ping.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/connection/vpn_tunnel_observation.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <utility>

const QString VpnConnectionService::kEngineUnavailableMessage =
    QStringLiteral("VPN-движок недоступен на этом устройстве.");
const QString VpnConnectionService::kEngineNotInitializedMessage = QStringLiteral("VPN-движок не инициализирован");
const QString VpnConnectionService::kConnectTimeoutMessage =
    QStringLiteral("Таймаут подключения (120 с). Проверьте узел и сеть.");
const QString VpnConnectionService::kTunnelNotAllowedMessage =
    QStringLiteral("VPN-движок не ответил, готов ли туннель к запуску. Перезапустите приложение и нажмите «Подключить» "
                   "снова.");

namespace {

// The body of a connect whose caller gave up on it at the bound: it ends without touching the
// tunnel or the service's state.
class VpnConnectAbandoned : public AppException {
public:
    VpnConnectAbandoned() : AppException(QStringLiteral("connect abandoned after its time-out")) {}
};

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

bool vpnValidDelay(qint64 ms) {
    return ms >= VpnHealthMonitor::kMinValidDelayMs && ms <= VpnHealthMonitor::kMaxValidDelayMs;
}

// A tunnel that failed without a log line to tell why.
const QString kNotConnectedText = QStringLiteral("VPN не подключился: таймаут или узел недоступен");

// The engine's start failures in the words the VPN screen shows.
QString vpnStartFailureText(const VpnEngineFailure &e) {
    if (e.is(VpnEngineFailure::Code::permissionDenied))
        return QStringLiteral("Нет прав на создание VPN-туннеля. Переустановите пакет командой «sudo apt install "
                              "--reinstall thepelora», войдите в систему заново и нажмите «Подключить».");
    if (e.is(VpnEngineFailure::Code::badConfig))
        return QStringLiteral("Некорректный конфиг узла. Импортируйте подписку заново.");
    // The engine words what it found missing (the core, tunvale, its right) for the user.
    if (e.is(VpnEngineFailure::Code::startFailed) && isUserFacingText(e.message))
        return e.message;
    return {};
}

} // namespace

void VpnConnectionService::ChainGate::open() {
    done = true;
    auto pending = std::move(waiters);
    for (auto h : pending)
        h.resume();
}

VpnConnectionService::VpnConnectionService(Collaborators collaborators, QObject *parent)
    : QObject(parent), mCollaborators(std::move(collaborators)) {
    if (!mCollaborators.tunnelDelay)
        mCollaborators.tunnelDelay = [](bool quick) { return VpnHealthMonitor::httpDelayThroughTunnel(quick); };
    // The monitor is a child: these captures never outlive the service.
    VpnHealthMonitor::Actions actions;
    actions.forceStop = [this] { return forceStopVpn(); };
    actions.reconnect = [this](VpnProfile node) { return connectProfile(std::move(node), /*fromKillSwitchReconnect=*/true); };
    actions.notice = [this](const QString &text) { postNotice(text); };
    mHealthMonitor = new VpnHealthMonitor(mState, std::move(actions), this);
}

VpnConnectionService &VpnConnectionService::instance() {
    PELORA_REGISTER_RESET("VpnConnectionService", [] { VpnConnectionService::resetForTesting(); });
    auto &slot = vpnServiceSlot();
    if (!slot)
        slot = new VpnConnectionService(vpnNextCollaborators());
    return *slot;
}

void VpnConnectionService::resetForTesting(Collaborators collaborators) {
    vpnNextCollaborators() = std::move(collaborators);
    // Deleted at once: coroutines still waiting see it gone through their guards.
    if (auto *old = std::exchange(vpnServiceSlot(), nullptr))
        delete old;
}

const QStringList &VpnConnectionService::lanBypassSubnets() {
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

QCoro::Task<std::optional<QString>> VpnConnectionService::engineCoreVersion() {
    const auto version = co_await VpnEngine::getCoreVersion();
    if (version.ok())
        co_return version.value();
    if (!version.failure().is(VpnEngineFailure::Code::unavailable))
        qCDebug(lcVpn).noquote() << "getCoreVersion:" << version.failure().describe();
    co_return std::nullopt;
}

namespace {
bool vpnEngineVersionPresent(const std::optional<QString> &version) {
    return version && !version->isEmpty() && *version != QLatin1String("unknown");
}
} // namespace

QCoro::Task<bool> VpnConnectionService::isEngineAvailable() {
    co_return vpnEngineVersionPresent(co_await engineCoreVersion());
}

QCoro::Task<> VpnConnectionService::ensureInitialized() {
    if (mNativeUnavailable)
        throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, mNativeUnavailableReason.value_or(kEngineUnavailableMessage));
    if (mEngine)
        co_return;
    if (auto gate = mInitGate) {
        co_await ChainGateAwaiter{gate.get()};
        if (gate->error)
            std::rethrow_exception(gate->error);
        co_return;
    }
    auto gate = std::make_shared<ChainGate>();
    mInitGate = gate;
    QPointer<VpnConnectionService> self(this);
    std::exception_ptr failure;
    try {
        co_await initializeEngine();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        gate->error = failure;
        if (self && mInitGate == gate)
            mInitGate.reset(); // a later call tries again
        gate->open();
        std::rethrow_exception(failure);
    }
    gate->open();
}

QCoro::Task<> VpnConnectionService::initializeEngine() {
    QPointer<VpnConnectionService> self(this);
    const std::optional<QString> coreVersion = co_await engineCoreVersion();
    if (!self)
        throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, kEngineNotInitializedMessage);
    const bool available = vpnEngineVersionPresent(coreVersion);
    mCoreVersion = coreVersion;
    const auto markUnavailable = [this](const std::optional<QString> &why) {
        mNativeUnavailable = true;
        // The engine names what is missing (no core, most often); only without a word from it
        // does the generic sentence stand.
        mNativeUnavailableReason = why.value_or(kEngineUnavailableMessage);
        if (mEngine)
            mEngine->deleteLater();
        mEngine.clear();
        qCInfo(lcVpn) << "no VPN engine on this device";
    };
    if (!available) {
        const std::optional<QString> why = co_await setupProblem();
        if (!self)
            throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, kEngineNotInitializedMessage);
        markUnavailable(why);
        co_return;
    }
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
    if (self && mEngine == engine) {
        mEngine.clear();
        engine->deleteLater();
    }
    throw VpnEngineException(initialized.failure());
}

void VpnConnectionService::onEngineStatus(const VpnEngineStatus &event) {
    const VpnEngineState previous = mState.status().state;
    setStatus(event);
    if (previous != VpnEngineState::connected || event.state != VpnEngineState::disconnected || mState.userStop() || mState.connecting())
        return;
    if (activeUsesBalancers())
        detachTask(lcVpn(), QStringLiteral("VPN balancer status glitch"), mHealthMonitor->onBalancerStatusGlitch());
    else
        detachTask(lcVpn(), QStringLiteral("VPN unexpected disconnect"), mHealthMonitor->onUnexpectedDisconnect());
}

void VpnConnectionService::setStatus(VpnEngineStatus status) {
    if (mState.setStatus(std::move(status)))
        Q_EMIT statusChanged(mState.status());
}

bool VpnConnectionService::isTunnelUp() const { return mState.isTunnelUp(); }

void VpnConnectionService::stopHealthMonitor() { mHealthMonitor->stop(); }

void VpnConnectionService::releaseStuckState() {
    mState.setConnecting(false);
    mState.setTrafficVerified(false);
    stopHealthMonitor();
}

void VpnConnectionService::markTrafficVerified(const VpnProfile &node) {
    mState.markTrafficVerified(node);
    mHealthMonitor->start();
}

QCoro::Task<> VpnConnectionService::forceStopVpn() {
    stopHealthMonitor();
    mState.setTrafficVerified(false);
    mState.clearConnectedAt();
    if (!mEngine) {
        mState.clearActiveProfileId();
        setStatus({});
        co_return;
    }
    QPointer<VpnConnectionService> self(this);
    QPointer<VpnEngine> engine = mEngine;
    if (const VpnEngineDone stopped = co_await engine->stopEngine(); !stopped.ok())
        qCWarning(lcVpn).noquote() << "stopEngine failed:" << stopped.failure().describe();
    if (!self)
        co_return;
    mState.clearActiveProfileId();
    if (!mState.reconnecting())
        mState.clearActiveProfile();
    setStatus({});
}

QCoro::Task<> VpnConnectionService::disconnect() {
    QPointer<VpnConnectionService> self(this);
    mState.setConnecting(false);
    mState.setTrafficVerified(false);
    mState.setUserStop(true);
    mState.countUserStop();
    mState.setTunnelHint(std::nullopt);
    co_await forceStopVpn();
    if (self)
        mState.setUserStop(false);
}

QCoro::Task<bool> VpnConnectionService::tryAcknowledgeTunnelConnected(VpnProfile profile) {
    QPointer<VpnConnectionService> self(this);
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

QCoro::Task<> VpnConnectionService::connectProfile(VpnProfile profile, bool fromKillSwitchReconnect) {
    QPointer<VpnConnectionService> self(this);
    mState.setConnecting(true);
    auto attempt = std::make_shared<ConnectAttempt>();
    std::function<QCoro::Task<bool>()> body = [self, profile, fromKillSwitchReconnect, attempt]() {
        if (!self)
            throw VpnConnectAbandoned();
        return self->connectBody(profile, fromKillSwitchReconnect, attempt);
    };
    std::optional<bool> done;
    try {
        done = co_await awaitWithin(runExclusive(std::move(body)), kConnectTimeoutMs, lcVpn(),
                                    QStringLiteral("VPN connect"));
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
        if (self)
            mState.setConnecting(false);
        throw VpnConnectException(VpnConnectFailure::Cause::timeout, kConnectTimeoutMessage);
    }
    if (self)
        mState.setConnecting(false);
}

QCoro::Task<bool> VpnConnectionService::connectBody(VpnProfile profile, bool fromKillSwitchReconnect,
                                                    std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectionService> self(this);
    // After every wait: a service gone or a caller that gave up ends the body here.
    const auto live = [&self, &attempt] {
        if (!self || attempt->abandoned)
            throw VpnConnectAbandoned();
    };
    live();
    co_await ensureInitialized();
    live();
    if (!mEngine)
        throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, mNativeUnavailableReason.value_or(kEngineNotInitializedMessage));

    co_await forceStopVpn();
    live();

    // The node's configuration is read once; its text is written once, by the engine.
    Json config = co_await VpnConnectPipeline::configForEngine(profile.configurationValue());
    live();
    // A text that is no JSON object is told in words only the text gives (where parsing stopped).
    if (const auto invalid = config.is_object() ? VpnXrayConfigNormalizer::validateForEngine(config)
                                                : VpnXrayConfigNormalizer::validateForEngine(profile.configuration()))
        throw VpnConnectException(VpnConnectFailure::Cause::nodeRefused, *invalid);
    // A core that would run the node without what it asks for (v2ray ignores REALITY) is not
    // given it: the node is refused, never run weaker.
    const auto refusalBy = [&config](const std::optional<QString> &coreVersion) -> std::optional<QString> {
        return coreVersion ? CoreRequirements::refusal(config, CoreRequirements::identify(*coreVersion)) : std::nullopt;
    };
    if (refusalBy(mCoreVersion)) {
        // The core may have been replaced since (the refusal asks for that): asked once more.
        const std::optional<QString> current = co_await engineCoreVersion();
        live();
        if (current)
            mCoreVersion = current;
        if (const auto refused = refusalBy(mCoreVersion)) {
            qCInfo(lcVpn).noquote() << "connect refused: the core cannot run the node as written:" << *mCoreVersion;
            throw VpnConnectException(VpnConnectFailure::Cause::nodeRefused, *refused);
        }
    }

    const bool extensionReady = co_await checkTunnelReadiness();
    live();
    if (!extensionReady)
        throw VpnConnectException(VpnConnectFailure::Cause::notReady, mState.tunnelSetupMessage().value_or(kTunnelNotAllowedMessage));

    if (const VpnEngineDone cleared = co_await VpnEngine::clearTunnelLastError(); !cleared.ok())
        qCWarning(lcVpn).noquote() << "clearTunnelLastError failed:" << cleared.failure().describe();
    live();
    if (const VpnEngineDone installed = co_await VpnEngine::installBundledGeo(); !installed.ok())
        qCWarning(lcVpn).noquote() << "installBundledGeo failed:" << installed.failure().describe();
    live();

    const bool lanBypass = co_await VpnPreferencesStore::lanBypassEnabled();
    live();
    const QStringList blockedApps = co_await VpnPreferencesStore::blockedApps();
    live();
    const bool killSwitch = co_await VpnPreferencesStore::killSwitchEnabled();
    live();

    if (!fromKillSwitchReconnect) {
        mState.setUserStop(false);
        mState.setTunnelHint(std::nullopt);
    }
    mState.setTrafficProbesUnanswered(false);

    VpnEngineStartRequest request;
    request.remark = profile.displayName();
    request.config = std::move(config);
    if (!blockedApps.isEmpty())
        request.blockedApps = blockedApps;
    if (lanBypass)
        request.bypassSubnets = lanBypassSubnets();
    request.killSwitchBlocking = killSwitch;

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
    if (abandoned || !self || attempt->abandoned) {
        // Whatever the body started is stopped again: the caller was told it timed out.
        if (self && attempt->engineStarted)
            co_await forceStopVpn();
        std::rethrow_exception(failure);
    }
    co_await afterGuardedFailure(failure);
    co_return false; // not reached: afterGuardedFailure always fails
}

QCoro::Task<> VpnConnectionService::connectGuarded(VpnProfile profile, VpnEngineStartRequest request,
                                                   std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectionService> self(this);
    const auto live = [&self, &attempt] {
        if (!self || attempt->abandoned)
            throw VpnConnectAbandoned();
    };
    QPointer<VpnEngine> engine = mEngine;
    if (!engine)
        throw VpnConnectException(VpnConnectFailure::Cause::engineUnavailable, kEngineNotInitializedMessage);
    attempt->engineStarted = true;
    const VpnEngineDone started = co_await engine->startEngine(std::move(request));
    live();
    if (!started.ok()) {
        const QString worded = vpnStartFailureText(started.failure());
        if (!worded.isEmpty())
            throw VpnConnectException(VpnConnectFailure::Cause::startRefused, worded);
        throw VpnEngineException(started.failure());
    }

    co_await waitForTunnelBootstrap(attempt);
    live();

    if (co_await verifyTunnelUp(profile, attempt)) {
        live();
        co_await rememberLastProfile(profile.id);
        co_return;
    }
    live();

    co_await finishConnect(profile, attempt);
}

QCoro::Task<> VpnConnectionService::afterGuardedFailure(std::exception_ptr failure) {
    QPointer<VpnConnectionService> self(this);
    const auto log = co_await VpnTunnelObservation::readTunnelLastError();
    if (!self)
        std::rethrow_exception(failure);
    const bool running = VpnTunnelLog::reportsSuccess(log) && !VpnTunnelLog::reportsFailure(log);
    if (running)
        qCInfo(lcVpn) << "the tunnel reports itself running: left up after the failed connect";
    else
        co_await forceStopVpn();
    if (!self)
        std::rethrow_exception(failure);
    // The log again: the stop may have added its own line.
    const auto after = co_await VpnTunnelObservation::readTunnelLastError();
    if (!self)
        std::rethrow_exception(failure);
    // A log that tells neither a failure nor a running tunnel leaves the failure's own words.
    if (!VpnTunnelLog::reportsFailure(after) && !VpnTunnelLog::reportsSuccess(after))
        std::rethrow_exception(failure);
    // The tunnel's own line (often the core's English) is for the log; the user reads its cause.
    qCInfo(lcVpn).noquote() << "connect failed; the tunnel log says:" << VpnTunnelLog::diagnosticLine(*after);
    throw VpnConnectException(VpnConnectFailure::fromTunnelLog(*after));
}

QCoro::Task<std::optional<QString>> VpnConnectionService::setupProblem() {
    QPointer<VpnConnectionService> self(this);
    const auto checked = co_await VpnEngine::checkTunnelReadiness(kSetupCheckMs);
    if (!checked.ok()) {
        // No engine to ask, or no answer: the generic sentence stands.
        if (!checked.failure().is(VpnEngineFailure::Code::unavailable) && !checked.failure().is(VpnEngineFailure::Code::timeout))
            qCWarning(lcVpn).noquote() << "setupProblem:" << checked.failure().describe();
        co_return std::nullopt;
    }
    const VpnTunnelReadiness &answer = checked.value();
    if (!self || answer.ready || answer.message.trimmed().isEmpty())
        co_return std::nullopt;
    mState.setTunnelSetupMessage(answer.message);
    qCInfo(lcVpn).noquote() << "the VPN engine is not ready:" << answer.message;
    co_return answer.message;
}

QCoro::Task<bool> VpnConnectionService::checkTunnelReadiness() {
    QPointer<VpnConnectionService> self(this);
    mState.setTunnelSetupMessage(std::nullopt);
    const auto checked = co_await VpnEngine::checkTunnelReadiness(VpnEngine::kTunnelReadinessTimeoutMs);
    VpnTunnelReadiness answer;
    if (checked.ok()) {
        answer = checked.value();
    } else if (!checked.failure().is(VpnEngineFailure::Code::timeout)) {
        // A time-out counts as an empty answer.
        qCWarning(lcVpn).noquote() << "checkTunnelReadiness failed:" << checked.failure().describe();
        co_return false;
    }
    if (answer.ready)
        co_return true;
    if (self && !answer.message.isEmpty())
        mState.setTunnelSetupMessage(answer.message);
    co_return false;
}

QCoro::Task<> VpnConnectionService::waitForTunnelBootstrap(std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectionService> self(this);
    const qint64 startedAt = AppClock::nowMs();
    while (self && !attempt->abandoned && !mState.userStop() && AppClock::nowMs() - startedAt < kBootstrapWaitMs) {
        if (co_await VpnTunnelObservation::tunnelReportsFailure())
            co_return;
        if (!self || attempt->abandoned)
            co_return;
        bool up = co_await VpnTunnelObservation::tunnelReportsSuccess();
        if (!self || attempt->abandoned)
            co_return;
        if (!up)
            up = co_await VpnTunnelObservation::liveSystemVpnState(mState.status()) == VpnEngineState::connected;
        if (!self || attempt->abandoned)
            co_return;
        if (up) {
            co_await AppClock::delay(kBootstrapSettleMs);
            co_return;
        }
        co_await AppClock::delay(kBootstrapPollMs);
    }
}

QCoro::Task<bool> VpnConnectionService::verifyTunnelUp(VpnProfile profile, std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectionService> self(this);
    const auto gone = [&self, &attempt] { return !self || attempt->abandoned; };
    const auto verified = [&]() {
        markTrafficVerified(profile);
        return true;
    };
    if (mState.userStop())
        co_return false;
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
            if (now > base + kVerifyTrafficBytes)
                co_return verified();
            for (int probe = 0; probe < kVerifyProbes; ++probe) {
                const qint64 delay = co_await tunnelDelay(probe < kVerifyQuickProbes);
                if (gone())
                    co_return false;
                if (vpnValidDelay(delay)) {
                    mState.setTrafficProbesUnanswered(false);
                    co_return verified();
                }
                // The tunnel is up and a probe through it went unanswered: what a time-out of this
                // connect is then told by.
                mState.setTrafficProbesUnanswered(true);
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
            co_await AppClock::delay(kVerifyIdlePassMs);
        }
        streak = success ? streak + 1 : 0;
    }
    if (gone() || streak < kVerifySuccessStreak)
        co_return false;
    const VpnEngineState state = co_await VpnTunnelObservation::liveSystemVpnState(mState.status());
    if (gone())
        co_return false;
    if (state == VpnEngineState::connected)
        co_return verified();
    mState.setTunnelHint(QStringLiteral("Xray в туннеле запущен, но туннель не в состоянии «Подключено» (") + vpnEngineStateName(state) +
                  QStringLiteral("). Подождите 5–10 с и нажмите «Подключить» ещё раз; если не помогло, "
                                 "выберите другой сервер."));
    co_return false;
}

QCoro::Task<> VpnConnectionService::finishConnect(VpnProfile profile, std::shared_ptr<ConnectAttempt> attempt) {
    QPointer<VpnConnectionService> self(this);
    const bool ok = co_await verifyTunnelUp(profile, attempt);
    if (!self || attempt->abandoned)
        throw VpnConnectAbandoned();
    if (ok) {
        co_await rememberLastProfile(profile.id);
        co_return;
    }
    const auto log = co_await VpnTunnelObservation::readTunnelLastError();
    if (!self || attempt->abandoned)
        throw VpnConnectAbandoned();
    if (log) {
        qCInfo(lcVpn).noquote() << "connect not verified; the tunnel log says:" << VpnTunnelLog::diagnosticLine(*log);
        throw VpnConnectException(VpnConnectFailure::fromTunnelLog(*log));
    }
    throw VpnConnectException(VpnConnectFailure::Cause::notConnected, kNotConnectedText);
}

QCoro::Task<> VpnConnectionService::rememberLastProfile(QString id) {
    // The node is connected either way; a store that cannot be written only loses the choice.
    try {
        co_await VpnPreferencesStore::setLastProfileId(std::move(id));
    } catch (...) {
        logCaughtFailure(lcVpn(), QStringLiteral("VpnPreferencesStore.setLastProfileId"));
    }
}

QCoro::Task<qint64> VpnConnectionService::tunnelDelay(bool quick) {
    // A copy: the task must not read this object after its first wait.
    const auto delay = mCollaborators.tunnelDelay;
    co_return co_await delay(quick);
}

QCoro::Task<qint64> VpnConnectionService::engineProbeDelay(bool quick) {
    QStringList urls = VpnConnectivityCheck::probeUrls();
    if (quick)
        urls = urls.mid(0, 1);
    const qint64 bound = quick ? VpnHealthMonitor::kQuickProbeTimeoutMs : VpnHealthMonitor::kFullProbeTimeoutMs;
    for (const QString &url : urls) {
        const auto ms = co_await VpnEngine::probeTunnelHttp(url, bound);
        if (!ms.ok())
            qCWarning(lcVpn).noquote() << "probeTunnelHttp failed:" << ms.failure().describe();
        else if (vpnValidDelay(ms.value()))
            co_return ms.value();
    }
    co_return -1;
}

// ---- delay ----------------------------------------------------------------------------------

QCoro::Task<int> VpnConnectionService::measureDelay(VpnProfile profile) {
    if (mState.connecting())
        co_return -1;
    if (mState.trafficVerified() && mState.activeProfileId() == profile.id) {
        QPointer<VpnConnectionService> self(this);
        std::function<QCoro::Task<qint64>()> probe = [self]() -> QCoro::Task<qint64> {
            return self ? self->tunnelDelay(true) : vpnNoDelay();
        };
        try {
            const qint64 ms = co_await runExclusive<qint64>(std::move(probe));
            co_return vpnValidDelay(ms) ? int(ms) : -1;
        } catch (...) {
            logCaughtFailure(lcVpn(), QStringLiteral("delay through the tunnel"));
        }
        co_return -1;
    }
    co_return co_await VpnTcpPing::measure(std::move(profile));
}

#include "moc_vpn_connection_service.cpp"
