#pragma once

#include "widgets/kit/lifetime/coalesced_frame_call.h"

#include "orders/order_hub.h"
#include "utils/lazy_list_model.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"
#include "widgets/kit/controls/pressable.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

#include <memory>
#include <vector>

class KitStateView;
class KitTabList;
class LazyList;
class QStackedWidget;
class QVBoxLayout;
class SubscriptionsHubModel;
class HubTabButton;

// "Мои подписки": the user's orders sorted into five tabs (with counts) and the subscriptions
// the VPN client keeps; reloaded silently every 60 s. An order card opens the purchase detail
// page; its link block copies the link or opens it in the VPN tab. Every tab is a lazy list that
// refreshes with a pull (or F5). The tabs are a tab list for the keyboard (Tab to the selected
// one, the arrows between them, Enter to open one). Objects: "MySubscriptionsHubScreen", "hubTabBar", "hubTab_<n>" (tab buttons), "hubState", "hubPage_<n>",
// "hubEmpty_<n>", "hubOrderCard", "hubInAppCard", "subscriptionUrlBlock".
class MySubscriptionsHubScreen : public QWidget {
    Q_OBJECT
public:
    explicit MySubscriptionsHubScreen(QWidget *parent = nullptr);
    ~MySubscriptionsHubScreen() override;

    SubscriptionsHubModel &model() const { return *mModel; }
    OrderHubTab currentTab() const { return mTab; }
    void selectTab(OrderHubTab tab);
    HubTabButton *tabButton(OrderHubTab tab) const { return mTabButtons.value(int(tab)); }
    QWidget *tabPage(OrderHubTab tab) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    // One row of a tab's list: an order card, a stored subscription's card, or the empty text.
    struct Row {
        enum Kind { Order = 0, InApp = 1, Empty = 2 };
        int kind = Order;
        QString key;
        TariffProposalRequestItem order;
        VpnSubscriptionEntry entry;
    };
    using RowModel = LazyVectorModel<Row>;
    std::vector<Row> rowsOf(OrderHubTab tab) const;
    void bindRow(QWidget *slot, OrderHubTab tab, int index);
    QWidget *orderCard(const TariffProposalRequestItem &order, OrderHubTab tab);
    QWidget *inAppCard(const VpnSubscriptionEntry &entry);
    QCoro::Task<> openOrder(TariffProposalRequestItem order);
    QCoro::Task<> openVpn(QString url);
    QCoro::Task<> openStored(VpnSubscriptionEntry entry);

    SubscriptionsHubModel *mModel;
    OrderHubTab mTab = OrderHubTab::active;
    QList<HubTabButton *> mTabButtons;
    QStackedWidget *mBody;
    KitStateView *mState;
    QStackedWidget *mPages;
    KitTabList *mTabList;
    QList<LazyList *> mLists;
    std::vector<std::unique_ptr<RowModel>> mRowModels;
    CoalescedFrameCall mRebuild{this, [this] { rebuild(); }};
};

// A tab of the hub's bar: its label and, above 0, the count in a small badge (read with it).
class HubTabButton : public Pressable {
    Q_OBJECT
public:
    explicit HubTabButton(QString label, QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return mCount; }
    void setSelected(bool selected);
    bool isSelected() const { return mSelected; }
    QString label() const { return mLabel; }
    QSize sizeHint() const override;
    QString accessibleText() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString mLabel;
    int mCount = 0;
    bool mSelected = false;
};
