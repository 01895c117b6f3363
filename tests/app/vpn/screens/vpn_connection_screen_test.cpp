/*
 * Checks the VPN connection tab against a scripted controller, whose fields stand for the tunnel's
 * state and whose log of calls shows what the tab asked for. A test can set starting fields in
 * prepare, which has to be assigned before the tab is shown; later edits go through
 * changeController, which announces them and lets the tab settle. Results are then read from the
 * tab's accessors, the message bar, the navigator and the call log. Because that log keeps
 * growing, tests that compare it whole clear it first. Open requests come in through the shared
 * AppShellService and wait there until an active tab takes them.
 */
#include "drawn_text_contrast.h"
#include "app/vpn/screens/vpn_tab_test_support.h"

#include "navigation/app_shell_service.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/screens/vpn_connection_screen.h"
#include "vpn/connection/vpn_auto_connect.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/config/vpn_preferences_store.h"
#include "vpn/widgets/vpn_happ_shield_zone.h"
#include "vpn/widgets/vpn_shield_subscriptions_list.h"
#include "vpn/widgets/vpn_server_row.h"
#include "vpn/widgets/vpn_sub_actions_sheet.h"
#include "vpn/widgets/vpn_sub_card_header.h"
#include "vpn/widgets/vpn_sub_list_lines.h"
#include "widgets/kit/platform/app_clipboard.h"
#include "widgets/kit/lists/lazy_list.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/controls/text_editing_controller.h"
#include "widgets/kit/controls/screen_reader.h"

namespace {

// The two kinds of entry the tab tells apart: an address whose nodes can be fetched, and one with
// the "manual:" prefix, whose nodes come from what the user typed, so there is no URL to copy or
// refresh.
const QString kSubUrl = QStringLiteral("https://sub.example.com/api/v1/public/subscription/abc");
const QString kManualUrl = QStringLiteral("manual:node_0");

// Holds the tab under test and the shortcuts into its list. The accessors go through screen, which
// stays null until showTab runs, so they must not be called before it.
class VpnConnectionScreenTest : public VpnWidgetTest {
protected:
    // The tab shown, active or not; its start sequence runs to its end when active.
    VpnConnectionScreen *showTab(bool active) {
        screen = showPage(new VpnConnectionScreen(active), QStringLiteral("shell"));
        // Only an active tab runs its start sequence, and that waits out the settle time first.
        // Advancing the clock here lets callers begin with the start done; a test that needs to
        // stop partway must show the page itself.
        if (active)
            advance(VpnConnectionScreen::kStartSettleMs);
        return screen;
    }
    VpnShieldSubscriptionsList *list() const { return screen->subscriptionsList(); }
    VpnSubCardHeader *header(const VpnSubscriptionEntry &e) const { return list()->header(e.id); }
    QString bodyText(const VpnSubscriptionEntry &e) const {
        VpnSubCardText *text = list()->cardText(e.id);
        // A card without body text reads as an empty string, so comparing with a non-empty text
        // also proves that the text is there.
        return text ? text->text() : QString();
    }
    // One remote subscription, active with nodes (the first selected), shown on the tab with no
    // calls made yet.
    VpnSubscriptionEntry showActiveSubscription(const QList<VpnProfile> &nodes, VpnUiPhase phase) {
        // The entry's node count is taken from the list, so the card and its rows agree. The list
        // must not be empty, because its first node becomes the selected one.
        const VpnSubscriptionEntry remote = vpnTestEntry(kSubUrl, QStringLiteral("Pelora"), nodes.size());
        // Captured by value: prepare is a member and outlives this call, so references to the
        // parameters or to remote would dangle.
        prepare = [remote, nodes, phase](ScriptedVpnTabController &c) {
            c.subscriptionsValue = {remote};
            c.activeIdValue = remote.id;
            c.profilesValue = nodes;
            c.selectedValue = nodes.first();
            c.phaseValue = phase;
        };
        showTab(true);
        // The start has already logged calls such as init and restore. Dropping them lets a test
        // compare the complete log with just the calls its own taps caused.
        controller->calls.clear();
        return remote;
    }
    static QList<VpnProfile> twoServers() {
        return {vpnTestNode(QStringLiteral("node_0"), QStringLiteral("Amsterdam"), 40),
                vpnTestNode(QStringLiteral("node_1"), QStringLiteral("Frankfurt"), 120)};
    }
    void changeController(const std::function<void(ScriptedVpnTabController &)> &change) {
        // Writing the fields notifies nobody, so the signal is sent by hand after the whole
        // change. Several fields set in one change reach the tab together, and it never shows a
        // phase with the previous nodes or error.
        change(*controller);
        Q_EMIT controller->changed();
        settle();
    }

