#pragma once

#include "widgets/kit/navigation/navigator_observer.h"
#include "widgets/kit/navigation/route_result.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct RouteCompletion;

// How a route is shown.
struct RouteOptions {
    RouteKind kind = RouteKind::Page;
    bool fullscreenDialog = false; // a page presented as a full-screen dialog (observers see it)
    QString name;                  // route name; for modals also their ModalAnswers key

    // Pages: false keeps the routes below visible under this one.
    bool opaque = true;
    // Dimming under a modal or a non-opaque page. Invalid: the palette's scrim for modals, none for pages.
    QColor barrierColor;
    // Modals: a tap on the dimming closes the route with no result.
    bool barrierDismissible = true;
    // Escape or a back request may close the route.
    bool backDismissible = true;

    // Surface of a dialog, sheet or menu; none: the palette's window colour. A role is read from
    // the theme shown when it paints (a theme changed under an open sheet repaints it).
    std::optional<KitColorRef> surfaceColor;
    // Corner radius of that surface (a sheet rounds its top corners only); -1: 20, menus 14.
    int cornerRadius = -1;
    // Sheets: the share of the navigator's height the sheet may take (1 = all of it).
    double maxHeightFactor = 9.0 / 16.0;
    // Sheets: a short drag handle above the content.
    bool showDragHandle = false;
    // Dialogs and sheets: the widest the surface gets; 0: 560 for dialogs, 640 for sheets.
    int maxWidth = 0;
    // Menus: the rectangle, in global coordinates, that the menu opens next to.
    QRect anchor;
};

// A page that may refuse to be popped (an unsaved form, a payment under way). The navigator
// asks the pushed widget before a back request (Escape, the back key, the mouse's back button,
// a tap on a modal's dimming) or a popUntil/popToFirst removes it; false keeps the page. The
// answer may wait, e.g. for a "discard changes?" dialog pushed on the same navigator; while it
// is awaited, further back requests for the page are refused. A failing answer counts as a
// refusal (logged). Programmatic pop(), finish(), replace(), replaceAll() and removals do not
// ask: the page itself or its owner decided.
class PopGuard {
public:
    virtual ~PopGuard() = default;
    virtual QCoro::Task<bool> mayPop() = 0;
};

