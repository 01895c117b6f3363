/*
 * Checks how a route name and its argument become a page on the navigator. The routes enter the
 * table through the registration block; the tests then open them with the typed push or with the
 * calls that take a name and a std::any, and read the outcome from the navigator's depth, its
 * current route and the observer's log. Since a std::any hides its type until run time, a wrong
 * argument is refused and logged there and not by the compiler. The last test replaces an entry in
 * the shared table and relies on the reset to bring the registered one back.
 */
#include "app/widgets/kit/kit_test_support.h"

#include "reset_registry.h"
#include "test_support.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <memory>

namespace {

// The id of a provider, as a deep link carries it.
constexpr NamedRoute<QString> kTestProviderRoute{"/test/provider"};
// With no type given, the route takes no argument, and passing one by name is refused like a wrong
// type.
constexpr NamedRoute<> kTestAboutRoute{"/test/about"};

// Shows the id as its text, so a test can read from the page which argument reached the builder.
QLabel *providerPage(const QString &id) {
    auto *page = new QLabel(id);
    page->setObjectName(QStringLiteral("providerPage"));
    return page;
}

} // namespace

// Registered the way every domain registers its routes.
PELORA_REGISTER_ROUTES(kit_test) {
    // This option is what the observer's log shows as "(fs)", which proves that options given at
    // registration travel with the route.
    RouteOptions fullscreen;
    fullscreen.fullscreenDialog = true;
    RouteTable::add(kTestProviderRoute, [](const QString &id) -> QWidget * { return providerPage(id); }, fullscreen);
    RouteTable::add(kTestAboutRoute, []() -> QWidget * { return makePage(QStringLiteral("about")); });
}

using RouteTableTest = NavigatorFixture;

TEST_F(RouteTableTest, KnownNamePushesThePageWithItsArgument) {
    // Serves as the starting point for finding the navigator. It belongs to the first route, so it
    // must not be used after openRemovingAll has removed that route.
    QWidget *first = nav->currentRoute().widget;
    // The template argument is the type of the result, not of the id: the int passed to finish
    // below comes back as an optional<int>.
    auto picked = RouteTable::push<int>(first, kTestProviderRoute, QStringLiteral("p1"));
    ASSERT_EQ(nav->depth(), 2);
    auto *page = qobject_cast<QLabel *>(nav->currentRoute().widget.data());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->objectName(), QStringLiteral("providerPage"));
    EXPECT_EQ(page->text(), QStringLiteral("p1"));
    Navigator::finish(page, 3);
    EXPECT_EQ(runTask(std::move(picked)), std::optional<int>(3));

    // From run-time data (a deep link, a push): the name and an argument of the right type.
    EXPECT_TRUE(RouteTable::open(first, QStringLiteral("/test/provider"), QStringLiteral("p2")));
    EXPECT_EQ(qobject_cast<QLabel *>(nav->currentRoute().widget.data())->text(), QStringLiteral("p2"));
    EXPECT_TRUE(RouteTable::open(first, kTestAboutRoute.name()));
    // The first page, provider p2 and about; provider p1 was finished and no longer counts.
    EXPECT_EQ(nav->depth(), 3);

    // The only route left.
    EXPECT_TRUE(RouteTable::openRemovingAll(first, kTestAboutRoute.name()));
    // The new page is pushed before the three old ones are removed from the top down, as the log
    // below shows, so the navigator is not left without a route in between.
    EXPECT_EQ(nav->depth(), 1);
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("/test/about"));

    // Routes carry their name and the options they were registered with.
    EXPECT_EQ(observer.log, QStringList({"push Page:/test/provider(fs) prev=a", "pop Page:/test/provider(fs) prev=a",
                                         "push Page:/test/provider(fs) prev=a", "push Page:/test/about prev=/test/provider",
                                         "push Page:/test/about prev=/test/about", "remove Page:/test/about prev=/test/provider",
                                         "remove Page:/test/provider(fs) prev=a", "remove Page:a prev=-"}));
}

TEST_F(RouteTableTest, UnknownNameOrWrongArgumentIsLoggedAndOpensNothing) {
    LogCapture log;
    QWidget *first = nav->currentRoute().widget;
    // An empty std::any means that no argument was given, which is an error for the provider
    // route.
    struct Case {
        const char *name;
        std::any args;
        const char *logged;
    };
    const Case cases[] = {
        {"/nowhere", {}, "unknown route /nowhere"},
        {"/test/provider", std::any(42), "route /test/provider takes QString but was given int"},
        {"/test/provider", {}, "route /test/provider takes QString but was given no argument"},
        {"/test/about", std::any(QStringLiteral("x")), "route /test/about takes no argument but was given QString"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        // All three ways in have to refuse. The pushNamed task must also end, without a value,
        // instead of leaving its caller waiting.
        EXPECT_FALSE(RouteTable::open(first, QString::fromUtf8(c.name), c.args));
        EXPECT_FALSE(RouteTable::openRemovingAll(first, QString::fromUtf8(c.name), c.args));
        EXPECT_EQ(runTask(RouteTable::pushNamed(first, QString::fromUtf8(c.name), c.args)).hasValue(), false);
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.logged)));
        // Still the first page, even after openRemovingAll: the check comes before anything is
        // removed.
        EXPECT_EQ(nav->depth(), 1);
    }
    // No navigator: nothing is built.
    QWidget lonely;
    log.clear();
    EXPECT_FALSE(RouteTable::open(&lonely, kTestAboutRoute.name()));
    EXPECT_TRUE(log.contains(QStringLiteral("route /test/about not opened: no navigator")));
    // Covers the whole test: none of the refused calls pushed or removed a route, even for a
    // moment.
    EXPECT_TRUE(observer.log.isEmpty());
}

TEST_F(RouteTableTest, ReplacedRouteComesBackAfterTheReset) {
    EXPECT_TRUE(RouteTable::contains(QStringLiteral("/test/about")));
    // The App's own domains register through the same table.
    EXPECT_TRUE(RouteTable::contains(QStringLiteral("/main-shell")));

    // Adding a name that is already there replaces its builder instead of being refused.
    RouteTable::add(kTestAboutRoute, []() -> QWidget * { return makePage(QStringLiteral("stand-in")); });
    // build makes the page without a navigator, so nobody else owns the widget and the test has to
    // delete it.
    std::unique_ptr<QWidget> standIn(RouteTable::build(kTestAboutRoute.name()).widget);
    ASSERT_NE(standIn, nullptr);
    EXPECT_EQ(standIn->objectName(), QStringLiteral("stand-in"));

    // Restores the registered builder, which also keeps the replacement from reaching later tests.
    ResetRegistry::resetAll();
    RouteTable::Page page = RouteTable::build(kTestAboutRoute.name());
    std::unique_ptr<QWidget> about(page.widget);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->objectName(), QStringLiteral("about"));
    // The route was registered without options, so the name in them was filled in by the table.
    EXPECT_EQ(page.options.name, QStringLiteral("/test/about"));
}
