/*
 * Timers are keyed by due time, then sequence number; advance() steps the clock to each due time
 * and runs the timer on the caller's stack.
 */
#include "fakes/virtual_clock.h"

VirtualClock::VirtualClock(qint64 startMs) : mNow(startMs) {}

void VirtualClock::schedule(qint64 delayMs, std::function<void()> fn) {
    mQueue.emplace(std::make_pair(mNow + std::max<qint64>(0, delayMs), mSeq++), std::move(fn));
}

void VirtualClock::advance(qint64 ms) {
    const qint64 target = mNow + std::max<qint64>(0, ms);
    while (!mQueue.empty() && mQueue.begin()->first.first <= target) {
        auto it = mQueue.begin();
        mNow = std::max(mNow, it->first.first);
        // Taken off the queue before it runs, as fn may schedule more, which also fire here if due
        // by target.
        auto fn = std::move(it->second);
        mQueue.erase(it);
        fn();
    }
    mNow = target;
}

ScopedVirtualClock::ScopedVirtualClock(qint64 startMs) : mClock(std::make_shared<VirtualClock>(startMs)) {
    AppClock::setBackend(mClock);
}

ScopedVirtualClock::~ScopedVirtualClock() { AppClock::resetBackend(); }
