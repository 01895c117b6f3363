#pragma once

#include "vpn/subscriptions/vpn_profile.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

// What the VPN tab shows, in this order.
enum class VpnUiPhase { idle, loadingSubscription, ready, pinging, connecting, connected, error };

// What the VPN tab and its pages use of the VPN controller: its state, its operations and its
// change notification. The App's VpnController implements it; tests give the tab a scripted one
// when they examine the tab's own rules.
class AbstractVpnTabController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AbstractVpnTabController() override = default;

    virtual VpnUiPhase phase() const = 0;
    virtual std::optional<QString> error() const = 0;
    virtual QList<VpnProfile> profiles() const = 0;
    // Equal, non-zero values: profiles() holds the same ids in the same order as when it was
    // last read (see VpnController::profileIdsRevision); 0: unknown, compare them.
    virtual quint64 profileIdsRevision() const { return 0; }
    virtual std::optional<VpnProfile> selectedProfile() const = 0;
    virtual std::optional<QString> currentSubscriptionUrl() const = 0;
    virtual QList<VpnSubscriptionEntry> subscriptions() const = 0;
    virtual std::optional<QString> activeSubscriptionId() const = 0;
    virtual bool engineUnavailable() const = 0;
    // What keeps an available engine from connecting (see VpnController::setupProblem).
    virtual std::optional<QString> setupProblem() const { return std::nullopt; }
    // What the last import dropped because the core would refuse it (see VpnController::importNote).
    virtual std::optional<QString> importNote() const { return std::nullopt; }

    virtual QCoro::Task<> init() = 0;
    virtual QCoro::Task<> restoreActiveSubscriptionIfNeeded() = 0;
    virtual QCoro::Task<> enrichLabelsFromOrdersIfNeeded() = 0;
    virtual QCoro::Task<> importFromUrl(QString reference, bool forceRefresh = true) = 0;
    virtual QCoro::Task<bool> importFromOrder(QString orderId) = 0;
    virtual QCoro::Task<> importManualLink(QString text) = 0;
    virtual QCoro::Task<bool> importRawJsonConfig(QString jsonText) = 0;
    virtual QCoro::Task<> refreshSubscription(VpnSubscriptionEntry entry) = 0;
    virtual QCoro::Task<> removeSubscription(QString entryId) = 0;
    virtual void selectProfile(const VpnProfile &profile) = 0;
    virtual QCoro::Task<> pingProfile(VpnProfile profile) = 0;
    virtual QCoro::Task<> connectSelected() = 0;
    virtual QCoro::Task<> disconnect() = 0;
    virtual QCoro::Task<> tryAutoConnect() = 0;
    virtual void dispose() = 0;

    // The controller a new VPN tab creates (its parent owns it): the one a test put with
    // setFactory (the reset registry drops it), else the App's (a new VpnController, handed down
    // by the start-up), else none.
    using Factory = std::function<AbstractVpnTabController *(QObject *parent)>;
    static AbstractVpnTabController *create(QObject *parent);
    static void setFactory(Factory factory);
    static void setAppFactory(Factory factory);

Q_SIGNALS:
    void changed();
};
