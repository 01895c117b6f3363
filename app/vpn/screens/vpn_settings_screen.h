#pragma once

#include "vpn/config/vpn_preferences_store.h"

#include <QtCore/QHash>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class KitButton;
class KitIconButton;
class KitLabel;
class KitListTile;
class KitSwitch;
class KitTextField;
class QStackedWidget;
class QVBoxLayout;

// "Настройки VPN": the VPN preferences as switches and a routing profile picker, the server
// routing rules URL, and an advanced section (the JSON editor, the television page, this
// device's identifier, quick links). Each change is written at once and applies at the next
// connection. Uses the App's palette.
//
// Objects tests find: "vpnSettingsLoading", switches "vpnSwitch.autoConnect", ".killSwitch",
// ".lanBypass", ".tlsFragmentation", "vpnRoutingPicker", "vpnRoutingHint", "vpnRulesUrl",
// "vpnRulesSave", "vpnAdvanced", "vpnAdvancedBody", "vpnOpenEditor", "vpnOpenTv",
// "vpnDeviceId", "vpnDeviceIdCopy", "vpnFragmentCoreHint" (shown when the core cannot fragment). The picker's menu is the modal "vpn_routing_profile"
// (answer: the storage id).
class VpnSettingsScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kRoutingMenu = "vpn_routing_profile";

    explicit VpnSettingsScreen(QWidget *parent = nullptr);

    bool isLoading() const { return mLoading; }
    VpnRoutingProfileId routingProfile() const { return mProfile; }
    bool advancedExpanded() const { return mAdvancedExpanded; }

    // The picker's choice (a change to nothing is ignored).
    void chooseRoutingProfile(std::optional<VpnRoutingProfileId> profile);
    // "Сохранить" of the rules URL (and Enter in its field); a refused write is said and the
    // field shows the stored address again.
    void saveAutorouteUrl();

    // The switches; a refused write is said in a message bar and the switch shows what is stored.
    enum class Pref { autoConnect, killSwitch, lanBypass, tlsFragmentation };

private:

    QCoro::Task<> load();
    // Says under "Обход DPI" when the core in use cannot fragment (asked apart from the load:
    // the core may take seconds to answer).
    QCoro::Task<> showCoreLimits();
    void describeFragmentation();
    QCoro::Task<> writeSwitch(Pref pref, bool on);
    QCoro::Task<> writeRoutingProfile(VpnRoutingProfileId profile);
    QCoro::Task<> saveRulesUrl(QString text);
    QCoro::Task<> pickRoutingProfile();
    // The page's sections, top to bottom.
    QWidget *buildContent();
    void addConnectionSection(QVBoxLayout *column);
    void addRoutingSection(QVBoxLayout *column);
    QWidget *buildRoutingPicker();
    QWidget *buildRulesBox();
    void addNetworkSection(QVBoxLayout *column);
    void addAdvancedSection(QVBoxLayout *column);
    QWidget *buildDeviceIdBox();
    QWidget *buildQuickLinksBox();
    KitListTile *switchTile(Pref pref, const QString &title, const QString &subtitle, const char *name);
    void showRoutingProfile();
    void setAdvancedExpanded(bool expanded);
    void openEditor();

    bool mLoading = true;
    VpnRoutingProfileId mProfile = VpnRoutingProfileId::subscription;
    std::optional<QString> mDeviceId;
    bool mAdvancedExpanded = false;
    QHash<int, KitSwitch *> mSwitches;
    QStackedWidget *mStack;
    KitButton *mPicker = nullptr;
    KitLabel *mRoutingHint = nullptr;
    KitLabel *mFragmentCoreHint = nullptr;
    KitListTile *mFragmentTile = nullptr;
    std::optional<QString> mFragmentCoreNote;
    KitTextField *mRulesUrl = nullptr;
    KitListTile *mAdvanced = nullptr;
    QWidget *mAdvancedBody = nullptr;
    KitLabel *mDeviceIdLabel = nullptr;
    KitIconButton *mDeviceIdCopy = nullptr;
};
