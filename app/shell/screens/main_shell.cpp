/*
 * Builds the six tab screens once, keeps them in a stack, and arranges that stack with a rail or a
 * bottom bar according to the window's width. Taps and bus signals both end in applySelection(),
 * which brings the stack, the rail, the bar and the tab-aware screens in line with mSelectedTab. A
 * change that starts here sets mSelectedTab before it writes the bus, so the echo reaches
 * syncSelectedTab() with an equal value and stops there. Links and push routes wait for the
 * current frame and check again that the shell is mounted.
 */
#include "shell/screens/main_shell.h"
#include "identity/keyring_status.h"
#include "widgets/kit/lifetime/top_window_watch.h"
#include "widgets/kit/style/app_icon.h"

#include "deeplink/catalog_deep_link_handler.h"
#include "shell/screens/shell_screens.h"
#include "widgets/kit/navigation/navigator.h"
#include "haptics/app_haptics.h"
#include "orders/active_subscriptions_notifier.h"
#include "navigation/push_route_action.h"
#include "support/shell_service_hooks.h"
#include "catalog/catalog_controller.h"
#include "theme/app_palette.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/style/kit_theme.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/lifetime/widget_guard.h"
#include "shell/widgets/app_bottom_nav.h"
#include "shell/widgets/shell_navigation_rail.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QStackedWidget>

#include <algorithm>

namespace {

constexpr int kContentRailAllowance = 88;
constexpr int kRailFabGap = 16;
constexpr int kContentMinWidth = 430;
constexpr int kContentMaxWidth = 960;

// The tab stack, and under it on narrow windows the subscriptions button in a strip of its own:
// floating over the tabs it would cover their last controls (a chat's send button, a card's
// actions). On wide windows the shell takes the button into the rail.
class ShellContent : public QWidget {
public:
    // Space above and below the button within its strip.
    static constexpr int kFabStripPadding = 12;

    // Takes both widgets as children. The button may be null, and then the stack fills the whole
    // area.
    ShellContent(QStackedWidget *stack, QWidget *fab, QWidget *parent) : QWidget(parent), mStack(stack), mFab(fab) {
        setObjectName(QStringLiteral("shellContent"));
        stack->setParent(this);
        if (fab) {
            fab->setParent(this);
            fab->raise();
            fab->installEventFilter(this);
        }
    }

    // False once placeFab() has moved the button into the rail, and also when the button is null
    // or destroyed.
    bool floatsFab() const { return mFab && mFab->parentWidget() == this; }

