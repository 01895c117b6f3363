#pragma once

#include "vpn/subscriptions/vpn_profile.h"
#include "vpn/vpn_tab_state.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class VpnOrders;
class VpnSubscriptionRepository;

// The trimmed text; none when it is blank.
std::optional<QString> vpnControllerNonBlank(const std::optional<QString> &text);
// Where the node of this id is among nodes; -1 for none.
qsizetype vpnIndexOfProfile(const QList<VpnProfile> &nodes, const std::optional<QString> &id);
// The node at index, else the first; none for no nodes.
std::optional<VpnProfile> vpnProfileAtOrFirst(const QList<VpnProfile> &nodes, qsizetype index);

// True while the object whose life it follows lives: what an operation checks after every wait.
class VpnLifeGuard {
public:
    explicit VpnLifeGuard(std::weak_ptr<const void> life) : mLife(std::move(life)) {}
    explicit operator bool() const { return !mLife.expired(); }

private:
    std::weak_ptr<const void> mLife;
};

// What an import tells the controller that owns it. The controller hands these in, so the
// importer never calls back into it.
struct VpnImportCallbacks {
    std::function<void()> changed;               // what the tab shows changed: it rebuilds
    std::function<void(const QString &)> failed; // the import failed; the sentence for the screen
    std::weak_ptr<const void> life;              // expires when the controller goes
};

// The import half of the VPN tab's controller: subscriptions fetched by URL or for an order,
// links and configurations typed in, the stored entries and their labels. It holds the
// subscription fetch, the orders' client and a replaced list of nodes until it is freed; what an
// import changes (phase, error, nodes, selection, entries) is the tab state the controller owns
// and hands in. The controller hands the calls on and keeps its contract: every operation ends
// with the controller usable, and one that outlives the controller ends without touching either.
class VpnImporter {
public:
    static constexpr qint64 kOrderReadTimeoutMs = 12'000;
    static constexpr int kMaxOrdersToLabel = 5;
    // How long a replaced list of nodes is kept before it is freed on a worker.
    static constexpr int kReleaseReplacedMs = 1000;

    VpnImporter(VpnTabState &state, VpnImportCallbacks callbacks);
    ~VpnImporter();
    VpnImporter(const VpnImporter &) = delete;
    VpnImporter &operator=(const VpnImporter &) = delete;

    QCoro::Task<> restoreActiveSubscriptionIfNeeded();
    QCoro::Task<> enrichLabelsFromOrdersIfNeeded();
    QCoro::Task<> importFromUrl(QString reference, bool forceRefresh);
    QCoro::Task<bool> importFromOrder(QString orderId);
    QCoro::Task<> importManualLink(QString text);
    QCoro::Task<bool> importRawJsonConfig(QString jsonText);
    QCoro::Task<> removeSubscription(QString entryId);
    QCoro::Task<> reloadSubscriptions();

    // Puts nodes in place of the state's and gives the old list back; sameIds: the caller
    // knows they have the ids of the old ones, in order.
    QList<VpnProfile> replaceProfiles(QList<VpnProfile> nodes, bool sameIds = false);
    // Closes the HTTP clients: operations waiting on them end.
    void close();

private:
    struct PersistValues {
        std::optional<QString> title;
        std::optional<QString> userinfo;
        std::optional<QString> providerName;
        std::optional<QString> tariffName;
        std::optional<QString> orderId;
        std::optional<QString> links;
        bool refresh = false;
    };

    void beginLoading();
    void failImport(const QString &operation, const QString &fallback);
    QCoro::Task<> persistSubscription(qint64 serverCount, QString url, PersistValues values);
    QCoro::Task<> importManualNodes(QList<VpnProfile> nodes, QString links);
    QCoro::Task<> restoreManualEntry(QString url);
    void releaseLater(QList<VpnProfile> replaced);

    VpnTabState &mState;
    VpnImportCallbacks mCallbacks;
    std::unique_ptr<VpnSubscriptionRepository> mRepository;
    std::unique_ptr<VpnOrders> mOrders;
    QList<VpnProfile> mReplacedHeld; // a replaced list, freed on a worker when mReleaseTimer fires
    QTimer mReleaseTimer;
};
