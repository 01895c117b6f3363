#pragma once

#include "vpn/subscriptions/vpn_profile.h"
#include "vpn/vpn_shield_palette.h"
#include "vpn/widgets/vpn_card_marks.h"
#include "widgets/kit/controls/pressable.h"

class KitSpinner;

// A node's ping: a signal mark, or a spinner while it is pinged, and the delay in the colour
// its speed gives. Drawn by itself; a tap pings the node.
class VpnPingChip : public Pressable {
    Q_OBJECT
public:
    explicit VpnPingChip(QWidget *parent = nullptr);
    void setPing(const QString &text, VpnShieldPalette::Role colour, bool pinging);
    // The node it measures, read with the delay ("Пинг: —, Германия 1").
    void setServerName(const QString &server);
    QString text() const { return mText; }
    QColor textColor() const;
    bool spinnerShown() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSpinner();

    void updateName();

    QString mText;
    QString mServer;
    VpnShieldPalette::Role mColour = VpnShieldPalette::Role::textMuted;
    bool mPinging = false;
    KitSpinner *mSpinner = nullptr; // made on the first ping
};

// One server of the active subscription: flag, name, protocol, ping chip, selection mark. A tap
// anywhere selects the node (also while busy); the ping chip pings it unless busy.
// A list shows a screenful of these at once and builds them as it scrolls: the row draws its
// flag and texts itself (the name cut with "…" where it meets the chip), so a new row is three
// widgets with fixed places rather than ten in nested layouts.
class VpnServerRow : public Pressable {
    Q_OBJECT
public:
    explicit VpnServerRow(QWidget *parent = nullptr);

    // The selection mark fades when the row shows the same node as before.
    void setNode(const VpnProfile &node, bool selected, bool pinging, bool busy, bool lastInCard = false);
    // While the card is busy (a refresh, a connection) the chip does not ping.
    void setBusy(bool busy);
    const VpnProfile &node() const { return mNode; }
    bool isSelected() const { return mSelected; }

    QString flagText() const { return mFlagText; }
    QString nameText() const { return mName; }
    QString protocolText() const { return mProtocol; }
    QString pingText() const;
    bool pingSpinnerShown() const;
    QColor pingColor() const;
    QColor protocolColor() const;
    // The name as drawn at the row's width.
    QString shownName() const;
    // Where the name is drawn.
    QRect nameRect() const;
    Pressable *pingChip() const { return mPingChip; }
    VpnSelectCircle *selectCircle() const { return mCircle; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    void selectRequested(const VpnProfile &node);
    void pingRequested(const VpnProfile &node);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeParts();
    int textLeft() const;

    VpnProfile mNode;
    QString mFlagText;
    QString mName;
    QString mProtocol;
    bool mSelected = false;
    bool mBusy = false;
    bool mLast = false;
    VpnPingChip *mPingChip;
    VpnSelectCircle *mCircle;
};
