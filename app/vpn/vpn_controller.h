#pragma once

#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/subscriptions/vpn_profile.h"
#include "vpn/subscriptions/vpn_subscription_entry.h"
#include "vpn/vpn_importer.h"
#include "vpn/vpn_tab_state.h"

#include <QtCore/QList>
#include <QtCore/QMetaObject>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

struct VpnEngineStatus;

// Holds what the VPN tab shows and acts for it through the process-wide VpnConnectionService; it
// follows the service's events rather than guessing, so the phase stays true when the tunnel
// changes under it. The tab creates one, calls init() once, watches changed() and
// calls dispose() when it goes; the orders create one of their own (without init) to import the
// subscription of a paid order.
//
// Every operation runs on the UI thread and leaves the controller usable: failures end up in
// phase() == error with the user's sentence in error() (the failure's own text goes to the log). Only tryAutoConnect passes a failure on (reading the preferences). The object
// may be destroyed while an operation waits; the operation then ends without touching it.
class VpnController : public AbstractVpnTabController {
    Q_OBJECT
public:
    // Bounds; tests run on the virtual clock.
    static constexpr qint64 kConnectBoundMs = 120'000;
    static constexpr qint64 kStopAfterFailedConnectMs = 5'000;
    static constexpr qint64 kDisconnectWaitMs = 15'000;
    static constexpr qint64 kStuckTunnelStopWaitMs = 8'000;

    // statusDetail while the tunnel is up and traffic is not verified yet.
    static const QString kCheckingInternetDetail;

    explicit VpnController(QObject *parent = nullptr);
    ~VpnController() override;

    VpnUiPhase phase() const override { return mState.phase; }
    std::optional<QString> error() const override { return mState.error; }
    QList<VpnProfile> profiles() const override { return mState.profiles; }
    // Changes whenever profiles() may hold other ids or another order; a new list of the same
    // ids (a refresh, a ping) keeps it, so the tab need not compare 100,000 ids to know.
    quint64 profileIdsRevision() const override { return mState.profileIdsRevision; }
    std::optional<VpnProfile> selectedProfile() const override { return mState.selectedProfile; }
    std::optional<QString> currentSubscriptionUrl() const override { return mState.currentSubscriptionUrl; }
    QList<VpnSubscriptionEntry> subscriptions() const override { return mState.subscriptions; }
    std::optional<QString> activeSubscriptionId() const override { return mState.activeSubscriptionId; }
    bool engineUnavailable() const override { return mEngineUnavailable; }
    // What the machine lacks: with the engine unavailable, why (no core, most often); else what
    // keeps it from connecting (the tunnel program, its right or group, a core that drops the
    // right). Known from the start and after every connect, so the tab says it before a tap; kept
    // apart from error(), so that no import or connect hides it.
    std::optional<QString> setupProblem() const override { return mSetupProblem; }
    // What the last import dropped because the core would refuse it (VpnDroppedNodes::summary);
    // none when it dropped nothing.
    std::optional<QString> importNote() const override { return mState.importNote; }
    const std::optional<QString> &statusDetail() const { return mStatusDetail; }
    bool autoConnectRunning() const { return mAutoConnectRunning; }
    bool disposed() const { return mDisposed; }

    // Start-up for the VPN tab, once per controller: loads the entries, initialises the engine,
    // stops a tunnel stuck half-way and starts following the service.
    QCoro::Task<> init() override;
    // Reloads the nodes of the current subscription from the body cache (no network).
    QCoro::Task<> restoreActiveSubscriptionIfNeeded() override;
    // Fills provider and tariff labels of the stored entries from the user's active orders,
    // without changing which entry is active. Never fails.
    QCoro::Task<> enrichLabelsFromOrdersIfNeeded() override;

    // Any subscription reference; forceRefresh bypasses the body cache (an offline copy stays
    // until a new body has arrived).
    QCoro::Task<> importFromUrl(QString reference, bool forceRefresh = true) override;
    // True when the order's subscription was imported.
    QCoro::Task<bool> importFromOrder(QString orderId) override;
    // What the user typed or pasted: a JSON configuration, a subscription reference, a VPN link
    // of this app or another client, or share links.
    QCoro::Task<> importManualLink(QString text) override;
    // True on success.
    QCoro::Task<bool> importRawJsonConfig(QString jsonText) override;
    QCoro::Task<> refreshSubscription(VpnSubscriptionEntry entry) override;
    QCoro::Task<> removeSubscription(QString entryId) override;

    void selectProfile(const VpnProfile &profile) override;
    QCoro::Task<> pingProfile(VpnProfile profile) override;
    QCoro::Task<> pingSelected();

    QCoro::Task<> connectSelected() override;
    QCoro::Task<> disconnect() override;
    // Connects the last used node when the auto-connect setting is on (importing the current
    // subscription from the body cache first when no nodes are loaded).
    QCoro::Task<> tryAutoConnect() override;

    // Stops following the service, closes the HTTP clients and ends change notification.
    void dispose() override;

private:
    // True while the controller lives: what an operation checks after every wait.
    using LifeGuard = VpnLifeGuard;
    LifeGuard lifeGuard() const { return LifeGuard(mLife); }

    void notify();
    void setFailure(const QString &text);
    void onNotice(const QString &text);
    void onStatus(const VpnEngineStatus &status);
    VpnUiPhase idleOrReady() const;
    void restorePhaseAfterPing();
    bool pingBlocked() const;

    QCoro::Task<> runConnect(VpnProfile profile);
    QCoro::Task<> doTryAutoConnect();

    // Phase, error, nodes, selection and entries: the imports change them too.
    VpnTabState mState;
    bool mEngineUnavailable = false;
    std::optional<QString> mSetupProblem;
    std::optional<QString> mStatusDetail;
    bool mAutoConnectRunning = false;
    std::optional<VpnUiPhase> mLastNotifiedPhase;
    std::optional<QString> mLastNotifiedDetail;
    bool mDisposed = false;

    std::shared_ptr<const int> mLife = std::make_shared<const int>(0);
    // The imports: they work on mState and report through the callbacks they are given.
    std::unique_ptr<VpnImporter> mImporter;
    QMetaObject::Connection mNoticeConnection;
    QMetaObject::Connection mStatusConnection;
};
