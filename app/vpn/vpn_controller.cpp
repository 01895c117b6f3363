/*
 * Drives the VPN tab's state: start-up, imports, pings, connecting and stopping all end as a
 * phase, an error text and a status detail in mState and mStatusDetail, published through
 * notify(). Imports are handed to the importer, which works on the same state. Tunnel work goes
 * through the shared connection service, whose notices and status events come back through
 * onNotice and onStatus and may change the phase between an operation's waits. Each operation that
 * uses members after a wait therefore takes a life guard first and tests it before touching them
 * again. init() must run before status events are followed.
 */
#include "vpn/vpn_controller.h"

#include "utils/app_clock.h"
#include "utils/app_log.h"
#include "utils/await_within.h"
#include "utils/detach.h"
#include "net/user_failure_text.h"
#include "utils/errors.h"
#include "vpn/connection/vpn_connect_error.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/engine/vpn_engine_status.h"
#include "vpn/subscriptions/vpn_manual_input.h"
#include "vpn/vpn_importer.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/connection/vpn_tunnel_observation.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <utility>

// Doubles as a marker: onStatus compares the detail with this text to recognise a connecting phase
// that it set itself, so any other use of the same text would change what happens when the tunnel
// goes down.
const QString VpnController::kCheckingInternetDetail = QStringLiteral("Проверка интернета…");

namespace {

// Matched case-sensitively as a part of the notice text in onNotice, so the wording of the
// service's reconnection notices and this word must change together.
const QString kReconnectWord = QStringLiteral("переподключение");

const QString kPingNoAnswerMessage =
    QStringLiteral("Пинг: узел не ответил по TCP (проверьте сеть или нажмите «Подключить»)");
const QString kImportFirstMessage =
    QStringLiteral("Сначала импортируйте подписку (кнопка «Импорт»), затем выберите сервер");
const QString kSelectServerMessage = QStringLiteral("Выберите сервер в списке");

// awaitWithin needs a value; the service's stops have none.
QCoro::Task<bool> vpnControllerDone(QCoro::Task<> task) {
    co_await std::move(task);
    co_return true;
}

} // namespace

// The importer is given mState and mLife, so both must be declared before mImporter in the class:
// members are built in declaration order and destroyed in reverse. The failed callback only
// records the failure; it does not emit changed().
VpnController::VpnController(QObject *parent)
    : AbstractVpnTabController(parent),
      mImporter(std::make_unique<VpnImporter>(
          mState, VpnImportCallbacks{.changed = [this] { notify(); },
                                    .failed = [this](const QString &text) { setFailure(text); },
                                    .life = mLife})) {}

VpnController::~VpnController() {
    // Before any member goes: closing the clients resumes the operations waiting on them, and
    // their guards must already see the controller gone (a QPointer clears only later, in
    // ~QObject).
    mLife.reset();
    // Called from a destructor, the virtual call runs this class's own dispose(), and it returns
    // at once if the owner has already disposed the controller.
    dispose();
}

// ---- notification -------------------------------------------------------------------------

void VpnController::notify() {
    // The snapshot is taken even after dispose(), when nothing is emitted. onStatus compares with
    // it to drop repeated events.
    mLastNotifiedPhase = mState.phase;
    mLastNotifiedDetail = mStatusDetail;
    if (!mDisposed)
        Q_EMIT changed();
}

// Does not notify: the caller may still have fields to settle, and must call notify() itself
// afterwards.
void VpnController::setFailure(const QString &text) {
    mState.error = text;
    mState.phase = VpnUiPhase::error;
}

VpnUiPhase VpnController::idleOrReady() const { return mState.profiles.isEmpty() ? VpnUiPhase::idle : VpnUiPhase::ready; }

// A non-empty notice is stored as the error text even when it means reconnecting; only the phase
// tells the two apart. An empty one clears the error only if traffic is verified, and otherwise
// leaves phase and error as they were, but listeners are notified either way.
void VpnController::onNotice(const QString &text) {
    if (!text.isEmpty()) {
        mState.error = text;
        mState.phase = text.contains(kReconnectWord) ? VpnUiPhase::connecting : VpnUiPhase::error;
    } else if (VpnConnectionService::instance().state().trafficVerified()) {
        mState.phase = VpnUiPhase::connected;
        mState.error.reset();
    }
    notify();
}

