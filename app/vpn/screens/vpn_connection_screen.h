#pragma once

#include "navigation/shell_tab_aware.h"
#include "vpn/vpn_tab_rules.h"

#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class KitIconButton;
class KitLabel;
class TextEditingController;
class VpnHappShieldZone;
class VpnShieldSubscriptionsList;
#include "vpn/abstract_vpn_tab_controller.h"

// The VPN tab (tab 3): the settings and import buttons, the big shield with its status line, the
// subscriptions hub button, a banner while the VPN engine is unavailable, and the imported
// subscriptions with their servers, on the shield background. It owns one controller for its
// life, and is the one consumer of the shell's VPN requests and of the auto-connect trigger.
//
// Nothing is loaded until the tab is first shown: then the start sequence initialises the
// controller, waits kStartSettleMs (leaving the tab within that time cuts the start short),
// restores the active subscription, takes a pending request and looks for auto-connect
// kAutoConnectCheckMs later.
//
// Objects tests find: "vpnSettingsButton", "vpnImportButton", "vpnSubscriptionsHubButton",
// "vpnShieldZone", "vpnStatusLine", "vpnEngineBanner" (its "vpnEngineBannerText") and the list's
// parts (see VpnShieldSubscriptionsList). Modal names: "vpn_delete_subscription" (a bool);
// pages pushed as "vpn_settings", "vpn_config_editor", "/my-subscriptions-hub".
class VpnConnectionScreen : public QWidget, public ShellTabAware {
    Q_OBJECT
public:
    static constexpr qint64 kStartSettleMs = 300;
    static constexpr qint64 kAutoConnectCheckMs = 2000;
    static constexpr const char *kDeleteDialog = "vpn_delete_subscription";

    explicit VpnConnectionScreen(bool isActive = false, QWidget *parent = nullptr);
    ~VpnConnectionScreen() override;

    void setTabSelected(bool selected) override;
    bool isActive() const { return mActive; }

    AbstractVpnTabController *controller() const { return mController; }
    bool started() const { return mStarted; }
    // The start sequence ran to its end.
    bool startFinished() const { return mStartFinished; }
    bool pendingAutoConnect() const { return mPendingAutoConnect; }
    bool pendingJsonEditor() const { return mPendingJsonEditor; }
    const QSet<QString> &expandedSubscriptions() const { return mExpanded; }
    const std::optional<QString> &lastErrorToast() const { return mToasts.lastShown(); }
    // The remembered subscription URL (not shown on the tab; the import menu's URL dialog starts
    // from it).
    TextEditingController *urlText() const { return mUrlText; }

    VpnHappShieldZone *shieldZone() const { return mShield; }
    VpnShieldSubscriptionsList *subscriptionsList() const { return mList; }
    QString statusText() const;
    QColor statusColor() const;
    bool bannerShown() const;
    QString bannerText() const;

    // The tab's actions (the list and the shield call them).
    void onShieldTap();
    void toggleSubExpand(const VpnSubscriptionEntry &entry);
    void selectNode(const VpnProfile &node);
    void pingNode(const VpnProfile &node);
    void refreshEntry(const VpnSubscriptionEntry &entry);
    void deleteEntry(const VpnSubscriptionEntry &entry);
    void copyEntryUrl(const VpnSubscriptionEntry &entry);
    void openImportMenu();
    void openSettings();
    void openSubscriptionsHub();

    // Rebuilds what the tab shows from the controller and the connection service.
    void rebuild();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QCoro::Task<> bootstrap();
    void consumeVpnIntent();
    QCoro::Task<> importUrlAndMaybeConnect(QString url);
    QCoro::Task<> importOrderAndMaybeConnect(QString orderId);
    QCoro::Task<> afterIntentImport();
    QCoro::Task<> openJsonEditor();
    QCoro::Task<> toggleSubExpandTask(VpnSubscriptionEntry entry);
    QCoro::Task<> pingNodeTask(VpnProfile node);
    QCoro::Task<> refreshEntryTask(VpnSubscriptionEntry entry);
    QCoro::Task<> deleteEntryTask(VpnSubscriptionEntry entry);
    QCoro::Task<> subscriptionsHubTask();
    void onVpnIntent();
    void onAutoConnectTrigger();
    void onControllerUpdate();
    void scheduleErrorToastIfNeeded();
    void showErrorToast(const QString &text);
    void onImported();
    // Touches no member: also called after the screen may have gone.
    static void refreshActiveSubscriptions();
    void startBootstrap();
    void showMessage(const QString &text);
    bool isConnected() const;

    QPointer<AbstractVpnTabController> mController;
    TextEditingController *mUrlText;
    bool mActive;
    bool mStarted = false;
    bool mStartFinished = false;
    bool mPendingAutoConnect = false;
    bool mPendingJsonEditor = false;
    QSet<QString> mExpanded;
    VpnTabRules::ErrorToastGate mToasts;

    KitIconButton *mSettingsButton;
    KitIconButton *mImportButton;
    KitIconButton *mHubButton;
    VpnHappShieldZone *mShield;
    KitLabel *mStatus;
    QWidget *mBanner;
    QString mSaidBanner; // the banner text a screen reader was last told
    QString mSaidStatus; // the status line the shield's presser last heard
    KitLabel *mBannerText;
    VpnShieldSubscriptionsList *mList;
    QList<QMetaObject::Connection> mListeners;
};
