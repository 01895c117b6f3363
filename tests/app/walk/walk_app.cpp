#include "app/walk/walk_app.h"

#include "window_clicks.h"
#include "window_quiet.h"
#include "window_shows.h"

#include "accounts/auth_state_notifier.h"
#include "accounts/oauth_auth_service.h"
#include "catalog/catalog_controller.h"
#include "catalog/catalog_link_routes.h"
#include "fakes/fake_firestore.h"
#include "fakes/fake_secure_storage.h"
#include "identity/firebase_bootstrap.h"
#include "profile/widgets/support_ticket_confirm_overlay.h"
#include "fakes/fake_vpn_engine.h"
#include "fakes/test_fakes.h"
#include "orders/active_subscriptions_notifier.h"
#include "preferences/preferences_store.h"
#include "reset_registry.h"
#include "reviews/reviews_routes.h"
#include "shell/screens/main_shell.h"
#include "sign_in/browser_google_sign_in.h"
#include "navigation/shell_routes.h"
#include "shell/widgets/app_bottom_nav.h"
#include "shell/widgets/shell_navigation_rail.h"
#include "startup/screens/app_main.h"
#include "utils/app_log.h"
#include "utils/detach.h"
#include "utils/detached_tasks.h"
#include "vpn/config/vpn_local_addresses.h"
#include "vpn/screens/vpn_connection_screen.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "vpn/vpn_controller.h"
#include "widgets/kit/controls/kit_buttons.h"
#include "widgets/kit/controls/kit_fields.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "widgets/kit/navigation/route_table.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>

#include <algorithm>

WalkApp::WalkApp(FakeBackend &backend)
    : mBackend(backend), mKeyring(std::make_shared<FakeSecureStorage>()), mWindowShows(std::make_unique<WindowShows>()) {}

WalkApp::~WalkApp() { stop(); }

bool WalkApp::start(int width, int height) {
    // What the host registers, with the test fakes in place of the desktop's layers; the
    // keyring outlives a restart as the real one would.
    registerTestFakes();
    PreferencesStore::setInstance(std::make_shared<QSettingsPreferencesStore>());
    SecureStorage::setInstance(mKeyring);
    PreferencesStore::instance().setBool(QStringLiteral("onboarding_seen_v1"), true);
    qputenv("THEPELORA_DEV_BACKEND", mBackend.baseUrl().toUtf8());
    VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("127.0.0.1"));
    // The sample subscription's servers on a closed port of loopback: a ping pressed in a walk
    // is refused at once and never leaves the machine (an import refuses loopback otherwise).
    VpnLocalAddresses::allowLoopbackForTesting(true);
    FakeJson &sample = mBackend.data(QStringLiteral("vpn/subscriptions"))[kSampleToken]["body"];
    sample = str(qstr(sample).replace(QRegularExpression(QStringLiteral("@[a-z]+\\.node\\.example\\.com:443")),
                                      QStringLiteral("@127.0.0.1:1")));
    FakeVpnEngine &engine = FakeVpnEngine::installed();
    engine.setAnswer(&VpnEnginePlatform::getCoreVersion, FakeVpnEngine::Answer::of("25.3.6"));
    engine.setAnswer(&VpnEnginePlatform::getSystemVpnState, FakeVpnEngine::Answer::of(VpnEngineState::disconnected));

    mRunning = true;
    mWindow = new QMainWindow;
    mWindow->resize(width, height);
    mWindowShows->allow(mWindow);
    WindowClicks::activate(mWindow);
    detachTask(lcStartup(), QStringLiteral("start-up"), appMain(mWindow));
    // The splash stays for its minimum time (real time here).
    return runUntil([this] { return shell() && shell()->isVisible(); }, std::chrono::seconds(20));
}

void WalkApp::stop() {
    if (!mRunning)
        return;
    mRunning = false;
    delete mWindow.data();
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Exchanges still under way end with their connections; then the process's state goes back
    // to its first form, as at the end of the program.
    runUntil([this] { return mBackend.openConnections() == 0; }, std::chrono::seconds(5));
    // What the last steps started (a fade's timer, an exchange's ending) ends here, in an event
    // loop: a task still asleep at the program's exit is a leak to the sanitiser.
    if (!waitOnSignal(DetachedTaskEvents::instance(), &DetachedTaskEvents::ended,
                      [] { return detachedTasksByLabel().isEmpty(); }, std::chrono::seconds(10)))
        qWarning().noquote() << "walk: tasks still under way after the App stopped:"
                             << QStringList(detachedTasksByLabel().keys()).join(QStringLiteral(", "));
    ResetRegistry::resetAll();
    qunsetenv("THEPELORA_DEV_BACKEND");
}

QStringList WalkApp::strayWindows() const { return mWindowShows->shown(); }

MainShell *WalkApp::shell() const { return mWindow ? mWindow->findChild<MainShell *>() : nullptr; }

