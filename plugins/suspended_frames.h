#pragma once

#include <mutex>
#include <unordered_set>

// Coroutines suspended on a callback that can be dropped without being called: a clock torn
// down with timers pending, a queued resumption discarded when the event loop ends, a peer that
// never answers. Such a wait never ends, and nothing else would hold its frame any more. Listed
// here while they wait, the frames stay owned until the process ends instead of being lost (and
// leak checks report only memory that nobody holds).
//   SuspendedFrames::add(handle.address()) before handing the handle to the callback,
//   SuspendedFrames::remove(handle.address()) right before resuming it.
// A pointer to anything inside a frame keeps the whole frame, so a coroutine may also list a
// local of its own for as long as it may wait (SuspendedFrames::Listed).
class SuspendedFrames {
public:
    static void add(const void *frame) {
        State &s = state();
        const std::lock_guard hold(s.lock);
        s.frames.insert(frame);
    }
    static void remove(const void *frame) {
        State &s = state();
        const std::lock_guard hold(s.lock);
        s.frames.erase(frame);
    }
    static std::size_t count() {
        State &s = state();
        const std::lock_guard hold(s.lock);
        return s.frames.size();
    }

    // Lists the coroutine frame it lives in for as long as it exists.
    class Listed {
    public:
        Listed() { add(this); }
        ~Listed() { remove(this); }
        Listed(const Listed &) = delete;
        Listed &operator=(const Listed &) = delete;
    };

private:
    struct State {
        std::mutex lock;
        std::unordered_set<const void *> frames;
    };
    static State &state() {
        static auto *s = new State; // never destroyed: it outlives every clock and event loop
        return *s;
    }
};