    VpnConnectionScreen *screen = nullptr;
};

} // namespace

TEST_F(VpnConnectionScreenTest, AnIntentWaitsForTheTabAndIsTakenOnce) {
    showTab(false);
    // The padding is deliberate: the import expected further down carries the bare address, so the
    // tab has to trim what the intent holds.
    AppShellService::instance().openVpn({.subscriptionUrl = QStringLiteral("  ") + kSubUrl + QStringLiteral(" ")});
    settle();
    EXPECT_TRUE(controller->calls.isEmpty()) << "nothing is loaded while another tab is shown";

    screen->setTabSelected(true);
    advance(VpnConnectionScreen::kStartSettleMs);
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("importFromUrl")), QStringList{QStringLiteral("importFromUrl:") + kSubUrl});
    // Taking the intent also clears it from the service, which is why the tab can be left and
    // entered again below without a second import.
    EXPECT_FALSE(AppShellService::instance().pendingVpnOpen());

    screen->setTabSelected(false);
    screen->setTabSelected(true);
    settle();
    // The prefix "import" matches importFromUrl and importFromOrder alike, so a repeat by either
    // route would raise the count above one.
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("import")).size(), 1) << "a second activation imports nothing";
}

TEST_F(VpnConnectionScreenTest, AUrlBeatsAnOrderAndBlanksCountAsMissing) {
    showTab(true);
    // Each case gives an intent and the one import it should cause. With both fields set the order
    // is ignored; with the URL "   " and the order " o-2 " the URL counts as missing and the order
    // is trimmed, giving importFromOrder:o-2; with both blank nothing is imported.
    struct Case {
        const char *what;
        VpnOpenIntent intent;
        QString expected;
    } cases[] = {
        {"both", {.orderId = QStringLiteral("o-1"), .subscriptionUrl = kSubUrl}, QStringLiteral("importFromUrl:") + kSubUrl},
        {"blank url", {.orderId = QStringLiteral(" o-2 "), .subscriptionUrl = QStringLiteral("   ")}, QStringLiteral("importFromOrder:o-2")},
        {"both blank", {.orderId = QStringLiteral(" "), .subscriptionUrl = QString()}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        controller->calls.clear();
        AppShellService::instance().openVpn(c.intent);
        settle();
        const QStringList imports = controller->callsStartingWith(QStringLiteral("import"));
        // An empty expectation means no import call at all, not a call with an empty argument.
        EXPECT_EQ(imports, c.expected.isEmpty() ? QStringList() : QStringList{c.expected});
    }
}

TEST_F(VpnConnectionScreenTest, AutoConnectFromAnIntentWaitsForTheImport) {
    // Empty until the scripted import starts running, so the later assertion on it proves that the
    // import was under way while auto-connect was being held back.
    std::optional<std::function<void()>> release;
    prepare = [&](ScriptedVpnTabController &c) {
        c.onImportFromUrl = [&](QString) -> QCoro::Task<> {
            bool done = false;
            // The callback points at a local of the suspended coroutine, so it may be called only
            // while the import is still waiting.
            release = [&done] { done = true; };
            // The import polls its flag every 10 ms of app time. During the 50 ms advanced below
            // it keeps waiting; once released, a further 10 ms is enough for it to see the flag
            // and finish, and only then may auto-connect be tried.
            while (!done)
                co_await AppClock::delay(10);
        };
    };
    showTab(true);
    AppShellService::instance().openVpn({.subscriptionUrl = kSubUrl, .autoConnect = true});
    advance(50);
    EXPECT_FALSE(controller->calls.contains(QStringLiteral("tryAutoConnect")));
    ASSERT_TRUE(release);
    (*release)();
    advance(10);
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("tryAutoConnect")).size(), 1);
    // The wish to connect is used up by that one attempt, so a later import does not connect by
    // itself.
    EXPECT_FALSE(screen->pendingAutoConnect());
}

