#pragma once

#include "shell/widgets/shell_nav_base.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class QVariantAnimation;

// The main shell's bottom bar on narrow windows: a translucent rounded bar with one item per tab
// and a notch that moves to the selected item. The selected item sits in the notch. Tab 0 can
// carry an unread dot while it is not the selected item.
class AppBottomNav : public ShellNavBase {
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

    // Selects index and moves the notch there (animated).
    void moveNotchTo(int index);
    // Where the notch is now, in item units (fractional while it moves).
    qreal notchPosition() const { return mNotchPos; }
    QVariantAnimation *notchAnimation() const { return mAnimation; }

    QRect itemRect(int index) const override;
    QRect barRect() const;
    // Where the focus ring of index is drawn: around the raised circle for the selected item
    // (its icon stands out of the bar there), else around its place in the bar.
    QRectF focusRingRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointF itemCentre(qreal index) const;

    qreal mNotchPos;
    QVariantAnimation *mAnimation;
};