// The event's payload is ignored and the service's current state read instead, so a late event
// cannot bring back an older status.
void VpnController::onStatus(const VpnEngineStatus &) {
    const VpnConnectionService &service = VpnConnectionService::instance();
    const VpnUiPhase phaseBefore = mState.phase;
    const std::optional<QString> detailBefore = mStatusDetail;
    // A ping or a subscription load owns the phase until it ends. Status events must not overwrite
    // it, or the tab would lose the progress display halfway.
    const bool busyElsewhere = mState.phase == VpnUiPhase::pinging || mState.phase == VpnUiPhase::loadingSubscription;
    const bool up = service.state().isTunnelUp();
    if (service.state().trafficVerified() && !busyElsewhere) {
        mState.phase = VpnUiPhase::connected;
        mStatusDetail.reset();
        mState.error.reset();
    } else if (up && !service.state().trafficVerified() && !busyElsewhere) {
        mState.phase = VpnUiPhase::connecting;
        // Tunnel up is not yet connected: the phase stays at connecting until traffic is verified.
        mStatusDetail = kCheckingInternetDetail;
    } else if (!up && (mState.phase == VpnUiPhase::connected ||
                       (mState.phase == VpnUiPhase::connecting && mStatusDetail == kCheckingInternetDetail))) {
        // Reached only when the tunnel is down after having been up. Example: runConnect sets
        // connecting with no detail, so an early "down" event matches nothing here and the attempt
        // goes on; once the tunnel was up and the checking detail set, the next "down" event leads
        // back to ready, or to idle with no nodes.
        mState.phase = idleOrReady();
        mStatusDetail.reset();
    }
    // Comparing with the values before this event is not enough: another operation may have
    // changed the phase without notifying yet. The event is dropped only if the listeners have
    // already been told of exactly this phase and detail.
    const bool unchanged = mState.phase == phaseBefore && mStatusDetail == detailBefore;
    if (unchanged && mLastNotifiedPhase == mState.phase && mLastNotifiedDetail == mStatusDetail)
        return;
    notify();
}

// ---- start-up -----------------------------------------------------------------------------

