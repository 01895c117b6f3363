#include "linux/stop_deadline.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr char kArm = 'a';
constexpr char kQuit = 'q';

// The next byte on fd, or 0 when the wait of timeoutMs (-1: none) passed first.
char nextByte(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int ready = ::poll(&p, 1, timeoutMs);
        if (ready < 0 && errno == EINTR)
            continue; // a slightly longer wait after a signal is harmless
        if (ready <= 0)
            return 0;
        char byte = 0;
        const ssize_t n = ::read(fd, &byte, 1);
        if (n == 1)
            return byte;
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return kQuit; // the write end is gone
    }
}

} // namespace

StopDeadline::StopDeadline(std::chrono::milliseconds bound, std::function<void()> emergency, int exitCode)
    : mBound(bound), mEmergency(std::move(emergency)), mExitCode(exitCode) {
    if (::pipe2(mPipe, O_CLOEXEC) != 0) {
        mPipe[0] = mPipe[1] = -1;
        return;
    }
    // A handler that writes must never block, whatever fills the pipe.
    ::fcntl(mPipe[1], F_SETFL, O_NONBLOCK);
    mThread = std::thread([this] { watch(); });
}

StopDeadline::~StopDeadline() {
    if (mThread.joinable()) {
        const char quit = kQuit;
        (void)!::write(mPipe[1], &quit, 1);
        mThread.join();
    }
    for (const int fd : mPipe) {
        if (fd >= 0)
            ::close(fd);
    }
}

void StopDeadline::arm() noexcept {
    const int saved = errno;
    const char arm = kArm;
    if (mPipe[1] >= 0)
        (void)!::write(mPipe[1], &arm, 1);
    errno = saved;
}

void StopDeadline::watch() {
    // Waits for the first signal, then for the end (a quit) or the bound, whichever comes first.
    char byte = 0;
    do {
        byte = nextByte(mPipe[0], -1);
        if (byte == kQuit)
            return;
    } while (byte != kArm);
    const auto deadline = std::chrono::steady_clock::now() + mBound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (nextByte(mPipe[0], int(left.count())) == kQuit)
            return;
    }
    if (mEmergency)
        mEmergency();
    ::_exit(mExitCode);
}
