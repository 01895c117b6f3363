/*
 * Judges whether a verified tunnel still carries traffic, and acts when it does not. start() arms
 * a tick that repeats itself and launches checkOnce(), which weighs the system's view, the tunnel
 * log, the download counter and, if needed, an HTTP probe. Enough failures without a success
 * between them lead to a forced stop or, for balancers, to the reconnect loop that status drops
 * also use. The connection state is shared and may change during any co_await, so the checks test
 * again afterwards that the monitor exists and their findings still count; mEpoch marks the
 * monitoring session and mGlitchGeneration the latest drop.
 */
#include "vpn/connection/vpn_health_monitor.h"

#include "http/http_exchange.h"
#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/errors.h"
#include "vpn/config/vpn_connectivity_check.h"
#include "vpn/engine/vpn_engine.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/connection/vpn_tunnel_observation.h"
#include "vpn/config/vpn_xray_config_normalizer.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>
#include <chrono>

const QString VpnHealthMonitor::kSystemStoppedNotice =
    QStringLiteral("Туннель VPN остановлен. Нажмите «Подключить», чтобы включить его снова.");
const QString VpnHealthMonitor::kNoTrafficNotice =
    QStringLiteral("Трафик не идёт через VPN. Попробуйте другой сервер или переподключитесь.");
const QString VpnHealthMonitor::kBalancerReconnectNotice = QStringLiteral("Автовыбор: переподключение…");
const QString VpnHealthMonitor::kBalancerFailedNotice =
    QStringLiteral("Автовыбор: не удалось переподключиться. Нажмите «Подключить».");
const QString VpnHealthMonitor::kKillSwitchReconnectNotice = QStringLiteral("VPN разорван. Kill switch: переподключение…");
const QString VpnHealthMonitor::kKillSwitchFailedNotice =
    QStringLiteral("Не удалось переподключиться. Трафик может идти вне VPN. Подключите вручную или отключите kill switch.");

namespace {

// A captive portal's page is all a probe may get back; the check URLs themselves send nothing.
constexpr qint64 kHealthProbeMaxBodyBytes = 64 * 1024;

// Timed GET from the App itself, which measures the tunnel only because it holds the default
// route. -1 for an answer outside 200 to 399; throws on no answer.
QCoro::Task<qint64> healthTimedGet(QString url, qint64 boundMs) {
    // The manager lives in the coroutine's frame and so lasts through the wait. Being new, it has
    // no open connection to reuse, and the measured time includes setting one up.
    QNetworkAccessManager network;
    QNetworkRequest request{QUrl(url)};
    QElapsedTimer timer;
    timer.start();
    const ApiResponse response =
        co_await HttpExchange::send(network, "GET", std::move(request), QByteArray(), std::chrono::milliseconds(boundMs),
                                    std::chrono::milliseconds(0), HttpExchangeLimits{.maxBodyBytes = kHealthProbeMaxBodyBytes, .redirects = RedirectPolicy::web, .clock = &AppClock::http()});
    const qint64 elapsed = timer.elapsed();
    // A 204 passes and its time is returned; a 404 or a 500 gives -1, although the server did
    // answer.
    if (response.statusCode < 200 || response.statusCode > 399)
        co_return -1;
    co_return VpnHealthMonitor::isValidDelay(elapsed) ? elapsed : -1;
}

// Clears the running-check mark of one monitoring session when the check ends, however it ends.
struct HealthCheckMark {
    QPointer<VpnHealthMonitor> monitor;
    std::optional<quint64> *mark;
    quint64 epoch;
    ~HealthCheckMark() {
        // The monitor is tested first because mark points into it. The epoch is compared so that
        // an old check cannot clear a newer one's mark: if a check of epoch 5 ends after a
        // restart, the mark may already hold 7, and it stays.
        if (monitor && *mark == epoch)
            mark->reset();
    }
};

// The stored kill switch; a setting that cannot be read counts as off.
QCoro::Task<bool> healthKillSwitchEnabled() {
    try {
        co_return co_await VpnPreferencesStore::killSwitchEnabled();
    } catch (...) {
        logCaughtFailure(lcVpn(), QStringLiteral("VpnPreferencesStore.killSwitchEnabled"));
    }
    co_return false;
}

} // namespace

VpnHealthMonitor::VpnHealthMonitor(VpnConnectionState &state, Actions actions, QObject *parent)
    : QObject(parent), mState(state), mActions(std::move(actions)) {}

// ---- periodic check -------------------------------------------------------------------------

