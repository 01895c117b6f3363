#include "app/widgets/kit/kit_test_support.h"
#include "app/widgets/kit/web_page_clicks.h"

#include "fake_backend.h"
#include "test_support.h"
#include "window_clicks.h"
#include "widgets/kit/web/web_page_route.h"

#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>

// The web page route from the keyboard alone, with real keys through the window, against pages the
// fake backend serves on 127.0.0.1.

namespace {

constexpr auto kKeysWait = std::chrono::seconds(20);

// Two links in a text: the page's own Tab stops.
QString linksPage(const QString &script = QString()) {
    return QStringLiteral("<!doctype html><html><head><meta charset=utf-8><title>Условия</title></head>"
                          "<body><p>Текст соглашения: <a id=one href='#1'>первая</a> и "
                          "<a id=two href='#2'>вторая</a> ссылки.</p><script>%1</script></body></html>")
        .arg(script);
}

class WebPageKeysTest : public NavigatorFixture {
protected:
    void SetUp() override {
        NavigatorFixture::SetUp();
        ASSERT_TRUE(backend.listen());
        backend.route("GET", "/links", [](const FakeRequest &) {
            return FakeResponse::text(linksPage(), 200, "text/html; charset=utf-8");
        });
        // A page that uses Escape itself (closing a box of its own, say).
        backend.route("GET", "/own-escape", [](const FakeRequest &) {
            return FakeResponse::text(linksPage(QStringLiteral("window.escapes = 0; addEventListener('keydown', function (e) {"
                                                               " if (e.key === 'Escape') { ++window.escapes; e.preventDefault(); } });")),
                                      200, "text/html; charset=utf-8");
        });
        ASSERT_TRUE(WindowClicks::activate(nav));
    }

    // Opens the page (named by title, or by the page's own title when empty) and waits for it.
    WebPageRoute *open(const QString &title = QString(), const QString &path = QStringLiteral("/links")) {
        WebPageOptions options;
        options.url = QUrl(backend.baseUrl() + path);
        options.title = title;
        mTask.emplace(WebPageRoute::open(nav, options));
        WebPageRoute *route = nullptr;
        waitUntil([&] {
            route = qobject_cast<WebPageRoute *>(nav->currentRoute().widget.data());
            return route && !route->isLoading() && route->page()->url().path() == path;
        }, kKeysWait);
        return route && !route->isLoading() ? route : nullptr;
    }

    // Where the keyboard is: "close", "page:<id of the focused element>" ("page:-" for the page
    // itself), "page:unfocused" when the engine's widget has the focus but the page does not know,
    // or the focused widget's class.
    QString keyboardAt(WebPageRoute *route) const {
        QWidget *focused = QApplication::focusWidget();
        if (!focused)
            return QStringLiteral("nowhere");
        if (focused->objectName() == QLatin1String("webPageClose"))
            return QStringLiteral("close");
        if (route->view() && route->view()->isAncestorOf(focused)) {
            const std::optional<QVariant> inPage = WebPageClicks::evaluate(
                route, QStringLiteral("document.hasFocus() ? (document.activeElement.id || '-') : 'unfocused'"));
            return QStringLiteral("page:") + (inPage ? inPage->toString() : QStringLiteral("no answer"));
        }
        return QString::fromLatin1(focused->metaObject()->className());
    }

