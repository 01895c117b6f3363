/*
 * Checks which navigation events make the observer play haptics, and when. Routes are plain values
 * handed straight to its callbacks, with no real navigator; the observer calls AppHaptics, and a
 * recorder on a virtual clock logs the pulses. A push may play a delayed reveal, a pop plays at
 * once, and removing or replacing a route stays silent.
 */
#include "fakes/virtual_clock.h"
#include "test_support.h"

#include "fakes/recording_haptics.h"
#include "haptics/app_haptics.h"
#include "utils/app_clock.h"
#include "haptics/widgets/app_haptics_navigator_observer.h"

// Readable failures for pulse logs.
static void PrintTo(const QStringList &list, std::ostream *os) { *os << "[" << list.join(QStringLiteral(", ")).toStdString() << "]"; }

namespace {

constexpr qint64 kStart = 1'700'000'000'000;

class AppHapticsNavigatorObserverTest : public ::testing::Test {
protected:
    void SetUp() override { rec = RecordingHaptics::install([this] { return clock->nowMs() - kStart; }); }

    ScopedVirtualClock clock{kStart};
    std::shared_ptr<RecordingHaptics> rec;
    AppHapticsNavigatorObserver observer;
};

// The kind and the full-screen flag are the only fields the tests set; the others keep their
// defaults.
NavRoute route(RouteKind kind, bool fullscreenDialog = false) {
    NavRoute r;
    r.kind = kind;
    r.fullscreenDialog = fullscreenDialog;
    return r;
}

QStringList lines(std::initializer_list<const char *> items) {
    QStringList out;
    for (const char *i : items)
        out << QString::fromLatin1(i);
    return out;
}

TEST_F(AppHapticsNavigatorObserverTest, PushRevealsOnlyPagesOverAnotherRoute) {
    struct Case {
        const char *name;
        NavRoute pushed;
        bool hasPrevious;
        QStringList pulses;
    };
    // The reveal waits 280 ms after a push, or 200 for a full-screen dialog page, and its light
    // follows 55 ms later: 280 + 55 = 335. The first page has no route below it, so nothing is
    // revealed.
    const std::vector<Case> cases = {
        {"page", route(RouteKind::Page), true, lines({"medium@280", "light@335"})},
        {"full-screen dialog page", route(RouteKind::Page, true), true, lines({"medium@200", "light@255"})},
        {"first page", route(RouteKind::Page), false, {}},
        {"dialog", route(RouteKind::Dialog), true, {}},
        {"sheet", route(RouteKind::Sheet), true, {}},
        {"menu", route(RouteKind::Menu), true, {}},
    };
    const NavRoute below = route(RouteKind::Page);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a fresh scheduler and a recorder that counts from its own start, as the
        // clock is not set back.
        AppHaptics::resetForTesting();
        const qint64 base = clock->nowMs();
        rec = RecordingHaptics::install([this, base] { return clock->nowMs() - base; });
        observer.didPush(c.pushed, c.hasPrevious ? &below : nullptr);
        clock->advance(1000);
        EXPECT_EQ(rec->pulses(), c.pulses);
    }
}

TEST_F(AppHapticsNavigatorObserverTest, AnyPopDismissesAtOnce) {
    const NavRoute below = route(RouteKind::Page);
    for (RouteKind kind : {RouteKind::Page, RouteKind::Dialog, RouteKind::Sheet, RouteKind::Menu}) {
        SCOPED_TRACE(int(kind));
        AppHaptics::resetForTesting();
        const qint64 base = clock->nowMs();
        rec = RecordingHaptics::install([this, base] { return clock->nowMs() - base; });
        observer.didPop(route(kind), &below);
        // Checked before the clock moves: the light must be played inside didPop itself, and only
        // the selection needs a timer.
        EXPECT_EQ(rec->pulses(), lines({"light@0"}));
        clock->advance(1000);
        EXPECT_EQ(rec->pulses(), lines({"light@0", "selection@40"}));
    }
}

TEST_F(AppHapticsNavigatorObserverTest, PopDoesNotCancelAPendingReveal) {
    const NavRoute below = route(RouteKind::Page);
    const NavRoute page = route(RouteKind::Page);
    observer.didPush(page, &below);
    clock->advance(100);
    // The pop comes while the reveal is still pending. Both patterns play in full, the pop at 100
    // and 140 and the reveal at 280 and 335, although the page has already gone.
    observer.didPop(page, &below);
    clock->advance(1000);
    EXPECT_EQ(rec->pulses(), lines({"light@100", "selection@140", "medium@280", "light@335"}));
}

TEST_F(AppHapticsNavigatorObserverTest, RemoveAndReplacePlayNothing) {
    const NavRoute below = route(RouteKind::Page);
    const NavRoute page = route(RouteKind::Page);
    observer.didRemove(page, &below);
    observer.didReplace(&page, &below);
    clock->advance(1000);
    EXPECT_TRUE(rec->pulses().isEmpty());
}

TEST_F(AppHapticsNavigatorObserverTest, SwitchedOffPlaysNothing) {
    // Set before the push, so neither the pop's immediate pulse nor the delayed reveal may play.
    runTask(AppHaptics::setEnabled(false));
    const NavRoute below = route(RouteKind::Page);
    const NavRoute page = route(RouteKind::Page);
    observer.didPush(page, &below);
    observer.didPop(page, &below);
    clock->advance(1000);
    EXPECT_TRUE(rec->pulses().isEmpty());
}

} // namespace
