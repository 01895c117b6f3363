#pragma once

#include "navigation/shell_tab_aware.h"
#include "shell/widgets/shell_nav_item.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QPainter;

// What the bottom bar and the rail share: the tab items, the selected one, and a tap that is
// a press and a release on the same item. The keyboard moves through the items as through the
// tabs of a tab bar: Tab gives the bar the focus on its selected item, the arrows, Home and End
// move it to another item (ringed), Enter and Space switch to that tab. A screen reader reads the
// bar as a tab list named "Разделы" whose tabs are the items, with the selected one reported as it
// changes.
// Icon sizes of a tab item, the same in the bar and the rail.
constexpr int kIconSize = ShellNavPlaced::kItemIconSize;
constexpr int kSelectedIconSize = 24;

class ShellNavBase : public QWidget {
    Q_OBJECT
public:
    int selectedIndex() const { return mSelected; }
    // The tappable area of item index (empty when there is no such item).
    virtual QRect itemRect(int index) const = 0;

    // Unread support messages: a dot on tab 0 while it is not the selected item.
    void setUnreadCount(int count);
    int unreadCount() const { return mUnread; }
    bool unreadDotVisible() const { return mUnread >= 1 && mSelected != 0; }

    int itemCount() const { return int(mItems.size()); }
    QString itemLabel(int index) const { return index >= 0 && index < mItems.size() ? mItems[index].label : QString(); }
    // What a screen reader says for item index: its label and, with the dot shown, the unread count.
    QString itemSpokenName(int index) const;
    // The item the keyboard is on (the selected one until the arrows move it).
    int focusedItem() const { return mFocused; }
    // Switches to item index as a tap on it does.
    void activateItem(int index);

Q_SIGNALS:
    void itemTapped(int index);

protected:
    ShellNavBase(QList<ShellNavItem> items, int initialIndex, QWidget *parent);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    // Subclasses call it when mSelected changed from previous (screen readers hear of it).
    void reportSelection(int previous);
    // The keyboard's ring around the focused item, at the end of a subclass's paintEvent.
    void paintFocusedItem(QPainter &p) const;
    int indexAt(const QPoint &pos) const;
    // The dot at the top-right corner of tab 0's icon, when it is visible.
    void paintUnreadDot(QPainter &p, int index, const QRectF &icon) const;

    QList<ShellNavItem> mItems;
    int mSelected;

private:
    void setFocusedItem(int index);

    int mPressedIndex = -1;
    int mFocused = 0;
    int mUnread = 0;
};
