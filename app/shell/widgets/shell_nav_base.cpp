/*
 * Turns mouse, keyboard and screen-reader input on a set of navigation items into one signal,
 * itemTapped, while subclasses supply the geometry through itemRect and do the painting. Nothing
 * here changes mSelected after construction: a tap only emits the signal, and a subclass that
 * moves the selection then calls reportSelection. Keyboard focus is kept apart from the selection
 * in mFocused and goes back to the selected item whenever the bar gains focus. For screen readers,
 * a factory wraps the bar in a tab list whose tabs are made on demand and read their name, place
 * and state from the bar at each call.
 */
#include "shell/widgets/shell_nav_base.h"

#include "theme/app_palette.h"
#include "utils/russian_plural.h"
#include "widgets/kit/controls/focus_order.h"
#include "widgets/kit/controls/focus_ring.h"
#include "widgets/kit/controls/kit_chips.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QAccessibleActionInterface>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAccessibleWidget>

#include <map>

namespace {
constexpr qreal kDotSize = 8;
constexpr qreal kDotBorder = 1.2;
constexpr int kFocusInset = 3;

// One item of the bar as a screen reader sees it: a tab, selected or not.
class NavItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // A screen reader may hold this interface after the bar is gone, so the bar is kept in a
    // QPointer and the methods test it before use. The item is known by its index alone.
    NavItemAccessible(ShellNavBase *nav, int index) : mNav(nav), mIndex(index) {}

    bool isValid() const override { return mNav && mIndex < mNav->itemCount(); }
    // No QObject stands behind an item, so Qt cannot look its interface up by object. That is why
    // NavAccessible registers it by id and why the focus and selection events are built from the
    // interface itself.
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return mNav ? mNav->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return QAccessible::queryAccessibleInterface(mNav.data()); }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && mNav ? mNav->itemSpokenName(mIndex) : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!mNav)
            return {};
        // itemRect is in the bar's own coordinates, and accessibility wants screen coordinates, so
        // the corner is mapped and the size kept.
        const QRect r = mNav->itemRect(mIndex);
        return QRect(mNav->mapToGlobal(r.topLeft()), r.size());
    }
    QAccessible::Role role() const override { return QAccessible::PageTab; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!mNav) {
            s.invalid = true;
            return s;
        }
        s.selectable = true;
        s.selected = mNav->selectedIndex() == mIndex;
        s.focusable = true;
        // An item counts as focused only while the bar itself has the focus; mFocused keeps its
        // value after the focus has left.
        s.focused = mNav->hasFocus() && mNav->focusedItem() == mIndex;
        s.invisible = !mNav->isVisible();
        return s;
    }
    // The explicit cast matters: with two base classes, a plain this turned into void * would
    // point at the QAccessibleInterface part, and the caller would use the wrong vtable.
    void *interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override {
        if (mNav && action == pressAction())
            mNav->activateItem(mIndex);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QPointer<ShellNavBase> mNav;
    int mIndex;
};

// The bar: a tab list holding its items, then whatever widgets sit in it.
class NavAccessible : public QAccessibleWidget {
public:
    explicit NavAccessible(ShellNavBase *nav) : QAccessibleWidget(nav, QAccessible::PageTabList) {}
    // Registered interfaces belong to Qt's accessibility cache, so they are released by id and not
    // with delete.
    ~NavAccessible() override {
        for (const auto &[index, id] : mItems)
            QAccessible::deleteAccessibleInterface(id);
    }

    ShellNavBase *nav() const { return static_cast<ShellNavBase *>(widget()); }

