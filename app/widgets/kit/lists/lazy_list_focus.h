#pragma once

#include <QtCore/QObject>

#include <functional>

class QAbstractScrollArea;
class QKeyEvent;
class QWidget;
class LazyListLayout;

// The keyboard in a LazyList: Tab and Shift+Tab go through the controls of the rows in row order,
// the Up and Down arrows from a row to the one above or below; the row moved to is built and
// scrolled into view. Tab into the list lands on the first row on screen (Shift+Tab: the last),
// moved there after Qt has told of the focus it landed on, so a screen reader hears one focus,
// the row's. Tab past the last row that comes round to what reads above the list starts the
// next lap at the list's top. Keys that scroll the view take the focus along.
class LazyListFocus : public QObject {
    Q_OBJECT
public:
    // What the scroll area does with a key or a Tab the rows do not take (its own, protected).
    using Fallback = std::function<bool(bool next)>;

    LazyListFocus(QAbstractScrollArea &area, LazyListLayout &layout);
    ~LazyListFocus() override;

    // Home, End and the arrows between rows; false for a key the scroll area should have.
    bool moveByKey(QKeyEvent *event);
    // Around a key the scroll area took: a focused control it scrolled out of sight is replaced
    // by one on screen.
    struct ScrollByKey {
        int row = -1;
        int offset = 0;
    };
    ScrollByKey beforeScrollKey() const;
    void afterScrollKey(ScrollByKey before);
    // Tab and Shift+Tab while the focus is in the list. page: on through the kit's order of a page
    // (QWidget's own step); area: the scroll area's own step.
    bool focusNextPrevChild(bool next, const Fallback &page, const Fallback &area);
    // A press on the list's ground (no row widget took it), at y in the viewport: Tab from the
    // list itself goes on from there.
    void groundPressed(int y);

private:
    // Gives the focus to a control of the first row from row on (step 1) or the last (step -1)
    // that has one, building and showing it; false when no row has one.
    bool focusRowFrom(int row, int step, bool last);
    void focusEntered(QWidget *old, QWidget *now);
    // Tab and Shift+Tab while the list itself has the focus (a click on its ground).
    bool focusFromList(bool next, const Fallback &page);
    // Gives the focus to the next control outside the list along the window's chain from start
    // (the one before it: next false); false when there is none.
    bool focusPastListFrom(QWidget *start, bool next);
    // Scrolls the least that shows widget, a control inside a row, whole below the covered top.
    void keepInView(QWidget *widget);

    QAbstractScrollArea &mArea;
    LazyListLayout &mLayout;
    bool mRedirectingFocus = false;
    // Where the ground was pressed, in content pixels; -1: not since the list took the focus.
    int mPressedAt = -1;
};
