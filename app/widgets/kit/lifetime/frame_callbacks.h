#pragma once

#include <coroutine>
#include <functional>

class QObject;
class QWidget;

// "After the current frame": fn runs from the event loop once the event being handled now (and
// the layout and paint requests it raised before) are done. Not called when context died first.
void afterCurrentFrame(QObject *context, std::function<void()> fn);

// Runs fn once, after widget has first been shown; at once (after the current frame) when it is
// already visible. Not called when widget dies first.
void afterFirstFrame(QWidget *widget, std::function<void()> fn);

// co_await endOfCurrentFrame(): a coroutine goes on after the current frame (as afterCurrentFrame
// with the application as context). The caller checks afterwards that its widgets still exist.
struct EndOfFrameAwaiter {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const;
    void await_resume() const noexcept {}
};
inline EndOfFrameAwaiter endOfCurrentFrame() { return {}; }
