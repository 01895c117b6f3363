// A seeded random walk of the whole App through its window ("monkey"): clicks on visible,
// enabled controls found by hit-testing, short Cyrillic and Latin text typed or pasted into the
// focused field, Escape and Back, tab switches and window widths of 500, 750 and 1100 px. The
// run is cut into segments of kSegmentSteps steps, each a fresh start of the App in new XDG
// folders, signed out and signed in (as the sample account, through the profile tab) in turn;
// a signed-in segment spends its first kConversationSteps steps in a support conversation with a
// picture at 500 px. Every third segment uses the keyboard only, as a user without a mouse does:
// Tab and Shift+Tab, the arrows, Enter, Space, Escape, Alt+Left and text typed into the focused
// field.
// Pickers, web pages and the payment page are pre-answered "dismissed"; launchers, the camera,
// share targets and the keyring are the test fakes.
//
// Given the seed, the steps are the same (one std::mt19937, no clock or hash order in the
// choice); what the App shows between steps still depends on how fast the fake backend answers.
// On a failure (a test failure, a crash signal, a sanitizer report, an uncaught exception, a
// qFatal, a main thread stuck for kStuckSeconds) it prints the seed and the last 50 steps.
//
// By hand (the sanitised build; the plain one builds it too, without a CTest entry):
//   QT_QPA_PLATFORM=offscreen build-asan/tests/app/walk/monkey_walk_tests --minutes 10 --seed 1234
//   PELORA_MONKEY_MINUTES=10 PELORA_MONKEY_SEED=1234 build-asan/tests/app/walk/monkey_walk_tests
// Without a seed it takes a random one (printed first); without minutes it runs 20 s.
// PELORA_MONKEY_TRACE=1 prints every step as it is taken (to compare two runs of one seed). CTest runs
// it for 3 minutes in the sanitised build. Add --gtest_break_on_failure to stop in a debugger.

#include "app/walk/monkey.h"

#include "fake_backend.h"

#include <gtest/gtest.h>

#include <cstdio>

TEST(MonkeyWalk, RandomStepsThroughTheWholeApp) {
    const monkey::Options options = monkey::parseOptions();
    std::fprintf(stderr, "monkey: seed %llu, %.2f minutes (replay: --seed %llu)\n", options.seed, options.minutes,
                 options.seed);
    monkey::installFailureDumps(options.seed, "monkey");

    FakeBackend backend;
    ASSERT_TRUE(backend.listen()) << qPrintable(backend.errorString());

    // PELORA_MONKEY_CONVERSATION=0 leaves the conversation stretch out (to replay a seed of a
    // walk that had none).
    const bool conversation = qEnvironmentVariable("PELORA_MONKEY_CONVERSATION") != QLatin1String("0");
    monkey::Walker walker(backend, options.seed, conversation ? monkey::kConversationSteps : 0);
    const double seconds = monkey::runTimed(options, [&](int segment, const std::function<bool()> &timeUp) {
        walker.runSegment(segment, segment % 2 == 1, segment % 3 == 2, timeUp);
        backend.clearAnswers();
        backend.resetData();
    });
    std::fprintf(stderr, "monkey: seed %llu, %d steps in %.1f s\n", options.seed, walker.steps(), seconds);
}
