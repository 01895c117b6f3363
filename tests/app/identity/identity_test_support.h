#pragma once

#include "test_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>

// A task started now and watched while the test moves the clock or the backend: done() turns
// true when it finished, value() or error() tell how.
template <typename T>
class Running {
public:
    explicit Running(QCoro::Task<T> task) : mState(std::make_shared<State>()) { mDriver = drive(mState, std::move(task)); }

    bool done() const { return mState->done; }
    bool finish(std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        return waitUntil([this] { return mState->done; }, timeout);
    }
    const std::optional<T> &value() const { return mState->value; }
    std::exception_ptr error() const { return mState->error; }

    // The failure as E, none when it finished otherwise.
    template <typename E>
    std::optional<E> errorAs() const {
        if (!mState->error)
            return std::nullopt;
        try {
            std::rethrow_exception(mState->error);
        } catch (const E &e) {
            return e;
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
    };
    static QCoro::Task<> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
        try {
            state->value = co_await std::move(task);
        } catch (...) {
            state->error = std::current_exception();
        }
        state->done = true;
    }

    std::shared_ptr<State> mState;
    QCoro::Task<> mDriver;
};
