/*
 * Answers the engine's methods from a script. Most methods build a Call and pass it to answer(),
 * which records it, picks the queued or standing answer, and waits as scripted. The result then
 * goes through typedAnswer() or doneAnswer(), which turn it into the method's own return type.
 * Times come from the App's clock, for the records and the delays alike.
 */
#include "fakes/fake_vpn_engine.h"

#include "suspended_frames.h"

#include "utils/app_clock.h"

#include <coroutine>
#include <stdexcept>

namespace {

// Suspends for good: the call never answers (its frame is reclaimed with the process).
struct FakeEngineSilence {
    // Not ready, so the awaiting coroutine always suspends and its handle reaches await_suspend().
    bool await_ready() const noexcept { return false; }
    // Never resumed: the engine never answers. The frame stays listed rather than lost.
    void await_suspend(std::coroutine_handle<> h) const noexcept { SuspendedFrames::add(h.address()); }
    void await_resume() const noexcept {}
};

using Answer = FakeVpnEngine::Answer;

VpnEngineFailure noAnswer() { return {VpnEngineFailure::Code::failed, QStringLiteral("nothing scripted")}; }

// The scripted answer as T: nothing gives fallback (or a failure without one); a value of another
// type is a fault of the test.
template <typename T>
VpnEngineResult<T> typedAnswer(const Answer &answer, std::optional<T> fallback = std::nullopt) {
    if (answer.kind == Answer::Kind::failure)
        return answer.failure;
    // Nothing scripted: the readiness check passes a default-built state as fallback and succeeds
    // with it, while the traffic query passes none and gets the failure above.
    if (std::holds_alternative<std::monostate>(answer.value))
        return fallback ? VpnEngineResult<T>(*fallback) : VpnEngineResult<T>(noAnswer());
    if (const T *value = std::get_if<T>(&answer.value))
        return *value;
    // Thrown rather than returned as a failure, so that the App cannot take a mistake in the
    // script for an engine error.
    throw std::logic_error("FakeVpnEngine: a scripted answer of another type");
}

VpnEngineDone doneAnswer(const Answer &answer) {
    if (answer.kind == Answer::Kind::failure)
        return answer.failure;
    // A command has no result to carry, so a scripted value of any type counts as done.
    return VpnEngineDone();
}

} // namespace

std::shared_ptr<FakeVpnEngine> FakeVpnEngine::install() {
    auto engine = std::make_shared<FakeVpnEngine>();
    VpnEnginePlatform::setInstance(engine);
    return engine;
}

FakeVpnEngine &FakeVpnEngine::installed() {
    // The cast gives null for an engine of another class as well as for an empty slot.
    auto *fake = dynamic_cast<FakeVpnEngine *>(VpnEnginePlatform::current().get());
    if (!fake)
        throw std::logic_error("no FakeVpnEngine registered");
    return *fake;
}

QList<FakeVpnEngine::Method> FakeVpnEngine::methods() const {
    QList<Method> called;
    for (const Call &call : calls)
        called << call.method;
    return called;
}

QCoro::Task<VpnEngineDone> FakeVpnEngine::liftKillSwitch() {
    // Does not go through answer(): it cannot be scripted, succeeds at once, and leaves calls and
    // answeredCount alone.
    killSwitchLiftTimes << AppClock::nowMs();
    co_return VpnEngineDone();
}

QList<qint64> FakeVpnEngine::callTimes(Method method) const {
    QList<qint64> times;
    for (const Call &call : calls)
        if (call.method == method)
            times << call.atMs;
    return times;
}