QCoro::Task<> VpnController::init() {
    // Taken before the first wait and kept in the coroutine's frame, so it can still be tested
    // after the controller has been destroyed.
    const LifeGuard self = lifeGuard();
    try {
        mState.subscriptions = co_await VpnSubscriptionsStore::loadAll();
        if (!self)
            co_return;
        mState.activeSubscriptionId = co_await VpnSubscriptionsStore::activeId();
        if (!self)
            co_return;
        const auto active = co_await VpnSubscriptionsStore::activeEntry();
        if (!self)
            co_return;
        if (active) {
            // The active entry decides the current address; the last used one stands in only when
            // no entry is active.
            mState.currentSubscriptionUrl = active->url;
        } else {
            const auto last = co_await VpnPreferencesStore::lastSubscriptionUrl();
            if (!self)
                co_return;
            mState.currentSubscriptionUrl = last;
        }
    } catch (...) {
        if (!self)
            co_return;
        // Not fatal: whatever was loaded before the failure stays, and the engine is still set up.
        logCaughtFailure(lcVpn(), QStringLiteral("VpnController.init: stored subscriptions"));
    }

    VpnConnectionService &service = VpnConnectionService::instance();
    // Followed before the engine is initialised, so notices sent during that wait are shown. The
    // test keeps a second init() from connecting the slot twice.
    if (!mNoticeConnection)
        mNoticeConnection = connect(&service, &VpnConnectionService::notice, this, &VpnController::onNotice);

    try {
        co_await service.sequence().ensureInitialized();
    } catch (...) {
        if (!self)
            co_return;
        // Start-up goes on after this failure; nativeUnavailable() below decides whether the
        // engine can be used.
        logCaughtFailure(lcVpn(), QStringLiteral("VpnController.init: engine"));
    }
    if (!self)
        co_return;
    VpnConnectionService &current = VpnConnectionService::instance();
    current.sequence().releaseStuckState();

    const VpnEngineState state = current.state().status().state;
    if (state == VpnEngineState::connecting || state == VpnEngineState::disconnecting) {
        // A tunnel left half-way by an earlier run: stopped before anything else is tried.
        try {
            // Bounded to 8 seconds, so a tunnel that will not stop cannot hold up start-up; on a
            // timeout or a failure the steps below still run.
            const auto stopped = co_await awaitWithin(vpnControllerDone(current.sequence().disconnect()), kStuckTunnelStopWaitMs,
                                                      lcVpn(), QStringLiteral("VpnController.init: stop"));
            if (!stopped)
                qCInfo(lcVpn) << "init: the stuck tunnel did not stop in time";
        } catch (...) {
            logCaughtFailure(lcVpn(), QStringLiteral("VpnController.init: stop"));
        }
        if (!self)
            co_return;
    }

    // A reconnection notice may have set this phase during the waits above. It is taken back here,
    // since the status events that would correct it are not followed yet.
    if (mState.phase == VpnUiPhase::connecting) {
        mState.phase = idleOrReady();
        mState.error.reset();
    }
    VpnConnectionService &now = VpnConnectionService::instance();
    if (!now.sequence().nativeUnavailable()) {
        // Connected only after the half-way tunnel has been dealt with, so status events from that
        // stop do not reach onStatus.
        if (!mStatusConnection)
            mStatusConnection = connect(&now, &VpnConnectionService::statusChanged, this, &VpnController::onStatus);
        const std::optional<QString> problem = co_await now.sequence().setupProblem();
        if (!self)
            co_return;
        mSetupProblem = problem;
    } else {
        // What the machine lacks stays apart from the last operation's error: no import clears it.
        mEngineUnavailable = true;
        mSetupProblem = now.sequence().nativeUnavailableReason();
    }
    notify();
}

// ---- imports: the importer's ---------------------------------------------------------------

QCoro::Task<> VpnController::restoreActiveSubscriptionIfNeeded() { return mImporter->restoreActiveSubscriptionIfNeeded(); }

QCoro::Task<> VpnController::enrichLabelsFromOrdersIfNeeded() { return mImporter->enrichLabelsFromOrdersIfNeeded(); }

// Not a coroutine: it returns the importer's task and uses no member after a wait, so it needs no
// guard of its own.
QCoro::Task<> VpnController::importFromUrl(QString reference, bool forceRefresh) {
    return mImporter->importFromUrl(std::move(reference), forceRefresh);
}

QCoro::Task<bool> VpnController::importFromOrder(QString orderId) { return mImporter->importFromOrder(std::move(orderId)); }

QCoro::Task<> VpnController::importManualLink(QString text) { return mImporter->importManualLink(std::move(text)); }

QCoro::Task<bool> VpnController::importRawJsonConfig(QString jsonText) {
    return mImporter->importRawJsonConfig(std::move(jsonText));
}

// Passes true for forceRefresh, so a refresh asks for a new body rather than being served from the
// cache.
QCoro::Task<> VpnController::refreshSubscription(VpnSubscriptionEntry entry) { co_await importFromUrl(entry.url, true); }

QCoro::Task<> VpnController::removeSubscription(QString entryId) { return mImporter->removeSubscription(std::move(entryId)); }

// ---- nodes: selection and ping ------------------------------------------------------------

void VpnController::selectProfile(const VpnProfile &profile) {
    // The profile is taken as given, without checking that it is in the loaded list.
    mState.selectedProfile = profile;
    notify();
}

// Leaves the pinged node selected. Listeners hear of the selection first and of the pinging phase
// afterwards.
QCoro::Task<> VpnController::pingProfile(VpnProfile profile) {
    selectProfile(profile);
    co_await pingSelected();
}

