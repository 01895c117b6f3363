/*
 * Drives a Navigator, a stack of route widgets, through pushes, pops, removals, replacements and
 * back requests. Most tests start from the fixture's first route, a, put pages on top and compare
 * the depth or current route, the value that comes out of the task returned by push, and the lines
 * the fixture's observer recorded. A push acts at once; its task is held while the route is open
 * and run to its end with runTask after the route has closed. GuardedPage can refuse a back
 * request, and the log shared by such pages shows who was asked and in what order. The lookup test
 * builds its own window with nested navigators.
 */
#include "fakes/virtual_clock.h"
#include "app/widgets/kit/kit_test_support.h"

#include "test_support.h"
#include "utils/app_clock.h"
#include "utils/errors.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QPointer>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QVBoxLayout>

#include <stdexcept>

namespace {

// A page that answers the navigator's "may I pop you?" from its fields, after answerDelayMs
// of virtual time when that is set, and writes every question into the shared log.
class GuardedPage : public QLabel, public PopGuard {
public:
    GuardedPage(const QString &name, QStringList *asked) : QLabel(name), mAsked(asked) { setObjectName(name); }

    bool allow = true;
    bool fail = false;
    int answerDelayMs = 0;

    // The question is logged before the coroutine can suspend, so a pending answer already counts
    // as asked.
    QCoro::Task<bool> mayPop() override {
        *mAsked << objectName();
        // Both fields are copied before the wait. The answer is therefore the one that held when
        // the question came, and the resumed coroutine touches no member of a page that may have
        // been closed meanwhile.
        const bool answer = allow;
        const bool failing = fail;
        if (answerDelayMs > 0)
            co_await AppClock::delay(answerDelayMs);
        // Thrown inside a coroutine, the exception is kept in the task and reaches whoever awaits
        // it, not the caller of mayPop.
        if (failing)
            throw std::runtime_error("form state unreadable");
        co_return answer;
    }

private:
    // Not owned; the list must outlive the last question put to the page.
    QStringList *mAsked;
};

// sendEvent delivers the press synchronously, so a request that needs no waiting has had its
// effect when this returns. No release is sent.
void pressBackMouseButton(QWidget *w) {
    const QPointF pos(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, pos, w->mapToGlobal(pos), Qt::BackButton, Qt::BackButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
}

} // namespace

using NavigatorTest = NavigatorFixture;

TEST_F(NavigatorTest, ResultsAreTyped) {
    LogCapture log;
    // The awaited value, a value from inside the page, no value, and a value of another type.
    QPointer<QLabel> b = makePage(QStringLiteral("b"));
    auto popped = nav->push<int>(b, named(QStringLiteral("b")));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->currentRoute().widget, b);
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(nav->pop(42));
    // Closed at once, deleted later.
    EXPECT_FALSE(isMounted(b));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(runTask(std::move(popped)), std::optional<int>(42));
    // Runs pending deleteLater calls now. Without this the page could still exist, waiting for an
    // event loop to delete it, and the QPointer would not be null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());

    auto *form = new QWidget;
    auto *field = new QLabel(QStringLiteral("field"), form);
    auto finished = nav->push<QString>(form, named(QStringLiteral("form")));
    // Called with a child of the page, so finish has to find the enclosing route itself.
    EXPECT_TRUE(Navigator::finish(field, QStringLiteral("saved")));
    EXPECT_EQ(runTask(std::move(finished)), std::optional<QString>(QStringLiteral("saved")));
    // A closed route cannot finish twice.
    EXPECT_FALSE(Navigator::finish(field, QStringLiteral("again")));

    auto dismissed = nav->push<QString>(makePage(QStringLiteral("c")), named(QStringLiteral("c")));
    nav->pop();
    EXPECT_EQ(runTask(std::move(dismissed)), std::nullopt);

    auto mismatched = nav->push<QString>(makePage(QStringLiteral("d")), named(QStringLiteral("d")));
    // The int still closes the route, but the awaiting side asked for a QString and gets nullopt,
    // the same as after a pop without a value. The log line is what tells the two cases apart.
    nav->pop(7);
    EXPECT_EQ(runTask(std::move(mismatched)), std::nullopt);
    EXPECT_TRUE(log.contains(QStringLiteral("route d closed with a int where a QString was awaited")));

    EXPECT_EQ(observer.log, QStringList({"push Page:b prev=a", "pop Page:b prev=a", "push Page:form prev=a",
                                         "pop Page:form prev=a", "push Page:c prev=a", "pop Page:c prev=a",
                                         "push Page:d prev=a", "pop Page:d prev=a"}));
}

