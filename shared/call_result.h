#pragma once

#include <optional>
#include <utility>

// What a typed seam answers in place of a reply text to pick apart: the call's value, or its
// failure (a record of the seam's own kind).
template <typename T, typename Failure>
class CallResult {
public:
    CallResult(T value) : mValue(std::move(value)) {}
    CallResult(Failure failure) : mFailure(std::move(failure)) {}

    bool ok() const { return mValue.has_value(); }
    const T &value() const { return *mValue; }
    T &value() { return *mValue; }
    // The value, or fallback after a failure.
    T valueOr(T fallback) const { return mValue ? *mValue : std::move(fallback); }
    const Failure &failure() const { return *mFailure; }

private:
    std::optional<T> mValue;
    std::optional<Failure> mFailure;
};

// A call that gives nothing back: done, or its failure.
template <typename Failure>
class CallResult<void, Failure> {
public:
    CallResult() = default;
    CallResult(Failure failure) : mFailure(std::move(failure)) {}

    bool ok() const { return !mFailure.has_value(); }
    const Failure &failure() const { return *mFailure; }

private:
    std::optional<Failure> mFailure;
};