// A stack of routes inside one widget. Pages fill the navigator; dialogs, sheets and menus are
// layered above the current page over a dimming barrier. A typed push hands back the value the
// route closes with:
//
//     std::optional<Tariff> picked = co_await Navigator::of(this).push<Tariff>(new TariffPicker);
//     ...inside TariffPicker: Navigator::finish(this, tariff);
//
// A route that is dismissed, removed, or dies with the navigator gives std::nullopt, and so
// does a value of another type than the one awaited (logged). Awaiting coroutines resume from
// the event loop, after the navigator has finished the change. Closed routes are marked
// unmounted at once (see isMounted) and deleted later.
class Navigator : public QWidget {
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);
    ~Navigator() override;

    // The nearest navigator at or above context (rootNavigator: the outermost one). A widget
    // outside every navigator (the root overlay, for example) gets its window's root navigator.
    // Null for a widget that has been closed.
    static Navigator *maybeOf(const QWidget *context, bool rootNavigator = false);
    // As maybeOf; throws StateError when there is none.
    static Navigator &of(const QWidget *context, bool rootNavigator = false);
    // Escape, a keyboard's own back key or the platform's back shortcut (Alt+Left): what goes
    // back a page, and a page that holds pages of its own goes back with.
    static bool isBackKey(const QKeyEvent *event);

    // Shows page as the new top route; completes with the value it closes with.
    template <typename T>
    QCoro::Task<std::optional<T>> push(QWidget *page, RouteOptions options) {
        RouteResult result = co_await pushRoute(page, std::move(options));
        co_return result.take<T>();
    }
    template <typename T>
    QCoro::Task<std::optional<T>> push(QWidget *page) {
        return push<T>(page, RouteOptions());
    }
    // For a route whose value nobody reads: completes when it has closed.
    QCoro::Task<> push(QWidget *page, RouteOptions options);
    QCoro::Task<> push(QWidget *page) { return push(page, RouteOptions()); }
    // The untyped form, for layers that hand the value on (modals, the route table).
    QCoro::Task<RouteResult> pushRoute(QWidget *page, RouteOptions options);
    // Replaces the top route with page (observers see didReplace); the replaced route closes
    // without a value and is not asked (see PopGuard). With an empty stack, a push.
    template <typename T>
    QCoro::Task<std::optional<T>> replace(QWidget *page, RouteOptions options) {
        RouteResult result = co_await replaceRoute(page, std::move(options));
        co_return result.take<T>();
    }
    template <typename T>
    QCoro::Task<std::optional<T>> replace(QWidget *page) {
        return replace<T>(page, RouteOptions());
    }
    QCoro::Task<> replace(QWidget *page, RouteOptions options);
    QCoro::Task<> replace(QWidget *page) { return replace(page, RouteOptions()); }
    // Pushes page and removes every route beneath it, asking none.
    void replaceAll(QWidget *page, RouteOptions options = {});

    // Closes the top route, with result or without a value. The first route is never popped
    // (returns false). Does not ask the page.
    bool pop() { return popWith(RouteResult()); }
    template <typename T>
    bool pop(T &&result) {
        return popWith(RouteResult::of(std::forward<T>(result)));
    }
    // Closes the route that shows within (a page or modal content, or any widget inside one)
    // with result, wherever it is in the stack: what a page or sheet calls when it is done.
    // False when within is in no open route, or its route is the navigator's only one.
    static bool finish(const QWidget *within) { return finishWith(within, RouteResult()); }
    template <typename T>
    static bool finish(const QWidget *within, T &&result) {
        return finishWith(within, RouteResult::of(std::forward<T>(result)));
    }

    // A back request: pops the top route when canPop, its options allow a back action and the
    // page agrees (PopGuard). True when it popped.
    QCoro::Task<bool> maybePop();
    bool canPop() const { return depth() > 1; }
    // Pops the routes above the topmost one that matches, asking each page first and stopping
    // at the first refusal. True when the matching route is on top at the end. When no route
    // matches, nothing is popped (logged).
    QCoro::Task<bool> popUntil(std::function<bool(const NavRoute &)> predicate);
    QCoro::Task<bool> popUntil(const QString &routeName);
    // popUntil the first route.
    QCoro::Task<bool> popToFirst();
    // Removes the route shown by routeWidget (the pushed widget), wherever it is in the stack.
    bool removeRoute(QWidget *routeWidget);
    // Removes the routes above the one that shows base (base's route, or the route of a page
    // that holds base), top first, at once and unasked, stopping below a page that guards itself
    // (PopGuard): it stays, with what lies beneath it. Synchronous, so a route pushed right
    // after is not removed with the others. Nothing when base is in no route.
    void removeRoutesAbove(const QWidget *base);

    int depth() const { return int(mRoutes.size()); }
    // The top route (a route without widget when the stack is empty).
    NavRoute currentRoute() const;
    // Bottom first.
    QList<NavRoute> routes() const;

    // Observers are not owned; remove one before it dies.
    void addObserver(NavigatorObserver *observer);
    void removeObserver(NavigatorObserver *observer);

signals:
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    struct Route;
    friend class RouteHost;

    QCoro::Task<RouteResult> replaceRoute(QWidget *page, RouteOptions options);
    bool popWith(RouteResult result);
    static bool finishWith(const QWidget *within, RouteResult result);
    QCoro::Task<bool> popAbove(quint64 targetId);
    QCoro::Task<bool> askMayPop(quint64 routeId);
    QCoro::Task<bool> popIfAgreed(quint64 routeId);
    // A back action from a key or button: starts maybePop when one may pop; false to let the
    // event go on to the parent.
    bool backRequested();
    std::shared_ptr<RouteCompletion> addRoute(QWidget *page, const RouteOptions &options);
    std::unique_ptr<Route> takeRoute(int index);
    void removeAt(int index, RouteResult result = {});
    void finishRoute(std::unique_ptr<Route> route, RouteResult result);
    void updateStack();
    void focusTop();
    // A modal on top owns the keyboard: the focus landing on a route under it (a page that
    // took it while rebuilt, the window handing it back to its last focused control when it is
    // activated again) goes back into the modal.
    void keepFocusInModal(QWidget *now);
    int indexOfWidget(const QWidget *widget) const;
    int indexOfId(quint64 id) const;
    void barrierTapped(QWidget *host);
    void routeWidgetDestroyed(QWidget *host);

    std::vector<std::unique_ptr<Route>> mRoutes;
    QList<NavigatorObserver *> mObservers;
    quint64 mNextRouteId = 1;
};
