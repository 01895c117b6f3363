/*
 * Draws a navigation bar whose selected item sits in a circle above a round dip. mNotchPos, an
 * item index that may be fractional, is the value the animation drives, and the dip, the circle
 * and the selected item's focus ring take their place from it. moveNotchTo changes and reports the
 * selection at once, while the picture catches up.
 */
#include "shell/widgets/app_bottom_nav.h"
#include "widgets/kit/controls/focus_ring.h"

#include "theme/app_curves.h"
#include "theme/app_palette.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtCore/QVariantAnimation>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

namespace {

constexpr qreal kNotchRadius = 26;   // the dip cut into the bar
constexpr qreal kCircleRadius = 21;  // the circle sitting in the dip

} // namespace

AppBottomNav::AppBottomNav(QList<ShellNavItem> items, int initialIndex, QWidget *parent)
    : ShellNavBase(std::move(items), initialIndex, parent), mNotchPos(initialIndex),
      mAnimation(new QVariantAnimation(this)) {
    setObjectName(QStringLiteral("appBottomNav"));
    // The side margins and the dip stay unpainted, so what lies behind the bar shows there.
    setAttribute(Qt::WA_TranslucentBackground);
    mAnimation->setDuration(kNotchMoveMs);
    mAnimation->setEasingCurve(AppCurves::easeOutBackCurve());
    connect(mAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        mNotchPos = v.toReal();
        update();
    });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    repaintOnThemeChange(this);
}

QSize AppBottomNav::sizeHint() const {
    return QSize(360, kNotchRise + kBarHeight + kBottomPadding);
}

QSize AppBottomNav::minimumSizeHint() const { return QSize(6 * 32 + 2 * kSidePadding, sizeHint().height()); }

QRect AppBottomNav::barRect() const {
    return QRect(kSidePadding, kNotchRise, std::max(0, width() - 2 * kSidePadding), kBarHeight);
}

// An index out of range, or an empty bar, gives an empty rectangle. Fractions are cut off, so
// neighbouring items can be a pixel apart.
QRect AppBottomNav::itemRect(int index) const {
    const QRect bar = barRect();
    const int n = int(mItems.size());
    if (n == 0 || index < 0 || index >= n)
        return {};
    const qreal w = qreal(bar.width()) / n;
    return QRect(int(bar.left() + index * w), bar.top(), int(w), bar.height());
}

// Accepts positions between items: with six items on a bar 360 wide, index 1.5 lies 120 from the
// bar's left, midway between items 1 and 2. Counting at least one item avoids a division by zero.
QPointF AppBottomNav::itemCentre(qreal index) const {
    const QRect bar = barRect();
    const int n = std::max<int>(1, int(mItems.size()));
    const qreal w = qreal(bar.width()) / n;
    return QPointF(bar.left() + (index + 0.5) * w, bar.top() + bar.height() / 2.0);
}

void AppBottomNav::moveNotchTo(int index) {
    if (index < 0 || index >= mItems.size())
        return;
    const bool moving = mAnimation->state() == QAbstractAnimation::Running;
    // Choosing the selected item again does nothing if the notch is there or already on its way;
    // otherwise the move would restart.
    if (index == mSelected && (moving ? mAnimation->endValue().toReal() == index : mNotchPos == index))
        return;
    const int previous = mSelected;
    // The new index is stored before it is reported, so code reached from the report already finds
    // it in mSelected.
    mSelected = index;
    reportSelection(previous);
    mAnimation->stop();
    mAnimation->setStartValue(mNotchPos);
    mAnimation->setEndValue(qreal(index));
    mAnimation->start();
    update();
}

QRectF AppBottomNav::focusRingRect(int index) const {
    if (index == mSelected) {
        const QRectF bar = barRect();
        // The ring uses the notch's present place, so it travels with the circle during a move.
        const QPointF centre(itemCentre(mNotchPos).x(), bar.top() + kCircleRadius - kNotchRise);
        // Inside the circle's accent edge: the circle reaches the bar's top edge, a ring
        // outside it would be cut.
        const qreal r = kCircleRadius - 3;
        return QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
    }
    return QRectF(itemRect(index)).adjusted(3, 3, -3, -3);
}

void AppBottomNav::paintEvent(QPaintEvent *) {
    const AppPalette &pal = AppPalette::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);

    const QRectF bar = barRect();
    const QPointF notch(itemCentre(mNotchPos).x(), bar.top());

    // The bar with a round dip under the notch circle.
    QPainterPath body;
    body.addRoundedRect(bar, kBarRadius, kBarRadius);
    QPainterPath dip;
    dip.addEllipse(notch, kNotchRadius, kNotchRadius);
    p.fillPath(body.subtracted(dip), withOpacity(pal.surface, 0.88));

    // The circle in the dip holds the selected item.
    const QPointF circleCentre(notch.x(), bar.top() + kCircleRadius - kNotchRise);
    p.setPen(QPen(pal.accent, 2));
    p.setBrush(pal.surface);
    p.drawEllipse(circleCentre, kCircleRadius, kCircleRadius);

    for (int i = 0; i < mItems.size(); ++i) {
        // The selected icon is drawn in the moving circle and not in its own slot, and it gets no
        // unread dot.
        if (i == mSelected) {
            const QRectF icon(circleCentre.x() - kSelectedIconSize / 2.0, circleCentre.y() - kSelectedIconSize / 2.0,
                              kSelectedIconSize, kSelectedIconSize);
            AppIcons::paint(p, icon, mItems[i].icon, pal.accent);
            continue;
        }
        const QPointF c = itemCentre(i);
        const QRectF icon(c.x() - kIconSize / 2.0, c.y() - kIconSize / 2.0, kIconSize, kIconSize);
        AppIcons::paint(p, icon, mItems[i].icon, pal.textSecondary);
        paintUnreadDot(p, i, icon);
    }
    if (KitFocusRing::visibleOn(this)) {
        const QRectF ring = focusRingRect(focusedItem());
        // Half the ring's height as radius makes a full circle round the selected item; the others
        // get a rounded rectangle.
        KitFocusRing::paint(p, ring, focusedItem() == mSelected ? ring.height() / 2 : 14, this);
    }
}

#include "moc_app_bottom_nav.cpp"
