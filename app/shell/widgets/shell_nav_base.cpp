#include "shell/widgets/shell_nav_base.h"

#include "theme/app_palette.h"
#include "widgets/kit/controls/kit_chips.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {
constexpr qreal kDotSize = 8;
constexpr qreal kDotBorder = 1.2;
} // namespace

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

void ShellNavBase::setUnreadCount(int count) {
    if (mUnread == count)
        return;
    mUnread = count;
    update();
}

void ShellNavBase::paintUnreadDot(QPainter &p, int index, const QRectF &icon) const {
    if (index != 0 || !unreadDotVisible())
        return;
    const AppPalette &pal = AppPalette::of(this);
    // Top-right corner of the dot 2 above and 5 right of the icon's top-right corner.
    const QRectF dot(icon.right() + 5 - kDotSize, icon.top() - 2, kDotSize, kDotSize);
    KitBadge::paint(p, dot, QString(), pal.accent, Qt::white, pal.surface, kDotBorder);
}
