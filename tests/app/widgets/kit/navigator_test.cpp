#include "app/widgets/kit/kit_test_support.h"

#include "test_support.h"
#include "utils/errors.h"
#include "widgets/kit/widget_guard.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

using NavigatorTest = NavigatorFixture;

TEST_F(NavigatorTest, PopHandsItsValueToTheAwaitingCoroutine) {
    QPointer<QLabel> b = makePage(QStringLiteral("b"));
    auto task = nav->push(b, named(QStringLiteral("b")));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->currentRoute().widget, b);
    EXPECT_TRUE(b->isVisible());

    EXPECT_TRUE(nav->pop(42));
    // Closed at once, deleted later.
    EXPECT_FALSE(isMounted(b));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(runTask(std::move(task)), QVariant(42));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(observer.log, QStringList({"push Page:b prev=a", "pop Page:b prev=a"}));
}

TEST_F(NavigatorTest, FirstRouteIsNeverPopped) {
    EXPECT_FALSE(nav->canPop());
    EXPECT_FALSE(nav->pop(1));
    EXPECT_FALSE(nav->maybePop());
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_TRUE(observer.log.isEmpty());
}

TEST_F(NavigatorTest, RemovedRouteGivesInvalidResult) {
    auto *b = makePage(QStringLiteral("b"));
    auto taskB = nav->push(b, named(QStringLiteral("b")));
    auto *c = makePage(QStringLiteral("c"));
    auto taskC = nav->push(c, named(QStringLiteral("c")));

    EXPECT_TRUE(nav->removeRoute(b));
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("c"));
    EXPECT_FALSE(runTask(std::move(taskB)).isValid());

    // A route widget deleted from outside leaves as a removal too.
    delete c;
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(runTask(std::move(taskC)).isValid());
    EXPECT_EQ(observer.log, QStringList({"push Page:b prev=a", "push Page:c prev=b", "remove Page:b prev=a",
                                         "remove Page:c prev=a"}));
}

TEST_F(NavigatorTest, RoutesOfADeadNavigatorGiveInvalidResult) {
    QPointer<QLabel> b = makePage(QStringLiteral("b"));
    auto task = nav->push(b, named(QStringLiteral("b")));
    delete nav;
    nav = nullptr;
    EXPECT_TRUE(b.isNull());
    EXPECT_FALSE(runTask(std::move(task)).isValid());
}

TEST_F(NavigatorTest, PopToFirstAndReplaceAllTellObservers) {
    RouteOptions fs = named(QStringLiteral("b"));
    fs.fullscreenDialog = true;
    nav->push(makePage(QStringLiteral("b")), fs);
    auto dialog = nav->push(makePage(QStringLiteral("c")), named(QStringLiteral("c"), RouteKind::Dialog));

    nav->popToFirst();
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(runTask(std::move(dialog)).isValid());

    nav->push(makePage(QStringLiteral("m")), named(QStringLiteral("m"), RouteKind::Sheet));
    QPointer<QLabel> d = makePage(QStringLiteral("d"));
    nav->replaceAll(d, named(QStringLiteral("d")));
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentRoute().widget, d);
    EXPECT_FALSE(nav->canPop());

    EXPECT_EQ(observer.log, QStringList({
                                "push Page:b(fs) prev=a",
                                "push Dialog:c prev=b",
                                "pop Dialog:c prev=b",
                                "pop Page:b(fs) prev=a",
                                "push Sheet:m prev=a",
                                "push Page:d prev=m",
                                "remove Sheet:m prev=a",
                                "remove Page:a prev=-",
                            }));
}

TEST_F(NavigatorTest, EscapePopsTheTopRouteWhenItMay) {
    auto *b = makePage(QStringLiteral("b"));
    auto task = nav->push(b, named(QStringLiteral("b")));
    QTest::keyClick(b, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_FALSE(runTask(std::move(task)).isValid());

    // The first route stays.
    QTest::keyClick(nav->currentRoute().widget, Qt::Key_Escape);
    EXPECT_EQ(nav->depth(), 1);

    // A route that refuses the back action is closed only by code.
    RouteOptions locked = named(QStringLiteral("progress"));
    locked.opaque = false;
    locked.backDismissible = false;
    auto *progress = makePage(QStringLiteral("progress"));
    auto lockedTask = nav->push(progress, locked);
    QTest::keyClick(progress, Qt::Key_Escape);
    EXPECT_FALSE(nav->maybePop());
    EXPECT_EQ(nav->depth(), 2);
    EXPECT_TRUE(nav->pop(QStringLiteral("done")));
    EXPECT_EQ(runTask(std::move(lockedTask)), QVariant(QStringLiteral("done")));
}

TEST_F(NavigatorTest, OpaquePagesHideWhatIsBeneathModalsDoNot) {
    QWidget *a = nav->currentRoute().widget;
    auto *b = makePage(QStringLiteral("b"));
    nav->push(b, named(QStringLiteral("b")));
    EXPECT_FALSE(a->isVisible());
    EXPECT_EQ(b->geometry(), nav->rect());

    auto *sheet = makePage(QStringLiteral("sheet"));
    nav->push(sheet, named(QStringLiteral("sheet"), RouteKind::Sheet));
    EXPECT_TRUE(b->isVisible());
    EXPECT_TRUE(sheet->isVisible());

    RouteOptions see = named(QStringLiteral("see-through"));
    see.opaque = false;
    nav->push(makePage(QStringLiteral("see-through")), see);
    EXPECT_TRUE(b->isVisible());

    nav->popToFirst();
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
    outer->push(inner);
    auto *page = makePage(QStringLiteral("p"));
    inner->push(page);
    window.show();

    EXPECT_EQ(Navigator::maybeOf(page), inner);
    EXPECT_EQ(Navigator::maybeOf(page, true), outer);
    EXPECT_EQ(Navigator::maybeOf(inner), inner);
    // A widget outside every navigator gets the window's root navigator.
    EXPECT_EQ(Navigator::maybeOf(outside), outer);
    EXPECT_EQ(Navigator::maybeOf(nullptr), nullptr);

    // A closed route finds none, so a late callback cannot pop someone else's page.
    auto *second = makePage(QStringLiteral("q"));
    inner->push(second);
    inner->pop();
    EXPECT_EQ(Navigator::maybeOf(second), nullptr);
    EXPECT_THROW(Navigator::of(second), StateError);
}
