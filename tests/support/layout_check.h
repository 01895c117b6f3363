#pragma once

#include <QtCore/QStringList>

class QWidget;

// What a person would see wrong in a window as it is laid out now, one line per fault:
//   clipped    a visible label, button, field or chip cut by an ancestor or the window
//              (scroll areas may cut along the axis they scroll in);
//   text       a label's or button's text larger than its rect (elided labels cut on purpose);
//   elided     a short text (a title, a name, a tab's label) painted cut with "…";
//   overlap    two interactive widgets, neither inside the other, sharing more than a sliver;
//   text overlap the drawn texts of two widgets, neither inside the other, over each other;
//   unreachable a button-like control whose centre hit-tests to a widget that would take the
//              press for itself (another control, or a label that swallows presses);
//   focus ring cut  the keyboard's focus ring (the kit's "kitFocusRing") not shown whole;
//   scrollbar  a native scroll bar shown inside a kit field's rounded frame.
// Widgets are named "Class#objectName 'text'" so a failing run says what to look at.
namespace LayoutCheck {

QStringList faults(QWidget *window);

// The focus ring fault of window now, empty when the ring shows whole or does not show.
QString focusRingCut(QWidget *window);

// The whole text a widget holds (a label's, a button's, an elided label's before it is cut).
QString textOf(const QWidget *w);

// Whether widget takes a mouse press for itself (a control, a field, a label with text
// interaction); plain containers and labels pass it on to their parents.
bool takesPresses(const QWidget *widget);

// The part of widget that a user sees inside its ancestors and the window, in window
// coordinates; scrollable axes are cut too (what is scrolled away is not seen).
QRect visibleRect(QWidget *window, const QWidget *widget);

} // namespace LayoutCheck