void VpnHealthMonitor::start() {
    // Cancels the earlier timer first, so that two chains of ticks never run side by side.
    stop();
    mFailedChecks = 0;
    mLastDownloadBytes = 0;
    // The period is chosen once per session from the active node, so the node has to be marked
    // active before start() is called.
    mPeriodMs = mState.activeUsesBalancers() ? kBalancerCheckPeriodMs : kCheckPeriodMs;
    ++mEpoch;
    armTick();
}

void VpnHealthMonitor::stop() {
    if (mTimer)
        AppClock::cancel(mTimer);
    mTimer.reset();
    // Cancelling the timer does not reach a check that is already waiting; the new epoch does, as
    // the check finds itself stale when it resumes.
    ++mEpoch;
}

void VpnHealthMonitor::armTick() {
    const quint64 epoch = mEpoch;
    mTimer = AppClock::singleShot(mPeriodMs, this, [this, epoch] {
        if (epoch != mEpoch)
            return;
        // The next tick is armed before the check starts, so a slow check does not delay the
        // rhythm; mCheckRunningIn keeps checks of one session from overlapping.
        armTick();
        detachTask(lcVpn(), QStringLiteral("VPN health check"), checkOnce());
    });
}

QCoro::Task<> VpnHealthMonitor::checkOnce() {
    // Used at the start and after each wait. It reads mState through this, so after a wait it may
    // run only once self has been tested, as stale() does.
    const auto forbidden = [this] {
        return !mState.trafficVerified() || mState.connecting() || mState.userStop() || mState.reconnecting();
    };
    if (forbidden())
        co_return;
    // A check that outlives its period (slow engine answers) is not joined by the next one.
    if (mCheckRunningIn == mEpoch)
        co_return;
    QPointer<VpnHealthMonitor> self(this);
    const quint64 epoch = mEpoch;
    mCheckRunningIn = epoch;
    const HealthCheckMark mark{self, &mCheckRunningIn, epoch};
    // After every wait: a stop, a restart or a stop of the user's makes this check's findings stale.
    const auto stale = [&] { return !self || mEpoch != epoch || forbidden(); };

    const bool balancers = mState.activeUsesBalancers();
    const int threshold = balancers ? kBalancerFailThreshold : kFailThreshold;
    const bool live = co_await VpnTunnelObservation::isTunnelUpLive(mState.status());
    if (stale())
        co_return;
    const auto log = co_await VpnTunnelObservation::readTunnelLog();
    if (stale())
        co_return;
    const bool success = VpnTunnelLog::reportsSuccess(log);
    const bool failure = VpnTunnelLog::reportsFailure(log);

    // For balancers a live tunnel and a clean log are enough, with no probe. The larger byte count
    // is kept, so a lower or failed reading does not pull the baseline down.
    if (balancers && live && success && !failure) {
        mFailedChecks = 0;
        const qint64 bytes = co_await VpnTunnelObservation::tunnelDownloadBytes(mState.status());
        if (stale())
            co_return;
        mLastDownloadBytes = std::max(mLastDownloadBytes, bytes);
        co_return;
    }

    if (!live || failure) {
        // Failures add up across checks until a success resets the count, so a single bad reading
        // below the threshold has no effect beyond the log line.
        const int failed = ++mFailedChecks;
        qCInfo(lcVpn).noquote() << "health check failed:"
                                << (live ? QStringLiteral("the tunnel log reports a failure")
                                         : QStringLiteral("the system's VPN is not connected"))
                                << QStringLiteral("(%1 of %2)").arg(failed).arg(threshold);
        if (failed >= threshold) {
            // The tunnel's own word on why it stopped (the device gone, the core ended), when it left one.
            const auto cause = VpnTunnelLog::failureCause(log);
            const bool told = cause && *cause != VpnTunnelLog::FailureCause::other;
            co_await actOnFailedCheck(balancers, told ? VpnTunnelLog::causeText(*cause) : kSystemStoppedNotice);
        }
        co_return;
    }

    // Reached when the system shows the tunnel up and the log reports no failure; with balancers,
    // only when the log reports no success either.
    const qint64 bytes = co_await VpnTunnelObservation::tunnelDownloadBytes(mState.status());
    if (stale())
        co_return;
    const qint64 previous = mLastDownloadBytes;
    mLastDownloadBytes = bytes;
    // Growth is measured since the previous reading, not since the connect. With 5000 bytes
    // before, the counter must now exceed 5000 plus kTrafficGrowthBytes; a counter that restarted
    // lower fails this test and leaves the verdict to the probe.
    if (bytes > previous + kTrafficGrowthBytes) {
        mFailedChecks = 0;
        co_return;
    }
    // For balancers a quiet counter proves nothing: the failure count is neither raised nor
    // cleared.
    if (balancers)
        co_return;
    // Little traffic may only mean an idle user, so a request of the monitor's own decides before
    // a failure is counted.
    const qint64 delay = co_await httpDelayThroughTunnel(true);
    if (stale())
        co_return;
    if (delay >= 1) {
        mFailedChecks = 0;
        co_return;
    }
    const int failed = ++mFailedChecks;
    qCInfo(lcVpn).noquote() << "health check failed: no traffic and no answer through the tunnel"
                            << QStringLiteral("(%1 of %2)").arg(failed).arg(threshold);
    if (failed >= threshold)
        co_await actOnFailedCheck(false, kNoTrafficNotice);
}

