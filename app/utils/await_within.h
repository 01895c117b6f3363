#pragma once

#include "utils/app_clock.h"
#include "utils/detach.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace await_within_detail {

template <typename T>
struct Race {
    bool settled = false;
    bool timedOut = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::coroutine_handle<> waiter;
    ClockTimer timer;

    void settle() {
        settled = true;
        if (auto h = std::exchange(waiter, {}))
            h.resume();
    }
};

// The awaiting frame keeps the race alive.
template <typename T>
struct RaceAwaiter {
    Race<T> *race;
    bool await_ready() const noexcept { return race->settled; }
    void await_suspend(std::coroutine_handle<> h) { race->waiter = h; }
    void await_resume() const noexcept {}
};

template <typename T>
QCoro::Task<> runRacedTask(std::shared_ptr<Race<T>> race, QCoro::Task<T> task, const QLoggingCategory *category,
                           QString label) {
    std::optional<T> value;
    std::exception_ptr error;
    try {
        value.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    if (race->settled) {
        // Nobody waits for it any more; a failure is still worth a line.
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (...) {
                logCaughtFailure(*category, label + QStringLiteral(" (after its time-out)"));
            }
        }
        co_return;
    }
    AppClock::cancel(race->timer);
    race->value = std::move(value);
    race->error = error;
    race->settle();
}

template <typename T>
QCoro::Task<std::optional<T>> awaitRace(std::shared_ptr<Race<T>> race) {
    co_await RaceAwaiter<T>{race.get()};
    if (race->timedOut)
        co_return std::nullopt;
    if (race->error)
        std::rethrow_exception(race->error);
    co_return std::move(race->value);
}

} // namespace await_within_detail

// Awaits task for at most timeoutMs on the App's clock: its value, or none when the time ran out
// first. A failure of the task within the time is rethrown. The task is not cancelled: it runs to
// its end unobserved, and a failure it ends with after the time-out is logged in category as
// "<label> (after its time-out) failed: ...".
// Not a coroutine itself, so that the timer and the racing task are set up out here.
template <typename T>
QCoro::Task<std::optional<T>> awaitWithin(QCoro::Task<T> task, qint64 timeoutMs, const QLoggingCategory &category,
                                          QString label) {
    static_assert(!std::is_void_v<T>, "awaitWithin needs a task with a value");
    using namespace await_within_detail;
    auto race = std::make_shared<Race<T>>();
    race->timer = AppClock::singleShot(timeoutMs, nullptr, [race] {
        if (race->settled)
            return;
        race->timedOut = true;
        race->settle();
    });
    detachTask(category, label, runRacedTask(race, std::move(task), &category, label));
    return awaitRace(std::move(race));
}