    // A key as the window system brings it: through the window, a shortcut override first, as
    // the engine's widget meets it (a key sent to the focused widget alone skips that step).
    void press(Qt::Key key) {
        QTest::keyClick(nav->windowHandle(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    }

    // Presses key and waits for the keyboard to arrive at expected (the page moves its own focus
    // in its own process). Fails with where it is instead.
    ::testing::AssertionResult keyTo(WebPageRoute *route, Qt::Key key, const QString &expected) {
        press(key);
        QString at;
        if (waitUntil([&] { return (at = keyboardAt(route)) == expected; }, kKeysWait))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the keyboard is at " << at.toStdString() << ", not at " << expected.toStdString();
    }

    void TearDown() override {
        if (mTask) {
            while (nav->depth() > 1)
                nav->pop();
            runTask(std::move(*mTask), kKeysWait);
        }
        NavigatorFixture::TearDown();
    }

    FakeBackend backend;
    std::optional<QCoro::Task<QVariant>> mTask;
};

} // namespace

// The bar comes first; Tab goes into the page to its first link, through its links and out of its
// end back to the bar; Shift+Tab comes in at the last link and leaves at the first. The page
// knows it has the focus all along (its focus ring shows, a screen reader hears its links).
TEST_F(WebPageKeysTest, TabAndShiftTabGoFromTheBarThroughThePageLinksAndBack) {
    WebPageRoute *route = open(QStringLiteral("Соглашение"));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(keyboardAt(route), QStringLiteral("close")) << "the keyboard starts on the bar";
    struct Step {
        Qt::Key key;
        const char *to;
    };
    const Step steps[] = {
        {Qt::Key_Tab, "page:one"},     {Qt::Key_Tab, "page:two"},     {Qt::Key_Tab, "close"},
        {Qt::Key_Backtab, "page:two"}, {Qt::Key_Backtab, "page:one"}, {Qt::Key_Backtab, "close"},
    };
    for (int round = 0; round < 2; ++round)
        for (const Step &step : steps)
            ASSERT_TRUE(keyTo(route, step.key, QString::fromLatin1(step.to)))
                << "round " << round << ", " << (step.key == Qt::Key_Tab ? "Tab" : "Shift+Tab") << " to " << step.to;
}

// Escape closes the page as it closes every page, from the bar and from inside the page; a page
// that uses Escape itself keeps it.
TEST_F(WebPageKeysTest, EscapeClosesThePageUnlessThePageUsesIt) {
    struct Row {
        const char *where;
        const char *path;
        bool inPage;
    };
    const Row rows[] = {{"on the bar", "/links", false}, {"in the page", "/links", true}, {"in a page that uses it", "/own-escape", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.where);
        const QString path = QString::fromLatin1(row.path);
        WebPageRoute *route = open(QString(), path);
        ASSERT_NE(route, nullptr);
        if (row.inPage)
            ASSERT_TRUE(keyTo(route, Qt::Key_Tab, QStringLiteral("page:one")));
        press(Qt::Key_Escape);
        if (path == QLatin1String("/own-escape")) {
            ASSERT_TRUE(waitUntil([&] { return WebPageClicks::runScript(route, QStringLiteral("window.escapes")).toInt() == 1; }, kKeysWait));
            // Escape, had the page left it, would come back out of the view before the next key
            // moves the page's focus.
            ASSERT_TRUE(keyTo(route, Qt::Key_Tab, QStringLiteral("page:two")));
            EXPECT_EQ(nav->depth(), 2);
            nav->pop();
        } else {
            EXPECT_TRUE(waitUntil([&] { return nav->depth() == 1; }, kKeysWait));
        }
        EXPECT_FALSE(runTask(std::move(*mTask), kKeysWait).isValid());
        mTask.reset();
        EXPECT_TRUE(QApplication::focusWidget() && nav->isAncestorOf(QApplication::focusWidget()))
            << "the focus is back on the page below";
    }
}

// A screen reader hears the page by its title, the bar's (the route's fixed title, else the
// loaded page's), on the view and on the engine's widget that takes the focus in it.
TEST_F(WebPageKeysTest, ThePageIsHeardByItsTitle) {
    for (const QString &fixed : {QStringLiteral("Соглашение"), QString()}) {
        WebPageRoute *route = open(fixed);
        ASSERT_NE(route, nullptr);
        auto *title = route->findChild<QLabel *>(QStringLiteral("webPageTitle"));
        ASSERT_TRUE(waitUntil([&] { return title->text() == (fixed.isEmpty() ? QStringLiteral("Условия") : fixed); }, kKeysWait));
        const auto heard = [](QWidget *w) {
            QAccessibleInterface *a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
            return a ? a->text(QAccessible::Name) : QStringLiteral("(nothing)");
        };
        ASSERT_TRUE(keyTo(route, Qt::Key_Tab, QStringLiteral("page:one")));
        EXPECT_EQ(heard(route->view()), title->text());
        EXPECT_EQ(heard(QApplication::focusWidget()), title->text());
        nav->pop();
        runTask(std::move(*mTask), kKeysWait);
        mTask.reset();
    }
}