QCoro::Task<> VpnHealthMonitor::actOnFailedCheck(bool balancers, QString stopNotice) {
    // Done before anything else: without a verified tunnel checkOnce() returns at once, so later
    // ticks cannot act on the same failure a second time.
    mState.setTrafficVerified(false);
    if (balancers) {
        // Detached because the reconnect goes through several waits; the check itself can end now
        // and release its running mark.
        detachTask(lcVpn(), QStringLiteral("VPN automatic reconnect"),
                   reconnectDetached(kBalancerReconnectNotice, kBalancerFailedNotice));
        co_return;
    }
    qCWarning(lcVpn) << "the tunnel is stopped after repeated failed health checks";
    mActions.notice(stopNotice);
    co_await mActions.forceStop();
}

QCoro::Task<> VpnHealthMonitor::reconnectDetached(QString startNotice, QString failureNotice) {
    co_await autoReconnectLastProfile(std::move(startNotice), std::move(failureNotice));
}

// ---- drops and reconnects -------------------------------------------------------------------

QCoro::Task<> VpnHealthMonitor::onUnexpectedDisconnect() {
    QPointer<VpnHealthMonitor> self(this);
    const bool killSwitch = co_await healthKillSwitchEnabled();
    if (!self)
        co_return;
    if (!killSwitch) {
        qCInfo(lcVpn) << "the tunnel dropped; without the kill switch the health check judges it";
        co_return;
    }
    co_await autoReconnectLastProfile(kKillSwitchReconnectNotice, kKillSwitchFailedNotice);
}

QCoro::Task<> VpnHealthMonitor::onBalancerStatusGlitch() {
    QPointer<VpnHealthMonitor> self(this);
    // Each drop takes a new number. If a second one comes during the first one's wait, the first
    // wakes with 1 while the member holds 2, and gives up.
    const int generation = ++mGlitchGeneration;
    co_await AppClock::delay(kGlitchSettleMs);
    // Only the latest drop is judged, and only while it lasts.
    const auto superseded = [&] {
        return !self || generation != mGlitchGeneration || mState.userStop() || mState.connecting();
    };
    if (superseded() || mState.status().state == VpnEngineState::connected)
        co_return;
    const auto log = co_await VpnTunnelObservation::readTunnelLog();
    if (superseded())
        co_return;
    const bool live = co_await VpnTunnelObservation::isTunnelUpLive(mState.status());
    if (superseded())
        co_return;
    if (VpnTunnelLog::reportsSuccess(log) && !VpnTunnelLog::reportsFailure(log) && live) {
        // Copies the node on purpose: markTrafficVerified() assigns to the very member that
        // activeProfile() refers to.
        if (const auto node = mState.activeProfile()) {
            qCInfo(lcVpn) << "the balancer's status drop passed: the tunnel still runs";
            mState.markTrafficVerified(*node);
            // A new session clears the failure count and the byte baseline left from before the
            // drop.
            start();
            co_return;
        }
    }
    co_await autoReconnectLastProfile(kBalancerReconnectNotice, kBalancerFailedNotice);
}

