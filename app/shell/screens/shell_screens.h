#pragma once

#include "navigation/catalog_deep_link_intent.h"
#include "navigation/shell_tab_aware.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class KitLabel;

// The screens the main shell and the app root host that other areas build, and the catalogue
// link navigator: factories, so a test sets its own (an empty one gets a PlaceholderScreen).
struct ShellScreens {
    // Tab 0 SupportChatScreen, told whether tab 0 is selected.
    std::function<QWidget *(bool selected)> supportChat;
    // Tab 1 ProviderComparisonScreen.
    std::function<QWidget *()> providerComparison;
    // Tab 2 CatalogScreen, told whether tab 2 is selected.
    std::function<QWidget *(bool selected)> catalog;
    // Tab 3 VpnConnectionScreen, told whether tab 3 is selected.
    std::function<QWidget *(bool selected)> vpnConnection;
    // Tab 4, the two modes of the filters slot: ExtendedFiltersScreen and RatingsScreen.
    std::function<QWidget *()> extendedFilters;
    std::function<QWidget *()> ratings;
    // Tab 5 SettingsScreen.
    std::function<QWidget *()> settings;
    // SandboxSubscriptionsFab; null for none. On narrow windows it floats at the bottom right of
    // the content with its size hint, AppRoot::subscriptionsFabBottomPadding above the bottom
    // edge, and the tab stack ends above it so that it covers nothing; from
    // MainShell::kRailMinWidth it is an item of the rail under the tabs (a ShellNavPlaced is told).
    std::function<QWidget *()> subscriptionsFab;
    // SupportTicketConfirmLayer above the navigator; null for none. The layer covers the navigator's area and must let input through where it shows
    // nothing.
    std::function<QWidget *()> supportTicketConfirmLayer;
    // Carries out a catalogue intent from the shell: CatalogDeepLinkNavigator::navigate.
    std::function<QCoro::Task<>(QWidget *context, CatalogDeepLinkIntentPtr intent)> navigateCatalogDeepLink;

    // The product's screens; the reset registry brings them back after every test.
    static ShellScreens &instance();
    // The screens the product shows, each area's own.
    static ShellScreens productScreens();
};

// Stands in for a screen whose factory is empty (a test that builds the shell without it): its
// title and nothing else. objectName is the name of the screen it stands for.
class PlaceholderScreen : public QWidget, public ShellTabAware {
    Q_OBJECT
public:
    PlaceholderScreen(const QString &screenName, const QString &title, QWidget *parent = nullptr);

    QString title() const;
    bool tabSelected() const { return mSelected; }
    void setTabSelected(bool selected) override { mSelected = selected; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    KitLabel *mTitle;
    bool mSelected = false;
};