    // Splits the height between the stack and the button's strip. With a content area of 400 by
    // 600 and a button of 160 by 48, the strip is 48 + 24 = 72, the stack gets 528, and the button
    // sits at x 224, y 540.
    void relayout() {
        int stackHeight = height();
        // isHidden() reads the button's own state, so the strip is reserved even while the window
        // is not on screen yet.
        if (floatsFab() && !mFab->isHidden()) {
            const QSize size = mFab->sizeHint()
                                   .expandedTo(mFab->minimumSize())
                                   .boundedTo(mFab->maximumSize())
                                   .boundedTo(this->size());
            const int strip = size.height() + 2 * kFabStripPadding;
            // An area lower than the strip leaves the stack with no height, never a negative one.
            stackHeight = std::max(0, height() - strip);
            mFab->setGeometry(width() - 16 - size.width(), height() - kFabStripPadding - size.height(), size.width(),
                              size.height());
            mFab->raise();
        }
        mStack->setGeometry(0, 0, width(), stackHeight);
        update();
    }

protected:
    void resizeEvent(QResizeEvent *) override { relayout(); }
    // Watches without consuming: the base class gets the event next, so the button still handles
    // it. The ToParent events arrive even when the parent itself is not visible.
    bool eventFilter(QObject *watched, QEvent *event) override {
        // The button comes and goes with the subscriptions and the tab: the strip with it.
        if (watched == mFab && (event->type() == QEvent::ShowToParent || event->type() == QEvent::HideToParent ||
                                event->type() == QEvent::LayoutRequest))
            relayout();
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override {
        if (!floatsFab() || mFab->isHidden())
            return;
        QPainter p(this);
        // QRect::bottom() is the last row inside the rectangle, hence the + 1: a stack 528 high
        // ends at row 527 and the fill starts at 528.
        p.fillRect(QRect(0, mStack->geometry().bottom() + 1, width(), height() - mStack->height()),
                   AppPalette::of(this).background);
    }

private:
    QStackedWidget *mStack;
    QPointer<QWidget> mFab;
};

// Stands a placeholder in for a screen the factory did not supply, so the tab list keeps its
// length and each screen its index.
QWidget *orPlaceholder(QWidget *w, const char *name) {
    return w ? w : new PlaceholderScreen(QString::fromUtf8(name), QString());
}

} // namespace

// The position in this list is the tab number, so the order has to match the AppShellService tab
// constants and mTabScreens.
const QList<ShellNavItem> &MainShell::tabs() {
    static const QList<ShellNavItem> t = {
        {AppIcon::Chat, QStringLiteral("Саппорт")},     {AppIcon::Compare, QStringLiteral("Сравнение")},
        {AppIcon::Grid, QStringLiteral("Каталог")},     {AppIcon::Shield, QStringLiteral("VPN")},
        {AppIcon::Sliders, QStringLiteral("Фильтры")}, {AppIcon::Person, QStringLiteral("Профиль")},
    };
    return t;
}

// Starts on the tab the bus already holds. The order below matters: screens first, then the
// navigation widgets, then the signal connections, and applySelection() and relayout() only when
// everything they touch exists.
MainShell::MainShell(QWidget *parent)
    : QWidget(parent), mSelectedTab(AppShellService::instance().tab().value()),
      mLastAppState(QGuiApplication::applicationState()) {
    setObjectName(QStringLiteral("mainShell"));
    repaintOnThemeChange(this);
    auto &hooks = ShellServiceHooks::instance();
    // Paired with unbindLifecycle() in the destructor.
    ActiveSubscriptionsNotifier::instance().bindLifecycle();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Only a change into the active state counts as a return to the program; a repeated active
        // state does not refresh again.
        const bool resumed = state == Qt::ApplicationActive && mLastAppState != Qt::ApplicationActive;
        mLastAppState = state;
        if (resumed)
            runGuarded(this, "ActiveSubscriptionsNotifier.refresh", ActiveSubscriptionsNotifier::instance().refresh());
    });

    const ShellScreens &screens = ShellScreens::instance();
    mTabStack = new QStackedWidget;
    mTabStack->setObjectName(QStringLiteral("shellTabStack"));
    mFiltersSlot = new QStackedWidget;
    mFiltersSlot->setObjectName(QStringLiteral("filtersTabSlot"));
    mExtendedFilters = orPlaceholder(screens.extendedFilters(), "ExtendedFiltersScreen");
    mRatings = orPlaceholder(screens.ratings(), "RatingsScreen");
    mFiltersSlot->addWidget(mExtendedFilters);
    mFiltersSlot->addWidget(mRatings);
    // Indexed by tab number. The filters entry is the slot holding two screens, which is why
    // tabScreen() treats that index separately. The flags passed to three factories say whether
    // that tab is the selected one at the start.
    mTabScreens = {
        orPlaceholder(screens.supportChat(mSelectedTab == AppShellService::SupportTab), "SupportChatScreen"),
        orPlaceholder(screens.providerComparison(), "ProviderComparisonScreen"),
        orPlaceholder(screens.catalog(mSelectedTab == AppShellService::CatalogTab), "CatalogScreen"),
        orPlaceholder(screens.vpnConnection(mSelectedTab == AppShellService::VpnTab), "VpnConnectionScreen"),
        mFiltersSlot,
        orPlaceholder(screens.settings(), "SettingsScreen"),
    };
    for (QWidget *w : std::as_const(mTabScreens))
        mTabStack->addWidget(w);

    // May be null; ShellContent and placeFab() both allow for that.
    mFab = screens.subscriptionsFab();
    mContent = new ShellContent(mTabStack, mFab, this);
    mRail = new ShellNavigationRail(tabs(), mSelectedTab, this);
    mBottomNav = new AppBottomNav(tabs(), mSelectedTab, this);
    MessageBar::keepClear(mBottomNav);
    connect(mRail, &ShellNavigationRail::itemTapped, this, &MainShell::selectTab);
    connect(mBottomNav, &AppBottomNav::itemTapped, this, &MainShell::selectTab);

    auto &shell = AppShellService::instance();
    const auto showUnread = [this] {
        const int unread = AppShellService::instance().supportUnreadCount().value();
        mBottomNav->setUnreadCount(unread);
        mRail->setUnreadCount(unread);
    };
    // Called once by hand, because the connection below reports only later changes.
    showUnread();
    connect(&shell.supportUnreadCount(), &ObservableBase::changed, this, showUnread);
    connect(&shell.tab(), &ObservableBase::changed, this, &MainShell::syncSelectedTab);
    connect(&shell.pushRouteSignal(), &ObservableBase::changed, this, &MainShell::onPushRoute);
    connect(&KeyringStatus::instance(), &KeyringStatus::noticeRequested, this, &MainShell::showKeyringNotice);
    connect(&shell.vpnOpenSignal(), &ObservableBase::changed, this, &MainShell::onVpnOpen);
    connect(&shell.catalogDeepLinkSignal(), &ObservableBase::changed, this, &MainShell::onCatalogDeepLink);
    connect(&shell.shellToFrontSignal(), &ObservableBase::changed, this, &MainShell::bringToFront);

    applySelection();
    relayout();

    afterFirstFrame(this, [this] { handlePendingAfterFirstFrame(); });
    runGuarded(this, "SupportUnreadService.refresh", hooks.refreshSupportUnread());
    // The hook is optional and may be empty, so it is tested before the call.
    if (hooks.followSupportMessages) {
        SupportMessageNotifier::Hooks notifierHooks;
        // The hooks are handed to code that may keep them longer than the shell lives. Through the
        // guarded pointer they then answer null or false instead of reaching a destroyed widget.
        const QPointer<MainShell> self(this);
        notifierHooks.catalog = [self]() -> const CatalogProviderList * {
            CatalogController *controller = self ? CatalogScope::maybeOf(self) : nullptr;
            return controller ? &controller->providers() : nullptr;
        };
        notifierHooks.conversationInView = [self](const QString &providerId, const QString &ticketId) {
            return self && self->supportConversationInView(providerId, ticketId);
        };
        hooks.followSupportMessages(std::move(notifierHooks));
    }
}