TEST_F(VpnConnectionScreenTest, LeavingWithinTheSettleTimeCutsTheStartShort) {
    AppShellService::instance().openVpn({.subscriptionUrl = kSubUrl, .openJsonEditor = true});
    // Shown without showTab, which would run the whole settle time and leave no moment at which to
    // interrupt the start.
    showPage(new VpnConnectionScreen(true), QStringLiteral("shell"));
    auto *tab = qobject_cast<VpnConnectionScreen *>(nav->currentRoute().widget);
    ASSERT_NE(tab, nullptr);
    // init is called at once, ahead of the settle time; restoring, taking the intent and the
    // auto-connect check all come after it.
    EXPECT_EQ(controller->calls, QStringList{QStringLiteral("init")});
    // One millisecond short of the settle time, the last moment at which leaving can still stop
    // the start.
    advance(VpnConnectionScreen::kStartSettleMs - 1);
    tab->setTabSelected(false);
    // Covers the 1 ms left of the settle time plus the full delay of the auto-connect check, so a
    // start that had carried on regardless would have made its later calls by now.
    advance(VpnConnectionScreen::kAutoConnectCheckMs + 1);
    EXPECT_EQ(controller->calls, QStringList{QStringLiteral("init")}) << "no restore, no intent, no auto-connect check";
    EXPECT_EQ(nav->depth(), 1) << "no editor";
    EXPECT_TRUE(AppShellService::instance().pendingVpnOpen());
    EXPECT_FALSE(tab->startFinished());

    // Coming back needs no second settle time. The intent kept by the service is served in full,
    // both the import and the editor, while init is not repeated.
    tab->setTabSelected(true);
    settle();
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("importFromUrl")).size(), 1) << "taken on the next activation";
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("init")).size(), 1) << "the start runs once per tab";
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("vpn_config_editor"));
}

TEST_F(VpnConnectionScreenTest, TheStartRestoresExpandsAndChecksAutoConnectLater) {
    // The preference has to be stored before the tab is shown, because the start sequence ends in
    // a check that depends on it.
    runTask(VpnPreferencesStore::setAutoConnect(true));
    int bumps = 0;
    QObject::connect(&VpnAutoConnect::instance().trigger(), &ObservableBase::changed, [&] { ++bumps; });
    // The current URL and the active id name the same manual entry. The start expands the active
    // card but must keep "manual:node_0" out of the remembered URL.
    prepare = [](ScriptedVpnTabController &c) {
        c.currentUrlValue = kManualUrl;
        c.activeIdValue = VpnSubscriptionEntry::idForUrl(kManualUrl);
    };
    showTab(true);
    // Just the first two calls are compared, since what matters is that init comes before restore.
    EXPECT_EQ(controller->calls.mid(0, 2), (QStringList{QStringLiteral("init"), QStringLiteral("restore")}));
    EXPECT_TRUE(screen->urlText()->text().isEmpty()) << "a manual entry leaves no URL to remember";
    EXPECT_TRUE(screen->expandedSubscriptions().contains(*controller->activeIdValue));
    EXPECT_TRUE(screen->startFinished());
    // The trigger is still silent when the start finishes; it fires only after the separate check
    // delay, and the tab answers it with a single connection attempt.
    EXPECT_EQ(bumps, 0);
    EXPECT_FALSE(controller->calls.contains(QStringLiteral("tryAutoConnect")));
    advance(VpnConnectionScreen::kAutoConnectCheckMs);
    ASSERT_TRUE(waitUntil([&] { return bumps == 1; }));
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("tryAutoConnect")).size(), 1) << "the trigger reaches the shown tab";
}

TEST_F(VpnConnectionScreenTest, StatusLineFollowsThePhase) {
    showTab(true);
    const VpnProfile node = vpnTestNode(QStringLiteral("node_0"), QStringLiteral("Amsterdam"));
    const VpnShieldPalette &pal = VpnShieldPalette::dark();
    // Each case sets a phase, with or without a node, and gives the exact line and colour. The
    // connected line adds the selected node's name. An error loses its "Bad state: " prefix and
    // anything from "URL:" on, and an error phase with no text falls back to a general word.
    struct Case {
        VpnUiPhase phase;
        bool nodes;
        std::optional<QString> error;
        QString text;
        QColor colour;
    } cases[] = {
        {VpnUiPhase::idle, false, std::nullopt, QStringLiteral("Импортируйте подписку"), pal.textSecondary},
        {VpnUiPhase::ready, true, std::nullopt, QStringLiteral("Не подключено"), pal.textSecondary},
        {VpnUiPhase::loadingSubscription, false, std::nullopt, QStringLiteral("Загрузка подписки…"), pal.warning},
        {VpnUiPhase::pinging, true, std::nullopt, QStringLiteral("Проверка узлов…"), pal.warning},
        {VpnUiPhase::connecting, true, std::nullopt, QStringLiteral("Подключение…"), pal.warning},
        {VpnUiPhase::connected, true, std::nullopt, QStringLiteral("Подключено · Amsterdam"), pal.accent},
        {VpnUiPhase::error, true, QStringLiteral("Bad state: Выберите сервер в списке"),
         QStringLiteral("Выберите сервер в списке"), pal.danger},
        // A subscription's address with its key never reaches the status line.
        {VpnUiPhase::error, true,
         QStringLiteral("Bad state: Нет связи с сервером подписки. URL: https://sub.example/s/0f1e2d3c4b5a6978"),
         QStringLiteral("Нет связи с сервером подписки."), pal.danger},
        {VpnUiPhase::error, true, std::nullopt, QStringLiteral("Ошибка"), pal.danger},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        changeController([&](ScriptedVpnTabController &s) {
            s.phaseValue = c.phase;
            s.errorValue = c.error;
            s.profilesValue = c.nodes ? QList<VpnProfile>{node} : QList<VpnProfile>{};
            // The node is wrapped explicitly because the two branches of the conditional need a
            // common type, which a bare profile and std::nullopt do not have.
            s.selectedValue = c.nodes ? std::optional<VpnProfile>(node) : std::nullopt;
        });
        EXPECT_EQ(screen->statusText(), c.text);
        EXPECT_EQ(screen->statusColor(), c.colour);
        EXPECT_EQ(screen->shieldZone()->inputs().phase, c.phase);
    }
}

