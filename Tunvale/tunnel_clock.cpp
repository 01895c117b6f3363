/*
 * Implements the system clock over Qt: wall time in milliseconds, and one-shot timers that need an
 * event loop in the calling thread.
 */
#include "tunnel_clock.h"

#include <QtCore/QDateTime>
#include <QtCore/QTimer>

#include <chrono>

namespace {

class SystemTunnelClock : public TunnelClock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
    void schedule(qint64 delayMs, std::function<void()> fn) override {
        // A negative delay, such as -5, becomes 0 and fires on the loop's next pass.
        QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, delayMs)), Qt::PreciseTimer, std::move(fn));
    }
};

} // namespace

std::shared_ptr<TunnelClock> TunnelClock::system() { return std::make_shared<SystemTunnelClock>(); }