QCoro::Task<Answer> FakeVpnEngine::answer(Call call) {
    call.atMs = AppClock::nowMs();
    // Read before the call is moved into the list.
    const Method method = call.method;
    // Recorded before any waiting, so a call that is silent or still delayed is already visible to
    // the test.
    calls.append(std::move(call));
    Answer scripted;
    // A drained queue stays in the map, so it must also be checked for emptiness before the
    // standing answer takes over. With one queued failure and a standing value, the first call
    // fails and later ones get the value.
    if (auto it = mQueued.find(method); it != mQueued.end() && !it->isEmpty())
        scripted = it->dequeue();
    else
        scripted = mStanding.value(method, Answer::of(nullptr));
    // Execution never passes this point for a silent answer, so answeredCount does not include it.
    if (scripted.kind == Answer::Kind::never)
        co_await FakeEngineSilence{};
    // A call made at 1000 with a delay of 500 keeps atMs 1000 and is answered once the clock
    // reaches 1500.
    if (scripted.delayMs > 0)
        co_await AppClock::delay(scripted.delayMs);
    ++answeredCount;
    co_return scripted;
}

QCoro::Task<VpnEngineDone> FakeVpnEngine::initializeEngine() {
    co_return doneAnswer(co_await answer({.method = Method::initializeEngine}));
}

QCoro::Task<VpnEngineDone> FakeVpnEngine::startEngine(VpnEngineStartRequest request) {
    co_return doneAnswer(co_await answer({.method = Method::startEngine, .start = std::move(request)}));
}

QCoro::Task<VpnEngineDone> FakeVpnEngine::stopEngine() {
    co_return doneAnswer(co_await answer({.method = Method::stopEngine}));
}

QCoro::Task<VpnEngineResult<std::optional<QString>>> FakeVpnEngine::getCoreVersion() {
    const Answer scripted = co_await answer({.method = Method::getCoreVersion});
    // The empty fallback only keeps "nothing" from becoming a failure; the return below tells the
    // two apart.
    const auto text = typedAnswer<QString>(scripted, QString());
    if (!text.ok())
        co_return text.failure();
    // Decided on the scripted value, not the text: nothing scripted gives none, while a scripted
    // empty string stays a present, empty version.
    co_return std::holds_alternative<std::monostate>(scripted.value) ? std::nullopt : std::optional(text.value());
}

QCoro::Task<VpnEngineResult<VpnTunnelReadiness>> FakeVpnEngine::checkTunnelReadiness() {
    co_return typedAnswer<VpnTunnelReadiness>(co_await answer({.method = Method::checkTunnelReadiness}),
                                                   VpnTunnelReadiness());
}

QCoro::Task<VpnEngineDone> FakeVpnEngine::clearTunnelLog() {
    co_return doneAnswer(co_await answer({.method = Method::clearTunnelLog}));
}

QCoro::Task<VpnEngineDone> FakeVpnEngine::installBundledGeo() {
    co_return doneAnswer(co_await answer({.method = Method::installBundledGeo}));
}

QCoro::Task<VpnEngineResult<VpnEngineState>> FakeVpnEngine::getSystemVpnState() {
    // No fallback here or in the queries below, so an unscripted call gives a failure.
    co_return typedAnswer<VpnEngineState>(co_await answer({.method = Method::getSystemVpnState}));
}

QCoro::Task<VpnEngineResult<QString>> FakeVpnEngine::readTunnelLog() {
    co_return typedAnswer<QString>(co_await answer({.method = Method::readTunnelLog}));
}

QCoro::Task<VpnEngineResult<qint64>> FakeVpnEngine::getTunnelTrafficBytes() {
    co_return typedAnswer<qint64>(co_await answer({.method = Method::getTunnelTrafficBytes}));
}

QCoro::Task<VpnEngineResult<qint64>> FakeVpnEngine::probeTunnelHttp(QString url) {
    co_return typedAnswer<qint64>(co_await answer({.method = Method::probeTunnelHttp, .url = std::move(url)}));
}

QCoro::Task<VpnEngineResult<VpnDeviceIdentity>> FakeVpnEngine::getDeviceInfo() {
    co_return typedAnswer<VpnDeviceIdentity>(co_await answer({.method = Method::getDeviceInfo}));
}

#include "moc_fake_vpn_engine.cpp"
