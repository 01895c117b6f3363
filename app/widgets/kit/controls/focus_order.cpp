/*
 * Works out the order in which Tab walks the controls below a root widget and moves the focus
 * along it. collect() goes through the tree depth first and takes each widget's children from
 * orderedChildren(), which merges the layout's items with those placed by hand. move() and
 * stopBeside() look up the present widget in that list and step from there. The list is built anew
 * on each call; what persists is the scope mark and the shown area, kept as dynamic properties on
 * the widgets.
 */
#include "widgets/kit/controls/focus_order.h"

#include <QtCore/QSet>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLayout>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace {

constexpr const char *kScopeProperty = "kitFocusOrderScope";
constexpr const char *kShownAreaProperty = "kitFocusOrderShownArea";

// Visibility is not tested here: orderedChildren() drops hidden widgets and firstOutside() checks
// it on its own. A widget with a focus proxy is left out because focus given to it goes on to the
// proxy.
bool isStop(const QWidget *w) {
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !w->focusProxy() && w->isEnabled();
}

// Top first, then left; of two at the same place the one drawn over the other (an app bar over
// its list) first.
bool readsBefore(const QWidget *a, const QWidget *b) {
    // Positions are relative to the parent, so a and b must be siblings.
    const QPoint pa = a->pos();
    const QPoint pb = b->pos();
    if (pa != pb)
        return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
    // Qt draws later children over earlier ones, so the higher index reads first.
    const QObjectList &siblings = a->parent()->children();
    return siblings.indexOf(a) > siblings.indexOf(b);
}

// The widgets a layout places, in the order they read.
void collectLayout(const QLayout *layout, QList<QWidget *> &out) {
    struct Placed {
        int row, column;
        QLayoutItem *item;
    };
    QList<Placed> items;
    const auto *grid = qobject_cast<const QGridLayout *>(layout);
    for (int i = 0; i < layout->count(); ++i) {
        // Outside a grid the index serves as the column, which keeps the layout's own item order.
        Placed placed{0, i, layout->itemAt(i)};
        if (grid) {
            int rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(i, &placed.row, &placed.column, &rowSpan, &columnSpan);
        }
        items << placed;
    }
    if (grid)
        std::stable_sort(items.begin(), items.end(), [](const Placed &a, const Placed &b) {
            return a.row != b.row ? a.row < b.row : a.column < b.column;
        });
    if (const auto *box = qobject_cast<const QBoxLayout *>(layout);
        box && (box->direction() == QBoxLayout::RightToLeft || box->direction() == QBoxLayout::BottomToTop))
        std::reverse(items.begin(), items.end());
    for (const Placed &placed : std::as_const(items)) {
        if (QWidget *w = placed.item->widget())
            out << w;
        else if (const QLayout *inner = placed.item->layout())
            collectLayout(inner, out);
    }
}

// The shown children of w in reading order: its layout's, with those placed by hand merged in by
// their place.
QList<QWidget *> orderedChildren(const QWidget *w) {
    QList<QWidget *> laidOut;
    if (const QLayout *layout = w->layout())
        collectLayout(layout, laidOut);
    const QSet<QWidget *> inLayout(laidOut.cbegin(), laidOut.cend());
    QList<QWidget *> byHand;
    for (QObject *child : w->children()) {
        auto *c = qobject_cast<QWidget *>(child);
        if (c && !c->isWindow() && !c->isHidden() && !inLayout.contains(c))
            byHand << c;
    }
    // By lines: sorted by their tops, a widget that starts above the bottom of the line's first
    // one is on that line (a button a little higher than the one beside it); each line left to
    // right.
    std::sort(byHand.begin(), byHand.end(), readsBefore);
    for (qsizetype start = 0; start < byHand.size();) {
        // bottom() is top + height - 1: a first widget at y 10 and 30 high ends at 39, so one at y
        // 39 joins its line and one at y 40 starts the next.
        const int lineBottom = byHand[start]->geometry().bottom();
        qsizetype end = start + 1;
        while (end < byHand.size() && byHand[end]->y() <= lineBottom)
            ++end;
        std::stable_sort(byHand.begin() + start, byHand.begin() + end,
                         [](const QWidget *a, const QWidget *b) { return a->x() < b->x(); });
        start = end;
    }
    QList<QWidget *> ordered;
    ordered.reserve(laidOut.size() + byHand.size());
    qsizetype next = 0;
    for (QWidget *c : std::as_const(laidOut)) {
        if (c->parentWidget() != w || c->isHidden() || c->isWindow())
            continue;
        while (next < byHand.size() && readsBefore(byHand[next], c))
            ordered << byHand[next++];
        ordered << c;
    }
    while (next < byHand.size())
        ordered << byHand[next++];
    return ordered;
}

