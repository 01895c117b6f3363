#pragma once

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

// One asynchronous operation that many callers await: it runs once, and every waiter (also
// one that arrives after it finished) gets the same value or the same failure.
template <typename T = void>
class SharedTask {
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;

    struct State {
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };

public:
    SharedTask() = default;

    static SharedTask start(QCoro::Task<T> task) {
        SharedTask shared;
        shared.mState = std::make_shared<State>();
        // Not a detached task: its outcome, a failure included, stays in the state for every waiter.
        drive(shared.mState, std::move(task));
        return shared;
    }

    bool valid() const { return mState != nullptr; }
    bool isFinished() const { return mState && mState->done; }
    bool hasFailed() const { return mState && mState->done && mState->error; }

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        T await_resume() {
            if (state->error)
                std::rethrow_exception(state->error);
            if constexpr (!std::is_void_v<T>)
                return *state->value;
        }
    };

    Awaiter operator co_await() const { return Awaiter{mState}; }
    Awaiter wait() const { return Awaiter{mState}; }

private:
    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                state->value = true;
            } else {
                state->value = co_await std::move(task);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
        auto waiters = std::move(state->waiters);
        for (auto h : waiters)
            h.resume();
    }

    std::shared_ptr<State> mState;
};
