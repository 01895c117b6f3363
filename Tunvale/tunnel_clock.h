#pragma once

#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

// Wall-clock time and one-shot timers of the tunnel's loops, so tests can drive them on a virtual
// clock. Timers fire on the thread that scheduled them.
class TunnelClock {
public:
    virtual ~TunnelClock() = default;
    virtual qint64 nowMs() const = 0;
    virtual void schedule(qint64 delayMs, std::function<void()> fn) = 0;

    // The system clock with Qt timers.
    static std::shared_ptr<TunnelClock> system();
};
