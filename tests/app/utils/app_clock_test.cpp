/*
 * Checks the virtual clock that stands in for real time in tests, then SharedTask on top of it.
 * Timers and coroutine delays created through AppClock wait until the test advances the
 * ScopedVirtualClock, which runs what has come due in time order. The SharedTask tests use small
 * coroutines with such delays to place waiters before and after completion.
 */
#include "fakes/virtual_clock.h"
#include "test_support.h"
#include "utils/app_clock.h"
#include "utils/errors.h"
#include "utils/shared_task.h"

#include <QtCore/QObject>

TEST(VirtualClock, FiresTimersInDueOrderAndMovesTime) {
    ScopedVirtualClock clock(1000);
    QStringList order;
    AppClock::singleShot(30, nullptr, [&] { order << QStringLiteral("b@%1").arg(AppClock::nowMs()); });
    AppClock::singleShot(10, nullptr, [&] { order << QStringLiteral("a@%1").arg(AppClock::nowMs()); });
    // Due at 1020, inside the first advance, so it would show up in the log if cancelling had no
    // effect.
    auto cancelled = AppClock::singleShot(20, nullptr, [&] { order << QStringLiteral("never"); });
    AppClock::cancel(cancelled);
    // Goes from 1000 to 1025: "a" fires on the way and sees its own due time, 1010, not the end of
    // the advance. "b" is due at 1030 and needs the further 5 ms.
    clock->advance(25);
    EXPECT_EQ(order, QStringList{QStringLiteral("a@1010")});
    EXPECT_EQ(AppClock::nowMs(), 1025);
    clock->advance(5);
    EXPECT_EQ(order, (QStringList{QStringLiteral("a@1010"), QStringLiteral("b@1030")}));
}

TEST(VirtualClock, ContextDestroyedBeforeFiringSkipsCallback) {
    ScopedVirtualClock clock;
    bool fired = false;
    auto *ctx = new QObject;
    AppClock::singleShot(5, ctx, [&] { fired = true; });
    // Deleting the context must drop the timer: the advance below goes past its 5 ms.
    delete ctx;
    clock->advance(10);
    EXPECT_FALSE(fired);
}

namespace {
// The log is written after the suspension, so it must outlive the task.
QCoro::Task<qint64> sleeper(qint64 ms, QStringList *log) {
    co_await AppClock::delay(ms);
    *log << QStringLiteral("woke %1").arg(ms);
    co_return AppClock::nowMs();
}
} // namespace

TEST(VirtualClock, CoroutineDelaysResumeOnAdvance) {
    ScopedVirtualClock clock(0);
    QStringList log;
    auto t1 = sleeper(40, &log);
    auto t2 = sleeper(20, &log);
    EXPECT_TRUE(log.isEmpty());
    // One advance covers both delays. They wake by due time, 20 before 40, though the longer one
    // started first.
    clock->advance(100);
    EXPECT_EQ(log, (QStringList{QStringLiteral("woke 20"), QStringLiteral("woke 40")}));
    EXPECT_TRUE(t1.isReady());
}

namespace {
QCoro::Task<int> slowValue(int *runs) {
    // Counted before the first suspension, so this is the number of starts, not of completions.
    ++*runs;
    co_await AppClock::delay(50);
    co_return 7;
}
QCoro::Task<int> failing() {
    co_await AppClock::delay(1);
    throw StateError(QStringLiteral("broken"));
}
// The shared task is taken by value, so the coroutine keeps its own copy while suspended.
QCoro::Task<> collect(SharedTask<int> shared, QList<int> *out) { out->append(co_await shared); }
QCoro::Task<> collectError(SharedTask<int> shared, QStringList *out) { // collects failure texts
    try {
        co_await shared;
    } catch (const StateError &e) {
        out->append(e.message());
    }
}
} // namespace

TEST(SharedTask, RunsOnceAndServesEveryWaiter) {
    ScopedVirtualClock clock(0);
    int runs = 0;
    QList<int> got;
    auto shared = SharedTask<int>::start(slowValue(&runs));
    auto a = collect(shared, &got);
    auto b = collect(shared, &got);
    // Past the 50 ms delay, so both early waiters have their value before the late one joins.
    clock->advance(60);
    auto late = collect(shared, &got); // after completion: resumes at once
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(got, (QList<int>{7, 7, 7}));
}

TEST(SharedTask, FailureReachesEveryWaiter) {
    ScopedVirtualClock clock(0);
    QStringList errors;
    auto shared = SharedTask<int>::start(failing());
    auto a = collectError(shared, &errors);
    clock->advance(5);
    // Joins after the failure at 1 ms: the error is kept and thrown again for a waiter that comes
    // late.
    auto b = collectError(shared, &errors);
    EXPECT_TRUE(shared.hasFailed());
    EXPECT_EQ(errors, (QStringList{QStringLiteral("Bad state: broken"), QStringLiteral("Bad state: broken")}));
}