TEST_F(VpnConnectionScreenTest, EachNewErrorIsToastedOnce) {
    showTab(true);
    const auto setError = [&](const QString &text) {
        changeController([&](ScriptedVpnTabController &s) {
            s.phaseValue = VpnUiPhase::error;
            s.errorValue = text;
        });
    };
    const QString first = QStringLiteral("Таймаут подключения");
    setError(first);
    EXPECT_EQ(messageText(), first);
    // With the first message taken down, an empty bar after the next step can only mean that
    // nothing new was shown.
    MessageBar::hideCurrent(nav.get());
    // Two leading spaces make the raw strings differ, so the tab has to compare the trimmed text
    // to see that this is the same error.
    setError(QStringLiteral("  ") + first);
    EXPECT_EQ(messageText(), QString()) << "the same text again is not toasted";
    setError(QStringLiteral("Другая ошибка"));
    EXPECT_EQ(messageText(), QStringLiteral("Другая ошибка"));
    // Only the latest error is remembered, not every one seen: after A, then B, A counts as new
    // again.
    setError(first);
    EXPECT_EQ(messageText(), first) << "a different text in between lets it show again";
}

// The connected tunnel's notice (its DNS goes past it) is a message over the tab; the tab's state
// and status stay those of the running connection.
TEST_F(VpnConnectionScreenTest, TheTunnelsNoticeIsAMessageNotTheTabsError) {
    showTab(true);
    changeController([&](ScriptedVpnTabController &s) { s.phaseValue = VpnUiPhase::connected; });
    const QString status = screen->statusText();
    const QString notice = VpnTunnelLog::causeText(TunnelFailureCause::dnsNotRedirected);
    // The notice comes from the connection service and not from the controller, so neither the
    // phase nor the error changes, and the status line taken beforehand must still match.
    Q_EMIT VpnConnectionService::instance().tunnelNotice(notice);
    settle();
    EXPECT_EQ(messageText(), notice);
    EXPECT_EQ(screen->statusText(), status);
    EXPECT_EQ(screen->shieldZone()->inputs().phase, VpnUiPhase::connected);
}

TEST_F(VpnConnectionScreenTest, TheShieldConnectsDisconnectsOrOpensTheMenu) {
    showTab(true);
    const VpnProfile node = vpnTestNode(QStringLiteral("node_0"), QStringLiteral("Helsinki"));
    VpnHappShieldZone *shield = screen->shieldZone();

    // The answer is queued before the tap that opens the menu. An empty value stands for closing
    // it without a choice, so nothing is imported and the tab still has no nodes for the next
    // step.
    ModalAnswers::setNextAnswer(QStringLiteral("vpn_import_menu"), QVariant());
    tap(shield);
    EXPECT_TRUE(ModalAnswers::wasRequested(QStringLiteral("vpn_import_menu"))) << "no nodes: the import menu";

    changeController([&](ScriptedVpnTabController &s) {
        s.phaseValue = VpnUiPhase::ready;
        s.profilesValue = {node};
        s.selectedValue = node;
    });
    tap(shield);
    EXPECT_TRUE(controller->calls.contains(QStringLiteral("connectSelected")));

    // Only the phase changes; the node and selection from the previous step stay. The same tap
    // that connected when ready now has to cancel the attempt.
    changeController([](ScriptedVpnTabController &s) { s.phaseValue = VpnUiPhase::connecting; });
    tap(shield);
    EXPECT_TRUE(controller->calls.contains(QStringLiteral("disconnect"))) << "connecting: a tap disconnects";
}