bool WalkApp::clickTab(int index) {
    MainShell *s = shell();
    if (!s)
        return false;
    ShellNavBase *nav = s->navLayout() == MainShell::NavLayout::BottomBar ? static_cast<ShellNavBase *>(s->bottomNav())
                                                                          : static_cast<ShellNavBase *>(s->navigationRail());
    if (!nav || !nav->isVisible())
        return false;
    const QRect item = nav->itemRect(index);
    if (item.isEmpty())
        return false;
    const QPoint at = nav->mapTo(mWindow.data(), item.center());
    WindowClicks::click(mWindow, at);
    return true;
}

bool WalkApp::showTab(int index) {
    MainShell *s = shell();
    if (!s)
        return false;
    s->selectTab(index);
    if (s->selectedTab() != index)
        return false;
    // (Its start waits a moment before it restores the active subscription.)
    if (auto *vpn = qobject_cast<VpnConnectionScreen *>(s->tabScreen(index)))
        return runUntil([vpn] { return vpn->startFinished(); });
    return true;
}

bool WalkApp::runUntil(const std::function<bool()> &pred, std::chrono::milliseconds timeout) {
    // pred may act (click once it can): it is asked once more only after events ran.
    QDeadlineTimer deadline(timeout);
    for (;;) {
        if (pred())
            return true;
        if (deadline.hasExpired())
            return false;
        waitForEvents();
    }
}

