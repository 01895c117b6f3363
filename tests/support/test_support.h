#pragma once

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <exception>
#include <optional>

// Tests that need root, network namespaces, /dev/net/tun or the tools around them skip where
// those are missing. Where CI says they are there (PELORA_REQUIRE_PRIVILEGED_TESTS=1: .ci/run
// sets it when it runs as root on a machine that allows network namespaces), the same missing
// piece fails the test instead: CTest counts a skipped program as passed, and a regression
// hidden behind a skip would pass with it.
bool privilegedTestsRequired();

// Skips the test (also from a fixture's SetUp) with the streamed reason, or fails it where the
// privileged tests are required:
//     PELORA_SKIP_PRIVILEGED() << "needs /dev/net/tun";
#define PELORA_SKIP_PRIVILEGED()                                                                              \
    return ::testing::internal::AssertHelper(privilegedTestsRequired() ? ::testing::TestPartResult::kFatalFailure \
                                                                       : ::testing::TestPartResult::kSkip,        \
                                             __FILE__, __LINE__, "") =                                            \
               ::testing::Message()                                                                               \
               << (privilegedTestsRequired() ? "required here (PELORA_REQUIRE_PRIVILEGED_TESTS=1) but " : "")

// Runs a task to completion, calling pump() while it runs, until the deadline; fails the test
// with failure as the message when the task has not ended by then.
template <typename T, typename Pump>
T runTaskPumping(QCoro::Task<T> task, std::chrono::milliseconds timeout, Pump pump, const char *failure) {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
    auto driver = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                value = true;
            } else {
                value = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    };
    auto running = driver();
    QDeadlineTimer deadline(timeout);
    while (!done && !deadline.hasExpired())
        pump(done);
    if (!done) {
        ADD_FAILURE() << failure;
        throw std::runtime_error(failure);
    }
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return std::move(*value);
}

// Sleeps in the event loop until an event comes or wake passes, and runs what came. Use it in
// place of processEvents(flags, maxtime): that form drops WaitForMoreEvents and polls, a whole
// core busy for every wait.
void waitForEvents(std::chrono::milliseconds wake = std::chrono::milliseconds(5));
// Runs what is posted or due now, round after round, without waiting; false when something was
// still left after rounds (a chain that keeps posting).
bool runPendingEvents(int rounds = 20);

// Runs a task to completion on a nested event loop (real time); fails the test on time-out.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return runTaskPumping(
        std::move(task), timeout,
        // Still the polling form, as waitUntil and FakeBackend::waitForRequests: with waits that
        // return at once, tests that count requests or expect a log line right after (the sync
        // service's hung pull) race; they need fixing before these can block.
        [](bool) { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20); },
        "task did not finish in time");
}

// Processes posted events until pred() is true or the time is up; returns pred().
bool waitUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Sleeps in an event loop until pred() holds, asking again only when sender emits signal (what
// makes pred true must emit it); returns pred() once that happened or timeout passed. For a
// wait on an event that has a signal, in place of a poll.
template <typename Sender, typename Signal>
bool waitOnSignal(const Sender *sender, Signal signal, const std::function<bool()> &pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    if (pred())
        return true;
    QEventLoop loop;
    QTimer cap;
    cap.setSingleShot(true);
    QObject::connect(&cap, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(sender, signal, &loop, [&] {
        if (pred())
            loop.quit();
    });
    cap.start(timeout);
    loop.exec();
    return pred();
}

// Collects log lines (all categories, all levels) while alive: "category: message".
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    bool contains(const QString &fragment) const;
    void clear();
};

// The process umask set to mask while alive; the old one comes back after.
class ScopedUmask {
public:
    explicit ScopedUmask(unsigned mask);
    ~ScopedUmask();

private:
    unsigned mOld;
};

// Takes CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH out of this thread's effective capabilities
// while alive, so that file modes bind even when the tests run as root (as in CI containers).
class FileModesBindRoot {
public:
    FileModesBindRoot();
    ~FileModesBindRoot();

private:
    unsigned mSaved[2] = {0, 0};
    bool mChanged = false;
};

// The permission bits of path (-1 when it does not exist); a symbolic link is not followed.
int fileMode(const QString &path);

// Fresh XDG data/config/cache folders for one test; restored afterwards.
class TempXdg {
public:
    // In a new temporary folder, under parent when given (a file system of the test's own).
    explicit TempXdg(const QString &parent = QString());
    ~TempXdg();
    QString dataHome() const { return mDir->path() + QStringLiteral("/data"); }
    QString configHome() const { return mDir->path() + QStringLiteral("/config"); }
    QString cacheHome() const { return mDir->path() + QStringLiteral("/cache"); }
    QString path() const { return mDir->path(); }

private:
    std::unique_ptr<QTemporaryDir> mDir;
    QByteArray mOld[3];
};