// With one route on the stack, pop, maybePop and finish all answer false, and the refusals leave
// no trace at the observer.
TEST_F(NavigatorTest, FirstRouteIsNeverPopped) {
    EXPECT_FALSE(nav->canPop());
    EXPECT_FALSE(nav->pop(1));
    EXPECT_FALSE(runTask(nav->maybePop()));
    EXPECT_FALSE(Navigator::finish(nav->currentRoute().widget, 1));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(observer.log.isEmpty());
}

TEST_F(NavigatorTest, RemovedRouteGivesNoValue) {
    auto *b = makePage(QStringLiteral("b"));
    auto taskB = nav->push<int>(b, named(QStringLiteral("b")));
    auto *c = makePage(QStringLiteral("c"));
    auto taskC = nav->push<int>(c, named(QStringLiteral("c")));
    auto *d = makePage(QStringLiteral("d"));
    auto taskD = nav->push<int>(d, named(QStringLiteral("d")));

    // Takes a route out of the middle: a, b, c, d becomes a, c, d, and d stays on top.
    EXPECT_TRUE(nav->removeRoute(b));
    EXPECT_EQ(nav->depth(), 3);
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("d"));
    EXPECT_EQ(runTask(std::move(taskB)), std::nullopt);

    // A route below the top finishing from inside leaves as a removal, with its value.
    EXPECT_TRUE(Navigator::finish(c, 3));
    EXPECT_EQ(runTask(std::move(taskC)), std::optional<int>(3));

    // A route widget deleted from outside leaves as a removal too.
    delete d;
    // The depth fell from 4 to 3 with b and to 2 with c, so losing d leaves just a.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(runTask(std::move(taskD)), std::nullopt);
    // prev names the route below at the time of the event: c was pushed over b but is removed over
    // a, because b had gone by then.
    EXPECT_EQ(observer.log, QStringList({"push Page:b prev=a", "push Page:c prev=b", "push Page:d prev=c",
                                         "remove Page:b prev=a", "remove Page:c prev=a", "remove Page:d prev=a"}));
}

// The routes above a base close at once and unasked, from the top, down to one that guards
// itself; a base inside a page counts as that page, and a base in no route closes nothing.
TEST_F(NavigatorTest, RemovingTheRoutesAboveABaseStopsAtAGuardedPage) {
    QStringList asked;
    auto *b = makePage(QStringLiteral("b"));
    auto *inB = new QLabel(QStringLiteral("inside b"), b);
    nav->push(b, named(QStringLiteral("b")));
    auto *form = new GuardedPage(QStringLiteral("form"), &asked);
    form->allow = false;
    nav->push(form, named(QStringLiteral("form")));
    nav->push(makePage(QStringLiteral("c")), named(QStringLiteral("c")));
    nav->push(makePage(QStringLiteral("d")), named(QStringLiteral("d")));
    QLabel stranger(QStringLiteral("in no route"));

    nav->removeRoutesAbove(&stranger);
    // Nothing has closed yet: a, b, form, c and d. The next call takes d and c and leaves 3.
    EXPECT_EQ(nav->depth(), 5);
    nav->removeRoutesAbove(inB);
    EXPECT_EQ(nav->depth(), 3);
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("form"));
    // Being a PopGuard is enough to stop the removal; the page's answer is not even requested, so
    // allow plays no part.
    EXPECT_TRUE(asked.isEmpty());

    // removeRoute takes the guarded page away although it would refuse. With form gone, e is the
    // one route above b, and the same call now gets down to b.
    nav->removeRoute(form);
    nav->push(makePage(QStringLiteral("e")), named(QStringLiteral("e")));
    nav->removeRoutesAbove(inB);
    EXPECT_EQ(nav->currentRoute().widget, b);
}

TEST_F(NavigatorTest, RoutesOfADeadNavigatorGiveNoValue) {
    QPointer<QLabel> b = makePage(QStringLiteral("b"));
    auto task = nav->push<int>(b, named(QStringLiteral("b")));
    // The page dies with its navigator, without an event loop turn. The task outlives both and has
    // to end with no value instead of waiting for a pop that can no longer come.
    delete nav;
    nav = nullptr;
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);
}

