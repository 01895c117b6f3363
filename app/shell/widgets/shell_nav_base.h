#pragma once

#include "shell/widgets/shell_nav_item.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

// What the bottom bar and the rail share: the tab items, the selected one, and a tap that is
// a press and a release on the same item.
// Icon sizes of a tab item, the same in the bar and the rail.
constexpr int kIconSize = 22;
constexpr int kSelectedIconSize = 24;

class ShellNavBase : public QWidget {
    Q_OBJECT
public:
    int selectedIndex() const { return mSelected; }
    // The tappable area of item index (empty when there is no such item).
    virtual QRect itemRect(int index) const = 0;

Q_SIGNALS:
    void itemTapped(int index);

protected:
    ShellNavBase(QList<ShellNavItem> items, int initialIndex, QWidget *parent);

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    int indexAt(const QPoint &pos) const;

    QList<ShellNavItem> mItems;
    int mSelected;

private:
    int mPressedIndex = -1;
};
