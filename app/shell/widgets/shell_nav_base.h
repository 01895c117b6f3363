#pragma once

#include "navigation/shell_tab_aware.h"
#include "shell/widgets/shell_nav_item.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QPainter;

// What the bottom bar and the rail share: the tab items, the selected one, and a tap that is
// a press and a release on the same item.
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

Q_SIGNALS:
    void itemTapped(int index);

protected:
    ShellNavBase(QList<ShellNavItem> items, int initialIndex, QWidget *parent);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    int indexAt(const QPoint &pos) const;
    // The dot at the top-right corner of tab 0's icon, when it is visible.
    void paintUnreadDot(QPainter &p, int index, const QRectF &icon) const;

    QList<ShellNavItem> mItems;
    int mSelected;

private:
    int mPressedIndex = -1;
    int mUnread = 0;
};
