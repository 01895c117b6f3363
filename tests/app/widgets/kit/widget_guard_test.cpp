#include "fakes/virtual_clock.h"
#include "app/widgets/kit/kit_test_support.h"

#include "test_support.h"
#include "utils/app_clock.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <stdexcept>

namespace {

// Work of a service that knows nothing of widgets: a value after delayMs of virtual time, or a
// failure.
QCoro::Task<int> slowCount(int delayMs, bool fails) {
    co_await AppClock::delay(delayMs);
    if (fails)
        throw std::runtime_error("backend unreachable");
    co_return 5;
}

// A screen whose slots start slow work and write what comes back: its own coroutine (guard
// checked after the co_await) and a service task with a continuation.
class SlowScreen : public QLabel {
public:
    explicit SlowScreen(int *writes) : QLabel(QStringLiteral("slow")), mWrites(writes) {}

    void onLoad() { runGuarded(this, "load", load()); }
    void onCount(bool fails = false) {
        runGuarded(this, "SlowScreen.count", slowCount(1000, fails),
                   [this](int count) {
                       setText(QString::number(count));
                       ++*mWrites;
                   },
                   [this](const std::exception &e) {
                       setText(QString::fromUtf8(e.what()));
                       ++*mWrites;
                   });
    }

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
    struct Start {
        const char *what;
        void (*start)(SlowScreen *);
        const char *shown;
    };
    const Start starts[] = {
        {"own coroutine", [](SlowScreen *s) { s->onLoad(); }, "loaded"},
        {"continuation", [](SlowScreen *s) { s->onCount(); }, "5"},
        {"failing continuation", [](SlowScreen *s) { s->onCount(true); }, "backend unreachable"},
    };
    for (const Start &start : starts) {
        SCOPED_TRACE(start.what);
        LogCapture log;
        int writes = 0;
        QPointer<SlowScreen> screen = new SlowScreen(&writes);
        nav->push(screen, named(QStringLiteral("slow")));
        start.start(screen);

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
            EXPECT_EQ(screen->text(), QString::fromUtf8(start.shown));
            nav->pop();
        } else {
            EXPECT_EQ(writes, 0);
        }
        if (screen && GetParam() == Ending::Popped) {
            EXPECT_EQ(screen->text(), QStringLiteral("slow"));
        }
        // A failure is logged with its label whether or not the screen is still there.
        EXPECT_EQ(log.contains(QStringLiteral("SlowScreen.count failed: backend unreachable")),
                  QByteArray(start.what) == "failing continuation");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

INSTANTIATE_TEST_SUITE_P(Endings, WidgetGuardTest,
                         ::testing::Values(Ending::StaysShown, Ending::Popped, Ending::Deleted));

TEST(RunGuarded, LogsFailuresAndEndsQuietlyWhenTheWidgetHasGone) {
    LogCapture log;
    QWidget widget;
    runGuarded(&widget, "refresh", []() -> QCoro::Task<int> {
        throw std::runtime_error("boom");
        co_return 1;
    }());
    EXPECT_TRUE(log.contains(QStringLiteral("refresh failed: boom")));

    // WidgetGone is the widget's own coroutine noticing the screen went: nothing to log.
    log.clear();
    runGuarded(&widget, "gone", []() -> QCoro::Task<> {
        throw WidgetGone();
        co_return;
    }());
    EXPECT_TRUE(log.lines().isEmpty());

    // A continuation that fails is logged under the same label.
    runGuarded(&widget, "apply", []() -> QCoro::Task<int> { co_return 1; }(),
               [](int) { throw std::runtime_error("bad value"); });
    EXPECT_TRUE(log.contains(QStringLiteral("apply failed: bad value")));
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
