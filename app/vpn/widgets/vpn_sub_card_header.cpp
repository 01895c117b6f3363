/*
 * Shows the header of one subscription card and turns presses into signals that carry the entry.
 * setEntry stores copies of the entry and its state and pushes them into the child widgets; the
 * click handlers and paintEvent read those copies later. A header can therefore be bound to
 * another subscription without connecting anything again. While the state is busy, a press emits
 * no request and goes to sayBusy instead.
 */
#include "vpn/widgets/vpn_sub_card_header.h"
#include "widgets/kit/controls/screen_reader.h"

#include "vpn/widgets/vpn_card_marks.h"
#include "vpn/widgets/vpn_card_slice.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_chips.h"
#include "widgets/kit/style/app_icon.h"
#include "widgets/kit/text/kit_text.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

// Returns a button without a parent; the header's row layout takes it over when it is added.
KitIconButton *subHeaderButton(uint icon, const char *name) {
    auto *b = new KitIconButton(icon, vpnShieldColor(VpnRole::textSecondary));
    b->setObjectName(QString::fromUtf8(name));
    b->setMetrics(28, 16);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace

// VpnSubCardHeader

VpnSubCardHeader::VpnSubCardHeader(QWidget *parent)
    : Pressable(parent), mDot(new VpnSubDot), mTitle(new KitElidedLabel(QString(), vpnShieldTextStyle(13, VpnRole::textPrimary, 600), 1)),
      mSubtitle(new KitElidedLabel(QString(), vpnShieldTextStyle(11, VpnRole::textMuted), 2)),
      mBadge(new KitPill(QStringLiteral("АКТИВНА"))), mRefresh(subHeaderButton(AppIcon::Refresh, "vpnSubRefresh")),
      mMore(subHeaderButton(AppIcon::More, "vpnSubMore")), mChevron(new VpnCardChevron) {
    repaintOnThemeChange(this);
    setCursor(Qt::PointingHandCursor);
    mTitle->setObjectName(QStringLiteral("vpnSubTitle"));
    mSubtitle->setObjectName(QStringLiteral("vpnSubSubtitle"));
    mBadge->setObjectName(QStringLiteral("vpnSubActiveBadge"));
    mBadge->setLook(KitPill::Look{vpnShieldColor(VpnRole::accentBadge), vpnShieldColor(VpnRole::accentStrong),
                                  vpnShieldFont(10, 700, 0.5), 20, 6});
    mChevron->setObjectName(QStringLiteral("vpnSubChevron"));

    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(2);
    texts->addWidget(mTitle);
    texts->addWidget(mSubtitle);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 10, 12);
    row->setSpacing(8);
    row->addWidget(mDot);
    // The stretch of 1 gives the texts all the width the other items leave, so long titles are
    // elided there instead of pushing the buttons out.
    row->addLayout(texts, 1);
    row->addWidget(mBadge);
    row->addWidget(mRefresh);
    row->addWidget(mMore);
    row->addWidget(mChevron);

    // The busy flag and the entry are read at press time, so one connection made here serves every
    // later setEntry.
    connect(this, &Pressable::clicked, this, [this] {
        if (mState.busy)
            return sayBusy(this);
        Q_EMIT toggleRequested(mEntry);
    });
    mRefresh->setAccessibleName(QStringLiteral("Обновить подписку"));
    mMore->setAccessibleName(QStringLiteral("Ещё"));
    // The buttons are not disabled while busy, so each handler has to check the flag itself. The
    // pressed button is passed on because the announcement depends on its focus.
    connect(mRefresh, &QAbstractButton::clicked, this, [this] {
        if (mState.busy)
            return sayBusy(mRefresh);
        Q_EMIT refreshRequested(mEntry);
    });
    connect(mMore, &QAbstractButton::clicked, this, [this] {
        if (mState.busy)
            return sayBusy(mMore);
        Q_EMIT moreRequested(mEntry);
    });
}

void VpnSubCardHeader::setEntry(const VpnSubscriptionEntry &entry, const VpnTabRules::SubCardState &state) {
    // Compared before mEntry is overwritten; afterwards the ids would always match. The chevron
    // uses it to tell a card that changed from a header now bound to another card.
    const bool sameEntry = mEntry.id == entry.id;
    mEntry = entry;
    mState = state;
    // A header draws no servers: holding them would keep a replaced list of nodes alive, to be
    // freed here on the UI thread at the next bind.
    mState.nodes = {};
    setObjectName(QStringLiteral("vpnSubHeader.") + entry.id);
    // From here on the parameters are read, not mState, whose nodes have just been emptied; the
    // subtitle's number comes from serverCount and does not need them.
    mDot->setActive(state.active);
    mTitle->setText(entry.displayTitle());
    mSubtitle->setText(entry.displaySubtitle(state.serverCount));
    mSubtitle->setTextStyle(vpnShieldTextStyle(11, state.active ? VpnRole::textSecondary : VpnRole::textMuted));
    mBadge->setVisible(state.active);
    const Qt::CursorShape cursor = state.busy ? Qt::ArrowCursor : Qt::PointingHandCursor;
    setCursor(cursor);
    mRefresh->setCursor(cursor);
    mMore->setCursor(cursor);
    mChevron->setExpanded(state.expanded, sameEntry);
    setAccessibleExpanded(state.expanded);
    setAccessibleBusy(state.busy);
    // Its buttons keep the focus while busy; their description says why a press does nothing.
    for (QWidget *button : {static_cast<QWidget *>(mRefresh), static_cast<QWidget *>(mMore)})
        button->setAccessibleDescription(state.busy ? busyText() : QString());
    // The child widgets refresh themselves, but the background depends on active and expanded and
    // is painted by this widget.
    update();
}

// The one source of this sentence, so the announcement and the buttons' description cannot drift
// apart.
QString VpnSubCardHeader::busyText() { return QStringLiteral("Подождите, подписка обновляется"); }

// Speaks only when the pressed widget has the focus; a press that leaves the focus elsewhere is
// dropped silently.
void VpnSubCardHeader::sayBusy(QWidget *pressed) {
    if (pressed->hasFocus())
        ScreenReader::announce(pressed, busyText());
}

// Gives the topmost colour paintEvent lays down; keep the two in step when the colours change.
QColor VpnSubCardHeader::fillColor() const {
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    return mState.active ? pal.accentFaint : pal.surface;
}

void VpnSubCardHeader::paintEvent(QPaintEvent *) {
    QPainter p(this);
    const VpnShieldPalette &pal = VpnShieldPalette::of(this);
    // The header always opens the card but closes it only while collapsed; expanded, the rows
    // below carry the card on. The active tint is a second slice with the same flags, so both
    // cover the same shape.
    paintVpnCardSlice(p, this, true, !mState.expanded, pal.surface);
    if (mState.active)
        paintVpnCardSlice(p, this, true, !mState.expanded, pal.accentFaint);
}

#include "moc_vpn_sub_card_header.cpp"