    // Items take the first indices and child widgets follow. With 4 items, index 5 is child widget
    // 5 - 4 = 1, and indexOfChild turns it back into 4 + 1 = 5. The two methods must keep the same
    // order.
    int childCount() const override { return nav()->itemCount() + QAccessibleWidget::childCount(); }
    QAccessibleInterface *child(int index) const override {
        const int items = nav()->itemCount();
        if (index < 0)
            return nullptr;
        if (index >= items)
            return QAccessibleWidget::child(index - items);
        // Made on the first request and kept, so one index gives the same interface each time;
        // indexOfChild finds items by comparing pointers and relies on this.
        auto it = mItems.find(index);
        if (it == mItems.end()) {
            auto *item = new NavItemAccessible(nav(), index);
            it = mItems.emplace(index, QAccessible::registerAccessibleInterface(item)).first;
        }
        return QAccessible::accessibleInterface(it->second);
    }
    QAccessibleInterface *focusChild() const override {
        return nav()->hasFocus() ? child(nav()->focusedItem()) : QAccessibleWidget::focusChild();
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        for (const auto &[index, id] : mItems)
            if (QAccessible::accessibleInterface(id) == child)
                return index;
        const int widgetIndex = QAccessibleWidget::indexOfChild(child);
        return widgetIndex < 0 ? -1 : nav()->itemCount() + widgetIndex;
    }

private:
    mutable std::map<int, QAccessible::Id> mItems;
};

// Qt offers objects of other classes to this factory too; null means the object is not ours. The
// cast also accepts subclasses of the bar.
QAccessibleInterface *navFactory(const QString &, QObject *object) {
    if (auto *nav = qobject_cast<ShellNavBase *>(object))
        return new NavAccessible(nav);
    return nullptr;
}

} // namespace

// An initial index of -1 leaves nothing selected but still puts the keyboard on item 0. The static
// below runs its lambda once per process, when the first bar is built.
ShellNavBase::ShellNavBase(QList<ShellNavItem> items, int initialIndex, QWidget *parent)
    : QWidget(parent), mItems(std::move(items)), mSelected(initialIndex), mFocused(std::max(0, initialIndex)) {
    static const bool factoryInstalled = [] {
        QAccessible::installFactory(navFactory);
        return true;
    }();
    Q_UNUSED(factoryInstalled);
    // Tab focus only: a mouse click switches tabs without taking the keyboard focus from where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    // The name a screen reader gives the tab list when the focus comes into it.
    setAccessibleName(QStringLiteral("Разделы"));
    KitFocusRing::ensureInstalled();
    KitFocusRing::setPaintedByWidget(this);
}

void ShellNavBase::activateItem(int index) {
    if (index >= 0 && index < mItems.size())
        Q_EMIT itemTapped(index);
}

