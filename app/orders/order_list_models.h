#pragma once

#include "net/failure_cause.h"
#include "orders/my_orders_service.h"
#include "orders/order_hub.h"
#include "utils/app_clock.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"

#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QSet>

#include <optional>

// What the purchases list and the subscriptions hub share: the order list, a loading flag, one
// error text and a periodic silent reload. Loads are not serialised; the last one to finish
// wins. Any load that succeeds clears the error (a silent reload that works again brings the
// list back instead of leaving the error view up until "Повторить").
class OrderListModelBase : public QObject {
    Q_OBJECT
public:
    const QList<TariffProposalRequestItem> &orders() const { return mOrders; }
    bool loading() const { return mLoading; }
    const std::optional<QString> &error() const { return mError; }

    // A load now and a silent one every period while the model lives.
    void start();
    QCoro::Task<> load(bool silent = false);

    qint64 periodMs() const { return mPeriodMs; }

    // The error line for a failed load: lead and what went wrong ("Сервер не отвечает. …"), or
    // lead and a retry hint when it was no server's fault.
    static QString errorTextFor(const QString &lead, FailureCause cause);

Q_SIGNALS:
    void changed();

protected:
    // errorLead: the first sentence of the error line ("Не удалось загрузить покупки.").
    OrderListModelBase(qint64 periodMs, QString errorLead, QObject *parent);
    ~OrderListModelBase() override;
    // Reads what the model shows; throws on failure.
    virtual QCoro::Task<> fetch() = 0;
    // Called after a successful load, before changed().
    virtual void afterLoad() {}

    QList<TariffProposalRequestItem> mOrders;

private:
    void scheduleReload();

    qint64 mPeriodMs;
    QString mErrorLead;
    bool mLoading = true;
    std::optional<QString> mError;
    ClockTimer mTimer;
};

// "Мои покупки": every order in the backend's order, reloaded silently every 35 s.
class MyPurchasesModel : public OrderListModelBase {
    Q_OBJECT
public:
    static constexpr qint64 kReloadPeriodMs = 35'000;
    static const QString kErrorLead;

    explicit MyPurchasesModel(QObject *parent = nullptr);

protected:
    QCoro::Task<> fetch() override;
};

// How a stored subscription shows in the hub's in-app tab.
struct InAppSubscriptionView {
    QString title;
    // None for a node typed in by hand ("manual:…"): it is no address to copy or import.
    std::optional<QString> link;

    static InAppSubscriptionView of(const VpnSubscriptionEntry &entry);
};

// "Мои подписки": the orders sorted into tabs, the stored subscriptions, and each order's
// details, fetched once per opening of the hub (a fetch that raised is asked again).
class SubscriptionsHubModel : public OrderListModelBase {
    Q_OBJECT
public:
    static constexpr qint64 kReloadPeriodMs = 60'000;
    static const QString kErrorLead;

    explicit SubscriptionsHubModel(QObject *parent = nullptr);

    const QList<VpnSubscriptionEntry> &stored() const { return mStored; }
    QList<TariffProposalRequestItem> ordersIn(OrderHubTab tab) const;
    int count(OrderHubTab tab) const;

    // The details cache: absent = not fetched yet; a null Json pointer inside = the fetch gave none.
    bool hasDetails(const QString &orderId) const { return mDetails.contains(orderId); }
    const Json *details(const QString &orderId) const;
    bool isFetching(const QString &orderId) const { return mFetching.contains(orderId); }
    // The cached "subscriptionUrl", trimmed; none when missing, blank or not text.
    std::optional<QString> subscriptionUrlFor(const QString &orderId) const;
    QCoro::Task<> ensureOrderJson(QString orderId);

protected:
    QCoro::Task<> fetch() override;
    void afterLoad() override;

private:
    QList<VpnSubscriptionEntry> mStored;
    QHash<QString, std::optional<Json>> mDetails;
    QSet<QString> mFetching;
};

// What the purchase detail page offers for an order; the status is normalised as the success
// card reads it, so an " Active " order gets the VPN buttons its card talks about.
struct PurchaseDetailOffers {
    bool showsSuccessCard = false; // active: the subscription link and the steps
    bool pay = false;              // "Оплатить"
    bool vpn = false;              // "Открыть VPN" and "Обновить в VPN"

    static PurchaseDetailOffers of(const TariffProposalRequestItem &order);
};

// The title of an order's card and page: the provider's name as the order gives it, else the
// catalogue's, else "Провайдер".
QString orderProviderTitle(const TariffProposalRequestItem &order, const std::optional<QString> &catalogName);
// Amount rounded to whole roubles + " ₽"; none for 0 or less.
std::optional<QString> orderAmountText(const std::optional<double> &amountRub);
