#pragma once

#include <QtCore/QPointer>

class QWidget;
class WebPageRoute;

// Web content in a page of the App: a Qt WebEngine view and the widget the engine shows the page
// in. What a click or a key does inside it, and what its own stops are called, are the page's
// (a document from the web), handled by the engine in a process of its own: the walks judge it
// through the view. They press none of its widgets, expect the view among the Tab stops, hear it
// by the view's name, and let the engine answer a key before they read where the focus went.
namespace WebContent {

// The web view w is, or lies in; nullptr for the App's own widgets.
QWidget *viewOf(const QWidget *w);

// A Tab pressed with the focus in a web view: the page's count of Tabs before it.
struct TabWatch {
    QPointer<WebPageRoute> route;
    QPointer<QWidget> view;
    int before = 0;
};
// Before the key: a watch when focused lies in a web view (the page then counts its Tabs from
// now), else none.
TabWatch watchTab(QWidget *focused);
// After the key: waits until the page has taken the Tab and either moved its focus among its own
// stops or handed the focus back to the window past its end. False when it did neither.
bool awaitTab(const TabWatch &watch);

} // namespace WebContent