TEST_F(NavigatorTest, PopToFirstReplaceAndReplaceAllTellObservers) {
    RouteOptions fs = named(QStringLiteral("b"));
    fs.fullscreenDialog = true;
    nav->push(makePage(QStringLiteral("b")), fs);
    auto dialog = nav->push<bool>(makePage(QStringLiteral("c")), named(QStringLiteral("c"), RouteKind::Dialog));

    // Goes down from the top, c and then b, and each is reported as an ordinary pop.
    EXPECT_TRUE(runTask(nav->popToFirst()));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(runTask(std::move(dialog)), std::nullopt);

    // replace: the old top closes without a value, the new one takes its place.
    auto old = nav->push<int>(makePage(QStringLiteral("e")), named(QStringLiteral("e")));
    auto replacing = nav->replace<int>(makePage(QStringLiteral("f")), named(QStringLiteral("f")));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("f"));
    EXPECT_EQ(runTask(std::move(old)), std::nullopt);
    nav->pop(9);
    EXPECT_EQ(runTask(std::move(replacing)), std::optional<int>(9));

    nav->push(makePage(QStringLiteral("m")), named(QStringLiteral("m"), RouteKind::Sheet));
    QPointer<QLabel> d = makePage(QStringLiteral("d"));
    nav->replaceAll(d, named(QStringLiteral("d")));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentRoute().widget, d);
    // The first route cannot be popped, but replaceAll does take it away; d is now the first route
    // and gets the same protection.
    EXPECT_FALSE(nav->canPop());

    // A replace is one event that names the old route. replaceAll is several: the new route goes
    // on first, over m, and then the old ones are removed from the top, m before a. The stack is
    // thus never empty in between, and the last removal has no route beneath it, written as -.
    EXPECT_EQ(observer.log, QStringList({
                                "push Page:b(fs) prev=a",
                                "push Dialog:c prev=b",
                                "pop Dialog:c prev=b",
                                "pop Page:b(fs) prev=a",
                                "push Page:e prev=a",
                                "replace Page:f old=e",
                                "pop Page:f prev=a",
                                "push Sheet:m prev=a",
                                "push Page:d prev=m",
                                "remove Sheet:m prev=a",
                                "remove Page:a prev=-",
                            }));
}

TEST_F(NavigatorTest, EscapePopsTheTopRouteWhenItMay) {
    auto *b = makePage(QStringLiteral("b"));
    auto task = nav->push<int>(b, named(QStringLiteral("b")));
    QTest::keyClick(b, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(runTask(std::move(task)), std::nullopt);

    // The first route stays.
    QTest::keyClick(nav->currentRoute().widget, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);

    // A route that refuses the back action is closed only by code.
    RouteOptions locked = named(QStringLiteral("progress"));
    locked.opaque = false;
    locked.backDismissible = false;
    auto *progress = makePage(QStringLiteral("progress"));
    auto lockedTask = nav->push<QString>(progress, locked);
    QTest::keyClick(progress, Qt::Key_Escape);
    pressBackMouseButton(progress);
    // maybePop counts as a back request, so backDismissible turns it down like the key and the
    // mouse button. The pop with a value below is not held back by it.
    EXPECT_FALSE(runTask(nav->maybePop()));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_TRUE(nav->pop(QStringLiteral("done")));
    EXPECT_EQ(runTask(std::move(lockedTask)), std::optional<QString>(QStringLiteral("done")));
}

TEST_F(NavigatorTest, BackRequestsAskThePageFirst) {
    LogCapture log;
    // Must be in place before the delayed answer starts its wait, so that the 500 ms pass through
    // clock->advance and not in real time.
    ScopedVirtualClock clock;
    QStringList asked;
    auto *form = new GuardedPage(QStringLiteral("form"), &asked);
    nav->push(form, named(QStringLiteral("form")));

    // Wraps each way of asking to go back in a function, so that unlike triggers run through the
    // same checks.
    struct Case {
        const char *what;
        std::function<void()> request;
    };
    const Case requests[] = {
        {"Escape", [form] { QTest::keyClick(form, Qt::Key_Escape); }},
        {"back key", [form] { QTest::keyClick(form, Qt::Key_Back); }},
        {"mouse back button", [form] { pressBackMouseButton(form); }},
        {"maybePop", [this] { EXPECT_FALSE(runTask(nav->maybePop())); }},
    };
    // Each request is refused, so the same page is still there to receive the next one.
    form->allow = false;
    for (const Case &c : requests) {
        SCOPED_TRACE(c.what);
        asked.clear();
        c.request();
        // Exactly one entry: a single request must not put the question twice.
        EXPECT_EQ(asked, QStringList{QStringLiteral("form")});
        EXPECT_EQ(nav->depth(), 2);
        EXPECT_TRUE(isMounted(form));
    }

    // A failing answer keeps the page too, and is logged.
    form->fail = true;
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("PopGuard.mayPop of form failed: form state unreadable")));
    form->fail = false;

    // An answer that takes a while is asked once, however often the user presses Escape.
    asked.clear();
    form->allow = true;
    form->answerDelayMs = 500;
    QTest::keyClick(form, Qt::Key_Escape);
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_EQ(asked, QStringList{QStringLiteral("form")});
    EXPECT_EQ(nav->depth(), 2);
    // Reaching the 500 ms mark resumes mayPop, which returns the true it read at the first Escape.
    // The pop is complete by the time advance returns.
    clock->advance(500);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(isMounted(form));
    // Five refused or failed requests and a doubled Escape leave a single pop line; refusals are
    // not reported to observers.
    EXPECT_EQ(observer.log, QStringList({"push Page:form prev=a", "pop Page:form prev=a"}));
}

