#pragma once

#include "orders/order_hub.h"
#include "vpn/vpn_subscription_entry.h"

#include <QtCore/QList>
#include <QtWidgets/QWidget>

class KitStateView;
class QStackedWidget;
class QVBoxLayout;
class SubscriptionsHubModel;
class HubTabButton;

// "Мои подписки": the user's orders sorted into five tabs (with counts) and the subscriptions
// the VPN client keeps; reloaded silently every 60 s. An order card opens the purchase detail
// page; its link block copies the link or opens it in the VPN tab.
// Objects: "MySubscriptionsHubScreen", "hubTab_<n>" (tab buttons), "hubState", "hubPage_<n>",
// "hubEmpty_<n>", "hubOrderCard", "hubInAppCard", "subscriptionUrlBlock".
class MySubscriptionsHubScreen : public QWidget {
    Q_OBJECT
public:
    explicit MySubscriptionsHubScreen(QWidget *parent = nullptr);

    SubscriptionsHubModel &model() const { return *mModel; }
    OrderHubTab currentTab() const { return mTab; }
    void selectTab(OrderHubTab tab);
    HubTabButton *tabButton(OrderHubTab tab) const { return mTabButtons.value(int(tab)); }
    QWidget *tabPage(OrderHubTab tab) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    void buildOrdersTab(OrderHubTab tab, QVBoxLayout *column);
    void buildInAppTab(QVBoxLayout *column);
    QWidget *orderCard(const struct TariffProposalRequestItem &order, OrderHubTab tab);
    QCoro::Task<> openOrder(TariffProposalRequestItem order);
    QCoro::Task<> openVpn(QString url);
    QCoro::Task<> openStored(VpnSubscriptionEntry entry);

    SubscriptionsHubModel *mModel;
    OrderHubTab mTab = OrderHubTab::active;
    QList<HubTabButton *> mTabButtons;
    QStackedWidget *mBody;
    KitStateView *mState;
    QStackedWidget *mPages;
    QList<QVBoxLayout *> mPageColumns;
    bool mRebuildPending = false;
};

// A tab of the hub's bar: its label and, above 0, the count in a small badge.
class HubTabButton : public QWidget {
    Q_OBJECT
public:
    explicit HubTabButton(QString label, QWidget *parent = nullptr);
    void setCount(int count);
    int count() const { return mCount; }
    void setSelected(bool selected);
    bool isSelected() const { return mSelected; }
    QString label() const { return mLabel; }
    QSize sizeHint() const override;

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QString mLabel;
    int mCount = 0;
    bool mSelected = false;
};
