#pragma once

#include "vpn/vpn_tab_rules.h"
#include "vpn/widgets/vpn_sub_list_model.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class AbstractVpnTabController;
class LazyList;
class VpnServerRow;
class VpnSubCardHeader;
class VpnSubCardText;

// The VPN tab's list of imported subscriptions (the lower half of the tab): the caption, then
// one card per stored entry in the controller's order, each expandable into the active
// subscription's servers. Cards are rows of the kit's lazy list (header, servers, a line when
// there are none), so only what is on screen is built. It keeps no state: the controller and
// the tab's expanded set say what it shows, and every action goes back to the tab.
//
// Objects tests find: "vpnSubsCaption", "vpnSubsEmpty", headers "vpnSubHeader.<id>" with their
// "vpnSubTitle", "vpnSubSubtitle", "vpnSubActiveBadge", "vpnSubRefresh", "vpnSubMore", rows
// "vpnServerRow.<node id>" (their "vpnPingChip") and "vpnSubText.<id>".
class VpnShieldSubscriptionsList : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBodyFadeMs = 350;
    static constexpr int kCardGap = 10;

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
    void rebuild(const AbstractVpnTabController &controller, const QSet<QString> &expanded);

    LazyList *list() const { return mList; }
    int cardCount() const { return int(mEntries.size()); }
    // What a card shows, as last built; none for an entry without a card.
    std::optional<VpnTabRules::SubCardState> cardState(const QString &entryId) const;
    // The widgets on screen now: a card's header, its server rows (in order), its line.
    VpnSubCardHeader *header(const QString &entryId) const;
    QList<VpnServerRow *> serverRows(const QString &entryId) const;
    VpnServerRow *serverRow(const QString &entryId, const QString &nodeId) const;
    VpnSubCardText *cardText(const QString &entryId) const;
    // Whether the card's body (servers or its line) is on screen.
    bool bodyShown(const QString &entryId) const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> openActions(VpnSubscriptionEntry entry);
    void bindRowKinds();
    void warmRows();
    void fadeIn(QWidget *row);

    Actions mActions;
    LazyList *mList;
    VpnSubListModel mRows;
    QList<VpnSubscriptionEntry> mEntries;
    QList<VpnTabRules::SubCardState> mStates;
    QHash<QString, qint64> mExpandedAt; // AppClock ms an entry turned expanded
    bool mServerRowWarmed = false;
};
