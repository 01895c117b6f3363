/*
 * Fills the widget with the palette's background and paints a radial accent glow over it, behind
 * one child that a layout without margins stretches to the full size.
 */
#include "vpn/widgets/vpn_shield_background.h"

#include "vpn/vpn_shield_palette.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QPainter>
#include <QtGui/QRadialGradient>
#include <QtWidgets/QBoxLayout>

VpnShieldBackground::VpnShieldBackground(QWidget *child, QWidget *parent) : QWidget(parent), mChild(child) {
    setObjectName(QStringLiteral("vpnShieldBackground"));
    repaintOnThemeChange(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child)
        layout->addWidget(child);
}

void VpnShieldBackground::paintEvent(QPaintEvent *) {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    QPainter p(this);
    p.fillRect(rect(), pal.background);
    // The centre's y is 320 / 2 - 120 = 40, so the circle runs from -120 to 200 and its upper part
    // falls outside the widget.
    const QPointF centre(width() / 2.0, kGlowDiameter / 2 - kGlowLift);
    QRadialGradient glow(centre, kGlowDiameter / 2);
    glow.setColorAt(0, withOpacity(pal.accent, kGlowOpacity));
    glow.setColorAt(1, withOpacity(pal.accent, 0));
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, kGlowDiameter / 2, kGlowDiameter / 2);
}

#include "moc_vpn_shield_background.cpp"