MainShell::~MainShell() {
    ActiveSubscriptionsNotifier::instance().unbindLifecycle();
    if (ShellServiceHooks::instance().unfollowSupportMessages)
        ShellServiceHooks::instance().unfollowSupportMessages();
}

bool MainShell::supportConversationInView(const QString &providerId, const QString &ticketId) const {
    const QWidget *top = window();
    if (!top || !top->isVisible() || top->isMinimized() || !top->isActiveWindow())
        return false;
    if (mSelectedTab != AppShellService::SupportTab)
        return false;
    // A placeholder in the support tab does not implement this interface, so the cast gives null
    // and the answer is false.
    const auto *chat = dynamic_cast<const SupportConversationView *>(mTabScreens.value(AppShellService::SupportTab));
    return chat && chat->showsConversation(providerId, ticketId);
}

void MainShell::raiseWindow() { bringWindowToFront(this); }

void MainShell::bringToFront() {
    // Does nothing when the shell is not mounted or no navigator is found.
    if (Navigator *root = isMounted(this) ? Navigator::maybeOf(this, true) : nullptr)
        root->removeRoutesAbove(this);
}

// The wider limit is tested first, since a width that passes it passes the other too: 599 gives
// the bottom bar, 600 and 899 the compact rail, 900 the extended one.
MainShell::NavLayout MainShell::navLayout() const {
    if (width() >= kExtendedRailMinWidth)
        return NavLayout::ExtendedRail;
    if (width() >= kRailMinWidth)
        return NavLayout::CompactRail;
    return NavLayout::BottomBar;
}

// For the filters tab this is the screen inside the slot, not the slot itself. An index out of
// range gives null.
QWidget *MainShell::tabScreen(int index) const {
    if (index == AppShellService::FiltersTab)
        return mFiltersSlot->currentWidget();
    return index >= 0 && index < mTabScreens.size() ? mTabScreens[index] : nullptr;
}

