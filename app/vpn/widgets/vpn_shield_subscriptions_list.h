#pragma once

#include "vpn/vpn_tab_rules.h"
#include "widgets/kit/pressable.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class KitElidedLabel;
class KitIconButton;
class KitLabel;
class KitPill;
class KitSpinner;
class KitIcon;
class QVBoxLayout;
class QVariantAnimation;
class VpnTabController;

// The small parts of a subscription card.
// The entry's dot: accent with a glow when active, else muted.
class VpnSubDot : public QWidget {
    Q_OBJECT
public:
    explicit VpnSubDot(QWidget *parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return mActive; }
    QColor dotColor() const;
    QSize sizeHint() const override { return QSize(14, 14); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mActive = false;
};

// A server's selection mark: a 16 px ring, accent and tinted when selected, with a 6 px dot that
// fades in (200 ms) when selected and out otherwise.
class VpnSelectCircle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 200;
    explicit VpnSelectCircle(QWidget *parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return mSelected; }
    qreal dotOpacity() const { return mDot; }
    QVariantAnimation *fade() const { return mFade; }
    QSize sizeHint() const override { return QSize(16, 16); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mSelected = false;
    qreal mDot = 0;
    QVariantAnimation *mFade;
};

// A chevron that turns half a turn in 250 ms when its card expands.
class VpnCardChevron : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTurnMs = 250;
    explicit VpnCardChevron(QWidget *parent = nullptr);
    void setExpanded(bool expanded);
    qreal turn() const { return mTurn; } // 0 collapsed .. 0.5 expanded
    QSize sizeHint() const override { return QSize(18, 18); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mExpanded = false;
    qreal mTurn = 0;
    QVariantAnimation *mAnimation;
};

// One server of the active subscription: flag, name, protocol, ping chip, selection mark. A tap
// anywhere selects the node (also while busy); the ping chip pings it unless busy.
class VpnServerRow : public Pressable {
    Q_OBJECT
public:
    explicit VpnServerRow(QWidget *parent = nullptr);

    void setNode(const VpnProfile &node, bool selected, bool pinging, bool busy);
    const VpnProfile &node() const { return mNode; }
    bool isSelected() const { return mSelected; }

    QString flagText() const;
    QString nameText() const;
    QString protocolText() const;
    QString pingText() const;
    bool pingSpinnerShown() const;
    QColor pingColor() const;
    Pressable *pingChip() const { return mPingChip; }
    VpnSelectCircle *selectCircle() const { return mCircle; }

Q_SIGNALS:
    void selectRequested(const VpnProfile &node);
    void pingRequested(const VpnProfile &node);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    VpnProfile mNode;
    bool mSelected = false;
    bool mBusy = false;
    KitLabel *mFlag;
    KitLabel *mName;
    KitLabel *mProtocol;
    Pressable *mPingChip;
    KitSpinner *mPingSpinner;
    KitIcon *mPingIcon;
    KitLabel *mPing;
    VpnSelectCircle *mCircle;
};

// The VPN tab's list of imported subscriptions (the lower half of the tab): the caption, then
// one card per stored entry in the controller's order, each expandable into the active
// subscription's servers. It keeps no state: the controller and the tab's expanded set say what
// it shows, and every action goes back to the tab.
//
// Objects tests find: "vpnSubsCaption", "vpnSubsEmpty", cards "vpnSubCard.<id>" with their
// "vpnSubHeader", "vpnSubTitle", "vpnSubSubtitle", "vpnSubActiveBadge", "vpnSubRefresh",
// "vpnSubMore", "vpnSubBodyText" and rows "vpnServerRow.<node id>" (their "vpnPingChip").
class VpnShieldSubscriptionsList : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const VpnSubscriptionEntry &)> toggleExpand;
        std::function<void(const VpnProfile &)> select;
        std::function<void(const VpnProfile &)> ping;
        std::function<void(const VpnSubscriptionEntry &)> refresh;
        std::function<void(const VpnSubscriptionEntry &)> remove;
        std::function<void(const VpnSubscriptionEntry &)> copyUrl;
    };

    explicit VpnShieldSubscriptionsList(Actions actions, QWidget *parent = nullptr);

    // Shows what the controller holds now, with the tab's expanded cards.
    void rebuild(const VpnTabController &controller, const QSet<QString> &expanded);

    class Card;
    Card *card(const QString &entryId) const { return mCards.value(entryId); }
    int cardCount() const { return int(mCards.size()); }

private:
    Actions mActions;
    QVBoxLayout *mCardsColumn;
    KitLabel *mEmpty;
    QHash<QString, Card *> mCards;
};

// One subscription's card: its header (dot, title, subtitle, ACTIVE badge, refresh, more,
// chevron) and, when expanded, its servers or a line saying why there are none.
class VpnShieldSubscriptionsList::Card : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = 350;

    Card(const Actions &actions, QWidget *parent = nullptr);
    void setContent(const VpnSubscriptionEntry &entry, const VpnTabRules::SubCardState &state);

    const VpnTabRules::SubCardState &state() const { return mState; }
    QList<VpnServerRow *> rows() const { return mRows; }
    VpnServerRow *row(const QString &nodeId) const;
    Pressable *header() const { return mHeader; }
    bool bodyShown() const;
    QColor headerFill() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void syncRows();
    QCoro::Task<> openActions();

    const Actions &mActions;
    VpnSubscriptionEntry mEntry;
    VpnTabRules::SubCardState mState;
    Pressable *mHeader;
    VpnSubDot *mDot;
    KitElidedLabel *mTitle;
    KitElidedLabel *mSubtitle;
    KitPill *mBadge;
    KitIconButton *mRefresh;
    KitIconButton *mMore;
    VpnCardChevron *mChevron;
    QWidget *mBody;
    QVBoxLayout *mBodyColumn;
    KitLabel *mBodyText;
    QList<VpnServerRow *> mRows;
    QVariantAnimation *mBodyFade;
};

// The card's actions sheet: "Обновить подписку" (answer "refresh"), "Копировать URL" ("url"),
// "Удалить" ("delete"); none when dismissed. Pre-answerable as "vpn_sub_actions".
QCoro::Task<std::optional<QString>> showVpnSubActionsSheet(QWidget *context);
inline constexpr const char *kVpnSubActionsSheet = "vpn_sub_actions";
