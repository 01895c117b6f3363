#pragma once

#include <QtCore/QList>
#include <QtCore/QRect>

class QWidget;

// Tab in reading order. Qt's focus chain is the order widgets were made in, so a row added when
// its data arrives goes to the end of the window's chain, wherever it shows. Inside a scope (the
// navigator's pages and modals) Tab goes through the controls as they read instead: depth first,
// the children of a widget in the order of its layout (nested layouts in turn, a grid by rows),
// those placed by hand (overlays, the rows of a lazy list) by their place, top first, then left.
namespace KitFocusOrder {

// What Tab does past the last control of a scope (Shift+Tab before the first).
enum class AtEnd {
    Wrap,  // back to its first control (a modal keeps the keyboard)
    Leave, // on to what comes after it: the scope above, else the window's chain
};

// The Tab stops inside root in reading order: visible, enabled, taking Tab focus, no proxy.
QList<QWidget *> stops(QWidget *root);

// Moves the focus from the focused widget inside root to the next (previous) stop. False when
// it did not move: the focus is not inside root, or it is past the end and the scope above
// should go on (Leave inside another scope).
bool move(QWidget *root, bool next, AtEnd atEnd);

// The stop that reads next after from inside root (from and what it holds left out), else the
// one before it; nullptr when root holds no other.
QWidget *nearestStop(QWidget *root, QWidget *from);

// The stop that reads right after from inside root (before it: next false), from and what it
// holds left out; nullptr when there is none that way.
QWidget *stopBeside(QWidget *root, QWidget *from, bool next);

// The item a key moves a tab list's focus to from item at of count: the arrows to the item
// beside it, round at the ends (Left and Right mirrored right to left), Home and End to the
// first and the last; -1 for other keys.
int tabListTarget(int key, int at, int count, bool mirrored = false);

// Only the children of parent that reach into area (parent's coordinates) are read: a list that
// builds rows beyond its view gives the part on screen, so Tab into it lands on a row a user sees.
// An empty area drops the limit.
void setShownArea(QWidget *parent, const QRect &area);

// Marks root as a scope; scopeAbove is the nearest scope that holds widget (not widget itself).
void setScope(QWidget *root);
QWidget *scopeAbove(const QWidget *widget);

} // namespace KitFocusOrder