// Orca voices the pressed shield's checked state, not its new description: the one whose focus
// is on it hears each new status line once; a change elsewhere is left to the line itself.
TEST_F(VpnConnectionScreenTest, TheStatusIsSaidToTheOneOnTheShield) {
    showTab(true);
    const VpnProfile node = vpnTestNode(QStringLiteral("node_0"), QStringLiteral("Helsinki"));
    VpnHappShieldZone *shield = screen->shieldZone();
    auto phase = [&](VpnUiPhase p) {
        changeController([&](ScriptedVpnTabController &s) {
            s.phaseValue = p;
            s.profilesValue = {node};
            s.selectedValue = node;
        });
    };
    phase(VpnUiPhase::ready);
    shield->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(shield->hasFocus());
    // The setup may already have spoken, so the test counts from here instead of from zero.
    const int before = ScreenReader::spokenCount(screen);
    phase(VpnUiPhase::connecting);
    EXPECT_EQ(ScreenReader::spokenCount(screen), before + 1) << "Подключение…";
    // This still emits changed, although the phase is the same. Speech therefore has to depend on
    // the line's text differing, not on a notification arriving.
    phase(VpnUiPhase::connecting);
    EXPECT_EQ(ScreenReader::spokenCount(screen), before + 1) << "the same line is not said again";
    phase(VpnUiPhase::connected);
    EXPECT_EQ(ScreenReader::spokenCount(screen), before + 2) << "Подключено · Helsinki";
    shield->clearFocus();
    // The status line does change here, back from connected, so the unchanged count is due to the
    // lost focus and not to a repeated text.
    phase(VpnUiPhase::ready);
    EXPECT_EQ(ScreenReader::spokenCount(screen), before + 2) << "not to someone elsewhere";
}

// The banner says what the machine lacks, whatever the last operation's error; with nodes a tap
// on the shield says it too, every time, instead of connecting.
TEST_F(VpnConnectionScreenTest, AnUnavailableEngineShowsTheBannerAndEveryTapSaysIt) {
    const VpnProfile node = vpnTestNode(QStringLiteral("node_0"), QStringLiteral("Helsinki"));
    prepare = [&](ScriptedVpnTabController &c) {
        c.engineUnavailableValue = true;
        c.profilesValue = {node};
        c.selectedValue = node;
    };
    showTab(true);
    EXPECT_TRUE(screen->bannerShown());
    EXPECT_EQ(screen->bannerText(), QString::fromUtf8(VpnTabRules::kEngineUnavailableFallback));
    EXPECT_TRUE(screen->shieldZone()->inputs().acceptsTaps) << "a tap says why";

    // This general reason is replaced by the same text that is shown when no reason is given at
    // all.
    changeController([](ScriptedVpnTabController &s) { s.setupProblemValue = VpnFailureText::kEngineUnavailable; });
    EXPECT_EQ(screen->bannerText(), QString::fromUtf8(VpnTabRules::kEngineUnavailableFallback)) << "the Linux wording";
    const QString noCore = QStringLiteral("Не найдено ядро Xray-core, без него VPN не подключается.");
    changeController([&](ScriptedVpnTabController &s) { s.setupProblemValue = noCore; });
    EXPECT_EQ(screen->bannerText(), noCore) << "any other reason as it is";
    // The setup problem from the previous step is still set, so this puts both texts in
    // competition and the banner must keep the setup problem.
    changeController([](ScriptedVpnTabController &s) { s.errorValue = QStringLiteral("Подписка не найдена (404)."); });
    EXPECT_EQ(screen->bannerText(), noCore) << "an import's error never takes the banner";
    for (ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
        runTask(scope.setThemeMode(mode));
        settle();
        // 4.5 to 1 is the least contrast WCAG AA accepts for normal-size text. It is measured on
        // the drawn banner in each theme, after settling, so that the new colours are in place.
        EXPECT_GE(drawnTextContrast(screen->findChild<QWidget *>(QStringLiteral("vpnEngineBannerText"))), 4.5)
            << (mode == ThemeMode::Light ? "light" : "dark");
    }
    for (int tap = 0; tap < 2; ++tap) {
        // Hiding the message before each tap makes the second one prove itself. Unlike a repeated
        // controller error, this text must come back every time.
        MessageBar::hideCurrent(nav.get());
        screen->onShieldTap();
        settle();
        EXPECT_EQ(messageText(), noCore) << "tap " << tap;
    }
    EXPECT_FALSE(controller->calls.contains(QStringLiteral("connectSelected")));
}

