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

    static void setBackend(std::shared_ptr<ClockBackend> backend);
    static void resetBackend();
    static ClockBackend &backend();
};

class ClockTimerState {
public:
    bool cancelled = false;
    bool fired = false;
};

// Manual clock for tests: time moves only through advance()/setNow().
class VirtualClock : public ClockBackend {
public:
    explicit VirtualClock(qint64 startMs = 1'700'000'000'000);
    qint64 nowMs() const override { return mNow; }
    void schedule(qint64 delayMs, std::function<void()> fn) override;

    // Moves time forward, firing every due timer in order of due time (then of scheduling).
    void advance(qint64 ms);
    // Fires what is due now without moving time.
    void flush() { advance(0); }
    int pendingCount() const { return int(mQueue.size()); }

private:
    qint64 mNow;
    quint64 mSeq = 0;
    std::multimap<std::pair<qint64, quint64>, std::function<void()>> mQueue;
};

// Installs a VirtualClock for the lifetime of the object (tests).
class ScopedVirtualClock {
public:
    explicit ScopedVirtualClock(qint64 startMs = 1'700'000'000'000);
    ~ScopedVirtualClock();
    VirtualClock &operator*() { return *mClock; }
    VirtualClock *operator->() { return mClock.get(); }

private:
    std::shared_ptr<VirtualClock> mClock;
};
