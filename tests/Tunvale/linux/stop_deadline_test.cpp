#include "linux/stop_deadline.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

StopDeadline *armedByHandler = nullptr;

void onTerm(int) { armedByHandler->arm(); }

// A main thread that never comes back: what a stop cannot wait for.
[[noreturn]] void blockForever() {
    for (;;)
        ::pause();
}

} // namespace

// A stop signal ends the process within the bound while its main thread is blocked, after the
// emergency step; the exit code is the deadline's.
TEST(StopDeadlineDeathTest, ASignalEndsABlockedProcessAfterTheEmergencyStep) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            StopDeadline deadline(std::chrono::milliseconds(200), [] { std::fputs("emergency ran\n", stderr); }, 3);
            armedByHandler = &deadline;
            std::signal(SIGTERM, onTerm);
            ::kill(::getpid(), SIGTERM);
            blockForever();
        },
        ::testing::ExitedWithCode(3), "emergency ran");
}

// Without a signal nothing happens, and a process that ends in time ends the watch without the
// emergency step.
TEST(StopDeadlineDeathTest, WithoutASignalOrWithAnEndInTimeNothingRuns) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            {
                StopDeadline idle(std::chrono::milliseconds(1), [] { std::fputs("emergency ran\n", stderr); }, 3);
            }
            {
                StopDeadline inTime(std::chrono::seconds(30), [] { std::fputs("emergency ran\n", stderr); }, 3);
                inTime.arm();
                inTime.arm();
            }
            std::fputs("ended by itself\n", stderr);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("ended by itself"), ::testing::Not(::testing::HasSubstr("emergency ran"))));
}
