#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <utility>

// Waits for one emission of a signal, or the time-out: true when the signal came. Unlike
// QCoro's signal awaiter (a queued connection that outlives its awaiter when the signal fires
// twice before the event loop runs), the connection is direct and dropped at the first
// emission; the waiter is resumed from the event loop, never from inside the emitter.
namespace EngineSignalWait {

struct State {
    std::coroutine_handle<> waiter;
    bool settled = false;
    bool fired = false;
    QMetaObject::Connection connection;
    QTimer timer;

    void settle(bool signalled) {
        if (settled)
            return;
        settled = true;
        fired = signalled;
        QObject::disconnect(connection);
        timer.stop();
        if (!waiter)
            return;
        const auto resumeLater = [h = std::exchange(waiter, {})] { h.resume(); };
        if (auto *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, resumeLater, Qt::QueuedConnection);
        else
            resumeLater();
    }
};

struct Awaiter {
    std::shared_ptr<State> state;
    bool await_ready() const noexcept { return state->settled; }
    void await_suspend(std::coroutine_handle<> h) noexcept { state->waiter = h; }
    bool await_resume() const noexcept { return state->fired; }
};

template <typename Sender, typename Signal>
QCoro::Task<bool> wait(Sender *sender, Signal signal, std::chrono::milliseconds timeout) {
    auto state = std::make_shared<State>();
    const std::weak_ptr<State> weak = state;
    state->connection = QObject::connect(sender, signal, [weak](auto &&...) {
        if (const auto s = weak.lock())
            s->settle(true);
    });
    state->timer.setSingleShot(true);
    state->timer.setTimerType(Qt::PreciseTimer); // a coarse timer may fire up to 5 % early
    QObject::connect(&state->timer, &QTimer::timeout, [weak] {
        if (const auto s = weak.lock())
            s->settle(false);
    });
    state->timer.start(timeout);
    Awaiter settled{state};
    const bool fired = co_await settled;
    co_return fired;
}

} // namespace EngineSignalWait
