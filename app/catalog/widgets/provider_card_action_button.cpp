/*
 * Draws a round button and limits its clicks to the circle. The setters store what is to be shown
 * and request a repaint; paintEvent then lays down the circle, the hover or press wash and the
 * glyph, in that order. An icon widget is a child that paints itself over the button, so the glyph
 * is left out while one is set.
 */
#include "catalog/widgets/provider_card_action_button.h"
#include "catalog/widgets/provider_card_painting.h"

#include "widgets/kit/style/app_icon.h"
#include "catalog/catalog_helpers.h"
#include "catalog/widgets/favorite_heart_icon.h"
#include "catalog/widgets/provider_avatar_tile.h"
#include "catalog/provider_comparison.h"
#include "catalog/widgets/premium_provider_card_frame.h"
#include "haptics/app_haptics.h"
#include "widgets/kit/style/app_fonts.h"
#include "widgets/kit/style/app_icons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>
#include <cmath>

// --- Action button ---

ProviderCardActionButton::ProviderCardActionButton(bool premium, QWidget *parent)
    : QAbstractButton(parent), mPremium(premium) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    repaintOnThemeChange(this);
    repaintOnHover(this);
}

void ProviderCardActionButton::setGlyph(uint glyph) {
    mGlyph = glyph;
    update();
}

// The button takes ownership and deletes the previous icon at once. Null only removes the icon,
// which lets the glyph appear again.
void ProviderCardActionButton::setIconWidget(QWidget *icon) {
    delete mIconWidget;
    mIconWidget = icon;
    if (icon) {
        icon->setParent(this);
        // Presses on the icon fall through to the button, so the icon does not block its clicks.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child given to a parent that is already visible stays hidden until it is shown
        // explicitly.
        icon->show();
        placeIconWidget();
    }
    update();
}

void ProviderCardActionButton::setHighlighted(bool highlighted, CatalogCardGradient gradient) {
    mHighlighted = highlighted;
    mGradient = gradient;
    update();
}

void ProviderCardActionButton::resizeEvent(QResizeEvent *event) {
    QAbstractButton::resizeEvent(event);
    placeIconWidget();
}

void ProviderCardActionButton::placeIconWidget() {
    if (!mIconWidget)
        return;
    const QSize size = mIconWidget->sizeHint();
    mIconWidget->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

bool ProviderCardActionButton::hitButton(const QPoint &pos) const {
    // The bounding square's corners do not count: in a 36 px button the point (2, 2) lies
    // hypot(16, 16) ≈ 22.6 from the centre, beyond the radius of 18.
    const QPointF d = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(d.x(), d.y()) <= width() / 2.0;
}

void ProviderCardActionButton::paintEvent(QPaintEvent *) {
    const CatalogProviderCardStyle s = style();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    const qreal radius = circle.width() / 2;
    if (mHighlighted)
        p.fillPath(providerCardRounded(circle, radius), mGradient.across(circle));
    else
        paintRoundedRect(p, circle, radius, s.actionButtonFill(), s.actionButtonBorder(), 0.5);
    // A disabled button gets no wash, and a press outranks hovering.
    if (isEnabled() && (isDown() || underMouse()))
        paintRoundedWash(p, circle, radius, withOpacity(s.palette.textPrimary, isDown() ? 0.08 : 0.04));
    if (!mIconWidget && mGlyph) {
        const QRectF icon(circle.center().x() - 8, circle.center().y() - 8, 16, 16);
        AppIcons::paint(p, icon, mGlyph, mHighlighted ? QColor(Qt::white) : s.palette.textTertiary);
    }
}

#include "moc_provider_card_action_button.cpp"
