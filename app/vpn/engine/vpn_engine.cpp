/*
 * Forwards calls to whichever engine is registered at that moment and bounds the wait, so that a
 * missing engine or a late answer comes back as a VpnEngineFailure value. The public methods
 * differ in the lambda they pass, the name used for logging and the bound; bounded() does the rest
 * through callOn() and awaitWithin(). Status events take a separate path: initialize() connects to
 * the engine's signal, and the handler given to the constructor receives them until the next
 * subscription or destruction.
 */
#include "vpn/engine/vpn_engine.h"

#include "utils/app_log.h"
#include "utils/await_within.h"
#include "vpn_engine/vpn_native_log.h"

#include <memory>

namespace {

template <typename T>
using EngineCall = std::function<QCoro::Task<VpnEngineResult<T>>(VpnEnginePlatform &)>;

// Both parameters are taken by value so that they live in the coroutine frame. The closure needs
// this as much as the engine does: captures such as the start request or the URL belong to the
// std::function, and the engine's task may still refer to them after its first suspension.
template <typename T>
QCoro::Task<VpnEngineResult<T>> callOn(std::shared_ptr<VpnEnginePlatform> engine, EngineCall<T> call) {
    // The engine stays alive for the call even when the slot is emptied meanwhile.
    co_return co_await call(*engine);
}

// One call on the registered engine, bounded by timeoutMs.
template <typename T>
QCoro::Task<VpnEngineResult<T>> bounded(const char *method, qint64 timeoutMs, EngineCall<T> call) {
    // Looked up anew for each call, so an engine registered or replaced between two calls is used
    // from the next one on.
    auto engine = VpnEnginePlatform::current();
    if (!engine)
        co_return VpnEngineFailure{VpnEngineFailure::Code::unavailable, QStringLiteral("no VPN engine on this device")};
    const QString name = QString::fromLatin1(method);
    auto answer = co_await awaitWithin(callOn<T>(std::move(engine), std::move(call)), timeoutMs, lcVpnNative(),
                                       QStringLiteral("vpn_engine.") + name);
    // Empty means only that the bound ran out. A failure reported by the engine itself is a filled
    // answer and passes through below unchanged.
    if (!answer)
        co_return VpnEngineFailure{VpnEngineFailure::Code::timeout,
                                   QStringLiteral("%1 did not answer within %2 ms").arg(name).arg(timeoutMs)};
    co_return std::move(*answer);
}

} // namespace

VpnEngine::VpnEngine(StatusHandler onStatus, QObject *parent) : QObject(parent), mOnStatus(std::move(onStatus)) {}

// Disconnected here because QObject's own destructor runs after mOnStatus is gone, and an event in
// between would reach a destroyed handler.
VpnEngine::~VpnEngine() { unsubscribe(); }

void VpnEngine::subscribe(VpnEnginePlatform &engine) {
    // Without this, a second initialize() would add a second connection and deliver each event
    // twice.
    unsubscribe();
    mSubscribed = &engine;
    // With this as the context object, the connection also ends when either side is destroyed.
    connect(&engine, &VpnEnginePlatform::statusChanged, this, [this](const VpnEngineStatusEvent &event) {
        // Calling an empty std::function throws, so a missing handler simply drops the event.
        if (mOnStatus)
            mOnStatus(VpnEngineStatus{.download = event.downloadTotal, .state = event.state});
    });
}

void VpnEngine::unsubscribe() {
    // The QPointer is also null once the engine has been destroyed; Qt has then removed the
    // connection already.
    if (!mSubscribed)
        return;
    // The null signal and slot match every connection from this engine to this object, so no
    // connection handle has to be kept.
    disconnect(mSubscribed, nullptr, this, nullptr);
    mSubscribed.clear();
}

QCoro::Task<VpnEngineDone> VpnEngine::initialize() {
    // Subscribed first, so that no event of the start is missed.
    if (const auto engine = VpnEnginePlatform::current())
        subscribe(*engine);
    // Looks the engine up again on its own. With none registered nothing was subscribed and the
    // result is unavailable; after a failure or a timeout the subscription made above stays in
    // place.
    co_return co_await bounded<void>("initializeEngine", kCallTimeoutMs,
                                     [](VpnEnginePlatform &e) { return e.initializeEngine(); });
}