TEST_F(VpnConnectionScreenTest, ManualEntriesStayLocal) {
    const VpnSubscriptionEntry manual = vpnTestEntry(kManualUrl, QStringLiteral("Мой узел"), 1);
    const VpnSubscriptionEntry remote = vpnTestEntry(kSubUrl, QStringLiteral("Pelora"), 3);
    prepare = [&](ScriptedVpnTabController &c) {
        // The remote entry is the active one, so the start expands it and leaves the manual card
        // closed. No nodes are scripted, which is why an opened card has the empty text to show.
        c.subscriptionsValue = {remote, manual};
        c.activeIdValue = remote.id;
        c.currentUrlValue = kSubUrl;
    };
    showTab(true);
    controller->calls.clear();

    tap(header(manual));
    EXPECT_TRUE(screen->expandedSubscriptions().contains(manual.id));
    // Its nodes come back from what the user typed, through the controller, which fetches nothing
    // for a manual entry.
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("importFromUrl")),
              QStringList{QStringLiteral("importFromUrl:") + kManualUrl});
    EXPECT_EQ(bodyText(manual), QStringLiteral("Нет узлов в подписке"));
    controller->calls.clear();

    screen->copyEntryUrl(manual);
    EXPECT_EQ(messageText(), QStringLiteral("Нет URL — ручной узел"));
    screen->refreshEntry(manual);
    settle();
    EXPECT_EQ(messageText(), QStringLiteral("Ручной узел: введите ссылку заново"));
    // The filter matches "manual:" anywhere in a call, so neither copying nor refreshing may have
    // passed this entry to the controller in any form.
    EXPECT_TRUE(controller->calls.filter(QStringLiteral("manual:")).isEmpty());

    // Active after a restart, its nodes gone with the process: it does not claim to be loading.
    changeController([&](ScriptedVpnTabController &s) {
        s.activeIdValue = manual.id;
        s.profilesValue.clear();
    });
    EXPECT_EQ(bodyText(manual), QStringLiteral("Нет узлов в подписке"));

    // A subscription with a URL loads its nodes when expanded (it was, as the active one at the
    // start: the first tap collapses it).
    controller->calls.clear();
    tap(header(remote));
    EXPECT_FALSE(screen->expandedSubscriptions().contains(remote.id));
    tap(header(remote));
    // The log was cleared before both taps, so exactly one import also shows that collapsing the
    // card fetched nothing.
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("importFromUrl")), QStringList{QStringLiteral("importFromUrl:") + kSubUrl});
    screen->copyEntryUrl(remote);
    EXPECT_EQ(AppClipboard::text(), kSubUrl);
    EXPECT_EQ(messageText(), QStringLiteral("URL скопирован"));
}

TEST_F(VpnConnectionScreenTest, DeletingAsksFirst) {
    const VpnSubscriptionEntry remote = vpnTestEntry(kSubUrl, QStringLiteral("Pelora"), 3);
    prepare = [&](ScriptedVpnTabController &c) {
        c.subscriptionsValue = {remote};
        c.activeIdValue = remote.id;
    };
    showTab(true);
    ASSERT_TRUE(screen->expandedSubscriptions().contains(remote.id));

    // The scripted answer false is a refusal: the entry must stay in the store and its card must
    // stay expanded.
    ModalAnswers::setNextAnswer(QString::fromUtf8(VpnConnectionScreen::kDeleteDialog), false);
    screen->deleteEntry(remote);
    settle();
    EXPECT_TRUE(controller->callsStartingWith(QStringLiteral("remove")).isEmpty());
    EXPECT_TRUE(screen->expandedSubscriptions().contains(remote.id));

    ModalAnswers::setNextAnswer(QString::fromUtf8(VpnConnectionScreen::kDeleteDialog), true);
    // Starts as true so that the check fails if the signal never arrives. The slot reads the
    // expanded set while the controller announces a change, which tells whether the id was dropped
    // before the removal or only afterwards.
    bool expandedAtRemoval = true;
    QObject::connect(controller, &AbstractVpnTabController::changed, [&] { expandedAtRemoval = screen->expandedSubscriptions().contains(remote.id); });
    screen->deleteEntry(remote);
    settle();
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("remove")), QStringList{QStringLiteral("remove:") + remote.id});
    EXPECT_FALSE(expandedAtRemoval) << "out of the expanded set before the store";
    EXPECT_EQ(messageText(), QStringLiteral("Подписка удалена"));
    EXPECT_EQ(list()->cardCount(), 0);
}

