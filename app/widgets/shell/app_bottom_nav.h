#pragma once

#include "widgets/shell/shell_nav_item.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QVariantAnimation;

// The main shell's bottom bar on narrow windows: a translucent rounded bar with one item per tab
// and a notch that moves to the selected item. The selected item sits in the notch. Tab 0 can
// carry an unread dot while it is not the selected item.
class AppBottomNav : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 62;
    static constexpr int kBarRadius = 20;
    static constexpr int kSidePadding = 16;
    static constexpr int kBottomPadding = 12;
    // Room above the bar for the part of the notch circle that stands out of it.
    static constexpr int kNotchRise = 14;
    static constexpr int kNotchMoveMs = 320;

    AppBottomNav(QList<ShellNavItem> items, int initialIndex, QWidget *parent = nullptr);

    int selectedIndex() const { return mSelected; }
    // Selects index and moves the notch there (animated).
    void moveNotchTo(int index);
    // Where the notch is now, in item units (fractional while it moves).
    qreal notchPosition() const { return mNotchPos; }
    QVariantAnimation *notchAnimation() const { return mAnimation; }

    void setUnreadCount(int count);
    int unreadCount() const { return mUnread; }
    // The dot on tab 0: some unread messages, and tab 0 is not the selected item.
    bool unreadDotVisible() const { return mUnread >= 1 && mSelected != 0; }

    // The tappable area of item index.
    QRect itemRect(int index) const;
    QRect barRect() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void itemTapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int indexAt(const QPoint &pos) const;
    QPointF itemCentre(qreal index) const;

    QList<ShellNavItem> mItems;
    int mSelected;
    qreal mNotchPos;
    int mUnread = 0;
    int mPressedIndex = -1;
    QVariantAnimation *mAnimation;
};
