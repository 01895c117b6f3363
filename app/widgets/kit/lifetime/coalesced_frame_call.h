#pragma once

#include <functional>

class QObject;

// One run of fn after the current frame however often request() is called before it runs: a
// rebuild asked for from the handler of a button that the rebuild deletes. Not run when context
// died first.
class CoalescedFrameCall {
public:
    CoalescedFrameCall(QObject *context, std::function<void()> fn) : mContext(context), mFn(std::move(fn)) {}
    void request();

private:
    QObject *mContext;
    std::function<void()> mFn;
    bool mPending = false;
};