// Ignores an index out of range. The filters tab goes its own way, because a second tap there
// switches screens instead of selecting the tab again.
void MainShell::selectTab(int index) {
    if (index < 0 || index >= tabs().size())
        return;
    if (index == AppShellService::FiltersTab) {
        openFiltersTab();
        return;
    }
    const int previous = mSelectedTab;
    // Has to precede setTab(): syncSelectedTab() then finds the same value and returns, so the
    // selection is not applied twice and the haptic is not played twice.
    mSelectedTab = index;
    mFiltersExtended = false;
    AppShellService::instance().setTab(index);
    applySelection();
    playTabHaptic(previous, index);
}

void MainShell::openFiltersTab() {
    // Already on the extended filters: this tap turns to the ratings. The tab number does not
    // change, so the bus needs no update. From the ratings or another tab, the tap opens the
    // extended filters.
    if (mSelectedTab == AppShellService::FiltersTab && mFiltersExtended) {
        mFiltersExtended = false;
        applySelection();
        return;
    }
    mFiltersExtended = true;
    mSelectedTab = AppShellService::FiltersTab;
    applySelection();
    AppShellService::instance().setTab(AppShellService::FiltersTab);
}

// Handles a tab set from elsewhere. The shell's own writes to the bus arrive with an equal value
// and end at the check.
void MainShell::syncSelectedTab() {
    const int value = AppShellService::instance().tab().value();
    if (!isMounted(this) || value == mSelectedTab)
        return;
    const int previous = mSelectedTab;
    mSelectedTab = value;
    // Arriving at the filters tab this way leaves the choice between its two screens as it was.
    if (value != AppShellService::FiltersTab)
        mFiltersExtended = false;
    applySelection();
    playTabHaptic(previous, value);
}

void MainShell::onVpnOpen() {
    if (!isMounted(this))
        return;
    // The shell may be unmounted by the time the frame is over, so the callback checks again.
    afterCurrentFrame(this, [this] {
        if (!isMounted(this))
            return;
        mSelectedTab = AppShellService::VpnTab;
        applySelection();
        AppShellService::instance().setTab(AppShellService::VpnTab);
    });
}

// Switches to the filters tab when the link asks for it, then hands the link to the navigation
// code in either case.
void MainShell::onCatalogDeepLink() {
    CatalogDeepLinkIntentPtr intent = AppShellService::instance().takePendingCatalogDeepLink();
    if (!intent || !isMounted(this))
        return;
    afterCurrentFrame(this, [this, intent] {
        if (!isMounted(this))
            return;
        const bool extendedFlag = AppShellService::instance().takePendingFiltersExtended();
        const auto *filters = dynamic_cast<const FiltersDeepLink *>(intent.get());
        if (extendedFlag || filters) {
            // The pending flag wins over the link: with the flag set, a link whose extended is
            // false still opens the extended filters. Without it, the link's own value decides,
            // and the condition above guarantees that filters is not null here.
            mFiltersExtended = extendedFlag ? true : filters->extended;
            mSelectedTab = AppShellService::FiltersTab;
            applySelection();
            AppShellService::instance().setTab(AppShellService::FiltersTab);
        }
        runGuarded(this, "CatalogDeepLinkNavigator.navigate", ShellScreens::instance().navigateCatalogDeepLink(this, intent));
    });
}

void MainShell::onPushRoute() {
    std::optional<PushRouteIntent> intent = AppShellService::instance().takePendingPushRoute();
    if (!intent || !isMounted(this))
        return;
    // Copies the intent into the callback, because the local optional is gone when the callback
    // runs.
    afterCurrentFrame(this, [this, route = *intent] {
        if (isMounted(this))
            navigateFromPush(route);
    });
}