void ShellNavBase::setFocusedItem(int index) {
    // With no items the upper bound below would be -1, under the lower bound 0, which std::clamp
    // does not allow. Otherwise an index past the end lands on the last item: 9 of 4 items becomes
    // 3.
    if (mItems.isEmpty())
        return;
    mFocused = std::clamp(index, 0, int(mItems.size()) - 1);
    update();
    if (hasFocus() && QAccessible::isActive()) {
        if (QAccessibleInterface *item = QAccessible::queryAccessibleInterface(this)->child(mFocused)) {
            QAccessibleEvent event(item, QAccessible::Focus);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// The focus starts from the selected item each time, wherever the arrows had left it. The inner
// max keeps the range valid with no items, and a selection of -1 becomes 0. The delayed call reads
// mFocused when it runs, so an arrow key pressed in between is not undone.
void ShellNavBase::focusInEvent(QFocusEvent *event) {
    QWidget::focusInEvent(event);
    mFocused = std::clamp(mSelected, 0, std::max(0, int(mItems.size()) - 1));
    update();
    // The item is announced after the bar itself, which Qt announces once this returns.
    QTimer::singleShot(0, this, [this] { setFocusedItem(mFocused); });
}

void ShellNavBase::keyPressEvent(QKeyEvent *event) {
    const int to = KitFocusOrder::tabListTarget(event->key(), mFocused, int(mItems.size()), layoutDirection() == Qt::RightToLeft);
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_Select:
        // Enter on the numeric keypad carries KeypadModifier, so that one is let through. With
        // Ctrl, Shift or Alt held, the key skips both this branch and the move below and goes to
        // QWidget.
        if (event->modifiers() & ~Qt::KeypadModifier)
            break;
        event->accept();
        // Repeats of a held key are accepted but do nothing, so holding Enter switches once.
        if (!event->isAutoRepeat())
            activateItem(mFocused);
        return;
    default:
        break;
    }
    if (to >= 0 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        setFocusedItem(to);
        return;
    }
    QWidget::keyPressEvent(event);
}

// Call it after mSelected has its new value: the event says only that the selected flag changed,
// and the reader then asks state(), which compares with mSelected. Going from 2 to 0 sends an
// event for both items. An index of -1 has no child and is skipped.
void ShellNavBase::reportSelection(int previous) {
    if (previous == mSelected || !QAccessible::isActive())
        return;
    QAccessibleInterface *nav = QAccessible::queryAccessibleInterface(this);
    for (const int index : {previous, mSelected}) {
        if (QAccessibleInterface *item = nav ? nav->child(index) : nullptr) {
            QAccessible::State changed;
            changed.selected = true;
            QAccessibleStateChangeEvent event(item, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
}

// The ring is drawn 3 inside the item on each side, so a 72 high item gets a ring 66 high.
void ShellNavBase::paintFocusedItem(QPainter &p) const {
    if (KitFocusRing::visibleOn(this))
        KitFocusRing::paint(p, itemRect(mFocused).adjusted(kFocusInset, kFocusInset, -kFocusInset, -kFocusInset), 14,
                            this);
}

int ShellNavBase::indexAt(const QPoint &pos) const {
    for (int i = 0; i < mItems.size(); ++i) {
        if (itemRect(i).contains(pos))
            return i;
    }
    return -1;
}

// A press outside the items, or with another button, stores -1 and leaves the event unaccepted, so
// it travels on to the parent widget.
void ShellNavBase::mousePressEvent(QMouseEvent *event) {
    mPressedIndex = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    event->setAccepted(mPressedIndex >= 0);
}

void ShellNavBase::mouseReleaseEvent(QMouseEvent *event) {
    const int index = indexAt(event->position().toPoint());
    const bool tap = event->button() == Qt::LeftButton && index >= 0 && index == mPressedIndex;
    // Cleared before the signal, so a slot that comes back into the bar finds no press pending. A
    // press on item 1 released on item 2 emits nothing.
    mPressedIndex = -1;
    if (tap)
        Q_EMIT itemTapped(index);
}

void ShellNavBase::setUnreadCount(int count) {
    if (mUnread == count)
        return;
    mUnread = count;
    update();
    // Child 0 is tab 0, whose spoken name holds the count. With no items that index would mean a
    // child widget, hence the check.
    if (QAccessible::isActive() && !mItems.isEmpty()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        event.setChild(0);
        QAccessible::updateAccessibility(&event);
    }
}

// The count is spoken under the same condition as the dot is drawn, so what is heard and what is
// seen agree. The three forms are those Russian needs for 1, 3 and 5.
QString ShellNavBase::itemSpokenName(int index) const {
    const QString label = itemLabel(index);
    if (index != 0 || !unreadDotVisible())
        return label;
    return label + QStringLiteral(", ") +
           russianCount(mUnread, QStringLiteral("непрочитанное сообщение"), QStringLiteral("непрочитанных сообщения"),
                        QStringLiteral("непрочитанных сообщений"));
}

// An icon whose right edge is at 48 gets a dot from 48 + 5 - 8 = 45 to 53, overlapping it by 3.
void ShellNavBase::paintUnreadDot(QPainter &p, int index, const QRectF &icon) const {
    if (index != 0 || !unreadDotVisible())
        return;
    const AppPalette &pal = AppPalette::of(this);
    // Top-right corner of the dot 2 above and 5 right of the icon's top-right corner.
    const QRectF dot(icon.right() + 5 - kDotSize, icon.top() - 2, kDotSize, kDotSize);
    KitBadge::paint(p, dot, QString(), pal.accent, Qt::white, pal.surface, kDotBorder);
}

#include "moc_shell_nav_base.cpp"