// Asks the service as well as the flag, because only init() sets the flag and a controller may be
// used without it.
bool VpnController::pingBlocked() const {
    return mEngineUnavailable || VpnConnectionService::instance().sequence().nativeUnavailable();
}

// A ping overwrote the phase, so it is worked out afresh from the service instead of being
// restored from a saved value: the tunnel may have come up or gone down meanwhile. With verified
// traffic the error is cleared too; otherwise a ping's message stays beside an idle or ready
// phase.
void VpnController::restorePhaseAfterPing() {
    if (VpnConnectionService::instance().state().trafficVerified()) {
        mState.phase = VpnUiPhase::connected;
        mState.error.reset();
    } else {
        mState.phase = idleOrReady();
    }
    mStatusDetail.reset();
}

QCoro::Task<> VpnController::pingSelected() {
    const LifeGuard self = lifeGuard();
    if (pingBlocked()) {
        mState.error = VpnConnectionService::instance().sequence().nativeUnavailableReason();
        mState.phase = VpnUiPhase::error;
        notify();
        co_return;
    }
    if (!mState.selectedProfile)
        co_return;
    mState.phase = VpnUiPhase::pinging;
    mStatusDetail.reset();
    notify();
    // A copy, because the selection and the list may both be replaced during the measurement; the
    // result is then matched by id.
    const VpnProfile node = *mState.selectedProfile;
    try {
        const qint64 delay = co_await VpnConnectionService::instance().measureDelay(node);
        if (!self)
            co_return;
        // Three outcomes: 85 is stored in the node and clears the error, -1 stores nothing and
        // sets the no-answer message, and 0 stores nothing but clears the error.
        if (delay > 0) {
            const VpnProfile measured = node.copyWith(int(delay));
            // The user may have picked another node during the wait; that choice must not be
            // replaced by the measured one.
            if (mState.selectedProfile && mState.selectedProfile->id == node.id)
                mState.selectedProfile = measured;
            // Looked up read-only: the tab shares the list, and writing copies it whole.
            for (qsizetype i = 0; i < mState.profiles.size(); ++i)
                if (mState.profiles.at(i).id == node.id)
                    mState.profiles[i] = measured;
        }
        if (delay < 0)
            mState.error = kPingNoAnswerMessage;
        else
            mState.error.reset();
    } catch (...) {
        if (!self)
            co_return;
        logCaughtFailure(lcVpn(), QStringLiteral("ping"));
        mState.error = caughtUserFailureText(QStringLiteral("Не удалось измерить пинг. Попробуйте ещё раз."));
    }
    restorePhaseAfterPing();
    notify();
}

// ---- connect ------------------------------------------------------------------------------

QCoro::Task<> VpnController::connectSelected() {
    VpnConnectionService &service = VpnConnectionService::instance();
    // The checks run from the most basic obstacle to the least, so the user is told first what
    // blocks everything else: engine, then nodes, then selection.
    if (mEngineUnavailable || service.sequence().nativeUnavailable()) {
        setFailure(service.sequence().nativeUnavailableReason().value_or(VpnFailureText::kEngineUnavailable));
        notify();
        co_return;
    }
    if (mState.profiles.isEmpty()) {
        setFailure(kImportFirstMessage);
        notify();
        co_return;
    }
    if (!mState.selectedProfile) {
        setFailure(kSelectServerMessage);
        notify();
        co_return;
    }
    mState.phase = VpnUiPhase::connecting;
    mState.error.reset();
    mStatusDetail.reset();
    // The node's name and id are the user's own labels, not credentials.
    qCInfo(lcVpn).noquote() << QStringLiteral("connectSelected: ") + mState.selectedProfile->displayName() +
                                   QStringLiteral(" (") + mState.selectedProfile->id + QLatin1Char(')');
    // Notified before the wait, so the tab shows the attempt at once.
    notify();
    co_await runConnect(*mState.selectedProfile);
}