TEST_F(NavigatorTest, PopUntilAsksEachPageItRemoves) {
    LogCapture log;
    QStringList asked;
    // Plain pointers for changing the answers later. The navigator closes these pages, so an entry
    // must not be used once its route has been popped.
    QMap<QString, GuardedPage *> pages;
    for (const char *name : {"b", "c", "d"}) {
        auto *page = new GuardedPage(QString::fromLatin1(name), &asked);
        pages.insert(page->objectName(), page);
        nav->push(page, named(page->objectName()));
    }
    // Drops the three push lines, so that the list at the end holds pops alone.
    observer.log.clear();

    // c refuses: d is gone, c stays on top, b is never asked.
    pages["c"]->allow = false;
    // The result is false although d was popped: a refusal on the way ends the walk but does not
    // bring back what has already closed.
    EXPECT_FALSE(runTask(nav->popUntil(QStringLiteral("a"))));
    EXPECT_EQ(asked, QStringList({"d", "c"}));
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("c"));

    pages["c"]->allow = true;
    asked.clear();
    EXPECT_TRUE(runTask(nav->popUntil([](const NavRoute &r) { return r.name == QLatin1String("b"); })));
    EXPECT_EQ(asked, QStringList{"c"});
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("b"));
    // Already on top: nothing to pop, nobody asked.
    asked.clear();
    // True means that the wanted route is on top, not that something was popped.
    EXPECT_TRUE(runTask(nav->popUntil(QStringLiteral("b"))));
    EXPECT_TRUE(asked.isEmpty());

    // No route of that name: nothing is popped.
    EXPECT_FALSE(runTask(nav->popUntil(QStringLiteral("/nowhere"))));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_TRUE(log.contains(QStringLiteral("popUntil: no route matches")));

    // Programmatic pops do not ask.
    pages["b"]->allow = false;
    EXPECT_TRUE(nav->pop());
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(observer.log, QStringList({"pop Page:d prev=c", "pop Page:c prev=b", "pop Page:b prev=a"}));
}

TEST_F(NavigatorTest, OpaquePagesHideWhatIsBeneathModalsDoNot) {
    QWidget *a = nav->currentRoute().widget;
    auto *b = makePage(QStringLiteral("b"));
    nav->push(b, named(QStringLiteral("b")));
    // b is opaque by default and covers the navigator's whole rect, so a is hidden while it lies
    // beneath.
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(b->geometry(), nav->rect());

    auto *sheet = makePage(QStringLiteral("sheet"));
    nav->push(sheet, named(QStringLiteral("sheet"), RouteKind::Sheet));
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(sheet->isVisible());

    RouteOptions see = named(QStringLiteral("see-through"));
    see.opaque = false;
    // An ordinary page with opaque switched off behaves like the sheet. Two routes now lie over b,
    // neither of them opaque, so b stays visible.
    nav->push(makePage(QStringLiteral("see-through")), see);
    EXPECT_TRUE(b->isVisible());

    runTask(nav->popToFirst());
    EXPECT_TRUE(a->isVisible());
}

TEST(NavigatorLookup, FindsNearestRootAndWindowNavigator) {
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *outer = new Navigator;
    auto *outside = new QLabel(QStringLiteral("overlay-like"));
    column->addWidget(outer);
    column->addWidget(outside);
    auto *inner = new Navigator;
    // The inner navigator is itself a page of the outer one, which gives page two navigators above
    // it: the nearest and, with the flag set, the root.
    outer->push(inner);
    auto *page = makePage(QStringLiteral("p"));
    inner->push(page);
    window.show();

    EXPECT_EQ(Navigator::maybeOf(page), inner);
    EXPECT_EQ(Navigator::maybeOf(page, true), outer);
    // A navigator counts as its own nearest one; the lookup does not skip to the one that holds
    // it.
    EXPECT_EQ(Navigator::maybeOf(inner), inner);
    // A widget outside every navigator gets the window's root navigator.
    EXPECT_EQ(Navigator::maybeOf(outside), outer);
    EXPECT_EQ(Navigator::maybeOf(nullptr), nullptr);

    // A closed route finds none, so a late callback cannot pop someone else's page.
    auto *second = makePage(QStringLiteral("q"));
    inner->push(second);
    // The closed page is deleted later, from the event loop. The lookups below still use its
    // pointer, so no events may be processed before them.
    inner->pop();
    EXPECT_EQ(Navigator::maybeOf(second), nullptr);
    // Where maybeOf answers with null, of throws.
    EXPECT_THROW(Navigator::of(second), StateError);
    EXPECT_FALSE(Navigator::finish(second, 1));
}
