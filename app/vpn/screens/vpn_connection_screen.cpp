/*
 * Shows the VPN tab and passes what the user does to its controller. State flows one way: a
 * handler calls the controller or changes a flag, and rebuild() then reads phase, profiles and
 * error back and refreshes the widgets. Work that waits runs in coroutines, which check after a
 * wait that the screen still exists. The first activation runs bootstrap once; requests from
 * elsewhere in the app become the flags mPendingAutoConnect and mPendingJsonEditor, which are
 * cleared as they are acted on. mExpanded holds the ids of the open subscriptions.
 */
#include "vpn/screens/vpn_connection_screen.h"
#include "widgets/kit/style/app_icon.h"

#include "haptics/app_haptics.h"
#include "navigation/profile_routes.h"
#include "navigation/app_shell_service.h"
#include "utils/app_clock.h"
#include "utils/detach.h"
#include "vpn/screens/vpn_config_editor_screen.h"
#include "vpn/screens/vpn_settings_screen.h"
#include "vpn/connection/vpn_auto_connect.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/vpn_orders.h"
#include "vpn/widgets/vpn_happ_shield_zone.h"
#include "vpn/screens/vpn_import_menu.h"
#include "vpn/widgets/vpn_shield_background.h"
#include "vpn/widgets/vpn_shield_style.h"
#include "vpn/widgets/vpn_shield_subscriptions_list.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/lifetime/frame_callbacks.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/screen_reader.h"
#include "widgets/kit/style/kit_painting.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/modal_routes.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "widgets/kit/lifetime/widget_guard.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

