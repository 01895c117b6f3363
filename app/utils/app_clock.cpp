/*
 * Routes the App's time, timers and coroutine delays through one replaceable backend, which is a
 * Qt one until another is set. Each call looks the backend up anew, so a replacement takes effect
 * at once, also for HTTP exchanges. Timers share a small state object between the caller and the
 * scheduled call.
 */
#include "utils/app_clock.h"

#include "http/http_exchange.h"
#include "reset_registry.h"
#include "suspended_frames.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>


namespace {


class QtClockBackend : public ClockBackend {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void schedule(qint64 delayMs, std::function<void()> fn) override {
        // A negative delay is raised to 0, so -5 behaves like 0.
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, delayMs)), Qt::PreciseTimer, &mTimers,
                           std::move(fn));
    }

private:
    // Pending calls end with the backend, so a backend put back by a reset starts with none.
    QObject mTimers;
};

std::shared_ptr<ClockBackend> &currentBackend() {
    static std::shared_ptr<ClockBackend> backend = std::make_shared<QtClockBackend>();
    PELORA_REGISTER_RESET("AppClock", [] { AppClock::resetBackend(); });
    return backend;
}

class AppHttpClock final : public HttpClock {
public:
    qint64 nowMs() const override { return AppClock::nowMs(); }
    std::function<void()> singleShot(qint64 delayMs, QObject *context, std::function<void()> fn) const override {
        const ClockTimer timer = AppClock::singleShot(delayMs, context, std::move(fn));
        return [timer] { AppClock::cancel(timer); };
    }
};

} // namespace

const HttpClock &AppClock::http() {
    static const AppHttpClock clock;
    return clock;
}

qint64 AppClock::nowMs() { return backend().nowMs(); }

ClockBackend &AppClock::backend() { return *currentBackend(); }

void AppClock::setBackend(std::shared_ptr<ClockBackend> b) { currentBackend() = std::move(b); }

void AppClock::resetBackend() { currentBackend() = std::make_shared<QtClockBackend>(); }

ClockTimer AppClock::singleShot(qint64 delayMs, QObject *context, std::function<void()> fn) {
    auto state = std::make_shared<ClockTimerState>();
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // A null guard alone cannot tell "no context given" from "context destroyed", hence the
    // separate flag.
    backend().schedule(delayMs, [state, hasContext, guard, fn = std::move(fn)] {
        if (state->cancelled || (hasContext && !guard))
            return;
        state->fired = true;
        fn();
    });
    return state;
}

// The scheduled call stays with the backend until it is due and then returns early, so whatever fn
// captured lives until then.
void AppClock::cancel(const ClockTimer &timer) {
    if (timer)
        timer->cancelled = true;
}

void AppClock::DelayAwaitable::await_suspend(std::coroutine_handle<> h) const {
    // A clock replaced or torn down drops the wait: its frame stays listed, never lost.
    SuspendedFrames::add(h.address());
    backend().schedule(ms, [h] {
        // Unlisted before resuming, because the resumed coroutine may finish and free its frame,
        // after which the address could belong to another one.
        SuspendedFrames::remove(h.address());
        h.resume();
    });
}
