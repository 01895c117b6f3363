#pragma once

#include "widgets/kit/lifetime/coalesced_frame_call.h"

#include "catalog/catalog_models.h"
#include "orders/my_orders_service.h"

#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

// "Покупка": one order of the list with its status, provider, tariff, amount and, for an active
// order, the subscription; pays an unpaid order, hands an active one to the VPN tab, asks
// support. The order is read again when a status page announces that its state changed.
// Objects: "PurchaseDetailScreen", "purchaseStatus", "purchaseHint", "purchaseTitle",
// "purchaseTariff", "purchaseAmount", "purchaseLinkLoading", "purchasePay", "purchaseOpenVpn",
// "purchaseUpdateVpn", "purchaseHelp", "postPurchaseSuccessCard".
class OrderListModelBase;

class PurchaseDetailScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kRouteName = "purchase_detail";

    PurchaseDetailScreen(TariffProposalRequestItem order, std::optional<CatalogProvider> provider,
                         QWidget *parent = nullptr);

    // Opens the page of order over a list page (after the tap's haptic) and reloads the list
    // silently when it has closed.
    static QCoro::Task<> openFromList(QWidget *list, TariffProposalRequestItem order, OrderListModelBase *model);

    const std::optional<QString> &subscriptionUrl() const { return mUrl; }
    bool linkLoading() const { return mLinkLoading; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void scheduleRebuild();
    void rebuild();
    QCoro::Task<> loadOrderUrl();
    QCoro::Task<> reloadOrder();
    QCoro::Task<> pay();
    QCoro::Task<> openVpn();
    QCoro::Task<> updateInVpn();
    void openSupport();

    TariffProposalRequestItem mOrder;
    std::optional<CatalogProvider> mProvider;
    QVBoxLayout *mColumn;
    std::optional<QString> mUrl;
    bool mPaying = false;
    bool mLinkLoading = false;
    CoalescedFrameCall mRebuild{this, [this] { rebuild(); }};
};