// Takes the profile by value: the coroutine's frame keeps it alive while the selection changes.
// Each path that outlives its waits ends in one notify() at the bottom.
QCoro::Task<> VpnController::runConnect(VpnProfile profile) {
    const LifeGuard self = lifeGuard();
    std::optional<VpnConnectFailure> failure;
    try {
        const auto done = co_await awaitWithin(vpnControllerDone(VpnConnectionService::instance().sequence().connectProfile(profile)),
                                               kConnectBoundMs, lcVpn(), QStringLiteral("VpnController connect"));
        if (!self)
            co_return;
        // Thrown inside the try block so that a timeout, after 120 seconds, takes the same path as
        // a failure reported by the engine.
        if (!done)
            throw VpnConnectException(VpnConnectFailure::Cause::timeout, VpnFailureText::kTimeout);
        VpnConnectionService &service = VpnConnectionService::instance();
        if (service.state().trafficVerified()) {
            qCInfo(lcVpn) << "connected OK";
            mState.phase = VpnUiPhase::connected;
            mState.error.reset();
        } else {
            // A finished connect does not by itself prove that traffic passes, so the service gets
            // one more chance to confirm the tunnel before this counts as a failure.
            const bool acknowledged = co_await service.sequence().tryAcknowledgeTunnelConnected(profile);
            if (!self)
                co_return;
            if (acknowledged) {
                qCInfo(lcVpn) << "connected (system VPN + Xray)";
                mState.phase = VpnUiPhase::connected;
                mState.error.reset();
            } else {
                qCInfo(lcVpn) << "connect finished but not verified";
                const auto hint = vpnControllerNonBlank(co_await VpnTunnelObservation::lastTunnelDiagnosticHint(
                    VpnConnectionService::instance().state().tunnelHint()));
                if (!self)
                    co_return;
                // Only the message is set here: failure stays empty, so the stop below is not run
                // on this path.
                setFailure(hint ? *hint : VpnFailureText::kNotRouting);
            }
        }
    } catch (...) {
        if (!self)
            co_return;
        // Converted while the exception is still being handled, then dealt with after the handler,
        // because C++ does not allow co_await inside a catch block.
        failure = VpnConnectError::ofCaught();
    }

    if (failure && failure->cause == VpnConnectFailure::Cause::stoppedByUser) {
        // A disconnect ended it: that stop has already stopped the tunnel, and is no error.
        qCInfo(lcVpn) << "connect ended by a disconnect";
        failure.reset();
        mState.phase = idleOrReady();
        mState.error.reset();
    }
    if (failure) {
        try {
            // An attempt that failed or timed out may have left a tunnel partly up. The wait is
            // bounded to 5 seconds and its outcome does not change the error shown.
            co_await awaitWithin(vpnControllerDone(VpnConnectionService::instance().sequence().disconnect()),
                                 kStopAfterFailedConnectMs, lcVpn(), QStringLiteral("VpnController: stop after failure"));
        } catch (...) {
            logCaughtFailure(lcVpn(), QStringLiteral("VpnController: stop after failure"));
        }
        if (!self)
            co_return;
        QString text = failure->userText;
        if (failure->cause == VpnConnectFailure::Cause::timeout) {
            // Told by what the tunnel wrote before it was stopped, not blamed on its rights.
            const std::optional<QString> log = co_await VpnTunnelObservation::readTunnelLog();
            if (!self)
                co_return;
            if (log)
                qCInfo(lcVpn).noquote() << "connect timed out; the tunnel log says:" << VpnTunnelLog::diagnosticLine(*log);
            text = VpnConnectError::timeoutMessage(log, VpnConnectionService::instance().state().trafficProbesUnanswered());
        }
        qCInfo(lcVpn).noquote() << QStringLiteral("connect error: ") + VpnImportText::forLog(text);
        setFailure(text);
    }
    // The connect asked the engine again: a problem fixed meanwhile leaves the banner.
    mSetupProblem = VpnConnectionService::instance().state().tunnelSetupMessage();
    // Success and failure meet here, so no checking detail from onStatus outlives the attempt.
    mStatusDetail.reset();
    notify();
}

