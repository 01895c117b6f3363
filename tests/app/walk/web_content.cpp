#include "app/walk/web_content.h"
#include "app/walk/walk_app.h"

#include "widgets/kit/web/web_page_engine.h"
#include "widgets/kit/web/web_page_route.h"

#include <QtCore/QVariant>
#include <QtWidgets/QApplication>

#include <memory>
#include <optional>

namespace {

// The page's answer to script; none when it gave none.
std::optional<QVariant> evaluate(WebPageRoute *route, const QString &script) {
    auto answer = std::make_shared<std::optional<QVariant>>();
    route->page()->runJavaScript(script, [answer](const QVariant &value) { *answer = value; });
    WalkApp::runUntil([&] { return answer->has_value(); });
    return *answer;
}

WebPageRoute *routeOf(QWidget *view) {
    for (QWidget *w = view; w; w = w->parentWidget())
        if (auto *route = qobject_cast<WebPageRoute *>(w))
            return route->view() == view ? route : nullptr;
    return nullptr;
}

bool inView(const QPointer<QWidget> &view) {
    QWidget *focused = QApplication::focusWidget();
    return view && focused && (focused == view || view->isAncestorOf(focused));
}

} // namespace

namespace WebContent {

QWidget *viewOf(const QWidget *w) {
    for (; w; w = w->parentWidget())
        if (w->inherits("QWebEngineView"))
            return const_cast<QWidget *>(w);
    return nullptr;
}

TabWatch watchTab(QWidget *focused) {
    QWidget *view = viewOf(focused);
    WebPageRoute *route = view ? routeOf(view) : nullptr;
    if (!route || !route->page())
        return {};
    // Counted in the page as it sees the keys: each document counts from its first watch.
    const std::optional<QVariant> count = evaluate(
        route, QStringLiteral("(function () { if (!window.walkTabs) { window.walkTabs = {seen: 0};"
                              " addEventListener('keydown', function (e) { if (e.key === 'Tab') ++window.walkTabs.seen; }, true); }"
                              " return window.walkTabs.seen; })()"));
    return {route, view, count ? count->toInt() : 0};
}

bool awaitTab(const TabWatch &watch) {
    if (!watch.route || !inView(watch.view))
        return true;
    // The page's focus moved among its own stops, or left them: then the engine hands the focus
    // back to the window, which comes after the page has seen the key.
    bool movedInside = false;
    const bool taken = WalkApp::runUntil([&] {
        if (!watch.route || !inView(watch.view))
            return true;
        const std::optional<QVariant> state = evaluate(
            watch.route, QStringLiteral("[window.walkTabs ? window.walkTabs.seen : 0,"
                                        " document.activeElement !== null && document.activeElement !== document.body]"));
        const QVariantList seen = state ? state->toList() : QVariantList();
        if (seen.size() != 2 || seen.at(0).toInt() <= watch.before)
            return false;
        movedInside = seen.at(1).toBool();
        return true;
    });
    return taken && (movedInside || WalkApp::runUntil([&] { return !inView(watch.view); }));
}

} // namespace WebContent
