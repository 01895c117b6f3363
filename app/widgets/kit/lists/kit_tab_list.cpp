#include "widgets/kit/lists/kit_tab_list.h"

#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/pressable.h"
#include "widgets/kit/lists/kit_horizontal_strip.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QAccessibleWidget>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

namespace {

QAccessibleInterface *tabListFactory(const QString &, QObject *object) {
    if (auto *list = qobject_cast<KitTabList *>(object))
        return new QAccessibleWidget(list, QAccessible::PageTabList);
    return nullptr;
}

} // namespace

KitTabList::KitTabList(const QString &name, int spacing, QWidget *parent)
    : QWidget(parent), mStrip(new KitHorizontalStrip(spacing)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(tabListFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    KitFocusRing::ensureInstalled();
    setAccessibleName(name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(mStrip);
}

void KitTabList::addTab(Pressable *tab) {
    tab->setAccessibleRole(QAccessible::PageTab);
    tab->installEventFilter(this);
    mTabs << tab;
    mStrip->addWidget(tab);
    setSelectedIndex(mSelected < 0 ? 0 : mSelected);
}

void KitTabList::setSelectedIndex(int index) {
    if (index < 0 || index >= count())
        return;
    mSelected = index;
    for (int i = 0; i < count(); ++i)
        mTabs[i]->setAccessibleChecked(i == index);
    setTabStop(index);
}

void KitTabList::setTabStop(int index) {
    // The others are reached with the arrows (or a click), not with Tab.
    for (int i = 0; i < count(); ++i)
        mTabs[i]->setFocusPolicy(i == index ? Qt::StrongFocus : Qt::ClickFocus);
}

bool KitTabList::eventFilter(QObject *watched, QEvent *event) {
    // Tab goes on from the tab the arrows moved to; once the focus has left the row, Tab comes
    // back to the selected one.
    if (event->type() == QEvent::FocusOut) {
        QWidget *now = QApplication::focusWidget();
        if (!now || !mTabs.contains(qobject_cast<Pressable *>(now)))
            setTabStop(mSelected);
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *key = static_cast<QKeyEvent *>(event);
    const int at = int(mTabs.indexOf(static_cast<Pressable *>(watched)));
    if (at < 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    const int to = KitFocusOrder::tabListTarget(key->key(), at, count(), layoutDirection() == Qt::RightToLeft);
    if (to < 0)
        return false;
    setTabStop(to);
    // Given as by Tab: the ring shows and the strip scrolls the tab into view.
    mTabs[to]->setFocus(to > at ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

#include "moc_kit_tab_list.cpp"
