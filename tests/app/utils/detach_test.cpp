/*
 * Checks what becomes of a task that nobody awaits: it runs to its end, an escaping exception
 * becomes one log line in the given category, and the end is announced. Each case detaches a
 * coroutine under the label "refresh", looks at it while suspended if it has a delay, then
 * advances the virtual clock and checks the log, the running count and the end signal.
 */
#include "fakes/virtual_clock.h"
#include "test_support.h"
#include "utils/app_clock.h"
#include "utils/detach.h"
#include "utils/detached_tasks.h"
#include "utils/errors.h"

#include <stdexcept>

// The category name is the prefix of the expected log lines below.
Q_LOGGING_CATEGORY(lcDetachTest, "detach.test")

namespace {

// Throws error (none: succeeds) after waiting delayMs of virtual time (0: before any suspension).
QCoro::Task<> detachedStep(qint64 delayMs, std::exception_ptr error, int *finished) {
    if (delayMs > 0)
        co_await AppClock::delay(delayMs);
    // Counted before the throw, so a failing step also reaches 1.
    ++*finished;
    // A null exception_ptr tests false, which is the success case.
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<int> detachedValue(qint64 delayMs, std::exception_ptr error, int *finished) {
    // An exception from the step passes through this co_await, so the value is returned only on
    // success.
    co_await detachedStep(delayMs, error, finished);
    co_return 42;
}

} // namespace

TEST(DetachTask, RunsUnawaitedLogsWhatEscapesInItsCategoryAndSaysWhenItEnds) {
    ScopedVirtualClock clock;
    struct Case {
        const char *name;
        qint64 delayMs;
        std::exception_ptr error;
        bool withValue;
        QString line; // empty: nothing is logged
    };
    // The cases cover failing before and after a suspension, tasks with and without a value, and
    // success. The thrown int 42 is no std::exception and has no what(), hence "unknown error".
    const Case cases[] = {
        {"fails at once", 0, std::make_exception_ptr(std::runtime_error("boom")), false,
         QStringLiteral("detach.test: refresh failed: boom")},
        {"fails after a suspension", 100, std::make_exception_ptr(StateError(QStringLiteral("closed"))), false,
         QStringLiteral("detach.test: refresh failed: Bad state: closed")},
        {"throws no std::exception", 100, std::make_exception_ptr(42), false,
         QStringLiteral("detach.test: refresh failed: unknown error")},
        {"a task with a value fails", 100, std::make_exception_ptr(std::runtime_error("no value")), true,
         QStringLiteral("detach.test: refresh failed: no value")},
        {"succeeds", 100, nullptr, true, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case keeps lines of earlier cases out of the comparison.
        LogCapture log;
        int finished = 0;
        // Each end is told once, after its count has dropped: a wait woken by it sees the task gone.
        QStringList ends;
        const QMetaObject::Connection told = QObject::connect(
            DetachedTaskEvents::instance(), &DetachedTaskEvents::ended, [&ends](const QString &label) {
                ends << QStringLiteral("%1 at %2").arg(label).arg(detachedTasksRunning(label));
            });
        // The two coroutines have different types, Task<int> and Task<>, so the choice needs two
        // calls.
        if (c.withValue)
            detachTask(lcDetachTest(), QStringLiteral("refresh"), detachedValue(c.delayMs, c.error, &finished));
        else
            detachTask(lcDetachTest(), QStringLiteral("refresh"), detachedStep(c.delayMs, c.error, &finished));
        if (c.delayMs > 0) {
            // Still suspended: nothing has failed yet, and the task counts as under way.
            EXPECT_EQ(finished, 0);
            EXPECT_TRUE(log.lines().isEmpty());
            EXPECT_EQ(detachedTasksRunning(QStringLiteral("refresh")), 1);
            EXPECT_TRUE(ends.isEmpty());
            // Advancing by exactly the delay is enough: a timer fires when its due time is
            // reached.
            clock->advance(c.delayMs);
        }
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(detachedTasksRunning(QStringLiteral("refresh")), 0) << "ended, failed or not";
        EXPECT_EQ(log.lines(), c.line.isEmpty() ? QStringList() : QStringList{c.line});
        // A single entry with count 0 shows that the signal came once and after the count had
        // dropped.
        EXPECT_EQ(ends, QStringList{QStringLiteral("refresh at 0")});
        // The emitter outlives this loop pass while the lambda refers to the local list, so the
        // connection must go before the list does.
        QObject::disconnect(told);
    }
}
