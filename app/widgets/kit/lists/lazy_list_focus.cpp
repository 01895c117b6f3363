#include "widgets/kit/lists/lazy_list.h"

#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/focus_ring.h"

#include <QtCore/QPointer>
#include <QtCore/QScopedValueRollback>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

void LazyList::keyPressEvent(QKeyEvent *event) {
    // A key that moves the view takes the focus along when it was on a row: it never stays on a
    // control scrolled out of sight.
    const int row = rowOf(QApplication::focusWidget());
    if (event->key() == Qt::Key_Home && rowCount() > 0) {
        scrollToRow(0, ScrollHint::Top);
        if (row >= 0)
            focusRowFrom(0, 1, false);
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_End) {
        scrollToEnd();
        if (row >= 0)
            focusRowFrom(rowCount() - 1, -1, false);
        event->accept();
        return;
    }
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step != 0 && row >= 0 && event->modifiers() == Qt::NoModifier) {
        event->accept();
        focusRowFrom(row + step, step, false);
        return;
    }
    const int before = mScrollY;
    QAbstractScrollArea::keyPressEvent(event);
    if (row < 0 || mScrollY == before)
        return;
    layoutNow();
    if (QWidget *focused = QApplication::focusWidget(); focused && rowOf(focused) >= 0) {
        const QRect shown(focused->mapTo(viewport(), QPoint(0, 0)), focused->size());
        if (shown.top() >= mCoveredTop && shown.bottom() < viewportHeight())
            return;
    }
    const bool down = mScrollY > before;
    focusRowFrom(down ? firstVisibleRow() : lastVisibleRow(), down ? 1 : -1, false);
}

namespace {

// The list whose last row Tab is leaving forward, while the focus moves on.
QPointer<LazyList> gLeavingForward;

// The controls of row that Tab stops at, in the order of the focus chain.
QList<QWidget *> tabStopsOf(QWidget *row) {
    QList<QWidget *> stops;
    QWidget *w = row;
    do {
        if ((w == row || row->isAncestorOf(w)) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(row) &&
            w->isEnabled())
            stops << w;
        w = w->nextInFocusChain();
    } while (w && w != row);
    return stops;
}

} // namespace

bool LazyList::focusRowFrom(int row, int step, bool last) {
    for (int r = row; r >= 0 && r < rowCount(); r += step) {
        scrollToRow(r, ScrollHint::EnsureVisible);
        layoutNow();
        QWidget *widget = rowWidget(r);
        const QList<QWidget *> stops = widget ? tabStopsOf(widget) : QList<QWidget *>();
        if (!stops.isEmpty()) {
            (last ? stops.last() : stops.first())->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

bool LazyList::focusNextPrevChild(bool next) {
    QWidget *focused = QApplication::focusWidget();
    const int row = rowOf(focused);
    if (row < 0)
        return QAbstractScrollArea::focusNextPrevChild(next);
    const QList<QWidget *> stops = tabStopsOf(rowWidget(row));
    const qsizetype at = stops.indexOf(focused);
    const qsizetype to = at + (next ? 1 : -1);
    if (at >= 0 && to >= 0 && to < stops.size()) {
        stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    if (focusRowFrom(row + (next ? 1 : -1), next ? 1 : -1, !next))
        return true;
    const QScopedValueRollback<QPointer<LazyList>> leaving(gLeavingForward, next ? this : gLeavingForward.data());
    // Past the first or last row: a page in the kit's order goes on after the list as it reads;
    // elsewhere on to the control the window's chain has before or after the list's rows.
    if (KitFocusOrder::scopeAbove(this))
        return QWidget::focusNextPrevChild(next);
    for (QWidget *w = next ? focused->nextInFocusChain() : focused->previousInFocusChain(); w && w != focused;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled() ||
            w->window() != window())
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void LazyList::focusEntered(QWidget *old, QWidget *now) {
    // A row kept built for the focus it held goes once the focus has left it.
    if (old && rowOf(old) >= 0 && rowOf(now) != rowOf(old))
        scheduleLayout();
    // Tab past the last row came round to what reads before the list (a page's bar, the rail):
    // the next lap starts at the list's top, as a page's does, not among its lower rows again.
    if (gLeavingForward == this && now && rowOf(now) < 0 && now->window() == window()) {
        const int rowsBottom = viewport()->mapTo(window(), QPoint(0, viewport()->height())).y();
        if (now->mapTo(window(), QPoint(0, 0)).y() < rowsBottom)
            QMetaObject::invokeMethod(this, [this] { scrollToRow(0, ScrollHint::Top); }, Qt::QueuedConnection);
    }
    if (!now || mRedirectingFocus || (now != this && rowOf(now) < 0))
        return;
    const Qt::FocusReason reason = KitFocusRing::lastFocusReason();
    // Tab from outside the rows (a bar laid over the list is outside too) lands on the list
    // itself or on whichever row widget comes next in the chain (rows are reused out of order,
    // and those kept built above the view read first): move it to the first row on screen, or
    // the last one going back.
    const bool fromRows = old && (old == this || viewport()->isAncestorOf(old));
    if (!fromRows && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
        const bool back = reason == Qt::BacktabFocusReason;
        const int row = back ? lastVisibleRow() : firstVisibleRow();
        if (row >= 0 && rowOf(now) != row) {
            // After Qt has told of this focus: moved from inside its report, the row's own
            // report would come first and a screen reader would end on the one left.
            QMetaObject::invokeMethod(
                this,
                [this, now = QPointer<QWidget>(now), row, back] {
                    if (!now || QApplication::focusWidget() != now)
                        return;
                    const QScopedValueRollback<bool> guard(mRedirectingFocus, true);
                    focusRowFrom(row, back ? -1 : 1, back);
                },
                Qt::QueuedConnection);
            return;
        }
    }
    // Wherever else the focus came from (a closing page handing it back, the code), it shows.
    if (now != this && KitFocusRing::showsWhereFocusGoes(reason))
        keepInView(now);
}

void LazyList::keepInView(QWidget *widget) {
    // Not from inside a layout: the focus moves while rows are bound and hidden.
    if (mInLayout)
        return;
    layoutNow();
    const QRect shown(widget->mapTo(viewport(), QPoint(0, 0)), widget->size());
    int delta = 0;
    if (shown.top() < mCoveredTop || shown.height() > viewportHeight() - mCoveredTop)
        delta = shown.top() - mCoveredTop;
    else if (shown.bottom() >= viewportHeight())
        delta = shown.bottom() - viewportHeight() + 1;
    if (delta == 0)
        return;
    stopScrollAnimation();
    verticalScrollBar()->setValue(std::clamp(mScrollY + delta, 0, maxScroll()));
}