// Depth first: the stops below w, and also (when met) the widget that has the focus now.
void collect(const QWidget *w, const QWidget *also, QList<QWidget *> &out) {
    // An unset property gives an empty rectangle, which means no limit.
    const QRect shown = w->property(kShownAreaProperty).toRect();
    for (QWidget *c : orderedChildren(w)) {
        // The tracked widget and its ancestors pass even outside the area; otherwise a focused row
        // scrolled out of view would lose its place in the order.
        if (!shown.isEmpty() && !shown.intersects(c->geometry()) && c != also && !(also && c->isAncestorOf(also)))
            continue;
        if (c == also || isStop(c))
            out << c;
        collect(c, also, out);
    }
}

QWidget *firstOutside(QWidget *root, QWidget *from, bool next) {
    // The focus chain is a ring, so the walk ends when it comes back to from.
    for (QWidget *w = next ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = next ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w != root && !root->isAncestorOf(w) && w->window() == root->window() && isStop(w) && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

namespace KitFocusOrder {

QList<QWidget *> stops(QWidget *root) {
    QList<QWidget *> out;
    if (root)
        collect(root, nullptr, out);
    return out;
}

bool move(QWidget *root, bool next, AtEnd atEnd) {
    QWidget *focused = QApplication::focusWidget();
    if (!root || !focused || (focused != root && !root->isAncestorOf(focused)))
        return false;
    QList<QWidget *> order;
    collect(root, focused, order);
    // When root itself has the focus it is not in the list and at is -1: forward then starts at
    // entry 0, backward at order.size() - 1.
    const qsizetype at = order.indexOf(focused);
    if (at < 0 && focused != root)
        return false; // inside something hidden
    const Qt::FocusReason reason = next ? Qt::TabFocusReason : Qt::BacktabFocusReason;
    QWidget *to = nullptr;
    if (next) {
        for (qsizetype i = at + 1; !to && i < order.size(); ++i)
            to = order[i] != focused ? order[i] : nullptr;
    } else {
        for (qsizetype i = (at < 0 ? order.size() : at) - 1; !to && i >= 0; --i)
            to = order[i] != focused ? order[i] : nullptr;
    }
    if (!to && atEnd == AtEnd::Leave) {
        // Inside another scope the caller goes on with that one; the window's chain is for an
        // outermost scope.
        if (scopeAbove(root))
            return false;
        to = firstOutside(root, focused, next);
    }
    if (!to) {
        // Forward keeps the first stop found, backward ends with the last. Leave also comes here
        // when the chain holds no stop outside root.
        for (QWidget *w : std::as_const(order))
            if (w != focused && isStop(w))
                to = next ? (to ? to : w) : w;
    }
    if (!to)
        return focused != root;
    to->setFocus(reason);
    return true;
}

int tabListTarget(int key, int at, int count, bool mirrored) {
    if (count <= 0)
        return -1;
    const int last = count - 1;
    // An at of -1 (no current item) works too: back gives the last item, forward the first. With
    // count 4, forward from 3 gives 0 and back from 0 gives 3.
    const int back = at > 0 ? at - 1 : last;
    const int forward = at < last ? at + 1 : 0;
    switch (key) {
    case Qt::Key_Left:
        return mirrored ? forward : back;
    case Qt::Key_Right:
        return mirrored ? back : forward;
    case Qt::Key_Up:
        return back;
    case Qt::Key_Down:
        return forward;
    case Qt::Key_Home:
        return 0;
    case Qt::Key_End:
        return last;
    default:
        return -1;
    }
}

QWidget *nearestStop(QWidget *root, QWidget *from) {
    QWidget *after = stopBeside(root, from, true);
    return after ? after : stopBeside(root, from, false);
}

QWidget *stopBeside(QWidget *root, QWidget *from, bool next) {
    if (!root || !from || !root->isAncestorOf(from))
        return nullptr;
    QList<QWidget *> order;
    // from is passed as the tracked widget, so it has a place in the list even when it is no stop
    // itself.
    collect(root, from, order);
    const qsizetype at = order.indexOf(from);
    if (at < 0)
        return nullptr;
    // What from holds follows it directly in depth-first order and is stepped over.
    for (qsizetype i = at + (next ? 1 : -1); i >= 0 && i < order.size(); i += next ? 1 : -1)
        if (!from->isAncestorOf(order[i]))
            return order[i];
    return nullptr;
}

void setShownArea(QWidget *parent, const QRect &area) {
    // Setting a property sends a change event, so an equal area is not written again.
    if (parent->property(kShownAreaProperty).toRect() != area)
        parent->setProperty(kShownAreaProperty, area);
}

void setScope(QWidget *root) { root->setProperty(kScopeProperty, true); }

QWidget *scopeAbove(const QWidget *widget) {
    for (QWidget *p = widget ? widget->parentWidget() : nullptr; p; p = p->parentWidget())
        if (p->property(kScopeProperty).toBool())
            return p;
    return nullptr;
}

} // namespace KitFocusOrder