// The request is moved into the closure, not referenced, because the engine may still be working
// with it after the caller has been given a timeout.
QCoro::Task<VpnEngineDone> VpnEngine::startEngine(VpnEngineStartRequest request) {
    co_return co_await bounded<void>("startEngine", kStartTimeoutMs,
                                     [request = std::move(request)](VpnEnginePlatform &e) { return e.startEngine(request); });
}

QCoro::Task<VpnEngineDone> VpnEngine::stopEngine() {
    co_return co_await bounded<void>("stopEngine", kCallTimeoutMs, [](VpnEnginePlatform &e) { return e.stopEngine(); });
}

QCoro::Task<VpnEngineDone> VpnEngine::liftKillSwitch() {
    co_return co_await bounded<void>("liftKillSwitch", kCallTimeoutMs, [](VpnEnginePlatform &e) { return e.liftKillSwitch(); });
}

// Two layers to unpack: the outer result tells whether the call worked, and the inner optional may
// be empty even when it did.
QCoro::Task<VpnEngineResult<std::optional<QString>>> VpnEngine::getCoreVersion() {
    co_return co_await bounded<std::optional<QString>>("getCoreVersion", kCallTimeoutMs,
                                                       [](VpnEnginePlatform &e) { return e.getCoreVersion(); });
}

QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> VpnEngine::checkTunnelReadiness(qint64 timeoutMs) {
    co_return co_await bounded<VpnTunnelReadiness>("checkTunnelReadiness", timeoutMs,
                                                        [](VpnEnginePlatform &e) { return e.checkTunnelReadiness(); });
}

QCoro::Task<VpnEngineDone> VpnEngine::clearTunnelLog() {
    co_return co_await bounded<void>("clearTunnelLog", kCallTimeoutMs,
                                     [](VpnEnginePlatform &e) { return e.clearTunnelLog(); });
}

QCoro::Task<VpnEngineDone> VpnEngine::installBundledGeo() {
    co_return co_await bounded<void>("installBundledGeo", kCallTimeoutMs,
                                     [](VpnEnginePlatform &e) { return e.installBundledGeo(); });
}

QCoro::Task<VpnEngineResult<VpnEngineState>> VpnEngine::getSystemVpnState() {
    co_return co_await bounded<VpnEngineState>("getSystemVpnState", kCallTimeoutMs,
                                        [](VpnEnginePlatform &e) { return e.getSystemVpnState(); });
}

QCoro::Task<VpnEngineResult<QString>> VpnEngine::readTunnelLog() {
    co_return co_await bounded<QString>("readTunnelLog", kCallTimeoutMs,
                                        [](VpnEnginePlatform &e) { return e.readTunnelLog(); });
}

QCoro::Task<VpnEngineResult<qint64>> VpnEngine::getTunnelTrafficBytes() {
    co_return co_await bounded<qint64>("getTunnelTrafficBytes", kCallTimeoutMs,
                                       [](VpnEnginePlatform &e) { return e.getTunnelTrafficBytes(); });
}

// The engine receives only the URL; timeoutMs limits the wait on this side.
QCoro::Task<VpnEngineResult<qint64>> VpnEngine::probeTunnelHttp(QString url, qint64 timeoutMs) {
    co_return co_await bounded<qint64>("probeTunnelHttp", timeoutMs,
                                       [url = std::move(url)](VpnEnginePlatform &e) { return e.probeTunnelHttp(url); });
}

QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> VpnEngine::getDeviceInfo(qint64 timeoutMs) {
    co_return co_await bounded<VpnDeviceIdentity>("getDeviceInfo", timeoutMs,
                                                  [](VpnEnginePlatform &e) { return e.getDeviceInfo(); });
}

#include "moc_vpn_engine.cpp"