// Raises the window, then either opens the support chat or opens a route on the shell, with an
// optional offer to go on to support.
void MainShell::navigateFromPush(const PushRouteIntent &intent) {
    const PushRouteAction action = PushRouteAction::forPush(intent);
    // A push route is a notification the user opened: the window comes to the front with it.
    if (action.kind != PushRouteAction::Kind::Nothing)
        raiseWindow();
    auto &shell = AppShellService::instance();
    switch (action.kind) {
    case PushRouteAction::Kind::Nothing:
        return;
    case PushRouteAction::Kind::OpenSupport:
        // Dereferenced without a test, so forPush() must set support for this kind.
        shell.openSupport(*action.support);
        return;
    case PushRouteAction::Kind::OpenRoute:
        break;
    }
    // The notification's page opens on the shell, not over pages the user left open.
    if (action.tab)
        shell.showTab(*action.tab);
    else
        shell.bringShellToFront();
    RouteTable::open(this, action.route);
    if (!action.support)
        return;
    // The offer waits a frame after the route is opened. Support is copied, since action ends with
    // this call.
    afterCurrentFrame(this, [this, support = *action.support] {
        if (!isMounted(this))
            return;
        MessageBarOptions options;
        options.persistent = true;
        options.actionLabel = QString::fromUtf8(PushRouteAction::kSupportOfferAction);
        // Captures only the support intent, not the shell, so the action does not depend on the
        // shell still existing.
        options.onAction = [support] { AppShellService::instance().openSupport(support); };
        MessageBar::show(this, QString::fromUtf8(PushRouteAction::kSupportOfferText), std::move(options));
    });
}

// Picks up what reached the bus before the constructor connected its signals, since a signal is
// not repeated for a later listener. It goes through the same handlers as live requests.
void MainShell::handlePendingAfterFirstFrame() {
    if (!isMounted(this))
        return;
    auto &shell = AppShellService::instance();
    if (shell.pendingPushRoute())
        onPushRoute();
    if (shell.pendingCatalogDeepLink())
        onCatalogDeepLink();
    showKeyringNotice();
    runGuarded(this, "CatalogDeepLinkHandler.flushPendingIfAny", CatalogDeepLinkHandler::instance().flushPendingIfAny());
}

void MainShell::showKeyringNotice() {
    if (!isMounted(this))
        return;
    // Taken only after the mount check, so an unmounted shell leaves the notice pending for a
    // later call.
    const QString text = KeyringStatus::instance().takePendingNotice();
    if (text.isEmpty())
        return;
    MessageBarOptions options;
    if (text == KeyringStatus::kUnavailableNotice) {
        // Long and about what the user should do: it stays until read.
        options.persistent = true;
        options.actionLabel = QStringLiteral("Понятно");
    }
    MessageBar::show(this, text, std::move(options));
}

// Pushes mSelectedTab and mFiltersExtended out to every widget that shows them. Callers set both
// fields first. The slot is synchronised before the switch, because that step may replace
// mExtendedFilters.
void MainShell::applySelection() {
    syncFiltersSlot();
    mFiltersSlot->setCurrentWidget(mFiltersExtended ? mExtendedFilters : mRatings);
    mTabStack->setCurrentIndex(mSelectedTab);
    mRail->setSelectedIndex(mSelectedTab);
    mBottomNav->moveNotchTo(mSelectedTab);
    static constexpr int kAwareTabs[] = {AppShellService::SupportTab, AppShellService::CatalogTab,
                                         AppShellService::VpnTab};
    // All three are told each time, so the tab being left hears false as the new one hears true.
    // Screens that are not tab-aware, such as placeholders, are skipped.
    for (int tab : kAwareTabs) {
        if (auto *aware = dynamic_cast<ShellTabAware *>(mTabScreens[tab]))
            aware->setTabSelected(mSelectedTab == tab);
    }
}

// Example: extended filters, then the catalogue, then back keeps the same screen, as the ratings
// were never on show. Extended filters, a second tap to the ratings, then a third tap builds a new
// one.
void MainShell::syncFiltersSlot() {
    if (!mFiltersExtended) {
        // The ratings on screen end the extended filters' choices; leaving the tab does not.
        if (mSelectedTab == AppShellService::FiltersTab)
            mExtendedFiltersRetired = true;
        return;
    }
    if (!mExtendedFiltersRetired)
        return;
    QWidget *fresh = orPlaceholder(ShellScreens::instance().extendedFilters(), "ExtendedFiltersScreen");
    // The new screen takes the old one's index in the slot.
    mFiltersSlot->insertWidget(mFiltersSlot->indexOf(mExtendedFilters), fresh);
    // removeWidget() only takes the screen out of the stack and does not delete it, so it has to
    // be disposed of separately.
    mFiltersSlot->removeWidget(mExtendedFilters);
    disposeLater(mExtendedFilters);
    mExtendedFilters = fresh;
    mExtendedFiltersRetired = false;
}

