#pragma once

#include "widgets/kit/navigator_observer.h"

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QVariant>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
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

    // Surface of a dialog, sheet or menu. Invalid: the palette's window colour.
    QColor surfaceColor;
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

// A stack of routes inside one widget. Pages fill the navigator; dialogs, sheets and menus are
// layered above the current page over a dimming barrier. Every push hands back the value the
// route is popped with; a route that is removed, or dies with the navigator, gives an invalid
// QVariant. Awaiting coroutines resume from the event loop, after the navigator has finished
// the change. Closed routes are marked unmounted at once (see isMounted) and deleted later.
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

    // Shows page as the new top route; completes with the value it is popped with.
    QCoro::Task<QVariant> push(QWidget *page, RouteOptions options = {});
    // Closes the top route with result. The first route is never popped (returns false).
    bool pop(const QVariant &result = {});
    // A back request: pops when canPop and the top route allows it.
    bool maybePop(const QVariant &result = {});
    bool canPop() const { return depth() > 1; }
    // Pops every route above the first one.
    void popToFirst();
    // Pushes page and removes every route beneath it.
    void replaceAll(QWidget *page, RouteOptions options = {});
    // Removes the route shown by routeWidget (the pushed widget), wherever it is in the stack.
    bool removeRoute(QWidget *routeWidget);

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

private:
    struct Route;
    friend class RouteHost;

    std::shared_ptr<RouteCompletion> addRoute(QWidget *page, const RouteOptions &options);
    std::unique_ptr<Route> takeRoute(int index);
    void removeAt(int index);
    void finishRoute(std::unique_ptr<Route> route, const QVariant &result);
    void updateStack();
    void focusTop();
    int indexOfWidget(const QWidget *widget) const;
    void barrierTapped(QWidget *host);
    void routeWidgetDestroyed(QWidget *host);

    std::vector<std::unique_ptr<Route>> mRoutes;
    QList<NavigatorObserver *> mObservers;
};
