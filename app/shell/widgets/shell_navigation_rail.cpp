/*
 * Stacks the navigation items from the top as full-width rows of equal height and paints them in
 * one of two layouts picked by mExtended. Painting, taps, the focus ring and screen readers all
 * take their place from itemRect, so a change to the row geometry belongs there and in sizeHint
 * together. Selection comes in through setSelectedIndex, which emits no tap.
 */
#include "shell/widgets/shell_navigation_rail.h"

#include "theme/app_palette.h"
#include "theme/app_typography.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

namespace {

constexpr int kTopPadding = 8;
constexpr int kCompactItemHeight = 72;
constexpr int kExtendedItemHeight = 56;

} // namespace

ShellNavigationRail::ShellNavigationRail(QList<ShellNavItem> items, int initialIndex, QWidget *parent)
    : ShellNavBase(std::move(items), initialIndex, parent) {
    setObjectName(QStringLiteral("shellNavigationRail"));
    // The width is held at sizeHint's, so a layout resizes the rail only once updateGeometry tells
    // it the hint has changed.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    repaintOnThemeChange(this);
}

// Four items need 2 * 8 + 4 * 72 = 304 in height when compact and 2 * 8 + 4 * 56 = 240 when
// extended.
QSize ShellNavigationRail::sizeHint() const {
    const int itemHeight = mExtended ? kExtendedItemHeight : kCompactItemHeight;
    return QSize(railWidth(), kTopPadding * 2 + itemHeight * int(mItems.size()));
}

void ShellNavigationRail::setSelectedIndex(int index) {
    if (index == mSelected)
        return;
    const int previous = mSelected;
    // Set before reportSelection, which compares the old index with mSelected and lets screen
    // readers read the new state.
    mSelected = index;
    update();
    reportSelection(previous);
}

void ShellNavigationRail::setExtended(bool extended) {
    if (extended == mExtended)
        return;
    mExtended = extended;
    updateGeometry();
    update();
}

// Compact item 2 starts at 8 + 2 * 72 = 152 and ends at 224. The empty rectangle for a bad index
// contains no point, so it is never hit.
QRect ShellNavigationRail::itemRect(int index) const {
    if (index < 0 || index >= mItems.size())
        return {};
    const int h = mExtended ? kExtendedItemHeight : kCompactItemHeight;
    return QRect(0, kTopPadding + index * h, width(), h);
}

void ShellNavigationRail::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(rect(), pal.surface);
    const QColor indicator = withOpacity(pal.accent, 0.15);
    const QFont label = AppFonts::font(FontRole::Text, 12, 500);

    for (int i = 0; i < mItems.size(); ++i) {
        const QRectF item = itemRect(i);
        const bool selected = i == mSelected;
        const int iconSize = selected ? kSelectedIconSize : kIconSize;
        const QColor iconColour = selected ? pal.accent : pal.textSecondary;
        p.setFont(label);
        if (mExtended) {
            const QRectF pill = item.adjusted(12, 4, -12, -4);
            if (selected)
                paintRoundedRect(p, pill, pill.height() / 2, indicator);
            // The icon is centred in a slot as wide as the selected icon, so labels start at 12 +
            // 16 + 24 + 12 = 64 in every row and do not shift when the selection changes.
            const QRectF icon(pill.left() + 16 + (kSelectedIconSize - iconSize) / 2.0,
                              pill.center().y() - iconSize / 2.0, iconSize, iconSize);
            AppIcons::paint(p, icon, mItems[i].icon, iconColour);
            paintUnreadDot(p, i, icon);
            p.setPen(selected ? pal.textPrimary : pal.textSecondary);
            p.drawText(QRectF(pill.left() + 16 + kSelectedIconSize + 12, pill.top(), pill.width(), pill.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, mItems[i].label);
        } else {
            // From the top of the row: pill from 6 to 38, then the label from 42 to 60, within the
            // row's 72.
            const QRectF pill(item.center().x() - 28, item.top() + 6, 56, 32);
            if (selected)
                paintRoundedRect(p, pill, 16, indicator);
            const QRectF icon(pill.center().x() - iconSize / 2.0, pill.center().y() - iconSize / 2.0, iconSize,
                              iconSize);
            AppIcons::paint(p, icon, mItems[i].icon, iconColour);
            paintUnreadDot(p, i, icon);
            p.setPen(selected ? pal.textPrimary : pal.textSecondary);
            p.drawText(QRectF(item.left() + 2, pill.bottom() + 4, item.width() - 4, 18), Qt::AlignHCenter | Qt::AlignTop,
                       mItems[i].label);
        }
    }
    // Last, so that no item's indicator covers the ring.
    paintFocusedItem(p);
}

#include "moc_shell_navigation_rail.cpp"