TEST_F(VpnConnectionScreenTest, BusyDisablesHeaderAndPingsButNotSelection) {
    const QList<VpnProfile> nodes = twoServers();
    // The list is const, so indexing does not detach it, and both references stay valid as long as
    // nodes does.
    const VpnProfile &a = nodes[0];
    const VpnProfile &b = nodes[1];
    const VpnSubscriptionEntry remote = showActiveSubscription(nodes, VpnUiPhase::pinging);
    ASSERT_TRUE(list()->bodyShown(remote.id));
    VpnServerRow *rowA = list()->serverRow(remote.id, a.id);
    VpnServerRow *rowB = list()->serverRow(remote.id, b.id);
    ASSERT_TRUE(rowA && rowB);
    // The pinging phase has no node of its own here; the spinner goes to the selected one, node_0,
    // while node_1 keeps its known 120 ms.
    EXPECT_TRUE(rowA->pingSpinnerShown());
    EXPECT_EQ(rowA->pingText(), QStringLiteral("…"));
    EXPECT_FALSE(rowB->pingSpinnerShown()) << "only the node being pinged";
    EXPECT_EQ(rowB->pingText(), QStringLiteral("120ms"));

    VpnSubCardHeader *h = header(remote);
    tap(h);
    tap(h->findChild<QWidget *>(QStringLiteral("vpnSubRefresh")));
    tap(h->findChild<QWidget *>(QStringLiteral("vpnSubMore")));
    tap(rowB->pingChip());
    // One check covers the four taps above, on the header, refresh, more and the ping chip. An
    // unexpected call is printed by name, which tells which of them got through.
    EXPECT_TRUE(controller->calls.isEmpty()) << controller->calls.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(ModalAnswers::wasRequested(QString::fromUtf8(kVpnSubActionsSheet)));
    EXPECT_TRUE(screen->expandedSubscriptions().contains(remote.id));

    tap(rowB);
    EXPECT_EQ(controller->calls, QStringList{QStringLiteral("select:node_1")});
    // The row is looked up again because selecting updates the list, and the check should not rest
    // on the old widget.
    EXPECT_TRUE(list()->serverRow(remote.id, b.id)->isSelected());

    changeController([](ScriptedVpnTabController &s) { s.phaseValue = VpnUiPhase::ready; });
    tap(list()->serverRow(remote.id, b.id)->pingChip());
    EXPECT_TRUE(controller->calls.contains(QStringLiteral("ping:node_1")));
    // The answer "url" picks the copy action from the sheet, so the message proves that the button
    // opens it again once the tab is no longer busy.
    ModalAnswers::setNextAnswer(QString::fromUtf8(kVpnSubActionsSheet), QStringLiteral("url"));
    tap(header(remote)->findChild<QWidget *>(QStringLiteral("vpnSubMore")));
    EXPECT_EQ(messageText(), QStringLiteral("URL скопирован"));
}

// A ping the user asks for says how it ended each time, a failure like the last one's too: the
// row shows no delay and the status line nothing of it.
TEST_F(VpnConnectionScreenTest, EachPingThatFailsSaysSo) {
    const QList<VpnProfile> nodes = twoServers();
    const VpnSubscriptionEntry remote = showActiveSubscription(nodes, VpnUiPhase::ready);
    const QString noAnswer = QStringLiteral("Пинг: узел не ответил по TCP (проверьте сеть или нажмите «Подключить»)");
    // Both nodes fail with the very same text. The second message therefore shows that ping
    // results skip the once-only rule that applies to the controller's errors.
    controller->pingError = noAnswer;
    for (const VpnProfile &node : nodes) {
        SCOPED_TRACE(node.id.toStdString());
        MessageBar::hideCurrent(nav.get());
        tap(list()->serverRow(remote.id, node.id)->pingChip());
        EXPECT_EQ(messageText(), noAnswer);
    }
}