void WalkApp::settle(int ms) {
    const QDeadlineTimer deadline(ms, Qt::PreciseTimer);
    while (!deadline.hasExpired()) {
        waitForEvents(std::chrono::milliseconds(std::clamp<qint64>(deadline.remainingTime(), 1, 5)));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void WalkApp::dismissStartOffer() {
    // Waited for with the window, not for a fixed time: once it is quiet, what came is there.
    settleWindow();
    WindowClicks::clickText(window(), QStringLiteral("Позже"));
}

bool WalkApp::settleWindow() {
    QString busy;
    if (!mWindow || WindowQuiet::settle(mWindow, std::chrono::seconds(2), &busy))
        return bool(mWindow);
    qInfo("walk: the window still changes after 2 s (%s)", qPrintable(busy));
    return false;
}

QString WalkApp::messageBarText() const {
    MessageBar *bar = mWindow ? MessageBar::current(mWindow->centralWidget()) : nullptr;
    return bar && !bar->isDismissed() ? bar->text() : QString();
}

QString WalkApp::subscriptionUrl(const QString &token) const {
    return mBackend.baseUrl() + QStringLiteral("/api/v1/public/subscription/") + token;
}

void WalkApp::useDesktopGoogleSignIn() {
    GoogleSignIn::setInstance(std::make_shared<BrowserGoogleSignIn>());
    OAuthAuthService::setGoogleClientIdForTesting(QStringLiteral("walk.apps.googleusercontent.com"));
}

bool WalkApp::signInThroughProfile() {
    QWidget *w = mWindow;
    if (!clickTab(5))
        return false;
    QWidget *signIn = nullptr;
    if (!runUntil([&] {
            signIn = w->findChild<QWidget *>(QStringLiteral("profileSignInButton"));
            return signIn && signIn->isVisible() && WindowClicks::clickWidget(w, signIn);
        }))
        return false;
    const auto fieldEdit = [w](const char *name) -> QLineEdit * {
        auto *field = w->findChild<KitTextField *>(QString::fromLatin1(name));
        return field && field->isVisible() ? field->lineEdit() : nullptr;
    };
    const auto fill = [&](const char *name, const QString &text) {
        QLineEdit *edit = nullptr;
        if (!runUntil([&] {
                edit = fieldEdit(name);
                return edit && WindowClicks::clickWidget(w, edit);
            }))
            return false;
        if (!runUntil([&] { return edit->hasFocus(); }, std::chrono::seconds(2)))
            return false;
        return WindowClicks::type(text);
    };
    if (!fill("authEmailField", QStringLiteral("anna@example.com")) || !fill("authPasswordField", QStringLiteral("correct-horse")))
        return false;
    QWidget *submit = w->findChild<QWidget *>(QStringLiteral("authSubmit"));
    if (!WindowClicks::clickWidget(w, submit))
        return false;
    return runUntil([] { return AuthStateNotifier::instance().snapshot().isFullAccount(); }, std::chrono::seconds(15));
}

bool WalkApp::ensureSignedIn() {
    if (AuthStateNotifier::instance().snapshot().isFullAccount())
        return true;
    closeRoute();
    if (!signInThroughProfile())
        return false;
    // The form closes itself once signed in; anything left over the shell goes too.
    closeRoute();
    settleWindow();
    return true;
}

bool WalkApp::openRoute(const QString &name, const std::any &args) {
    Navigator *nav = Navigator::maybeOf(shell(), true);
    const int before = nav ? nav->depth() : 0;
    if (!nav || !RouteTable::open(shell(), name, args))
        return false;
    return runUntil([&] { return nav->depth() > before; });
}

void WalkApp::closeRoute() {
    // A page may have opened something over itself (the review page asks a guest for an
    // account): each is closed in turn, and the page's answer to that awaited, until the shell
    // shows again. Left open, every later page would open over it.
    const QPointer<Navigator> nav = Navigator::maybeOf(shell(), true);
    for (int i = 0; nav && nav->depth() > 1; ++i) {
        if (i == 5) {
            qInfo("walk: the page did not close (%d routes open)", nav->depth());
            return;
        }
        nav->pop();
        settleWindow();
    }
}

std::pair<std::optional<CatalogProvider>, std::optional<CatalogProvider>> WalkApp::sampleProviders() {
    CatalogController *catalog = CatalogScope::maybeOf(shell());
    if (!catalog || !runUntil([&] { return !catalog->providers().isEmpty(); }, std::chrono::seconds(20)))
        return {};
    std::optional<CatalogProvider> standard, premium;
    for (const CatalogProvider &p : catalog->providers()) {
        auto &slot = p.pageTier == ProviderPageTier::premium ? premium : standard;
        if (!slot && !p.tariffs.isEmpty())
            slot = p;
    }
    return {standard, premium};
}

QList<WalkVisit> WalkApp::sampleRouteVisits() {
    // An account offer over the started window, if one came, is put off.
    dismissStartOffer();
    // A stored subscription: the subscriptions button shows.
    VpnSubscriptionEntry entry;
    entry.id = QStringLiteral("s1");
    entry.url = subscriptionUrl();
    runTask(VpnSubscriptionsStore::saveAll({entry}));
    // Then a share link imported by hand, as the import menu's "Ручной ввод" does: the newest
    // entry and the active one, so the VPN tab opens with its card expanded on its server row
    // and the subscription's card below it.
    {
        VpnController importer;
        runTask(importer.importManualLink(QString::fromLatin1(kSampleShareLink)));
    }
    runTask(ActiveSubscriptionsNotifier::instance().refresh());
    const auto [standard, premium] = sampleProviders();
    if (!standard || !premium)
        return {}; // the sample catalogue has a standard and a premium provider with tariffs
    const QList<std::pair<QString, std::any>> argsOf = {
        {CatalogLinkRoutes::kProviderDetail.name(), *standard},
        {CatalogLinkRoutes::kProviderDetail.name(), *premium},
        {CatalogLinkRoutes::kTariffDetail.name(), CatalogProviderTariff{*standard, standard->tariffs.first()}},
        {CatalogLinkRoutes::kTariffDetail.name(), CatalogProviderTariff{*premium, premium->tariffs.first()}},
        {ReviewRoutes::kAddReview.name(), AddReviewRequest{standard->id, std::nullopt}},
        {ShellRoutes::kLegalDocument.name(), QStringLiteral("terms")},
    };

    QList<WalkVisit> visits;
    for (int tab = 0; tab < MainShell::tabs().size(); ++tab)
        visits << WalkVisit{QStringLiteral("tab %1").arg(tab), [this, tab] { return showTab(tab); }, [] {}};
    const QStringList shellRoutes = {ShellRoutes::kMainShell.name(), ShellRoutes::kHome.name()};
    for (const QString &name : RouteTable::names()) {
        if (shellRoutes.contains(name))
            continue;
        QList<std::any> samples;
        for (const auto &[route, args] : argsOf)
            if (route == name)
                samples << args;
        if (samples.isEmpty())
            samples << std::any();
        for (qsizetype i = 0; i < samples.size(); ++i)
            visits << WalkVisit{samples.size() > 1 ? QStringLiteral("%1 #%2").arg(name).arg(i + 1) : name,
                                [this, name, args = samples[i]] { return openRoute(name, args); },
                                [this] { closeRoute(); }};
    }
    return visits;
}

bool WalkApp::showTicketQuestion(const QString &providerId) {
    auto *store = dynamic_cast<FakeFirestore *>(&Firestore::instance());
    const std::optional<QString> uid = FirebaseBootstrap::activeUid();
    if (!store || !uid)
        return false;
    // A new ticket each time: the question shows once for each.
    static int shown = 0;
    store->setDocument(QStringLiteral("support_chats/t-walk%1").arg(shown++ ? QString::number(shown) : QString()),
                       {{QStringLiteral("user_ref"), FirestoreValue::reference(QStringLiteral("users/") + *uid)},
                        {QStringLiteral("provider_ref"), FirestoreValue::reference(QStringLiteral("providers/") + providerId)},
                        {QStringLiteral("status"), FirestoreValue::string(QStringLiteral("user_confirm_wait"))}});
    return runUntil(
        [this] {
            auto *layer = mWindow ? mWindow->findChild<SupportTicketConfirmLayer *>() : nullptr;
            return layer && layer->prompt() && layer->prompt()->isVisible();
        },
        std::chrono::seconds(20));
}

bool WalkApp::putOffTicketQuestion() {
    const auto prompt = [this]() -> SupportTicketConfirmPrompt * {
        auto *layer = mWindow ? mWindow->findChild<SupportTicketConfirmLayer *>() : nullptr;
        return layer && layer->prompt() && layer->prompt()->isVisible() ? layer->prompt() : nullptr;
    };
    if (!prompt())
        return true; // answered already
    return runUntil([&] { return prompt() && WindowClicks::clickWidget(mWindow, prompt()->laterButton()); }, std::chrono::seconds(20)) &&
           runUntil([&] { return !prompt(); });
}
