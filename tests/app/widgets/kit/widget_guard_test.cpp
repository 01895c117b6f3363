#include "fakes/virtual_clock.h"
#include "app/widgets/kit/kit_test_support.h"

#include "test_support.h"
#include "utils/app_clock.h"
#include "widgets/kit/widget_guard.h"

#include <stdexcept>

namespace {

// A screen whose slot starts a slow step and writes its result when the step is done.
class SlowScreen : public QLabel {
public:
    explicit SlowScreen(int *writes) : QLabel(QStringLiteral("slow")), mWrites(writes) {}

    void onLoad() { startGuarded(load(), "load"); }

private:
    QCoro::Task<> load() {
        WidgetGuard guard(this);
        co_await AppClock::delay(1000);
        guard.check();
        setText(QStringLiteral("loaded"));
        ++*mWrites;
    }

    int *mWrites;
};

enum class Ending { StaysShown, Popped, Deleted };

} // namespace

class WidgetGuardTest : public NavigatorFixture, public ::testing::WithParamInterface<Ending> {
protected:
    ScopedVirtualClock clock;
};

TEST_P(WidgetGuardTest, ResumingAfterTheScreenClosedTouchesNothing) {
    int writes = 0;
    QPointer<SlowScreen> screen = new SlowScreen(&writes);
    nav->push(screen, named(QStringLiteral("slow")));
    screen->onLoad();

    switch (GetParam()) {
    case Ending::StaysShown:
        break;
    case Ending::Popped: // closed, not yet deleted
        nav->pop();
        break;
    case Ending::Deleted:
        delete screen;
        break;
    }
    clock->advance(1000);
    if (GetParam() == Ending::StaysShown) {
        EXPECT_EQ(writes, 1);
        EXPECT_EQ(screen->text(), QStringLiteral("loaded"));
    } else {
        EXPECT_EQ(writes, 0);
    }
    if (screen && GetParam() == Ending::Popped) {
        EXPECT_EQ(screen->text(), QStringLiteral("slow"));
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, WidgetGuardTest,
                         ::testing::Values(Ending::StaysShown, Ending::Popped, Ending::Deleted));

TEST(StartGuarded, CatchesAndLogsFailures) {
    LogCapture log;
    startGuarded([]() -> QCoro::Task<int> {
        throw std::runtime_error("boom");
        co_return 1;
    }(), "refresh");
    EXPECT_TRUE(log.contains(QStringLiteral("refresh failed: boom")));

    log.clear();
    startGuarded([]() -> QCoro::Task<> {
        throw WidgetGone();
        co_return;
    }());
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST(DisposeLater, UnmountsAtOnceAndDeletesLater) {
    QWidget parent;
    auto *child = new QLabel(QStringLiteral("c"), &parent);
    auto *grandChild = new QLabel(QStringLiteral("g"), child);
    QPointer<QLabel> guard(child);
    EXPECT_TRUE(isMounted(grandChild));
    disposeLater(child);
    EXPECT_FALSE(isMounted(grandChild));
    EXPECT_TRUE(isMounted(&parent));
    EXPECT_FALSE(guard.isNull());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}
