#include "vpn_engine/vpn_engine_plugin.h"


#include "private_files.h"
#include "vpn_engine/tunvale_run.h"
#include "vpn_engine/vpn_device_info.h"
#include "vpn_engine/vpn_engine_programs.h"
#include "vpn_engine/vpn_native_log.h"
#include "vpn_engine/vpn_tunnel_probe.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpSocket>

#include <coroutine>
#include <unistd.h>
#include <limits>
#include <utility>
#include <vector>

// One start or stop at a time: each waits for the gate of the one before it.
struct VpnEngineOpGate {
    bool open = false;
    std::vector<std::coroutine_handle<>> waiters;

    void release() {
        open = true;
        for (const auto waiter : std::exchange(waiters, {})) {
            // Resumed from the event loop, not from inside the finishing operation's frame.
            if (auto *app = QCoreApplication::instance())
                QMetaObject::invokeMethod(app, [waiter] { waiter.resume(); }, Qt::QueuedConnection);
            else
                waiter.resume();
        }
    }
};

namespace {

struct VpnEngineGateAwaiter {
    std::shared_ptr<VpnEngineOpGate> gate;
    bool await_ready() const noexcept { return !gate || gate->open; }
    void await_suspend(std::coroutine_handle<> waiter) { gate->waiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

// Opens the operation's gate however the operation ends.
class VpnEngineTurn {
public:
    explicit VpnEngineTurn(std::shared_ptr<VpnEngineOpGate> gate) : mGate(std::move(gate)) {}
    ~VpnEngineTurn() { mGate->release(); }
    VpnEngineTurn(const VpnEngineTurn &) = delete;
    VpnEngineTurn &operator=(const VpnEngineTurn &) = delete;

private:
    std::shared_ptr<VpnEngineOpGate> mGate;
};

// Counters are unsigned 64-bit in the container; the App reads signed 64-bit numbers.
qint64 engineCounter(quint64 value) {
    return qint64(std::min(value, quint64(std::numeric_limits<qint64>::max())));
}

// Why the tunvale at path cannot be run by this user: missing, or kept for its group (the
// capability it carries re-routes every user's traffic).
VpnTunnelReadiness unrunnableTunvale(const QString &tunvale) {
    const QFileInfo info(tunvale);
    if (info.exists() && info.isFile() && !info.isExecutable())
        return {false, VpnEngineProblem::tunvaleForGroupOnly, info.group().isEmpty() ? QStringLiteral("thepelora-vpn") : info.group()};
    return {false, VpnEngineProblem::tunvaleMissing, tunvale};
}

VpnEngineFailure startRefused(const VpnTunnelReadiness &why, const QString &message) {
    return {VpnEngineFailure::Code::startFailed, message, why.problem, why.subject, std::nullopt};
}

QByteArray engineJsonText(const nlohmann::ordered_json &value) {
    // Invalid UTF-8 in a text is replaced, never thrown on.
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

VpnEngineFailure engineFailure(VpnEngineFailure::Code code, QString message) { return {code, std::move(message), {}, {}, {}}; }

VpnEngineFailure engineClosed() {
    return engineFailure(VpnEngineFailure::Code::startFailed, QStringLiteral("the VPN engine was closed"));
}

} // namespace

VpnEnginePlugin::VpnEnginePlugin(VpnEngineOptions options, QObject *parent)
    : VpnEnginePlatform(parent), mOptions(std::move(options)), mState(VpnEngineState::disconnected) {
    mStatsTimer.setInterval(mOptions.statsInterval);
    connect(&mStatsTimer, &QTimer::timeout, this, &VpnEnginePlugin::refreshTraffic);
}

VpnEnginePlugin::~VpnEnginePlugin() {
    // No event from a half-destroyed owner's plug-in: listeners are told nothing here.
    blockSignals(true);
    shutdown();
}

QString VpnEnginePlugin::tunvaleProgram() const {
    return mOptions.tunvaleProgram.isEmpty() ? VpnEnginePrograms::tunvalePath() : mOptions.tunvaleProgram;
}

QString VpnEnginePlugin::coreProgram() const {
    return mOptions.coreProgram.isEmpty() ? VpnEnginePrograms::corePath() : mOptions.coreProgram;
}

void VpnEnginePlugin::setGeoInstaller(std::function<void()> install) { mGeoInstaller = std::move(install); }

VpnEngineStatusEvent VpnEnginePlugin::statusEvent() const {
    QString connectedFor = QStringLiteral("00:00:00");
    if (mState == VpnEngineState::connected && mConnectedClock.isValid()) {
        const qint64 seconds = mConnectedClock.elapsed() / 1000;
        connectedFor = QStringLiteral("%1:%2:%3")
                           .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
                           .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    }
    return {.connectedFor = connectedFor,
            .uploadSpeed = engineCounter(mTraffic.uploadSpeed),
            .downloadSpeed = engineCounter(mTraffic.downloadSpeed),
            .uploadTotal = engineCounter(mTraffic.uploadTotal),
            .downloadTotal = engineCounter(mTraffic.downloadTotal),
            .state = mState};
}

void VpnEnginePlugin::setState(VpnEngineState state) {
    mState = state;
    Q_EMIT statusChanged(statusEvent());
}

QCoro::Task<VpnEngineDone> VpnEnginePlugin::initializeEngine() {
    // The listener learns where the engine stands at once (a tunnel may run already).
    Q_EMIT statusChanged(statusEvent());
    co_return VpnEngineDone();
}

QCoro::Task<VpnEngineDone> VpnEnginePlugin::clearTunnelLog() {
    VpnTunnelFiles::clearTunnelLog();
    co_return VpnEngineDone();
}

QCoro::Task<VpnEngineResult<VpnEngineState>> VpnEnginePlugin::getSystemVpnState() {
    co_return VpnEngineResult<VpnEngineState>(mState);
}

QCoro::Task<VpnEngineResult<QString>> VpnEnginePlugin::readTunnelLog() { co_return VpnTunnelFiles::readTunnelLog(); }

QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> VpnEnginePlugin::getDeviceInfo() { co_return VpnDeviceIdentity::current(); }

QCoro::Task<VpnEngineResult<std::optional<QString>>> VpnEnginePlugin::getCoreVersion() {
    const QString core = coreProgram();
    if (!VpnEnginePrograms::isRunnable(core)) {
        qCInfo(lcVpnNative) << "no Xray core found";
        co_return std::optional<QString>();
    }
    co_return co_await VpnEnginePrograms::queryCoreVersion(core, mOptions.versionTimeout);
}

QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> VpnEnginePlugin::checkTunnelReadiness() {
    co_return tunnelReadiness();
}

VpnTunnelReadiness VpnEnginePlugin::tunnelReadiness() const {
    const QString tunvale = tunvaleProgram();
    if (!VpnEnginePrograms::isRunnable(tunvale))
        return unrunnableTunvale(tunvale);
    const QString core = coreProgram();
    if (!VpnEnginePrograms::isRunnable(core))
        return {false, VpnEngineProblem::coreMissing, {}};
    const bool mayAdminister = mOptions.mayAdministerNetwork ? mOptions.mayAdministerNetwork(tunvale)
                                                             : VpnEnginePrograms::tunvaleMayAdministerNetwork(tunvale);
    if (!mayAdminister)
        return {false, VpnEngineProblem::tunvaleLacksCapability, tunvale};
    const bool coreKeeps = mOptions.coreKeepsNetAdmin ? mOptions.coreKeepsNetAdmin(core)
                                                      : VpnEnginePrograms::coreKeepsNetAdmin(core);
    if (!coreKeeps)
        return {false, VpnEngineProblem::coreDropsCapability, core};
    return {true, VpnEngineProblem::none, {}};
}

QCoro::Task<VpnEngineDone> VpnEnginePlugin::installBundledGeo() {
    if (!mGeoInstaller) {
        qCInfo(lcVpnNative) << "installBundledGeo: no geo installer registered; the tunnel fetches missing files";
        co_return VpnEngineDone();
    }
    try {
        mGeoInstaller();
    } catch (const std::exception &e) {
        qCWarning(lcVpnNative) << "installBundledGeo failed:" << e.what();
    }
    co_return VpnEngineDone();
}

std::shared_ptr<VpnEngineOpGate> VpnEnginePlugin::takeTurn() {
    return std::exchange(mOpTail, std::make_shared<VpnEngineOpGate>());
}

QCoro::Task<VpnEngineDone> VpnEnginePlugin::startEngine(VpnEngineStartRequest request) {
    if (!request.config.is_object())
        co_return engineFailure(VpnEngineFailure::Code::badConfig, QStringLiteral("the configuration is not a JSON object"));
    // The one text of the configuration: what the tunnel reads from the container.
    const QByteArray configText = engineJsonText(request.config);
    const QString remark = request.remark;

    QPointer<VpnEnginePlugin> self(this);
    const auto previous = takeTurn();
    const VpnEngineTurn turn(mOpTail);
    VpnEngineGateAwaiter afterPrevious{previous};
    co_await afterPrevious;
    if (!self)
        co_return engineClosed();
    // One tunnel at a time: a running one is stopped as for the user first.
    co_await stopCurrentRun();
    if (!self)
        co_return engineClosed();
    co_await endKeeper();
    if (!self)
        co_return engineClosed();

    const QString tunvale = tunvaleProgram();
    if (!VpnEnginePrograms::isRunnable(tunvale))
        co_return startRefused(unrunnableTunvale(tunvale), QStringLiteral("tunvale cannot be run: ") + tunvale);
    const QString core = coreProgram();
    if (!VpnEnginePrograms::isRunnable(core))
        co_return startRefused({false, VpnEngineProblem::coreMissing, {}}, QStringLiteral("no Xray core at ") + core);
    QString writeError;
    if (!VpnTunnelFiles::writeActiveConfig(configText, &writeError)) {
        VpnEngineFailure failure = startRefused({false, VpnEngineProblem::configNotWritten, {}},
                                                QStringLiteral("the active configuration was not written: ") + writeError);
        failure.writeFailure = PrivateFiles::diagnoseWriteFailure(VpnTunnelFiles::containerFile(VpnAppGroup::activeConfigFileName));
        co_return failure;
    }

    // The start's options: the kill switch, the blocks that go through the tunnel when the LAN
    // goes direct (tunvale checks each) and whether the core may reach the LAN. tunvale chooses
    // its core itself; only root may name one (tests and root's own runs do).
    nlohmann::ordered_json options = nlohmann::ordered_json::object();
    options["kill_switch_blocking"] = request.killSwitchBlocking;
    if (request.bypassSubnets) {
        auto blocks = nlohmann::ordered_json::array();
        for (const QString &block : *request.bypassSubnets)
            blocks.push_back(block.toStdString());
        options["bypass_subnets"] = std::move(blocks);
    }
    options["node_may_reach_lan"] = request.nodeMayReachLan;
    QStringList tunvaleArguments{QString::fromLatin1("--options"), QString::fromUtf8(engineJsonText(options)),
                                 QString::fromLatin1("--stop-when-stdin-closes")};
    mKillSwitchMayHold = mKillSwitchMayHold || request.killSwitchBlocking;
    mRunKillSwitch = request.killSwitchBlocking;
    mStartsSeen = true;
    if (::getuid() == 0)
        tunvaleArguments << QString::fromLatin1("--core") << core;
    const auto run = makeRun(tunvale, tunvaleArguments);
    mRun = run;
    mTraffic = {};
    mConnectedClock.invalidate();
    qCInfo(lcVpnNative).noquote() << "starting the tunnel for" << (remark.isEmpty() ? QStringLiteral("a node") : remark)
                                        << "with" << core;
    setState(VpnEngineState::connecting);
    const bool started = co_await run->start(mOptions.startTimeout);
    if (!self)
        co_return VpnEngineDone();
    if (!started) {
        if (mRun == run) {
            mRun.reset();
            endRun(true);
        }
        co_return startRefused({false, VpnEngineProblem::tunvaleNotStarted, {}},
                               QStringLiteral("tunvale did not start: ") + run->startError());
    }
    co_return VpnEngineDone();
}

QCoro::Task<VpnEngineDone> VpnEnginePlugin::stopEngine() {
    QPointer<VpnEnginePlugin> self(this);
    const auto previous = takeTurn();
    const VpnEngineTurn turn(mOpTail);
    VpnEngineGateAwaiter afterPrevious{previous};
    co_await afterPrevious;
    if (self)
        co_await stopCurrentRun();
    co_return VpnEngineDone();
}

QCoro::Task<VpnEngineDone> VpnEnginePlugin::liftKillSwitch() {
    QPointer<VpnEnginePlugin> self(this);
    const auto previous = takeTurn();
    const VpnEngineTurn turn(mOpTail);
    VpnEngineGateAwaiter afterPrevious{previous};
    co_await afterPrevious;
    if (!self || mRun || !mKillSwitchMayHold)
        co_return VpnEngineDone();
    co_await endKeeper();
    if (!self)
        co_return engineClosed();
    const bool lifted = co_await runClean();
    if (!self)
        co_return engineClosed();
    // Still held: the next lift, or the quit's, tries again.
    if (!lifted)
        co_return engineFailure(VpnEngineFailure::Code::failed, QStringLiteral("tunvale --clean did not lift the kill switch"));
    mKillSwitchMayHold = false;
    co_return VpnEngineDone();
}

QCoro::Task<> VpnEnginePlugin::stopCurrentRun(bool killAtOnce) {
    const auto run = mRun;
    if (!run)
        co_return;
    QPointer<VpnEnginePlugin> self(this);
    mStatsTimer.stop();
    setState(VpnEngineState::disconnecting);
    run->requestStop();
    bool ended = !killAtOnce && co_await run->waitForEnd(mOptions.stopGrace);
    if (!self)
        co_return;
    const bool killed = !ended;
    if (!ended) {
        if (!killAtOnce)
            qCWarning(lcVpnNative) << "tunvale did not stop within" << mOptions.stopGrace.count() << "ms; killing it";
        run->kill();
        ended = co_await run->waitForEnd(mOptions.killWait);
        if (!self)
            co_return;
        // It had no chance to remove its statistics.
        VpnTunnelFiles::clearTrafficStats();
    }
    if (!ended)
        qCCritical(lcVpnNative) << "tunvale survived SIGKILL; letting it go";
    if (mRun == run)
        mRun.reset();
    endRun(true);
    // A killed tunvale had no chance to lift its firewall, and nothing would leave the machine
    // until the next connect: it goes as after any kill, unless a kill switch keeps it.
    if (killed && !mKillSwitchMayHold)
        co_await runClean();
}

std::shared_ptr<TunvaleRun> VpnEnginePlugin::makeRun(const QString &tunvale, const QStringList &arguments) {
    // Deleted from the event loop: the run may end inside one of its own signals.
    std::shared_ptr<TunvaleRun> run(new TunvaleRun(tunvale, arguments), [](TunvaleRun *r) { r->deleteLater(); });
    TunvaleRun *raw = run.get();
    connect(raw, &TunvaleRun::reported, this, [this, raw](TunvaleRun::Report report, const QString &message) {
        onRunReported(raw, int(report), message);
    });
    connect(raw, &TunvaleRun::ended, this, [this, raw] { onRunEnded(raw); });
    return run;
}

void VpnEnginePlugin::onRunReported(TunvaleRun *run, int report, const QString &message) {
    // A run being stopped, or replaced, no longer speaks for the engine.
    if (mRun.get() != run || run->stopRequested())
        return;
    switch (TunvaleRun::Report(report)) {
    case TunvaleRun::Report::connecting:
        if (mState != VpnEngineState::connecting)
            setState(VpnEngineState::connecting);
        break;
    case TunvaleRun::Report::connected:
        mConnectedClock.start();
        mCoreAnswered.start();
        if (const auto traffic = VpnTunnelFiles::readTrafficStats())
            mTraffic = *traffic;
        setState(VpnEngineState::connected);
        mStatsTimer.start();
        break;
    case TunvaleRun::Report::failed:
        qCWarning(lcVpnNative).noquote() << "tunvale could not start the tunnel:" << message;
        if (mRunKillSwitch) {
            // Its tunnel is over; the process may stay to keep the kill switch's firewall.
            mKeeper = mRun;
            onRunEnded(run);
        }
        break;
    case TunvaleRun::Report::disconnected:
        qCInfo(lcVpnNative) << "tunvale stopped the tunnel";
        break;
    }
}

void VpnEnginePlugin::onRunEnded(TunvaleRun *run) {
    if (mKeeper.get() == run && run->hasEnded()) {
        mKeeper.reset();
        return;
    }
    // A stop waits for its run's end itself.
    if (mRun.get() != run || run->stopRequested())
        return;
    const auto ended = std::move(mRun);
    if (!ended->failure() && !ended->reportedDisconnect()) {
        // The tunnel died without a word: the App reads why only from the tunnel log, and
        // the statistics of a dead tunnel must not look alive.
        qCWarning(lcVpnNative).noquote() << "tunvale ended unexpectedly:" << ended->describeExit();
        VpnTunnelFiles::appendTunnelLog(
            TunnelFailure{TunnelFailureCause::tunvaleEnded,
                          QStringLiteral("tunvale ended unexpectedly (%1)").arg(ended->describeExit())}
                .logLine());
        VpnTunnelFiles::clearTrafficStats();
    } else if (const auto failure = ended->failure();
               failure && !failure->message.isEmpty() && !VpnTunnelFiles::readTunnelLog().contains(failure->message)) {
        // A refusal before the tunnel's own log began (another tunnel runs, the core is refused):
        // the App reads why from the log.
        VpnTunnelFiles::appendTunnelLog(failure->logLine());
    }
    endRun(true);
}

void VpnEnginePlugin::endRun(bool announce) {
    mStatsTimer.stop();
    if (mCoreProbe)
        mCoreProbe->deleteLater();
    mCoreProbe = nullptr;
    mTraffic = {};
    mConnectedClock.invalidate();
    mState = VpnEngineState::disconnected;
    if (announce)
        Q_EMIT statusChanged(statusEvent());
}

void VpnEnginePlugin::refreshTraffic() {
    if (!mRun || mState != VpnEngineState::connected) {
        mStatsTimer.stop();
        return;
    }
    if (const auto traffic = VpnTunnelFiles::readTrafficStats())
        mTraffic = *traffic;
    Q_EMIT statusChanged(statusEvent());
    checkRunAnswers();
}

void VpnEnginePlugin::checkRunAnswers() {
    if (!mRun || mRun->stopRequested() || mState != VpnEngineState::connected)
        return;
    const qint64 bound = mOptions.unresponsiveBound.count();
    // tunvale rewrites its statistics every second while its event loop and the bridge run.
    qint64 silentMs = mConnectedClock.elapsed();
    if (const QDateTime written = VpnTunnelFiles::trafficStatsWrittenAt(); written.isValid())
        silentMs = std::min(silentMs, written.msecsTo(QDateTime::currentDateTimeUtc()));
    if (silentMs > bound) {
        // A dropped task still runs to its end; it catches what it throws itself.
        (void)endUnresponsiveRun({TunnelFailureCause::tunvaleUnresponsive,
                                  QStringLiteral("tunvale has not answered for %1 s (stopped or hung); the tunnel is stopped")
                                      .arg(silentMs / 1000)},
                                 true);
        return;
    }
    if (mCoreAnswered.elapsed() > bound) {
        (void)endUnresponsiveRun({TunnelFailureCause::coreUnresponsive,
                                  QStringLiteral("the Xray core has not answered on its local inbound for %1 s (stopped or "
                                                 "hung); the tunnel is stopped")
                                      .arg(mCoreAnswered.elapsed() / 1000)},
                                 false);
        return;
    }
    if (!mCoreProbe)
        probeCoreInbound();
}

// A SOCKS5 greeting: the core answers it at once, whatever its servers do. A stopped or hung core
// leaves the connection accepted by the kernel and the greeting unanswered.
void VpnEnginePlugin::probeCoreInbound() {
    const auto port = VpnTunnelFiles::finalConfigSocksPort();
    if (!port) {
        mCoreAnswered.start();
        return;
    }
    auto *probe = new QTcpSocket(this);
    mCoreProbe = probe;
    const auto done = [this, probe](bool answered) {
        if (answered && mCoreProbe == probe)
            mCoreAnswered.start();
        if (mCoreProbe == probe)
            mCoreProbe = nullptr;
        probe->deleteLater();
    };
    connect(probe, &QTcpSocket::connected, probe, [probe] { probe->write(QByteArray("\x05\x01\x00", 3)); });
    connect(probe, &QTcpSocket::readyRead, probe, [probe, done] {
        if (probe->bytesAvailable() >= 2)
            done(true);
    });
    // Refused or reset is an answer of a kind, not silence: a core that ended ends tunvale, which
    // says so itself.
    connect(probe, &QTcpSocket::errorOccurred, probe, [done] { done(true); });
    probe->connectToHost(QHostAddress(QHostAddress::LocalHost), *port);
}

QCoro::Task<> VpnEnginePlugin::endUnresponsiveRun(TunnelFailure why, bool tunvaleItself) {
    const auto run = mRun;
    if (!run || run->stopRequested())
        co_return;
    try {
        QPointer<VpnEnginePlugin> self(this);
        qCWarning(lcVpnNative).noquote() << why.message;
        VpnTunnelFiles::appendTunnelLog(why.logLine());
        // Marks the run stopped at once: later ticks leave it alone.
        run->requestStop();
        const auto previous = takeTurn();
        const VpnEngineTurn turn(mOpTail);
        VpnEngineGateAwaiter afterPrevious{previous};
        co_await afterPrevious;
        if (!self || mRun != run)
            co_return;
        // A stopped core is stopped by tunvale, which then removes its rules; a stopped tunvale is
        // killed, and what it left behind is removed as after any kill, but for a firewall the
        // kill switch keeps (the next start replaces it, a lift removes it).
        co_await stopCurrentRun(tunvaleItself);
    } catch (const std::exception &e) {
        qCWarning(lcVpnNative) << "ending an unresponsive tunnel failed:" << e.what();
    }
}

QCoro::Task<VpnEngineResult<qint64>> VpnEnginePlugin::getTunnelTrafficBytes() {
    // Only a connected tunnel's statistics are current; a file left by a dead one is not.
    if (!mRun || mState != VpnEngineState::connected)
        co_return qint64(0);
    if (const auto traffic = VpnTunnelFiles::readTrafficStats())
        mTraffic = *traffic;
    co_return engineCounter(mTraffic.downloadTotal);
}

QCoro::Task<VpnEngineResult<qint64>> VpnEnginePlugin::probeTunnelHttp(QString address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        co_return engineFailure(VpnEngineFailure::Code::invalidArgument, QStringLiteral("the probe address must be an http(s) address"));
    if (!mRun || mState != VpnEngineState::connected)
        co_return qint64(-1);
    const auto port = VpnTunnelFiles::finalConfigSocksPort();
    if (!port) {
        qCWarning(lcVpnNative) << "probeTunnelHttp: no SOCKS inbound in the final configuration";
        co_return qint64(-1);
    }
    co_return co_await probeHttpThroughSocks(url, *port, mOptions.probeTimeout);
}

QCoro::Task<> VpnEnginePlugin::cleanUpAfterKilledTunnel() { co_await runClean(); }

void VpnEnginePlugin::keepLeftoverKillSwitch(std::chrono::milliseconds wait) {
    mKillSwitchMayHold = true;
    QTimer::singleShot(wait, this, [this] {
        if (!mStartsSeen && !mRun)
            (void)liftLeftoverKillSwitch();
    });
}

QCoro::Task<> VpnEnginePlugin::liftLeftoverKillSwitch() {
    try {
        const VpnEngineDone lifted = co_await liftKillSwitch();
        if (!lifted.ok())
            qCWarning(lcVpnNative).noquote() << "lifting the kill switch left at the start failed:" << lifted.failure().describe();
    } catch (const std::exception &e) {
        qCWarning(lcVpnNative) << "lifting the kill switch left at the start failed:" << e.what();
    }
}

QCoro::Task<> VpnEnginePlugin::endKeeper() {
    const auto keeper = std::exchange(mKeeper, nullptr);
    if (!keeper || keeper->hasEnded())
        co_return;
    keeper->requestStop();
    if (!co_await keeper->waitForEnd(mOptions.stopGrace)) {
        keeper->kill();
        co_await keeper->waitForEnd(mOptions.killWait);
    }
}

void VpnEnginePlugin::endKeeperBlocking() {
    const auto keeper = std::exchange(mKeeper, nullptr);
    if (!keeper || keeper->hasEnded())
        return;
    keeper->requestStop();
    if (!keeper->waitForEndBlocking(mOptions.stopGrace)) {
        keeper->kill();
        keeper->waitForEndBlocking(mOptions.killWait);
    }
}

QCoro::Task<bool> VpnEnginePlugin::runClean() {
    const QString tunvale = tunvaleProgram();
    const bool mayAdminister = mOptions.mayAdministerNetwork ? mOptions.mayAdministerNetwork(tunvale)
                                                             : VpnEnginePrograms::tunvaleMayAdministerNetwork(tunvale);
    if (mRun || !VpnEnginePrograms::isRunnable(tunvale) || !mayAdminister)
        co_return false;
    QPointer<VpnEnginePlugin> self(this);
    auto process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    if (!co_await VpnEnginePrograms::startProgram(*process, tunvale, {QStringLiteral("--clean")}, mOptions.startTimeout)) {
        qCWarning(lcVpnNative).noquote() << "tunvale --clean did not start:" << process->errorString();
        co_return false;
    }
    const bool ended = co_await VpnEnginePrograms::waitForExit(*process, mOptions.stopGrace);
    if (!ended) {
        process->kill();
        co_await VpnEnginePrograms::waitForExit(*process, mOptions.killWait);
    }
    const QString said = QString::fromUtf8(process->readAll()).trimmed().left(2000);
    const bool done = ended && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!self)
        co_return done;
    // A tunnel running already (another user's, or one this application did not start) makes
    // it refuse: nothing to clean then.
    qCInfo(lcVpnNative).noquote() << "tunvale --clean:" << (said.isEmpty() ? QStringLiteral("nothing to clean") : said)
                                  << (done ? QString() : QStringLiteral("(failed)"));
    co_return done;
}

void VpnEnginePlugin::shutdown() {
    endKeeperBlocking();
    const auto run = std::exchange(mRun, nullptr);
    if (!run) {
        liftKillSwitchBlocking();
        return;
    }
    run->requestStop();
    if (!run->waitForEndBlocking(mOptions.stopGrace)) {
        qCWarning(lcVpnNative) << "tunvale did not stop at quit; killing it";
        run->kill();
        run->waitForEndBlocking(mOptions.killWait);
        VpnTunnelFiles::clearTrafficStats();
    }
    endRun(true);
    liftKillSwitchBlocking();
}

void VpnEnginePlugin::liftKillSwitchBlocking() {
    if (!std::exchange(mKillSwitchMayHold, false))
        return;
    const QString tunvale = tunvaleProgram();
    if (!VpnEnginePrograms::isRunnable(tunvale))
        return;
    QProcess clean;
    clean.setProcessChannelMode(QProcess::MergedChannels);
    clean.setStandardInputFile(QProcess::nullDevice());
    clean.start(tunvale, {QStringLiteral("--clean")});
    if (!clean.waitForFinished(int(mOptions.stopGrace.count()))) {
        clean.kill();
        clean.waitForFinished(int(mOptions.killWait.count()));
    }
    qCInfo(lcVpnNative).noquote() << "tunvale --clean at quit:" << QString::fromUtf8(clean.readAll()).trimmed().left(2000);
}

std::shared_ptr<VpnEnginePlugin> VpnEnginePlugin::install(VpnEngineOptions options, std::function<void()> geoInstaller) {
    auto plugin = std::make_shared<VpnEnginePlugin>(std::move(options));
    plugin->setGeoInstaller(std::move(geoInstaller));
    if (auto *app = QCoreApplication::instance()) {
        // The tunnel is a child of this process: it goes when the application does.
        QObject::connect(app, &QCoreApplication::aboutToQuit, plugin.get(), &VpnEnginePlugin::shutdown);
    }
    VpnEnginePlatform::setInstance(plugin);
    qCInfo(lcVpnNative) << "VPN engine registered";
    return plugin;
}

#include "moc_vpn_engine_plugin.cpp"
