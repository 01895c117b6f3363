#include "shell/widgets/shell_nav_base.h"

#include <QtGui/QMouseEvent>

ShellNavBase::ShellNavBase(QList<ShellNavItem> items, int initialIndex, QWidget *parent)
    : QWidget(parent), mItems(std::move(items)), mSelected(initialIndex) {}

int ShellNavBase::indexAt(const QPoint &pos) const {
    for (int i = 0; i < mItems.size(); ++i) {
        if (itemRect(i).contains(pos))
            return i;
    }
    return -1;
}

void ShellNavBase::mousePressEvent(QMouseEvent *event) {
    mPressedIndex = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : -1;
    event->setAccepted(mPressedIndex >= 0);
}

void ShellNavBase::mouseReleaseEvent(QMouseEvent *event) {
    const int index = indexAt(event->position().toPoint());
    const bool tap = event->button() == Qt::LeftButton && index >= 0 && index == mPressedIndex;
    mPressedIndex = -1;
    if (tap)
        Q_EMIT itemTapped(index);
}
