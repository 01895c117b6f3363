#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <coroutine>
#include <functional>
#include <map>
#include <memory>

// Time seam of the App: wall-clock milliseconds and timers. Production uses Qt timers; tests
// install a VirtualClock and advance it, so no test waits for real periods.

class ClockTimerState;
class HttpClock;
using ClockTimer = std::shared_ptr<ClockTimerState>;

class ClockBackend {
public:
    virtual ~ClockBackend() = default;
    virtual qint64 nowMs() const = 0;
    // Calls fn once after delayMs unless the timer was cancelled.
    virtual void schedule(qint64 delayMs, std::function<void()> fn) = 0;
};

class AppClock {
public:
    static qint64 nowMs();

    // Fires fn after delayMs. When context is given and destroyed first, fn is not called.
    static ClockTimer singleShot(qint64 delayMs, QObject *context, std::function<void()> fn);
    static void cancel(const ClockTimer &timer);

    struct DelayAwaitable {
        qint64 ms;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h) const;
        void await_resume() const noexcept {}
    };
    // co_await AppClock::delay(40): an asynchronous pause on the current clock.
    static DelayAwaitable delay(qint64 ms) { return DelayAwaitable{ms}; }

    // This clock for HTTP exchanges: the App's deadlines follow it (virtual time in tests).
    static const HttpClock &http();

    static void setBackend(std::shared_ptr<ClockBackend> backend);
    // A fresh Qt-timer backend; what the previous one had pending is dropped. The reset registry
    // runs it after every test.
    static void resetBackend();
    static ClockBackend &backend();
};

class ClockTimerState {
public:
    bool cancelled = false;
    bool fired = false;
};