QCoro::Task<> VpnHealthMonitor::autoReconnectLastProfile(QString startNotice, QString failureNotice) {
    QPointer<VpnHealthMonitor> self(this);
    if (!mState.activeProfile()) {
        qCInfo(lcVpn) << "no active node to reconnect";
        co_return;
    }
    // A copy, because the state's active profile may be cleared or replaced while the attempts
    // wait.
    const VpnProfile node = *mState.activeProfile();
    const bool killSwitch = co_await healthKillSwitchEnabled();
    if (!self)
        co_return;
    const bool balancers = VpnXrayConfigNormalizer::subscriptionHasBalancers(VpnSubscriptionParser::configurationOf(node));
    // Reconnecting is tested after the last wait and set below with no co_await in between, so two
    // callers on the same thread cannot both enter the loop.
    if ((!killSwitch && !balancers) || mState.reconnecting())
        co_return;

    // While set, a force stop keeps the active node, and checks and status drops stay quiet.
    mState.setReconnecting(true);
    mActions.notice(startNotice);
    // A disconnect by the user at any time, even one already over, ends the attempts: the tunnel
    // must not come back after the user turned it off.
    const quint64 stopsBefore = mState.userStopCount();
    // The flag alone would miss a stop that has already ended: if the count went from 3 to 4
    // during a wait, the attempts end even though userStop() is false again.
    const auto userStopped = [&] { return mState.userStop() || mState.userStopCount() != stopsBefore; };
    for (int attempt = 0; attempt < kReconnectAttempts; ++attempt) {
        if (userStopped()) {
            qCInfo(lcVpn) << "automatic reconnect ends: the user stopped the VPN";
            break;
        }
        // The first attempt waits too, and each later one waits kReconnectWaitStepMs longer than
        // the one before. The user may stop the VPN meanwhile, hence the second test after the
        // wait.
        co_await AppClock::delay(kReconnectFirstWaitMs + attempt * kReconnectWaitStepMs);
        if (!self)
            co_return;
        if (userStopped()) {
            qCInfo(lcVpn) << "automatic reconnect ends: the user stopped the VPN";
            break;
        }
        qCInfo(lcVpn).noquote() << QStringLiteral("automatic reconnect of %1: attempt %2 of %3")
                                       .arg(node.id)
                                       .arg(attempt + 1)
                                       .arg(kReconnectAttempts);
        try {
            // An attempt counts as successful when this returns without throwing; an exception is
            // logged and the loop goes on.
            co_await mActions.reconnect(node);
            if (!self)
                co_return;
            mActions.notice(QString());
            mState.setReconnecting(false);
            co_return;
        } catch (...) {
            logCaughtFailure(lcVpn(), QStringLiteral("automatic reconnect attempt %1").arg(attempt + 1));
        }
        if (!self)
            co_return;
    }
    // Both the last failed attempt and a user's stop lead here. If the flag stayed set, checks
    // would stay forbidden and later reconnects would return early.
    mState.setReconnecting(false);
    // The attempts are over: traffic may go outside the VPN again, as the notice says.
    if (mActions.liftKillSwitch)
        co_await mActions.liftKillSwitch();
    if (!self)
        co_return;
    mActions.notice(failureNotice);
}

// ---- delay through the tunnel ---------------------------------------------------------------

QCoro::Task<qint64> VpnHealthMonitor::httpDelayThroughTunnel(bool quick) {
    QStringList urls = VpnConnectivityCheck::probeUrls();
    if (quick)
        urls = urls.mid(0, 1);
    const qint64 bound = quick ? VpnHealthMonitor::kQuickProbeTimeoutMs : VpnHealthMonitor::kFullProbeTimeoutMs;
    for (const QString &url : urls) {
        try {
            // A valid delay is returned at once. A timeout or an invalid value falls through to
            // the App's own GET, so one address may use up the bound twice; other failures go on
            // to the next address.
            const auto engineMs = co_await VpnEngine::probeTunnelHttp(url, bound);
            if (!engineMs.ok() && !engineMs.failure().is(VpnEngineFailure::Code::timeout)) {
                // A failed probe moves on to the next address; only a silent one is tried again here.
                qCDebug(lcVpn).noquote() << "probe of" << url << "failed:" << engineMs.failure().describe();
                continue;
            }
            if (!engineMs.ok())
                qCDebug(lcVpn).noquote() << "engine probe of" << url << "timed out";
            else if (VpnHealthMonitor::isValidDelay(engineMs.value()))
                co_return engineMs.value();
            const qint64 ownMs = co_await healthTimedGet(url, bound);
            if (VpnHealthMonitor::isValidDelay(ownMs))
                co_return ownMs;
        } catch (...) {
            qCDebug(lcVpn).noquote() << "probe of" << url << "failed:" << caughtFailureText();
        }
    }
    // No address gave a valid delay, or the list was empty; checkOnce() counts this as a failure,
    // since it asks for at least 1.
    co_return -1;
}

#include "moc_vpn_health_monitor.cpp"
#include "vpn/subscriptions/vpn_subscription_parser.h"
