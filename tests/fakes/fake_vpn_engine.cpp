#include "fakes/fake_vpn_engine.h"

#include "suspended_frames.h"

#include "utils/app_clock.h"

#include <coroutine>
#include <stdexcept>

namespace {

// Suspends for good: the call never answers (its frame is reclaimed with the process).
struct FakeEngineSilence {
    bool await_ready() const noexcept { return false; }
    // Never resumed: the engine never answers. The frame stays listed rather than lost.
    void await_suspend(std::coroutine_handle<> h) const noexcept { SuspendedFrames::add(h.address()); }
    void await_resume() const noexcept {}
};

} // namespace

std::shared_ptr<FakeVpnEngineChannel> FakeVpnEngineChannel::install() {
    auto channel = std::make_shared<FakeVpnEngineChannel>();
    VpnEngineChannel::setInstance(channel);
    return channel;
}

FakeVpnEngineChannel &FakeVpnEngineChannel::installed() {
    auto *fake = dynamic_cast<FakeVpnEngineChannel *>(VpnEngineChannel::current().get());
    if (!fake)
        throw std::logic_error("no FakeVpnEngineChannel registered");
    return *fake;
}

FakeVpnEngineChannel::Answer FakeVpnEngineChannel::answerFor(const QString &method) {
    if (auto it = mQueued.find(method); it != mQueued.end() && !it->isEmpty())
        return it->dequeue();
    return mStanding.value(method, Answer::of(nullptr));
}

QStringList FakeVpnEngineChannel::methods() const {
    QStringList names;
    for (const Call &call : calls)
        names << call.method;
    return names;
}

QList<qint64> FakeVpnEngineChannel::callTimes(const QString &method) const {
    QList<qint64> times;
    for (const Call &call : calls)
        if (call.method == method)
            times << call.atMs;
    return times;
}

QCoro::Task<Json> FakeVpnEngineChannel::invokeMethod(QString method, Json arguments) {
    calls.append({method, std::move(arguments), AppClock::nowMs()});
    const Answer answer = answerFor(method);
    if (answer.kind == Answer::Kind::never)
        co_await FakeEngineSilence{};
    if (answer.delayMs > 0)
        co_await AppClock::delay(answer.delayMs);
    ++answeredCount;
    switch (answer.kind) {
    case Answer::Kind::platformError:
        throw PlatformException(answer.code, answer.message);
    case Answer::Kind::missing:
        throw MissingPluginException(method);
    default:
        co_return answer.value;
    }
}

void FakeVpnEngineChannel::listenStatus() {
    ++listenCount;
    mListening = true;
}

void FakeVpnEngineChannel::cancelStatus() {
    ++cancelCount;
    mListening = false;
}

void FakeVpnEngineChannel::emitStatus(Json event) {
    if (mListening)
        Q_EMIT statusEvent(VpnEngineEvent{std::move(event)});
}

void FakeVpnEngineChannel::emitStatusError(const QString &code, const QString &message) {
    if (mListening)
        Q_EMIT statusError(code, message);
}
