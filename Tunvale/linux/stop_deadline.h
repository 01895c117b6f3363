#pragma once

#include <chrono>
#include <functional>
#include <thread>

// The bound on a stop: once a stop signal came, the process ends within `bound` whatever its
// main thread is doing (blocked in a system call, stuck in a clean-up that waits on a core that
// does not answer). A thread of its own waits for the signal; when the bound passes first it
// runs the emergency step (remove the tunnel's rules: the kernel frees the device and the lock
// when the process ends) and ends the process with _exit(exitCode). A process that ends by
// itself in time destroys this object first, which ends the thread.
class StopDeadline {
public:
    StopDeadline(std::chrono::milliseconds bound, std::function<void()> emergency, int exitCode = 0);
    ~StopDeadline();
    StopDeadline(const StopDeadline &) = delete;
    StopDeadline &operator=(const StopDeadline &) = delete;

    // Starts the count. Async-signal-safe: called from the stop signal's handler; further calls
    // change nothing.
    void arm() noexcept;

private:
    void watch();

    std::chrono::milliseconds mBound;
    std::function<void()> mEmergency;
    int mExitCode;
    int mPipe[2] = {-1, -1};
    std::thread mThread;
};
