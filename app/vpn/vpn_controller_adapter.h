/*
 * Declares the tab-facing wrapper that owns one VpnController and implements the abstract tab
 * interface by delegation, so the tab depends only on that interface.
 */
#pragma once

#include "vpn/abstract_vpn_tab_controller.h"

// A forward declaration is enough, as only a pointer and a reference are used here; code that
// calls through controller() must include the full header.
class VpnController;

// The VPN tab's controller in the App: the tab's interface over a VpnController of its own.
class VpnControllerAdapter : public AbstractVpnTabController {
    Q_OBJECT
public:
    explicit VpnControllerAdapter(QObject *parent = nullptr);
    ~VpnControllerAdapter() override;

    // The reference is valid only as long as the adapter lives.
    VpnController &controller() const { return *mController; }

    VpnUiPhase phase() const override;
    std::optional<QString> error() const override;
    QList<VpnProfile> profiles() const override;
    quint64 profileIdsRevision() const override;
    std::optional<VpnProfile> selectedProfile() const override;
    std::optional<QString> currentSubscriptionUrl() const override;
    QList<VpnSubscriptionEntry> subscriptions() const override;
    std::optional<QString> activeSubscriptionId() const override;
    bool engineUnavailable() const override;
    std::optional<QString> setupProblem() const override;
    std::optional<QString> importNote() const override;

    QCoro::Task<> init() override;
    QCoro::Task<> restoreActiveSubscriptionIfNeeded() override;
    QCoro::Task<> enrichLabelsFromOrdersIfNeeded() override;
    // Default arguments follow the static type of the call, not the override, so this value must
    // match the one in VpnController.
    QCoro::Task<> importFromUrl(QString reference, bool forceRefresh = true) override;
    QCoro::Task<bool> importFromOrder(QString orderId) override;
    QCoro::Task<> importManualLink(QString text) override;
    QCoro::Task<bool> importRawJsonConfig(QString jsonText) override;
    QCoro::Task<> refreshSubscription(VpnSubscriptionEntry entry) override;
    QCoro::Task<> removeSubscription(QString entryId) override;
    void selectProfile(const VpnProfile &profile) override;
    QCoro::Task<> pingProfile(VpnProfile profile) override;
    QCoro::Task<> connectSelected() override;
    QCoro::Task<> disconnect() override;
    QCoro::Task<> tryAutoConnect() override;
    void dispose() override;

private:
    // Set once in the constructor and owned through the QObject parent link, hence a raw pointer
    // that is never null.
    VpnController *mController;
};
