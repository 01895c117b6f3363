#pragma once

#include "utils/lazy_list_model.h"
#include "vpn/vpn_shield_palette.h"
#include "vpn/vpn_tab_rules.h"
#include "widgets/kit/controls/pressable.h"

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
class LazyList;
class QPainter;
class QVBoxLayout;
class QVariantAnimation;
class AbstractVpnTabController;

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
    // animate: the dot fades; else it is set at once (a row shown for another node).
    void setSelected(bool selected, bool animate = true);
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
    void setExpanded(bool expanded, bool animate = true);
    qreal turn() const { return mTurn; } // 0 collapsed .. 0.5 expanded
    QSize sizeHint() const override { return QSize(18, 18); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mExpanded = false;
    qreal mTurn = 0;
    QVariantAnimation *mAnimation;
};

// What of a card is drawn behind one of its rows: the surface between the card's side lines,
// and the rounded bottom edge on the last row.
void paintVpnCardSlice(QPainter &painter, const QWidget *row, bool top, bool last, const QColor &fill);

// A node's ping: a signal mark, or a spinner while it is pinged, and the delay in the colour
// its speed gives. Drawn by itself; a tap pings the node.
class VpnPingChip : public Pressable {
    Q_OBJECT
public:
    explicit VpnPingChip(QWidget *parent = nullptr);
    void setPing(const QString &text, VpnShieldPalette::Role colour, bool pinging);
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

    QString mText;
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

Q_SIGNALS:
    void toggleRequested(const VpnSubscriptionEntry &entry);
    void refreshRequested(const VpnSubscriptionEntry &entry);
    void moreRequested(const VpnSubscriptionEntry &entry);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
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

// The line of an expanded card without servers ("Загрузка серверов…", "Нет узлов в подписке").
class VpnSubCardText : public QWidget {
    Q_OBJECT
public:
    explicit VpnSubCardText(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitLabel *mLabel;
};

// One row of the list as the lazy list sees it.
struct VpnSubListRow {
    enum Kind { Caption = 0, Empty = 1, Header = 2, Server = 3, Text = 4, Gap = 5 };
    int kind = Caption;
    QString key;
    int entry = -1; // index into the entries shown
    int node = -1;  // index into that entry's nodes
    bool last = false;
    size_t stamp = 0; // changes whenever what the row shows changes
    bool operator==(const VpnSubListRow &) const = default;
};

// The list's rows: fixed rows (caption, cards' headers, lines, gaps) around at most one run of
// server rows, the active card's nodes (only the active card has nodes). A server row is made
// when the lazy list asks for it: a card of 100,000 servers costs no row objects, and a change
// that keeps the nodes (a selection, a ping) looks at each node once, building nothing.
class VpnSubListModel : public LazyListModel {
public:
    struct Servers {
        int entry = -1;  // the card's index among the entries shown
        QString entryId; // empty: no servers
        QList<VpnProfile> nodes;
        quint64 idsRevision = 0;     // the controller's profileIdsRevision for nodes; 0: unknown
        bool lastClosesCard = false; // no line follows the last server
        std::optional<QString> selectedId;
        std::optional<QString> pingingId;
        bool busy = false;
    };

    using LazyListModel::LazyListModel;
    int count() const override;
    int kindAt(int row) const override;
    QString keyAt(int row) const override;
    VpnSubListRow rowAt(int row) const;
    const Servers &servers() const { return mServers; }

    // Replaces every row: before and after are the fixed rows around the servers. Emits a reset
    // when the fixed rows' keys change, a removal and an insert when only the servers do, else
    // the rows that show something new.
    void setRows(std::vector<VpnSubListRow> before, Servers servers, std::vector<VpnSubListRow> after);

private:
    int serverStart() const { return int(mBefore.size()); }
    std::vector<VpnSubListRow> mBefore;
    Servers mServers;
    std::vector<VpnSubListRow> mAfter;
};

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

// The card's actions sheet: "Обновить подписку" (answer "refresh"), "Копировать URL" ("url"),
// "Удалить" ("delete"); none when dismissed. Pre-answerable as "vpn_sub_actions".
QCoro::Task<std::optional<QString>> showVpnSubActionsSheet(QWidget *context);
inline constexpr const char *kVpnSubActionsSheet = "vpn_sub_actions";
