#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

// What kind of route a Navigator entry is: a full page, or a modal layered over one.
enum class RouteKind { Page, Dialog, Sheet, Menu };

// One entry of a Navigator's stack, as observers see it.
struct NavRoute {
    RouteKind kind = RouteKind::Page;
    bool fullscreenDialog = false; // a page presented as a full-screen dialog
    QString name;
    QPointer<QWidget> widget;
};

// Told about stack changes after they happen. previous is the route below (null when none).
class NavigatorObserver {
public:
    virtual ~NavigatorObserver() = default;
    virtual void didPush(const NavRoute &route, const NavRoute *previous) { Q_UNUSED(route) Q_UNUSED(previous) }
    virtual void didPop(const NavRoute &route, const NavRoute *previous) { Q_UNUSED(route) Q_UNUSED(previous) }
    virtual void didRemove(const NavRoute &route, const NavRoute *previous) { Q_UNUSED(route) Q_UNUSED(previous) }
    virtual void didReplace(const NavRoute *newRoute, const NavRoute *oldRoute) { Q_UNUSED(newRoute) Q_UNUSED(oldRoute) }
};