QCoro::Task<> VpnController::disconnect() {
    const LifeGuard self = lifeGuard();
    // The tab shows the stopped state before the tunnel is actually down; the wait that follows
    // does not hold back the display.
    mState.phase = idleOrReady();
    mStatusDetail.reset();
    mState.error.reset();
    notify();
    bool failed = false;
    try {
        const auto stopped = co_await awaitWithin(vpnControllerDone(VpnConnectionService::instance().sequence().disconnect()),
                                                  kDisconnectWaitMs, lcVpn(), QStringLiteral("VpnController disconnect"));
        // Running past 15 seconds is only logged. It does not count as a failure, so the service's
        // state is not released below.
        if (!stopped)
            qCInfo(lcVpn) << "disconnect still running after" << kDisconnectWaitMs << "ms";
    } catch (...) {
        logCaughtFailure(lcVpn(), QStringLiteral("VpnController disconnect"));
        failed = true;
    }
    if (!self)
        co_return;
    if (failed)
        VpnConnectionService::instance().sequence().releaseStuckState();
    notify();
}

// ---- auto-connect -------------------------------------------------------------------------

QCoro::Task<> VpnController::tryAutoConnect() {
    const VpnConnectionService &service = VpnConnectionService::instance();
    // Any operation in progress, or traffic already verified, makes this a quiet no-op, so
    // triggers may call it freely.
    if (mAutoConnectRunning || mEngineUnavailable || service.sequence().nativeUnavailable() || service.state().trafficVerified() ||
        mState.phase == VpnUiPhase::loadingSubscription || mState.phase == VpnUiPhase::pinging || mState.phase == VpnUiPhase::connecting)
        co_return;
    // Marked before the setting is read, so that two triggers in a row never both go on.
    mAutoConnectRunning = true;
    const LifeGuard self = lifeGuard();
    // Kept until the flag has been cleared: an exception leaving directly would keep
    // mAutoConnectRunning set and block every later attempt.
    std::exception_ptr failure;
    try {
        co_await doTryAutoConnect();
    } catch (...) {
        failure = std::current_exception();
    }
    if (self)
        mAutoConnectRunning = false;
    // Uses no member, so it is correct even when the controller has gone.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<> VpnController::doTryAutoConnect() {
    const LifeGuard self = lifeGuard();
    const bool enabled = co_await VpnPreferencesStore::autoConnectEnabled();
    if (!self || !enabled)
        co_return;
    QString url = mState.currentSubscriptionUrl.value_or(QString()).trimmed();
    if (url.isEmpty()) {
        const auto last = co_await VpnPreferencesStore::lastSubscriptionUrl();
        if (!self)
            co_return;
        url = last.value_or(QString()).trimmed();
    }
    if (url.isEmpty())
        co_return;
    if (mState.profiles.isEmpty()) {
        co_await importFromUrl(url, false);
        // importFromUrl returns no result, so the phase is what tells whether the import failed;
        // its error then stays visible.
        if (!self || mState.phase == VpnUiPhase::error)
            co_return;
    }
    // A node already selected is kept; the remembered id is consulted only when there is none.
    if (!mState.selectedProfile && !mState.profiles.isEmpty()) {
        const std::optional<QString> lastId = co_await VpnPreferencesStore::lastProfileId();
        if (!self)
            co_return;
        mState.selectedProfile = vpnProfileAtOrFirst(mState.profiles, vpnIndexOfProfile(mState.profiles, lastId));
        notify();
    }
    // Checked again because the tunnel may have been connected during the waits above.
    if (mState.selectedProfile && !VpnConnectionService::instance().state().trafficVerified())
        co_await connectSelected();
}

void VpnController::dispose() {
    if (mDisposed)
        return;
    // Must be qualified: this class's own disconnect() hides QObject's. A connection that was
    // never made is harmless here, so dispose() also works without init().
    QObject::disconnect(mNoticeConnection);
    QObject::disconnect(mStatusConnection);
    mImporter->close();
    mDisposed = true;
}

#include "moc_vpn_controller.cpp"
