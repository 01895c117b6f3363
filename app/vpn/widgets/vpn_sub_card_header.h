#pragma once

#include "vpn/subscriptions/vpn_subscription_entry.h"
#include "vpn/vpn_tab_rules.h"
#include "widgets/kit/controls/pressable.h"

class KitElidedLabel;
class KitIconButton;
class KitPill;
class VpnCardChevron;
class VpnSubDot;

// A card's header: dot, title, subtitle, the ACTIVE badge, refresh, more and the chevron. A tap
// expands or collapses the card; none of its actions run while busy.
class VpnSubCardHeader : public Pressable {
    Q_OBJECT
public:
    explicit VpnSubCardHeader(QWidget *parent = nullptr);

    void setEntry(const VpnSubscriptionEntry &entry, const VpnTabRules::SubCardState &state);
    const VpnSubscriptionEntry &entry() const { return mEntry; }
    const VpnTabRules::SubCardState &state() const { return mState; }
    QColor fillColor() const;
    // What a press on a busy card is answered with, and its buttons describe meanwhile.
    static QString busyText();

Q_SIGNALS:
    void toggleRequested(const VpnSubscriptionEntry &entry);
    void refreshRequested(const VpnSubscriptionEntry &entry);
    void moreRequested(const VpnSubscriptionEntry &entry);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void sayBusy(QWidget *pressed);

    VpnSubscriptionEntry mEntry;
    VpnTabRules::SubCardState mState;
    VpnSubDot *mDot;
    KitElidedLabel *mTitle;
    KitElidedLabel *mSubtitle;
    KitPill *mBadge;
    KitIconButton *mRefresh;
    KitIconButton *mMore;
    VpnCardChevron *mChevron;
};