namespace {

Q_LOGGING_CATEGORY(lcVpnTab, "Vpn")

KitIconButton *vpnTabButton(uint icon, const char *name, qreal radius) {
    auto *b = new KitIconButton(icon, vpnShieldColor(VpnRole::textSecondary));
    b->setObjectName(QString::fromUtf8(name));
    b->setMetrics(40, 20);
    b->setFrame(vpnShieldColor(VpnRole::surface), vpnShieldColor(VpnRole::borderStrong), radius);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// The banner while the engine is unavailable: an icon and the reason, in the danger colour.
class VpnEngineBanner : public QWidget {
public:
    // The label is made by the screen, which keeps its pointer to change the text; the layout here
    // takes it in as a child of the banner.
    explicit VpnEngineBanner(KitLabel *text) {
        setObjectName(QStringLiteral("vpnEngineBanner"));
        repaintOnThemeChange(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        row->addWidget(new KitIcon(AppIcon::Report, 18, vpnShieldColor(VpnRole::danger)), 0, Qt::AlignTop);
        row->addWidget(text, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The colour is looked up at each paint, so a repaint is enough to follow a change of
        // theme.
        const QColor danger = VpnShieldPalette::of(this).danger;
        QPainter p(this);
        paintRoundedRect(p, QRectF(rect()), 12, withOpacity(danger, 0.1), withOpacity(danger, 0.35), 1);
    }
};

} // namespace

VpnConnectionScreen::VpnConnectionScreen(bool isActive, QWidget *parent)
    : QWidget(parent), mController(AbstractVpnTabController::create(this)), mUrlText(new TextEditingController(this)),
      mActive(isActive), mSettingsButton(vpnTabButton(AppIcon::Settings, "vpnSettingsButton", 12)),
      mImportButton(vpnTabButton(AppIcon::Add, "vpnImportButton", 12)),
      mHubButton(vpnTabButton(AppIcon::Link, "vpnSubscriptionsHubButton", -1)), mShield(new VpnHappShieldZone),
      mStatus(new KitLabel(QString(), vpnShieldTextStyle(13, VpnRole::textSecondary))),
      // The main text tone: the secondary one fell under 4.5:1 on the danger tint of the light theme.
      mBannerText(new KitLabel(QString(), vpnShieldTextStyle(13, VpnRole::textPrimary))), mList(nullptr) {
    setObjectName(QStringLiteral("VpnConnectionScreen"));
    mHubButton->setToolTip(QStringLiteral("Мои подписки"));
    mSettingsButton->setAccessibleName(QStringLiteral("Настройки VPN"));
    mImportButton->setAccessibleName(QStringLiteral("Добавить подписку"));
    mStatus->setObjectName(QStringLiteral("vpnStatusLine"));
    mStatus->setAlignment(Qt::AlignCenter);
    mStatus->setWordWrap(true);
    mBannerText->setObjectName(QStringLiteral("vpnEngineBannerText"));
    mBannerText->setWordWrap(true);
    mBanner = new VpnEngineBanner(mBannerText);
    mBanner->hide();

    // The list knows nothing of the controller's actions: it reports what was pressed through
    // these callbacks, and the screen decides what follows.
    VpnShieldSubscriptionsList::Actions actions;
    actions.toggleExpand = [this](const VpnSubscriptionEntry &e) { toggleSubExpand(e); };
    actions.select = [this](const VpnProfile &n) { selectNode(n); };
    actions.ping = [this](const VpnProfile &n) { pingNode(n); };
    actions.refresh = [this](const VpnSubscriptionEntry &e) { refreshEntry(e); };
    actions.remove = [this](const VpnSubscriptionEntry &e) { deleteEntry(e); };
    actions.copyUrl = [this](const VpnSubscriptionEntry &e) { copyEntryUrl(e); };
    mList = new VpnShieldSubscriptionsList(std::move(actions));

    auto *topRow = new QHBoxLayout;
    topRow->addWidget(mSettingsButton);
    topRow->addStretch(1);
    topRow->addWidget(mImportButton);

    auto *shieldRow = new QHBoxLayout;
    shieldRow->addWidget(mHubButton, 0, Qt::AlignTop);
    shieldRow->addStretch(1);
    shieldRow->addWidget(mShield);
    shieldRow->addStretch(1);
    // A blank counterweight to the hub button on the left. Without it the two equal stretches
    // would centre the shield in the remaining space, not on the page.
    shieldRow->addSpacing(40);

    // The shield stays in place; the subscriptions scroll under it.
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("vpnTabContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *head = new QVBoxLayout;
    head->setContentsMargins(16, 12, 16, 8);
    head->setSpacing(10);
    head->addLayout(topRow);
    head->addLayout(shieldRow);
    head->addWidget(mStatus);
    head->addSpacing(4);
    head->addWidget(mBanner);
    column->addLayout(head);
    column->addWidget(mList, 1);
    auto *page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(new VpnShieldBackground(content));

    connect(mSettingsButton, &QAbstractButton::clicked, this, &VpnConnectionScreen::openSettings);
    connect(mImportButton, &QAbstractButton::clicked, this, &VpnConnectionScreen::openImportMenu);
    connect(mHubButton, &QAbstractButton::clicked, this, &VpnConnectionScreen::openSubscriptionsHub);
    connect(mShield, &VpnHappShieldZone::tapped, this, &VpnConnectionScreen::onShieldTap);

    // Listeners, in this order: the controller, the VPN requests, the auto-connect trigger; the
    // connection service's status rebuilds the tab.
    if (mController)
        mListeners << connect(mController, &AbstractVpnTabController::changed, this, &VpnConnectionScreen::onControllerUpdate);
    // The connections are collected in mListeners so that the destructor can cut them before the
    // controller is disposed of.
    mListeners << connect(&AppShellService::instance().vpnOpenSignal(), &ObservableBase::changed, this,
                          &VpnConnectionScreen::onVpnIntent);
    mListeners << connect(&VpnAutoConnect::instance().trigger(), &ObservableBase::changed, this,
                          &VpnConnectionScreen::onAutoConnectTrigger);
    mListeners << connect(&VpnConnectionService::instance(), &VpnConnectionService::statusChanged, this,
                          &VpnConnectionScreen::rebuild);
    // What the connected tunnel cannot do (its DNS goes past it): the service says it once per
    // connection, and the tunnel stays up, so it is a message, not the tab's error.
    mListeners << connect(&VpnConnectionService::instance(), &VpnConnectionService::tunnelNotice, this,
                          &VpnConnectionScreen::showMessage);

    // Fills the labels, the shield and the list once by hand, since no signal has arrived yet.
    rebuild();
    if (mActive) {
        // Start-up waits for the current frame, and both flags are read again then: by that time
        // the tab may have been left, or setTabSelected may have started it already.
        afterCurrentFrame(this, [this] {
            if (mActive && !mStarted)
                startBootstrap();
        });
    }
}

VpnConnectionScreen::~VpnConnectionScreen() {
    // Cut before dispose(), so that nothing emitted during it can call rebuild() on a screen that
    // is being destroyed.
    for (const QMetaObject::Connection &c : std::as_const(mListeners))
        disconnect(c);
    if (mController)
        mController->dispose();
}

void VpnConnectionScreen::setTabSelected(bool selected) {
    const bool wasActive = mActive;
    mActive = selected;
    if (selected && !wasActive) {
        // On the first visit bootstrap takes the waiting request and opens the editor itself, so
        // the steps below must not run as well. They serve later visits, when a request arrived
        // while the tab was in the background.
        if (!mStarted) {
            startBootstrap();
            return;
        }
        consumeVpnIntent();
        if (mPendingJsonEditor && isMounted(this)) {
            mPendingJsonEditor = false;
            runGuarded(this, QStringLiteral("VpnConnectionScreen.editor"), openJsonEditor());
        }
    }
    // Runs on leaving the tab too, because the shield is told through rebuild() whether the tab is
    // active.
    rebuild();
}

void VpnConnectionScreen::startBootstrap() { runGuarded(this, QStringLiteral("VpnConnectionScreen.start"), bootstrap()); }

QCoro::Task<> VpnConnectionScreen::bootstrap() {
    if (mStarted || !mController)
        co_return;
    // Set before the first wait, so a second call made while init() is still running returns at
    // the test above.
    mStarted = true;
    WidgetGuard guard(this);
    QPointer<AbstractVpnTabController> controller = mController;
    co_await controller->init();
    guard.check();
    rebuild();
    co_await AppClock::delay(kStartSettleMs);
    // The user may have moved to another tab during the delay, so the activity flag is read again
    // along with the two lifetimes.
    if (!guard || !mActive || !controller)
        co_return;
    co_await controller->restoreActiveSubscriptionIfNeeded();
    guard.check();
    if (!controller)
        co_return;
    rebuild();
    // Puts the current address into the field that the import menu uses. A manual node leaves it
    // empty, as it has no address to fetch again.
    if (const std::optional<QString> url = controller->currentSubscriptionUrl(); url && !url->isEmpty())
        mUrlText->setText(VpnTabRules::isManualUrl(*url) ? QString() : *url);
    // The active subscription starts unfolded, so its nodes are in view from the start.
    if (const std::optional<QString> active = controller->activeSubscriptionId())
        mExpanded.insert(*active);
    // Comes after init and the restore, so an import that the request asks for starts on a loaded
    // controller and is not followed by the restore.
    consumeVpnIntent();
    // Not awaited: start-up goes on while the labels are fetched, and the callback redraws the tab
    // once they are in.
    runGuarded(this, QStringLiteral("VpnController.enrichLabelsFromOrdersIfNeeded"), controller->enrichLabelsFromOrdersIfNeeded(),
               [this] { rebuild(); });
    // Runs on a timer of its own, apart from this coroutine, so it has to check again that the
    // screen is mounted and active.
    AppClock::singleShot(kAutoConnectCheckMs, this, [this] {
        if (!isMounted(this) || !mActive)
            return;
        detachTask(lcVpnTab(), QStringLiteral("VpnAutoConnect.maybeBumpOnNetworkBack"),
                   VpnAutoConnect::instance().maybeBumpOnNetworkBack());
        // afterIntentImport looks at the same flag. Whichever comes first clears it before
        // connecting, so one request does not lead to two attempts.
        if (mPendingAutoConnect && mController) {
            mPendingAutoConnect = false;
            runGuarded(this, QStringLiteral("VpnController.tryAutoConnect"), mController->tryAutoConnect());
        }
    });
    if (mPendingJsonEditor && isMounted(this)) {
        mPendingJsonEditor = false;
        // Awaited, unlike in the other two places that open the editor, so the start counts as
        // finished only after openJsonEditor has ended.
        co_await openJsonEditor();
        guard.check();
    }
    mStartFinished = true;
    rebuild();
}

// Turns a waiting request into a plan and carries out its import part. The wishes to connect or to
// open the editor are only noted in flags, and only ever set here: the callers look at the editor
// flag right after this returns, and afterIntentImport or the bootstrap timer handles the connect.
void VpnConnectionScreen::consumeVpnIntent() {
    const std::optional<VpnOpenIntent> intent = AppShellService::instance().takePendingVpnOpen();
    if (!intent)
        return;
    const VpnTabRules::IntentPlan plan = VpnTabRules::planIntent(*intent);
    if (plan.autoConnect)
        mPendingAutoConnect = true;
    if (plan.openJsonEditor)
        mPendingJsonEditor = true;
    switch (plan.import) {
    case VpnTabRules::IntentPlan::Import::url:
        runGuarded(this, QStringLiteral("VpnConnectionScreen.importUrl"), importUrlAndMaybeConnect(plan.value));
        break;
    // changed() is emitted by hand first, so the tab is redrawn before the import of the order
    // begins.
    case VpnTabRules::IntentPlan::Import::order:
        if (mController)
            Q_EMIT mController->changed();
        runGuarded(this, QStringLiteral("VpnConnectionScreen.importOrder"), importOrderAndMaybeConnect(plan.value));
        break;
    case VpnTabRules::IntentPlan::Import::none:
        break;
    }
}

// The address is taken by value: the coroutine outlives the call that started it, and the plan it
// came from is a local of consumeVpnIntent.
QCoro::Task<> VpnConnectionScreen::importUrlAndMaybeConnect(QString url) {
    if (!mController)
        co_return;
    WidgetGuard guard(this);
    co_await mController->importFromUrl(std::move(url));
    guard.check();
    co_await afterIntentImport();
}

QCoro::Task<> VpnConnectionScreen::importOrderAndMaybeConnect(QString orderId) {
    if (!mController)
        co_return;
    WidgetGuard guard(this);
    co_await mController->importFromOrder(std::move(orderId));
    guard.check();
    co_await afterIntentImport();
}

// The common end of both imports. It runs when they are over, so the newly active subscription is
// unfolded and drawn before a connect is tried.
QCoro::Task<> VpnConnectionScreen::afterIntentImport() {
    if (!mController)
        co_return;
    if (const std::optional<QString> active = mController->activeSubscriptionId())
        mExpanded.insert(*active);
    rebuild();
    refreshActiveSubscriptions();
    if (mPendingAutoConnect) {
        // Cleared before the wait, so that the bootstrap timer cannot see it still set and connect
        // a second time.
        mPendingAutoConnect = false;
        co_await mController->tryAutoConnect();
    }
}

// Waits until the editor's route is done. Its result is not used: the import goes through the same
// controller, whose changed() signal redraws the tab.
QCoro::Task<> VpnConnectionScreen::openJsonEditor() {
    Navigator *nav = Navigator::maybeOf(this);
    if (!nav || !mController)
        co_return;
    RouteOptions options;
    options.name = QStringLiteral("vpn_config_editor");
    co_await nav->push<bool>(new VpnConfigEditorScreen(mController), std::move(options));
}

void VpnConnectionScreen::onVpnIntent() {
    if (!mActive || !mStarted)
        return; // taken when the tab becomes active
    consumeVpnIntent();
    // Read right after the request was taken, since that call only sets the flag. It is cleared
    // before the editor opens, so a further signal does not open a second one.
    if (mPendingJsonEditor && isMounted(this)) {
        mPendingJsonEditor = false;
        runGuarded(this, QStringLiteral("VpnConnectionScreen.editor"), openJsonEditor());
    }
    if (isMounted(this))
        rebuild();
}

// Unlike an open request, a trigger that arrives while the tab is inactive or not started is not
// remembered here.
void VpnConnectionScreen::onAutoConnectTrigger() {
    if (mActive && mStarted && mController)
        runGuarded(this, QStringLiteral("VpnController.tryAutoConnect"), mController->tryAutoConnect());
}

void VpnConnectionScreen::onControllerUpdate() {
    rebuild();
    scheduleErrorToastIfNeeded();
}

// The error is tested twice: now, to avoid scheduling for nothing, and after the frame, when it
// may have changed or gone. It is marked as shown only when its toast goes up, so an error that
// vanished in between does not count.
void VpnConnectionScreen::scheduleErrorToastIfNeeded() {
    if (!mController || !mToasts.candidate(mController->error()))
        return;
    afterCurrentFrame(this, [this] {
        if (!isMounted(this) || !mController)
            return;
        const std::optional<QString> text = mToasts.candidate(mController->error());
        if (!text)
            return;
        mToasts.markShown(*text);
        showErrorToast(*text);
    });
}

void VpnConnectionScreen::showErrorToast(const QString &text) { MessageBar::show(this, text, vpnToastOptions(this)); }

// Needs the controller's phase and the service's word that traffic was verified. Without a
// controller the answer is no.
bool VpnConnectionScreen::isConnected() const {
    return mController && VpnTabRules::isConnected(mController->phase(), VpnConnectionService::instance().state().trafficVerified());
}

// The one place where the widgets are brought in line with the state. It changes nothing in the
// controller, so handlers may call it as often as they like, before and after a wait.
void VpnConnectionScreen::rebuild() {
    if (!mController)
        return;
    const VpnUiPhase phase = mController->phase();
    const QList<VpnProfile> profiles = mController->profiles();
    const std::optional<VpnProfile> selected = mController->selectedProfile();
    const bool engineUnavailable = mController->engineUnavailable();

    const VpnTabRules::StatusLine line = VpnTabRules::statusLine(
        phase, !profiles.isEmpty(), mController->error(), selected ? std::optional<QString>(selected->displayName()) : std::nullopt);
    mStatus->setText(line.text);
    mShield->setAccessibleDescription(line.text);
    // Orca voices the shield's checked state but not its new description: the one who pressed
    // it hears "Подключение…" and what came of it.
    if (line.text != mSaidStatus && mShield->hasFocus() && isVisible())
        ScreenReader::announce(mShield, line.text);
    // Remembered even when nothing was said, so a shield that gains focus later does not voice a
    // line that has long been there.
    mSaidStatus = line.text;
    mStatus->setTextStyle(vpnShieldTextStyle(13, line.color));

    VpnHappShieldZone::Inputs inputs;
    inputs.phase = phase;
    inputs.acceptsTaps = true; // an unavailable engine's shield says why at a tap
    // This is why setTabSelected ends in rebuild(): the shield learns of a tab change from here.
    inputs.isActive = mActive;
    inputs.connectedAtMs = VpnConnectionService::instance().state().connectedAtMs();
    mShield->setInputs(inputs);

    const std::optional<QString> banner =
        VpnTabRules::bannerText(engineUnavailable, mController->setupProblem());
    // The text is emptied when there is no banner, so bannerText() does not return an old reason.
    mBanner->setVisible(banner.has_value());
    mBannerText->setText(banner.value_or(QString()));
    // What the machine lacks is said as it appears, and as the tab is shown (showEvent).
    if (isVisible() && banner.value_or(QString()) != mSaidBanner) {
        // Updated also when the banner goes away, to an empty text. The same reason is therefore
        // announced again if it comes back.
        mSaidBanner = banner.value_or(QString());
        ScreenReader::announce(this, mSaidBanner);
    }

    // Comes with the set of unfolded ids, so toggling a subscription means changing mExpanded and
    // rebuilding.
    mList->rebuild(*mController, mExpanded);
}

QString VpnConnectionScreen::statusText() const { return mStatus->plainText(); }
QColor VpnConnectionScreen::statusColor() const { return mStatus->resolvedStyle().color; }
void VpnConnectionScreen::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Noted here as already said, so the next rebuild() with the same banner does not repeat it. A
    // banner that changed while the tab was hidden is announced at this point.
    mSaidBanner = bannerShown() ? bannerText() : QString();
    ScreenReader::announce(this, mSaidBanner);
}

// Reads the banner's own flag, which is right even while the tab is not on screen; isVisible()
// would then be false.
bool VpnConnectionScreen::bannerShown() const { return !mBanner->isHidden(); }
QString VpnConnectionScreen::bannerText() const { return mBannerText->plainText(); }

void VpnConnectionScreen::onShieldTap() {
    if (!mController)
        return;
    const bool hasNodes = !mController->profiles().isEmpty();
    // The decision is made from four facts in VpnTabRules, and this switch only carries it out.
    // There is no default branch, so a compiler that warns about unhandled values can point at a
    // new one.
    switch (VpnTabRules::shieldTap(mController->engineUnavailable(), isConnected(), mController->phase(), hasNodes)) {
    case VpnTabRules::ShieldTap::showUnavailableToast:
        // Every tap says it: what the machine lacks, not the last import's error.
        if (isMounted(this))
            showErrorToast(VpnTabRules::engineBannerText(mController->setupProblem()));
        return;
    case VpnTabRules::ShieldTap::disconnect:
        runGuarded(this, QStringLiteral("VpnController.disconnect"), mController->disconnect());
        return;
    case VpnTabRules::ShieldTap::connect:
        // A connect that fails as the last one did (a setup problem still there) says so again.
        mToasts.forget();
        runGuarded(this, QStringLiteral("VpnController.connectSelected"), mController->connectSelected());
        return;
    case VpnTabRules::ShieldTap::openImportMenu:
        openImportMenu();
        return;
    }
}

void VpnConnectionScreen::toggleSubExpand(const VpnSubscriptionEntry &entry) {
    runGuarded(this, QStringLiteral("VpnConnectionScreen.expand"), toggleSubExpandTask(entry));
}

// The entry is copied into the coroutine: the list's own may be replaced by the rebuild() below
// while this task still needs the id and the address.
QCoro::Task<> VpnConnectionScreen::toggleSubExpandTask(VpnSubscriptionEntry entry) {
    // Folding is purely visual: the subscription stays active and nothing is fetched.
    if (mExpanded.contains(entry.id)) {
        mExpanded.remove(entry.id);
        rebuild();
        co_return;
    }
    mExpanded.insert(entry.id);
    // Drawn before the import, so the row opens at the tap and not when the network answers.
    rebuild();
    // Unfolding a subscription that is not the active one also imports it from its address. With
    // no active subscription the comparison is unequal as well, so the import runs.
    if (mController && mController->activeSubscriptionId() != entry.id) {
        WidgetGuard guard(this);
        co_await mController->importFromUrl(entry.url);
        guard.check();
    }
    rebuild();
}

void VpnConnectionScreen::selectNode(const VpnProfile &node) {
    if (!mController)
        return;
    // Takes effect in the controller at once, so the rebuild on the next line already reads the
    // new selection.
    mController->selectProfile(node);
    rebuild();
}

void VpnConnectionScreen::pingNode(const VpnProfile &node) {
    if (mController)
        runGuarded(this, QStringLiteral("VpnController.pingProfile"), pingNodeTask(node));
}

QCoro::Task<> VpnConnectionScreen::pingNodeTask(VpnProfile node) {
    if (!mController)
        co_return;
    WidgetGuard guard(this);
    // The node is moved out of the coroutine's own copy, so it must not be read after this line.
    co_await mController->pingProfile(std::move(node));
    guard.check();
    // A ping asked for says how it ended, also when it failed as the last one did: the row
    // shows no delay either way, and the status line none of a ping.
    mToasts.forget();
    // Has to follow forget(): in the other order the test inside would still know the last error
    // and could keep the toast back.
    scheduleErrorToastIfNeeded();
}

void VpnConnectionScreen::copyEntryUrl(const VpnSubscriptionEntry &entry) {
    // A manual node carries a marker where others have an address, and copying that would give the
    // user nothing to open.
    if (VpnTabRules::isManualUrl(entry.url)) {
        showMessage(QStringLiteral("Нет URL — ручной узел"));
        return;
    }
    AppClipboard::setText(entry.url);
    showMessage(QStringLiteral("URL скопирован"));
}

void VpnConnectionScreen::refreshEntry(const VpnSubscriptionEntry &entry) {
    // Refused before a task is started, since there is no address to fetch the node from again.
    if (VpnTabRules::isManualUrl(entry.url)) {
        showMessage(QStringLiteral("Ручной узел: введите ссылку заново"));
        return;
    }
    runGuarded(this, QStringLiteral("VpnConnectionScreen.refresh"), refreshEntryTask(entry));
}

QCoro::Task<> VpnConnectionScreen::refreshEntryTask(VpnSubscriptionEntry entry) {
    if (!mController)
        co_return;
    WidgetGuard guard(this);
    co_await mController->refreshSubscription(std::move(entry));
    guard.check();
    // Runs whether or not the refresh succeeded, so the tab shows the controller's state in both
    // cases.
    onImported();
    // Success is claimed only when the controller is not in its error phase; an error has its own
    // toast, raised through onControllerUpdate.
    if (mController && mController->phase() != VpnUiPhase::error)
        showMessage(QStringLiteral("Подписка обновлена"));
}

void VpnConnectionScreen::deleteEntry(const VpnSubscriptionEntry &entry) {
    runGuarded(this, QStringLiteral("VpnConnectionScreen.delete"), deleteEntryTask(entry));
}

// The entry is held by value, because the dialog may stay open for long while the list behind it
// is rebuilt.
QCoro::Task<> VpnConnectionScreen::deleteEntryTask(VpnSubscriptionEntry entry) {
    WidgetGuard guard(this);
    ConfirmDialogOptions options;
    options.name = QString::fromUtf8(kDeleteDialog);
    options.title = QStringLiteral("Удалить подписку?");
    options.text = entry.displayTitle();
    options.confirmLabel = QStringLiteral("Удалить");
    options.cancelLabel = QStringLiteral("Отмена");
    options.destructive = true;
    options.surfaceColor = vpnShieldColor(VpnRole::surfaceHigh);
    const bool confirmed = co_await showConfirmDialog(this, std::move(options));
    guard.check();
    // Nothing has been changed up to this point, so a cancelled dialog leaves the subscription as
    // it was. The controller is tested after the wait, not before it.
    if (!confirmed || !mController)
        co_return;
    // Drops the id first, so mExpanded does not keep one for a subscription that is going away.
    mExpanded.remove(entry.id);
    co_await mController->removeSubscription(entry.id);
    guard.check();
    // Used after a removal too: if another subscription is active now, it gets unfolded, and the
    // list is redrawn without the old one.
    onImported();
    showMessage(QStringLiteral("Подписка удалена"));
}

// The common end of whatever changes the set of subscriptions: an import from the menu, a refresh
// and a removal. The active id is inserted before the rebuild, so it is drawn unfolded at once;
// inserting one that is already there changes nothing.
void VpnConnectionScreen::onImported() {
    if (mController) {
        if (const std::optional<QString> active = mController->activeSubscriptionId())
            mExpanded.insert(*active);
    }
    rebuild();
    refreshActiveSubscriptions();
}

void VpnConnectionScreen::refreshActiveSubscriptions() {
    VpnOrders::refreshActiveSubscriptions();
}

void VpnConnectionScreen::openImportMenu() {
    // The menu keeps the callback and may call it after the screen is gone, so it captures a
    // guarded pointer instead of this. mUrlText is lent to the menu and belongs to the screen, so
    // its text remains when the menu closes.
    QPointer<VpnConnectionScreen> self(this);
    runGuarded(this, QStringLiteral("VpnConnectionScreen.importMenu"),
               showVpnHappImportMenu(mImportButton, this, mController, [self] {
                   if (self)
                       self->onImported();
               }, mUrlText));
}

void VpnConnectionScreen::openSettings() {
    RouteOptions options;
    options.name = QStringLiteral("vpn_settings");
    // Without a navigator above the screen the tap does nothing, and no settings page is created.
    if (Navigator *nav = Navigator::maybeOf(this))
        runGuarded(this, QStringLiteral("VpnConnectionScreen.settings"), nav->push(new VpnSettingsScreen, std::move(options)));
}

void VpnConnectionScreen::openSubscriptionsHub() {
    runGuarded(this, QStringLiteral("VpnConnectionScreen.subscriptionsHub"), subscriptionsHubTask());
}

QCoro::Task<> VpnConnectionScreen::subscriptionsHubTask() {
    WidgetGuard guard(this);
    // Detached, so the page opens without waiting for the haptic to finish.
    detachTask(lcVpnTab(), QStringLiteral("AppHaptics.uiPrimaryTap"), AppHaptics::uiPrimaryTap());
    QString route = ProfileRoutes::kMySubscriptionsHub.name();
    std::any noArgs;
    // Waits for the hub's route; subscriptions may have changed there, which is why the orders are
    // refreshed and the tab is redrawn afterwards.
    co_await RouteTable::pushNamed(this, std::move(route), std::move(noArgs));
    refreshActiveSubscriptions();
    guard.check();
    rebuild();
}

// Also the slot for the service's tunnelNotice, so those notices look the same as the screen's own
// messages.
void VpnConnectionScreen::showMessage(const QString &text) {
    showVpnToast(this, text);
}

#include "moc_vpn_connection_screen.cpp"