// The comparison tab has a haptic of its own, which does not depend on the tab being left.
void MainShell::playTabHaptic(int previous, int next) {
    if (next == AppShellService::ComparisonTab)
        runGuarded(this, "AppHaptics.navComparisonTab", AppHaptics::navComparisonTab());
    else
        runGuarded(this, "AppHaptics.navTabChanged", AppHaptics::navTabChanged(previous, next));
}

// Moves the button between the content area and the rail and tells it which form to take. Expects
// the rail and the content area to have their geometry already.
void MainShell::placeFab(NavLayout layout) {
    if (!mFab)
        return;
    // Valid because the constructor makes mContent a ShellContent and nothing replaces it.
    auto *content = static_cast<ShellContent *>(mContent);
    auto *placed = dynamic_cast<ShellNavPlaced *>(mFab.data());
    if (layout == NavLayout::BottomBar) {
        if (placed)
            placed->setNavPlacement(ShellNavPlaced::Placement::Floating);
        // Only on a real change of parent: setParent() hides the widget, so doing it on every
        // resize would make the button vanish.
        if (mFab->parentWidget() != content) {
            mFab->setParent(content); // the button shows itself again when it has something to show
            mFab->raise();
        }
        // Needed even when the area's size is unchanged, since no resize event then follows to
        // place the button.
        content->relayout();
        return;
    }
    if (placed)
        placed->setNavPlacement(layout == NavLayout::ExtendedRail ? ShellNavPlaced::Placement::ExtendedRail
                                                                  : ShellNavPlaced::Placement::CompactRail);
    if (mFab->parentWidget() != mRail) {
        mFab->setParent(mRail);
        // The button has left, so the stack takes back the height of the strip.
        content->relayout();
    }
    // The rail's next item, after a gap that sets it apart from the tabs.
    const QRect last = mRail->itemRect(int(tabs().size()) - 1);
    // With a last item at y 300 and 56 high, bottom() is 355 and the button starts at 355 + 1 + 16
    // = 372.
    mFab->setGeometry(0, last.bottom() + 1 + kRailFabGap, mRail->width(), last.height());
    mFab->raise();
}

// Runs on each resize and once at construction. The navigation widget and the content are placed
// first, the button last, because placeFab() measures against them.
void MainShell::relayout() {
    const NavLayout layout = navLayout();
    if (layout == NavLayout::BottomBar) {
        mRail->hide();
        // A window this narrow is used whole: no phone column with empty bands beside it.
        const int navHeight = mBottomNav->sizeHint().height();
        mContent->setGeometry(0, 0, width(), std::max(0, height() - navHeight));
        mBottomNav->setGeometry(0, height() - navHeight, width(), navHeight);
        mBottomNav->show();
    } else {
        mBottomNav->hide();
        // Set before railWidth() is read, so the width belongs to the form being shown.
        mRail->setExtended(layout == NavLayout::ExtendedRail);
        const int railWidth = mRail->railWidth();
        mRail->setGeometry(0, 0, railWidth, height());
        mRail->show();
        const int available = std::max(0, width() - railWidth);
        // Caps the content and centres it in the space beside the rail. With a window of 1400 and
        // a rail of 200, 1200 is available and the cap is 960, so the content starts at 200 + 120
        // = 320. With a window of 1000, the 800 available is below the cap of 912 and is used
        // whole.
        const int maxWidth = std::clamp(width() - kContentRailAllowance, kContentMinWidth, kContentMaxWidth);
        const int w = std::min(available, maxWidth);
        mContent->setGeometry(railWidth + (available - w) / 2, 0, w, height());
    }
    placeFab(layout);
    update();
}

void MainShell::resizeEvent(QResizeEvent *) { relayout(); }

void MainShell::paintEvent(QPaintEvent *) {
    QPainter p(this);
    // Covers the bands that stay free beside a capped content area.
    p.fillRect(rect(), AppPalette::of(this).background);
}

#include "moc_main_shell.cpp"
