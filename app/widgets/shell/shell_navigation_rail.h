#pragma once

#include "widgets/shell/shell_nav_item.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

// The main shell's navigation rail on wide windows: one destination per tab, the selected one
// with its icon larger and in the accent colour on a soft accent indicator. Compact: labels under
// the icons; extended: labels beside them.
class ShellNavigationRail : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCompactWidth = 88;
    static constexpr int kExtendedWidth = 220;

    ShellNavigationRail(QList<ShellNavItem> items, int initialIndex, QWidget *parent = nullptr);

    int selectedIndex() const { return mSelected; }
    void setSelectedIndex(int index);
    bool isExtended() const { return mExtended; }
    void setExtended(bool extended);
    int railWidth() const { return mExtended ? kExtendedWidth : kCompactWidth; }

    QRect itemRect(int index) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void itemTapped(int index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int indexAt(const QPoint &pos) const;

    QList<ShellNavItem> mItems;
    int mSelected;
    bool mExtended = false;
    int mPressedIndex = -1;
};
