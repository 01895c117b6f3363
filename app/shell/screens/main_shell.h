#pragma once

#include "navigation/catalog_deep_link_intent.h"
#include "navigation/app_shell_service.h"
#include "shell/widgets/shell_nav_item.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class AppBottomNav;
class QStackedWidget;
class ShellNavigationRail;

// The six-tab frame every screen lives in. All six tab screens stay alive; only the selected
// one is shown. Wide windows get a navigation rail (extended from 900 px), narrow ones a bottom
// bar under the whole width. The shell follows the intent bus: tab changes, VPN requests,
// catalogue links and push routes, and on its first frame the ones already pending.
class MainShell : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRailMinWidth = 600;
    static constexpr int kExtendedRailMinWidth = 900;

    enum class NavLayout { BottomBar, CompactRail, ExtendedRail };

    explicit MainShell(QWidget *parent = nullptr);
    ~MainShell() override;

    // The tabs in order (index = tab number): "Саппорт", "Сравнение", "Каталог", "VPN",
    // "Фильтры", "Профиль".
    static const QList<ShellNavItem> &tabs();

    int selectedTab() const { return mSelectedTab; }
    // The filters tab shows the extended filters when true, the ratings when false.
    bool filtersExtended() const { return mFiltersExtended; }
    NavLayout navLayout() const;

    // The screen of tab index (tab 4: the screen the filters slot shows now).
    QWidget *tabScreen(int index) const;
    // The two screens of the filters slot. The extended filters are built anew each time they
    // come back after the ratings were shown in the tab (tapping it again, a filters link).
    QWidget *extendedFiltersScreen() const { return mExtendedFilters; }
    QWidget *ratingsScreen() const { return mRatings; }
    // The widget of the tab stack (with the subscriptions button's strip on narrow windows).
    QWidget *contentArea() const { return mContent; }
    AppBottomNav *bottomNav() const { return mBottomNav; }
    ShellNavigationRail *navigationRail() const { return mRail; }

    // What a tap on a rail destination or bar item does.
    void selectTab(int index);

    // Whether this provider's conversation (and ticket, when the screen knows it) is what the
    // user sees: the support tab shows it in the active, unminimised window.
    bool supportConversationInView(const QString &providerId, const QString &ticketId) const;
    // Brings the window to the front: shown, unminimised, raised and activated.
    void raiseWindow();
    // Closes the pages over the shell, from the top, down to the first that guards itself (an
    // unsaved form, a payment under way): those stay, with what lies beneath them.
    void bringToFront();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void openFiltersTab();
    void syncSelectedTab();
    void onVpnOpen();
    void onCatalogDeepLink();
    void onPushRoute();
    void navigateFromPush(const PushRouteIntent &intent);
    void handlePendingAfterFirstFrame();
    // The keyring's pending notice, if any, as a message bar.
    void showKeyringNotice();
    void applySelection();
    // Gives the filters slot a new extended filters screen when it turns to them after the
    // ratings were shown in the tab: their choices survive other tabs, not the ratings.
    void syncFiltersSlot();
    void playTabHaptic(int previous, int next);
    void relayout();
    // The subscriptions button: floating under the tabs with the bottom bar, in the rail beside it.
    void placeFab(NavLayout layout);

    int mSelectedTab;
    bool mFiltersExtended = false;
    bool mExtendedFiltersRetired = false;
    Qt::ApplicationState mLastAppState;

    ShellNavigationRail *mRail = nullptr;
    AppBottomNav *mBottomNav = nullptr;
    QWidget *mContent = nullptr;
    QStackedWidget *mTabStack = nullptr;
    QStackedWidget *mFiltersSlot = nullptr;
    QWidget *mExtendedFilters = nullptr;
    QWidget *mRatings = nullptr;
    QPointer<QWidget> mFab;
    QList<QWidget *> mTabScreens;
};