// A refresh starting and ending changes nothing a row shows, only whether its chip pings.
TEST_F(VpnConnectionScreenTest, ARefreshTurnsTheShownRowsPingsOffAndOnAgain) {
    const QList<VpnProfile> nodes = twoServers();
    const VpnSubscriptionEntry remote = showActiveSubscription(nodes, VpnUiPhase::ready);
    changeController([](ScriptedVpnTabController &s) { s.phaseValue = VpnUiPhase::loadingSubscription; });
    // The row is fetched anew for each tap, so the test checks whichever widget is on screen after
    // the phase change.
    tap(list()->serverRow(remote.id, nodes[1].id)->pingChip());
    EXPECT_TRUE(controller->callsStartingWith(QStringLiteral("ping")).isEmpty());

    changeController([](ScriptedVpnTabController &s) { s.phaseValue = VpnUiPhase::ready; });
    tap(list()->serverRow(remote.id, nodes[1].id)->pingChip());
    // The log is not cleared between the phases, so a ping held back during the refresh and sent
    // later would show up here as a second entry.
    EXPECT_EQ(controller->callsStartingWith(QStringLiteral("ping")), QStringList{QStringLiteral("ping:node_1")});
}

TEST_F(VpnConnectionScreenTest, TheEditorIntentOpensAtOnceOnAShownTab) {
    showTab(true);
    // The tab is already active, so the intent is taken without another activation. It has neither
    // a URL nor an order, and the editor must open without any import.
    AppShellService::instance().openVpn({.openJsonEditor = true});
    ASSERT_TRUE(waitUntil([this] { return nav->depth() == 2; }));
    EXPECT_EQ(nav->currentRoute().name, QStringLiteral("vpn_config_editor"));
    EXPECT_TRUE(controller->callsStartingWith(QStringLiteral("import")).isEmpty());
}

TEST_F(VpnConnectionScreenTest, ALongServerListBuildsOnlyWhatIsOnScreen) {
    // The index serves as id, name and delay at once, so node_299 must read "Server 299" and
    // "299ms"; a reused row that kept old data would give itself away.
    QList<VpnProfile> nodes;
    for (int i = 0; i < 300; ++i)
        nodes << vpnTestNode(QStringLiteral("node_%1").arg(i), QStringLiteral("Server %1").arg(i), i);
    const VpnSubscriptionEntry remote = showActiveSubscription(nodes, VpnUiPhase::ready);
    LazyList *lazy = list()->list();
    // The bound only has to be far below 300: it allows for the visible rows and some spare ones
    // but fails if the whole list is built.
    EXPECT_LT(lazy->rowWidgetCount(), 60);
    // A row that has not been built is reported as null, so a test must scroll to a far node
    // before using its row.
    EXPECT_EQ(list()->serverRow(remote.id, QStringLiteral("node_299")), nullptr);
    lazy->scrollToEnd();
    settle();
    VpnServerRow *last = list()->serverRow(remote.id, QStringLiteral("node_299"));
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->nameText(), QStringLiteral("Server 299"));
    EXPECT_EQ(last->pingText(), QStringLiteral("299ms"));
    EXPECT_LT(lazy->rowWidgetCount(), 60) << "rows are reused while scrolling";
}

// Rows already on screen follow a new list of the same nodes (a measured delay) and a new
// selection, without the list being rebuilt around them.
TEST_F(VpnConnectionScreenTest, BuiltRowsFollowADelayAndTheSelection) {
    QList<VpnProfile> nodes;
    for (int i = 0; i < 3; ++i)
        nodes << vpnTestNode(QStringLiteral("node_%1").arg(i), QStringLiteral("Server %1").arg(i), 10 * (i + 1));
    const VpnSubscriptionEntry remote = showActiveSubscription(nodes, VpnUiPhase::ready);
    VpnServerRow *middle = list()->serverRow(remote.id, QStringLiteral("node_1"));
    ASSERT_NE(middle, nullptr);
    EXPECT_EQ(middle->pingText(), QStringLiteral("20ms"));

    // A delay measured for one node, the selection moved to another.
    QList<VpnProfile> measured = nodes;
    // The copy keeps the id and name and replaces only the delay, 20 by 77, so the list can match
    // it to the row already built.
    measured[1] = nodes[1].copyWith(77);
    changeController([&](ScriptedVpnTabController &s) {
        s.profilesValue = measured;
        s.selectedValue = measured[2];
    });
    // Comparing pointers shows that the same widget was updated in place; a rebuilt row with the
    // right text would not be enough.
    EXPECT_EQ(list()->serverRow(remote.id, QStringLiteral("node_1")), middle) << "the row stays where it was";
    EXPECT_EQ(middle->pingText(), QStringLiteral("77ms"));
    EXPECT_FALSE(middle->isSelected());
    EXPECT_TRUE(list()->serverRow(remote.id, QStringLiteral("node_2"))->isSelected());
    // node_0 was selected at the start, so this checks that the old row lets go of its mark when
    // node_2 takes it.
    EXPECT_FALSE(list()->serverRow(remote.id, QStringLiteral("node_0"))->isSelected());
}
