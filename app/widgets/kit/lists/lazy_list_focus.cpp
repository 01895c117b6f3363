#include "widgets/kit/lists/lazy_list_focus.h"

#include "widgets/kit/lists/lazy_list_layout.h"

#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/focus_ring.h"

#include <QtCore/QPointer>
#include <QtCore/QScopedValueRollback>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>

LazyListFocus::LazyListFocus(QAbstractScrollArea &area, LazyListLayout &layout) : mArea(area), mLayout(layout) {
    KitFocusRing::ensureInstalled();
    connect(qApp, &QApplication::focusChanged, this, &LazyListFocus::focusEntered);
}

LazyListFocus::~LazyListFocus() {
    // The list's own destructor moves the focus on, after this part of it is gone.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

bool LazyListFocus::moveByKey(QKeyEvent *event) {
    // A key that moves the view takes the focus along when it was on a row: it never stays on a
    // control scrolled out of sight.
    const int row = mLayout.rowOf(QApplication::focusWidget());
    const int rowCount = mLayout.rowCount();
    if (event->key() == Qt::Key_Home && rowCount > 0) {
        mLayout.scrollToRow(0, LazyScrollHint::Top, false);
        if (row >= 0)
            focusRowFrom(0, 1, false);
        event->accept();
        return true;
    }
    if (event->key() == Qt::Key_End) {
        mLayout.scrollToEnd(false);
        if (row >= 0)
            focusRowFrom(rowCount - 1, -1, false);
        event->accept();
        return true;
    }
    const int step = event->key() == Qt::Key_Down ? 1 : event->key() == Qt::Key_Up ? -1 : 0;
    if (step != 0 && row >= 0 && event->modifiers() == Qt::NoModifier) {
        event->accept();
        focusRowFrom(row + step, step, false);
        return true;
    }
    return false;
}

LazyListFocus::ScrollByKey LazyListFocus::beforeScrollKey() const {
    return {mLayout.rowOf(QApplication::focusWidget()), mLayout.scrollOffset()};
}

void LazyListFocus::afterScrollKey(ScrollByKey before) {
    if (before.row < 0 || mLayout.scrollOffset() == before.offset)
        return;
    mLayout.layoutNow();
    if (QWidget *focused = QApplication::focusWidget(); focused && mLayout.rowOf(focused) >= 0) {
        const QRect shown(focused->mapTo(mArea.viewport(), QPoint(0, 0)), focused->size());
        if (shown.top() >= mLayout.coveredTop() && shown.bottom() < mLayout.viewportHeight())
            return;
    }
    const bool down = mLayout.scrollOffset() > before.offset;
    focusRowFrom(down ? mLayout.firstVisibleRow() : mLayout.lastVisibleRow(), down ? 1 : -1, false);
}

namespace {

// The list whose last row Tab is leaving forward, while the focus moves on.
QPointer<LazyListFocus> gLeavingForward;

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

bool LazyListFocus::focusRowFrom(int row, int step, bool last) {
    for (int r = row; r >= 0 && r < mLayout.rowCount(); r += step) {
        mLayout.scrollToRow(r, LazyScrollHint::EnsureVisible, false);
        mLayout.layoutNow();
        QWidget *widget = mLayout.rowWidget(r);
        const QList<QWidget *> stops = widget ? tabStopsOf(widget) : QList<QWidget *>();
        if (!stops.isEmpty()) {
            (last ? stops.last() : stops.first())->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}

void LazyListFocus::groundPressed(int y) { mPressedAt = mLayout.scrollOffset() + y; }

bool LazyListFocus::focusFromList(bool next, const Fallback &page) {
    // On from the row pressed, while it is on screen (else from the first row on screen, the
    // last going back): the next stop there is built and shown.
    const int first = mLayout.firstVisibleRow();
    const int last = mLayout.lastVisibleRow();
    int from = next ? first : last;
    const int pressed = mPressedAt - mLayout.scrollOffset();
    if (first >= 0 && pressed >= 0 && pressed < mLayout.viewportHeight()) {
        for (int r = first; r <= last; ++r) {
            const QRect rect = mLayout.rowRect(r);
            if (next && rect.bottom() >= pressed) {
                from = r;
                break;
            }
            if (!next && rect.top() <= pressed)
                from = r;
        }
    }
    if (from >= 0 && focusRowFrom(from, next ? 1 : -1, !next))
        return true;
    // No stop that way in the rows: on past the list, not back among the rows it left behind
    // (those above the view are built, and Qt's chain would take them).
    const QScopedValueRollback<QPointer<LazyListFocus>> leaving(gLeavingForward, next ? this : gLeavingForward.data());
    if (QWidget *scope = KitFocusOrder::scopeAbove(&mArea)) {
        if (QWidget *to = KitFocusOrder::stopBeside(scope, &mArea, next)) {
            to->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
        return page(next);
    }
    return focusPastListFrom(&mArea, next) || page(next);
}

bool LazyListFocus::focusPastListFrom(QWidget *start, bool next) {
    for (QWidget *w = next ? start->nextInFocusChain() : start->previousInFocusChain(); w && w != start;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (mArea.isAncestorOf(w) || !(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled() ||
            w->window() != mArea.window())
            continue;
        w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    return false;
}

bool LazyListFocus::focusNextPrevChild(bool next, const Fallback &page, const Fallback &area) {
    QWidget *focused = QApplication::focusWidget();
    // Only after a press on the ground: a list Tab reached keeps Qt's order into its rows.
    if (focused == &mArea && mPressedAt >= 0)
        return focusFromList(next, page);
    const int row = mLayout.rowOf(focused);
    if (row < 0)
        return area(next);
    const QList<QWidget *> stops = tabStopsOf(mLayout.rowWidget(row));
    const qsizetype at = stops.indexOf(focused);
    const qsizetype to = at + (next ? 1 : -1);
    if (at >= 0 && to >= 0 && to < stops.size()) {
        stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
        return true;
    }
    if (focusRowFrom(row + (next ? 1 : -1), next ? 1 : -1, !next))
        return true;
    const QScopedValueRollback<QPointer<LazyListFocus>> leaving(gLeavingForward, next ? this : gLeavingForward.data());
    // Past the first or last row: a page in the kit's order goes on after the list as it reads;
    // elsewhere on to the control the window's chain has before or after the list's rows.
    if (KitFocusOrder::scopeAbove(&mArea))
        return page(next);
    return focusPastListFrom(focused, next) || area(next);
}

void LazyListFocus::focusEntered(QWidget *old, QWidget *now) {
    if (old == &mArea)
        mPressedAt = -1;
    // A row kept built for the focus it held goes once the focus has left it.
    if (old && mLayout.rowOf(old) >= 0 && mLayout.rowOf(now) != mLayout.rowOf(old))
        mLayout.scheduleLayout();
    // Tab past the last row came round to what reads before the list (a page's bar, the rail):
    // the next lap starts at the list's top, as a page's does, not among its lower rows again.
    if (gLeavingForward == this && now && mLayout.rowOf(now) < 0 && now->window() == mArea.window()) {
        QWidget *viewport = mArea.viewport();
        const int rowsBottom = viewport->mapTo(mArea.window(), QPoint(0, viewport->height())).y();
        if (now->mapTo(mArea.window(), QPoint(0, 0)).y() < rowsBottom)
            QMetaObject::invokeMethod(
                this, [this] { mLayout.scrollToRow(0, LazyScrollHint::Top, false); }, Qt::QueuedConnection);
    }
    if (!now || mRedirectingFocus || (now != &mArea && mLayout.rowOf(now) < 0))
        return;
    const Qt::FocusReason reason = KitFocusRing::lastFocusReason();
    // Tab from outside the rows (a bar laid over the list is outside too) lands on the list
    // itself or on whichever row widget comes next in the chain (rows are reused out of order,
    // and those kept built above the view read first): move it to the first row on screen, or
    // the last one going back.
    const bool fromRows = old && (old == &mArea || mArea.viewport()->isAncestorOf(old));
    if (!fromRows && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
        const bool back = reason == Qt::BacktabFocusReason;
        const int row = back ? mLayout.lastVisibleRow() : mLayout.firstVisibleRow();
        if (row >= 0 && mLayout.rowOf(now) != row) {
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
    if (now != &mArea && KitFocusRing::showsWhereFocusGoes(reason))
        keepInView(now);
}

void LazyListFocus::keepInView(QWidget *widget) {
    // Not from inside a layout: the focus moves while rows are bound and hidden.
    if (mLayout.inLayout())
        return;
    mLayout.layoutNow();
    const QRect shown(widget->mapTo(mArea.viewport(), QPoint(0, 0)), widget->size());
    const int coveredTop = mLayout.coveredTop();
    const int viewportHeight = mLayout.viewportHeight();
    int delta = 0;
    if (shown.top() < coveredTop || shown.height() > viewportHeight - coveredTop)
        delta = shown.top() - coveredTop;
    else if (shown.bottom() >= viewportHeight)
        delta = shown.bottom() - viewportHeight + 1;
    if (delta != 0)
        mLayout.scrollBy(delta);
}

#include "moc_lazy_list_focus.cpp"
