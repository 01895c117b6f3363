#include "launch/after_loop.h"
#include "launch/startup_timeline.h"

#include "utils/detach.h"
#include "widgets/kit/navigation/navigator.h"

#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QCoro::Task<> waitOnPage(QCoro::Task<std::optional<int>> page, std::shared_ptr<int> held) {
    co_await std::move(page);
    ++*held;
}

} // namespace

// The program's end: the event loop has returned, the window with its pages goes, and the tasks
// that waited on those pages end, letting go of what they hold.
TEST(AfterLoopTest, TasksWaitingOnTheClosedWindowsPagesEnd) {
    auto window = std::make_unique<Navigator>();
    RouteOptions options;
    options.name = QStringLiteral("home");
    window->push(new QLabel(QStringLiteral("home")), options);
    std::vector<std::weak_ptr<int>> held;
    for (const char *name : {"detail", "sheet"}) {
        auto hold = std::make_shared<int>(0);
        held.push_back(hold);
        options.name = QString::fromLatin1(name);
        detachTask(lcStartup(), QStringLiteral("waiting on a page"),
                   waitOnPage(window->push<int>(new QLabel(options.name), options), std::move(hold)));
    }
    window.reset();
    const auto anyHeld = [&] {
        return std::any_of(held.begin(), held.end(), [](const std::weak_ptr<int> &h) { return !h.expired(); });
    };
    EXPECT_TRUE(anyHeld()) << "the pages' callers hear of it from posted calls";
    deliverEventsLeftAfterTheLoop();
    EXPECT_FALSE(anyHeld());
}
