/*
 * Supplies two passive text rows for the subscription list. One is fixed at construction and
 * paints no background; the other takes new text at any time and paints itself as the closing
 * slice of a card, looking its colours up at each paint so that a theme change needs only a
 * repaint.
 */
#include "vpn/widgets/vpn_sub_list_lines.h"

#include "vpn/widgets/vpn_card_slice.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "widgets/kit/style/kit_theme.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

#include <utility>

VpnSubListLine::VpnSubListLine(const QString &text, KitTextStyle style, const char *name, bool centred) {
    auto *label = new KitLabel(text, std::move(style));
    label->setObjectName(QString::fromUtf8(name));
    label->setWordWrap(true);
    if (centred)
        label->setAlignment(Qt::AlignCenter);
    auto *row = new QHBoxLayout(this);
    // A centred line gets 12 above and below; any other starts flush at the top and keeps 10
    // below.
    row->setContentsMargins(0, centred ? 12 : 0, 0, centred ? 12 : 10);
    row->addWidget(label);
}

VpnSubCardText::VpnSubCardText(QWidget *parent)
    : QWidget(parent), mLabel(new KitLabel(QString(), vpnShieldTextStyle(12, VpnRole::textMuted))) {
    repaintOnThemeChange(this);
    mLabel->setObjectName(QStringLiteral("vpnSubBodyText"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 12);
    row->addWidget(mLabel);
}

void VpnSubCardText::setText(const QString &text) { mLabel->setText(text); }

QString VpnSubCardText::text() const { return mLabel->plainText(); }

void VpnSubCardText::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    paintVpnCardSlice(p, this, false, true, pal.surface);
    // Drawn after the slice, which would otherwise cover it. The divider leaves one pixel free at
    // each side: at width 300 it runs from 1 to 299.
    p.fillRect(QRectF(1, 0, width() - 2, 1), pal.border);
}

#include "moc_vpn_sub_list_lines.cpp"
