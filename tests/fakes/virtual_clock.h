#pragma once

#include "utils/app_clock.h"

#include <functional>
#include <map>
#include <memory>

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
    // Timers queued, cancelled ones included until their time passes (they then run as no-ops).
    int pendingCount() const { return int(mQueue.size()); }
    // How far the next queued timer is (-1 when none): a timer still ahead has not run.
    qint64 msUntilNext() const { return mQueue.empty() ? -1 : mQueue.begin()->first.first - mNow; }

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
