/*
 * Runs the VPN tab against a local HTTP backend with a fake engine and a virtual clock, and checks
 * what the user reads and how often the subscription is fetched. Engine answers are set first,
 * then startTab shows a new screen and waits for its start; VpnConnectionService::resetForTesting
 * before it drops what an earlier tab has learned. Imports go through the menu with queued
 * answers, and taps go to the window. runUntil keeps the clock in step with real time for work
 * over loopback, while runFast jumps ahead where only a time-out ends the wait.
 * readsAsAUserSentence then judges the texts of failures.
 */
#include "window_clicks.h"
#include "app/accounts/accounts_fixture.h"
#include "app/vpn/vpn_test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "fakes/virtual_clock.h"
#include "theme/app_theme_scope.h"
#include "utils/modal_answers.h"
#include "utils/scope_registry.h"
#include "navigation/app_shell_service.h"
#include "vpn/connection/vpn_failure_text.h"
#include "vpn/screens/vpn_config_editor_screen.h"
#include "vpn/screens/vpn_connection_screen.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/screens/vpn_import_menu.h"
#include "vpn/widgets/vpn_shield_subscriptions_list.h"
#include "vpn/widgets/vpn_server_row.h"
#include "vpn/widgets/vpn_sub_card_header.h"
#include "vpn/widgets/vpn_sub_list_lines.h"
#include "widgets/kit/text/kit_text.h"
#include "widgets/kit/navigation/message_bar.h"
#include "widgets/kit/navigation/navigator.h"
#include "utils/detached_tasks.h"

#include "vpn/connection/vpn_tunnel_log.h"
#include "vpn/widgets/vpn_happ_shield_zone.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

namespace {

using TabAnswer = FakeVpnEngine::Answer;

const QString kTabToken = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c");
// The route as the backend counts and answers it, with the token left as a placeholder. sampleUrl
// gives the address with kTabToken in its place.
const char *const kTabSubscriptionRoute = "/api/v1/public/subscription/{token}";

// The VPN tab with the App's own controller, on the fake backend (the sample subscription of
// tests/fixtures/vpn), the fake engine and the virtual clock.
class VpnTabBackendTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        // The repository's mirror is set to plain HTTP on the loopback address, where the fake
        // backend listens, and not to a host outside.
        VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("127.0.0.1"));
        engine = &FakeVpnEngine::installed();
        // The defaults are a machine at rest: a core is installed and no tunnel is up. A test that
        // wants something else sets its answers before startTab, which reads them.
        engine->setAnswer(&VpnEnginePlatform::getCoreVersion, TabAnswer::of("25.3.6"));
        engine->setAnswer(&VpnEnginePlatform::getSystemVpnState, TabAnswer::of(VpnEngineState::disconnected));
        nav = std::make_unique<Navigator>();
        nav->resize(420, 900);
        AppThemeScope::publish(&scope, nav.get());
    }
    void TearDown() override {
        // This has to come before the reset: the scope was published under this widget, and
        // afterwards nav.get() would be null and name nothing.
        ScopeRegistry::withdraw("AppThemeScope", nav.get());
        nav.reset();
        // The connections of the destroyed pages end only as events run, so up to 3 s are given
        // for the backend to reach zero before the base fixture takes down the rest.
        waitUntil([this] { return backend.openConnections() == 0; }, std::chrono::seconds(3));
        AccountsTest::TearDown();
    }

    // A new tab (as a new start of the application would make it), shown and started.
    VpnConnectionScreen *startTab() {
        // An earlier tab is replaced by an empty widget first, so it has left the navigator before
        // the constructor of the new screen runs.
        if (nav->depth() > 0)
            nav->replaceAll(new QWidget);
        screen = new VpnConnectionScreen(true);
        RouteOptions options;
        options.name = QStringLiteral("shell");
        nav->replaceAll(screen, options);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        // A start that does not finish fails inside runUntil, but the ASSERT there leaves only
        // runUntil itself. The screen is returned all the same, and the test goes on with it.
        runUntil([this] { return screen->startFinished(); });
        return screen;
    }
    // Moves the virtual clock on with real time while real work (HTTP on 127.0.0.1) runs, until
    // pred holds: time-outs keep their meaning, and the tab's 300 ms pass as 300 ms.
    void runUntil(const std::function<bool()> &pred) {
        // This limit counts real time, so a pred that never holds ends the loop after 10 s however
        // the virtual clock stands.
        QDeadlineTimer deadline(std::chrono::seconds(10));
        QElapsedTimer real;
        real.start();
        qint64 moved = 0;
        while (!pred() && !deadline.hasExpired()) {
            waitForEvents();
            const qint64 now = real.elapsed();
            // Only the real time since the last turn is added. If real reads 12 ms at one turn and
            // 20 ms at the next, the clock moves by 12 and then by 8, and so stays level with it.
            clock->advance(now - moved);
            moved = now;
        }
        // Asked once more to tell success from the deadline, so pred is called again after it has
        // held and must bear that.
        ASSERT_TRUE(pred());
    }
    void importThroughTheMenu(const QString &text) {
        // Both answers are queued before the tap, since the menu goes on to its dialog without
        // another step of the test. The function returns right after the tap; the caller waits for
        // the message or whatever else it expects.
        ModalAnswers::setNextAnswer(QString::fromUtf8(VpnImportMenu::kManualDialog), text);
        ModalAnswers::setNextAnswer(QString::fromUtf8(VpnImportMenu::kMenu), QStringLiteral("manual"));
        QWidget *button = screen->findChild<QWidget *>(QStringLiteral("vpnImportButton"));
        ASSERT_TRUE(WindowClicks::tapAt(button, button->rect().center()));
    }
    QString message() const {
        MessageBar *bar = MessageBar::current(nav.get());
        // Without a bar the text is empty, so a wait for a certain message simply goes on until
        // one is shown.
        return bar ? bar->text() : QString();
    }
    int subscriptionRequests() const { return backend.requestCount("GET", kTabSubscriptionRoute); }
    QString sampleUrl() const { return backend.baseUrl() + QStringLiteral("/api/v1/public/subscription/") + kTabToken; }
    // Virtual time in big steps while events run, until pred holds: the tab's long bounds (a
    // 45 s download, a 120 s connect) pass in moments.
    void runFast(const std::function<bool()> &pred, qint64 stepMs = 500) {
        QDeadlineTimer deadline(std::chrono::seconds(60));
        while (!pred() && !deadline.hasExpired()) {
            // Events run before each jump, for at most 5 ms, so that work already due is done at
            // the old time and does not find itself late.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // The step does not depend on real time: at 500 ms a turn the 45 s bound is reached
            // after 90 turns and the 120 s one after 240. An answer still on its way over loopback
            // could lose that race, so downloads meant to succeed use runUntil.
            clock->advance(stepMs);
        }
        ASSERT_TRUE(pred());
    }
    void tapShield() {
        auto *shield = screen->findChild<VpnHappShieldZone *>();
        ASSERT_NE(shield, nullptr);
        ASSERT_TRUE(WindowClicks::tapAt(shield, shield->rect().center()));
    }
    // The readiness the engine answers: ready when nothing stands in the way.
    void setReadiness(VpnEngineProblem problem, const QString &subject = {}) {
        // The ready flag is worked out from problem, so the two cannot contradict each other.
        // subject is the path or group that the sentence for the problem names.
        engine->setAnswer(&VpnEnginePlatform::checkTunnelReadiness,
                          TabAnswer::of(VpnTunnelReadiness{problem == VpnEngineProblem::none, problem, subject}));
    }

    // clock and scope are declared before nav and are therefore destroyed after it: whatever the
    // navigator does on its way out still finds both.
    ScopedVirtualClock clock;
    AppThemeScope scope{ThemeMode::Dark, nullptr};
    std::unique_ptr<Navigator> nav;
    FakeVpnEngine *engine = nullptr;
    // The newest tab. startTab sets it and takes the one before off the navigator, so lists and
    // headers of an earlier tab must not be used after a new start.
    VpnConnectionScreen *screen = nullptr;
};

} // namespace

TEST_F(VpnTabBackendTest, TheSampleSubscriptionListsItsServers) {
    startTab();
    EXPECT_EQ(screen->statusText(), QStringLiteral("Импортируйте подписку"));
    importThroughTheMenu(backend.baseUrl() + QStringLiteral("/api/v1/public/subscription/") + kTabToken);
    runUntil([this] { return message() == QStringLiteral("Импортировано узлов: 3"); });
    // One GET for the whole import: opening the new card and listing its servers must not fetch it
    // again.
    EXPECT_EQ(subscriptionRequests(), 1);

    const QList<VpnSubscriptionEntry> entries = screen->controller()->subscriptions();
    ASSERT_EQ(entries.size(), 1);
    VpnShieldSubscriptionsList *list = screen->subscriptionsList();
    EXPECT_TRUE(list->bodyShown(entries[0].id)) << "the imported subscription opens";
    QStringList shown;
    // Flag and name are separate parts of a row. They are joined by a space here, so that one
    // comparison checks both and the order of the rows as well.
    for (VpnServerRow *row : list->serverRows(entries[0].id))
        shown << row->flagText() + QLatin1Char(' ') + row->nameText();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("🇳🇱 Amsterdam"), QStringLiteral("🇩🇪 Frankfurt"), QStringLiteral("🇫🇮 Helsinki")}));
    ASSERT_NE(list->header(entries[0].id), nullptr);
    EXPECT_EQ(list->header(entries[0].id)->findChild<KitElidedLabel *>(QStringLiteral("vpnSubTitle"))->text(),
              QStringLiteral("Pelora Demo VPN"));
    EXPECT_EQ(screen->statusText(), QStringLiteral("Не подключено"));
}

TEST_F(VpnTabBackendTest, ManualNodesNeverTouchTheNetwork) {
    startTab();
    importThroughTheMenu(QStringLiteral("vless://b831381d-6324-4d53-ad4f-8cda48b30811@nl.node.example.com:443?type=tcp&security=tls#Amsterdam"));
    runUntil([this] { return message() == QStringLiteral("Импортировано узлов: 1"); });
    const VpnSubscriptionEntry manual = screen->controller()->subscriptions().value(0);
    // A typed node has no address to fetch from, so its entry gets manual: and the node's id where
    // others have their URL.
    EXPECT_EQ(manual.url, QStringLiteral("manual:node_0"));

    // A remote subscription becomes active; the manual entry is expanded while not active.
    importThroughTheMenu(backend.baseUrl() + QStringLiteral("/api/v1/public/subscription/") + kTabToken);
    runUntil([this] { return message() == QStringLiteral("Импортировано узлов: 3"); });
    // The remote import has made a request of its own, so the later checks compare with this count
    // and not with zero.
    const int requests = subscriptionRequests();
    VpnShieldSubscriptionsList *list = screen->subscriptionsList();
    // The header is looked up on each tap and not kept, so the taps hold even if the list has
    // built a new one in between.
    const auto tapHeader = [&] {
        VpnSubCardHeader *header = list->header(manual.id);
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(WindowClicks::tapAt(header, header->rect().center()));
    };
    // list is captured by reference. After the restart below it points at the new tab's list, and
    // this then reads from that one.
    const auto bodyText = [&] {
        VpnSubCardText *text = list->cardText(manual.id);
        return text ? text->text() : QString();
    };
    // Still expanded from its own import: collapsed, then expanded again while not active.
    ASSERT_TRUE(list->bodyShown(manual.id));
    tapHeader();
    runUntil([&] { return !list->bodyShown(manual.id); });
    tapHeader();
    runUntil([&] { return list->bodyShown(manual.id); });
    // Expanding goes on in a detached task, and a fetch would come from there. The count says
    // something only once that task has ended; before, it would be unchanged simply because
    // nothing had been sent yet.
    runUntil([] { return detachedTasksRunning(QStringLiteral("VpnConnectionScreen.expand")) == 0; });
    EXPECT_EQ(subscriptionRequests(), requests) << "no fetch of manual:node_0";
    // What the user typed is kept with the entry: its node comes back from there.
    runUntil([&] { return list->serverRows(manual.id).size() == 1; });
    EXPECT_EQ(list->serverRows(manual.id).size(), 1);

    // After a restart with the manual entry active, the node is still there, and nothing is fetched.
    runTask(VpnSubscriptionsStore::setActiveId(manual.id));
    startTab();
    // The list used so far went with the tab that was replaced, so it is taken from the new screen
    // before anything is asked of it.
    list = screen->subscriptionsList();
    EXPECT_TRUE(list->bodyShown(manual.id));
    runUntil([&] { return list->serverRows(manual.id).size() == 1; });
    EXPECT_EQ(list->serverRows(manual.id).size(), 1);
    EXPECT_NE(bodyText(), QStringLiteral("Нет узлов в подписке"));
    EXPECT_EQ(subscriptionRequests(), requests);
}

TEST_F(VpnTabBackendTest, AMissingEngineShowsTheBanner) {
    // Here the calls themselves are unavailable, as with no engine at all. That differs from an
    // answer of nullptr, used in other tests, where the engine is there and reports that it has
    // found no core.
    engine->setAnswer(&VpnEnginePlatform::getCoreVersion, TabAnswer::unavailable());
    engine->setAnswer(&VpnEnginePlatform::initializeEngine, TabAnswer::unavailable());
    startTab();
    EXPECT_TRUE(screen->controller()->engineUnavailable());
    EXPECT_TRUE(screen->bannerShown());
    EXPECT_EQ(screen->bannerText(), QString::fromUtf8(VpnTabRules::kEngineUnavailableFallback));
    screen->onShieldTap();
    ASSERT_TRUE(waitUntil([this] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), QString::fromUtf8(VpnTabRules::kEngineUnavailableFallback)) << "a tap toasts the reason instead of connecting";
    // The tap has been answered with the message, and the engine has not been asked to start.
    EXPECT_FALSE(engine->countOf(&VpnEnginePlatform::startEngine) > 0);
}

// The banner names the piece that is missing, in the engine's words with the command that fixes
// it, as soon as the tab starts: no tap is needed to learn it.
TEST_F(VpnTabBackendTest, TheBannerNamesWhatIsMissingBeforeAnyTap) {
    // unavailable is true only where the core itself is missing. With a core present and tunvale
    // unusable, the engine still counts as available and the banner is shown all the same, so the
    // two are expected separately.
    const struct {
        const char *name;
        const char *coreVersion; // none: no core
        VpnEngineProblem readiness;
        QString subject;
        bool unavailable;
    } cases[] = {
        {"no core", nullptr, VpnEngineProblem::coreMissing, {}, true},
        {"no capability", "V2Ray 4.34.0 (user)", VpnEngineProblem::tunvaleLacksCapability, QStringLiteral("/usr/libexec/thepelora/tunvale"), false},
        {"outside the group", "Xray 1.8.4 (Xray, Penetrates Everything.)", VpnEngineProblem::tunvaleForGroupOnly, QStringLiteral("thepelora-vpn"), false},
        {"all there", "Xray 1.8.4 (Xray, Penetrates Everything.)", VpnEngineProblem::none, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The service outlives a screen. Without the reset a case would begin with what the one
        // before had found out about the machine.
        VpnConnectionService::resetForTesting();
        // The recorded calls are dropped for each case, so the count of startEngine at the end
        // belongs to this round alone.
        engine->calls.clear();
        engine->setAnswer(&VpnEnginePlatform::getCoreVersion, c.coreVersion ? TabAnswer::of(c.coreVersion) : TabAnswer::of(nullptr));
        setReadiness(c.readiness, c.subject);
        startTab();
        // The expected sentence comes from VpnFailureText with the same problem and subject, so
        // the test fixes which problem is named and leaves the wording to that class. With no
        // problem it is empty, and no banner is expected.
        const QString sentence = VpnFailureText::engineProblem(c.readiness, c.subject);
        EXPECT_EQ(screen->controller()->engineUnavailable(), c.unavailable);
        EXPECT_EQ(screen->bannerShown(), !sentence.isEmpty());
        if (!sentence.isEmpty()) {
            EXPECT_EQ(screen->bannerText(), sentence);
            EXPECT_TRUE(sentence.contains(c.subject)) << "the banner names what to mend";
        }
        EXPECT_FALSE(engine->countOf(&VpnEnginePlatform::startEngine) > 0);
    }
}

TEST_F(VpnTabBackendTest, AConfigurationFromTheEditorBecomesANode) {
    startTab();
    // The editor is asked for through the shell service, the same intent that the settings page
    // leaves there. The tab takes it up and pushes the editor, hence the wait for the route.
    AppShellService::instance().openVpn({.openJsonEditor = true});
    runUntil([this] { return nav->currentRoute().name == QStringLiteral("vpn_config_editor"); });
    // Guarded: a good import closes the editor, which may be gone before the next check.
    QPointer<VpnConfigEditorScreen> editor = qobject_cast<VpnConfigEditorScreen *>(nav->currentRoute().widget);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral(
        R"({"remarks":"Мой Хельсинки","outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"fi.node.example.com","port":443,"password":"p"}]}}]})"));
    editor->importAsNew();
    // The wait ends with either outcome: depth 1 after a good import, or an error text in an
    // editor that is still open. A refusal is then printed by the next check and does not run into
    // the deadline.
    runUntil([&] { return nav->depth() == 1 || (editor && !editor->errorText().isEmpty()); });
    ASSERT_EQ(editor ? editor->errorText() : QString(), QString());
    runUntil([this] { return nav->depth() == 1; });
    const std::optional<VpnProfile> node = screen->controller()->selectedProfile();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->displayName(), QStringLiteral("Мой Хельсинки"));
    const QList<VpnSubscriptionEntry> entries = screen->controller()->subscriptions();
    ASSERT_EQ(entries.size(), 1);
    // A node from the editor gets json_0 behind manual:, where one from a typed link has node_0.
    EXPECT_EQ(entries[0].url, QStringLiteral("manual:json_0"));
    // Its card is listed; opened, it shows the node without asking the network.
    VpnShieldSubscriptionsList *list = screen->subscriptionsList();
    runUntil([&] { return list->header(entries[0].id) != nullptr; });
    ASSERT_NE(list->header(entries[0].id), nullptr) << "the manual node's card is not listed";
    ASSERT_TRUE(WindowClicks::tapAt(list->header(entries[0].id), list->header(entries[0].id)->rect().center()));
    runUntil([&] { return list->serverRow(entries[0].id, node->id) != nullptr; });
    // This node's name yields no country, so the row shows the globe in place of a flag.
    EXPECT_EQ(list->serverRow(entries[0].id, node->id)->flagText(), QStringLiteral("🌐"));
    EXPECT_EQ(subscriptionRequests(), 0);
}

TEST_F(VpnTabBackendTest, TheEditorSaysWhatAnImportLosesOnTheWayToTheCore) {
    startTab();
    AppShellService::instance().openVpn({.openJsonEditor = true});
    runUntil([this] { return nav->currentRoute().name == QStringLiteral("vpn_config_editor"); });
    auto *editor = qobject_cast<VpnConfigEditorScreen *>(nav->currentRoute().widget);
    ASSERT_NE(editor, nullptr);
    // Three parts of this configuration are to be dropped: access inside log, the whole of api,
    // and certificates inside the TLS settings of the outbound. The message lists them by path in
    // the order they stand here, with outbounds counted from zero.
    editor->setText(QStringLiteral(
        R"({"log":{"access":"/tmp/a.log"},"api":{"tag":"api"},"outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"fi.node.example.com","port":443,"password":"p"}]},)"
        R"("streamSettings":{"tlsSettings":{"certificates":[{"keyFile":"/root/k"}]}}}]})"));
    editor->importAsNew();
    // Dropping parts is no refusal: the import goes through and the editor closes, so what was
    // left out is told on the tab. The editor pointer is not used after this.
    runUntil([this] { return nav->depth() == 1; });
    EXPECT_EQ(message(), QStringLiteral("Из конфига убрано то, что узлу VPN не нужно: log.access, api, "
                                        "outbounds[0].streamSettings.tlsSettings.certificates"));
}

namespace {

const QString kNoCoreText = VpnFailureText::engineProblem(VpnEngineProblem::coreMissing, {});

// What a user may read: a Russian sentence; no state error's prefix, no exception or class
// name, no address, no English sentence (three Latin words in a row, outside a «quoted» command).
::testing::AssertionResult readsAsAUserSentence(const QString &text) {
    static const QRegularExpression cyrillic(QStringLiteral(R"(\p{Cyrillic})"));
    // Two or more capitalised parts run together, as in VpnFailureText, or a double colon. Xray is
    // a single part and passes, and so does JSON, which has no small letters after its capitals.
    static const QRegularExpression className(QStringLiteral(R"(\b(?:[A-Z][a-z0-9]+){2,}\b|::)"));
    // An address is a scheme with ://, four numbers joined by dots, localhost, or a colon directly
    // followed by two to five digits. A status such as (404) passes, as no colon stands before it.
    static const QRegularExpression address(
        QStringLiteral(R"([A-Za-z][A-Za-z0-9+.-]*://|\b\d{1,3}(?:\.\d{1,3}){3}\b|\blocalhost\b|:\d{2,5}\b)"));
    // The words have to be separated by blanks alone: "connection timed out" is caught,
    // "vless/vmess" or a single Xray among Russian words is not.
    static const QRegularExpression english(QStringLiteral(R"(\b[A-Za-z]{2,}\s+[A-Za-z]{2,}\s+[A-Za-z]{2,}\b)"));
    if (text.trimmed().isEmpty() || !text.contains(cyrillic))
        return ::testing::AssertionFailure() << "no Russian sentence: \"" << text.toStdString() << '"';
    // These are looked for in the whole text, quoted commands included, and with exactly this
    // spelling.
    for (const QString &bad : {QStringLiteral("Bad state"), QStringLiteral("Exception"), QStringLiteral("Error")})
        if (text.contains(bad))
            return ::testing::AssertionFailure() << '"' << bad.toStdString() << "\" in \"" << text.toStdString() << '"';
    static const QRegularExpression quoted(QStringLiteral("«[^»]*»"));
    QString unquoted = text;
    // The empty «» stays where the command was, so the words before and after it do not run
    // together into three Latin words in a row.
    unquoted.replace(quoted, QStringLiteral("«»"));
    for (const QRegularExpression *re : {&className, &address, &english}) {
        // Only the English check gets the text without its quoted commands, as a command may well
        // be three Latin words. Class names and addresses are not accepted inside the quotes
        // either.
        const auto match = re->match(re == &english ? unquoted : text);
        if (match.hasMatch())
            return ::testing::AssertionFailure() << '"' << match.captured().toStdString() << "\" in \""
                                                 << text.toStdString() << '"';
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// No core on the machine: an import, and a new start that restores the subscription, keep the
// banner naming the core; a tap on the shield says it too, every time.
TEST_F(VpnTabBackendTest, TheMissingCoreStaysNamedThroughImportsAndRestarts) {
    engine->setAnswer(&VpnEnginePlatform::getCoreVersion, TabAnswer::of(nullptr));
    setReadiness(VpnEngineProblem::coreMissing);
    startTab();
    ASSERT_TRUE(screen->controller()->engineUnavailable());
    EXPECT_EQ(screen->bannerText(), kNoCoreText);

    importThroughTheMenu(sampleUrl());
    runUntil([this] { return message() == QStringLiteral("Импортировано узлов: 3"); });
    EXPECT_TRUE(screen->bannerShown());
    EXPECT_EQ(screen->bannerText(), kNoCoreText) << "an import keeps what the machine lacks";

    // With the service reset, the new tab has to find the subscription in what was stored and the
    // missing core by asking the engine again.
    VpnConnectionService::resetForTesting();
    startTab();
    // The start counts as finished before the servers need be there, so the restore is waited for:
    // the banner has to be right after it as well.
    runUntil([this] { return !screen->controller()->profiles().isEmpty(); });
    EXPECT_EQ(screen->bannerText(), kNoCoreText) << "so does the restore of a new start";
    // Two taps, since a reason told only once would pass with one. The bar is hidden before each,
    // so the text waited for belongs to this tap.
    for (int tap = 0; tap < 2; ++tap) {
        MessageBar::hideCurrent(nav.get());
        tapShield();
        runUntil([this] { return message() == kNoCoreText; });
    }
    EXPECT_FALSE(engine->countOf(&VpnEnginePlatform::startEngine) > 0);
}

// Every failure of the tab, through the window: each text a user sees (the message, the line
// under the shield, the banner) is a Russian sentence that names the cause where it is known.
TEST_F(VpnTabBackendTest, EveryFailureOfTheTabReadsAsAUserSentence) {
    const auto seen = [this] {
        // The message and the status line are always in the list, so an empty one fails the check
        // too. The banner counts only while it is shown.
        QStringList texts{message(), screen->statusText()};
        if (screen->bannerShown())
            texts << screen->bannerText();
        return texts;
    };
    const auto expectClean = [&](const char *what) {
        for (const QString &text : seen())
            EXPECT_TRUE(readsAsAUserSentence(text)) << what;
    };

    // ---- imports: each failure in the message and under the shield.
    startTab();
    // Only the silent server's case runs time fast: an answer over loopback takes real time.
    const struct {
        const char *name;
        FakeResponse answer;
        QString expected;
        // Set where nothing but the time-out ends the request. The other answers do arrive, and a
        // clock jumping ahead could reach the time-out before they are read.
        bool waitsOutItsBound = false;
    } imports[] = {
        {"not found", FakeResponse::text(QStringLiteral("gone"), 404),
         QStringLiteral("Подписка не найдена (404). Проверьте ссылку или получите новую у провайдера.")},
        {"too large", FakeResponse::text(QStringLiteral("v")).withAnnouncedLength(20 * 1024 * 1024),
         QStringLiteral("Ответ сервера подписки больше 8 МБ: это не похоже на подписку. Проверьте ссылку и повторите "
                        "«Импорт».")},
        {"time-out", FakeResponse::silence(),
         QStringLiteral("Сервер подписки не ответил вовремя. Повторите «Импорт» позже."), true},
        {"no nodes", FakeResponse::text(QStringLiteral("<html><body>Service temporarily unavailable</body></html>")),
         QStringLiteral("В подписке нет узлов (ответ 57 байт): ожидались ссылки vless/vmess или JSON-массив "
                        "конфигураций Xray. Проверьте ссылку.")},
    };
    // The "too large" answer carries a single letter and only announces 20 MB, so it is the
    // announced length that the 8 MB limit acts on. The page of the "no nodes" case is 57 bytes
    // long, which is the number in its message.
    for (const auto &c : imports) {
        SCOPED_TRACE(c.name);
        backend.setAnswer("GET", kTabSubscriptionRoute, c.answer);
        // Cleared before each import, so that the wait and the check of the texts after it deal
        // with this failure and not with the one before.
        MessageBar::hideCurrent(nav.get());
        importThroughTheMenu(sampleUrl());
        if (c.waitsOutItsBound)
            runFast([&] { return message() == c.expected; });
        else
            runUntil([&] { return message() == c.expected; });
        EXPECT_EQ(screen->statusText(), c.expected) << "the line under the shield says the reason";
        expectClean(c.name);
    }

    // A configuration that is no JSON, from the editor.
    AppShellService::instance().openVpn({.openJsonEditor = true});
    runUntil([this] { return nav->currentRoute().name == QStringLiteral("vpn_config_editor"); });
    auto *editor = qobject_cast<VpnConfigEditorScreen *>(nav->currentRoute().widget);
    ASSERT_NE(editor, nullptr);
    // The first text breaks off in the middle, the second is whole JSON without a server. The
    // editor stays open after both, so one editor serves the two rounds.
    for (const QString &text : {QStringLiteral("{\"remarks\": "), QStringLiteral("{\"outbounds\": []}")}) {
        editor->setText(text);
        editor->importAsNew();
        runUntil([&] { return !editor->errorText().isEmpty(); });
        EXPECT_TRUE(readsAsAUserSentence(editor->errorText())) << text.toStdString();
    }
    // A refusal does not close the editor, so the test does. The tab has to be on top again before
    // its import button can be tapped.
    nav->pop();
    runUntil([this] { return nav->depth() == 1; });

    // ---- connects: the sample subscription, then each failure on a new start.
    backend.clearAnswers();
    // With the failing answers cleared the backend serves the sample subscription again. It is
    // imported once, and each round below gets it back through the restore of a new start.
    MessageBar::hideCurrent(nav.get());
    importThroughTheMenu(sampleUrl());
    runUntil([this] { return message() == QStringLiteral("Импортировано узлов: 3"); });

    const QString tunvale = QStringLiteral("/opt/thepelora/tunvale");
    const QString noCapability = VpnFailureText::engineProblem(VpnEngineProblem::tunvaleLacksCapability, tunvale);
    // The first two rounds are decided by readiness. In the others the core is ready, and state
    // and tunnelLog together give the cause: the tag in brackets, [core-refused] or [device-gone],
    // leads to the text, while a connected tunnel whose log names no failure comes down to
    // kNoTraffic.
    const struct {
        const char *name;
        const char *coreVersion; // none: no core
        VpnEngineProblem readiness;
        VpnEngineState state;
        const char *tunnelLog;
        QString expected;
    } connects[] = {
        {"no core", nullptr, VpnEngineProblem::coreMissing, VpnEngineState::disconnected, "", kNoCoreText},
        {"no capability", "Xray 25.3.6", VpnEngineProblem::tunvaleLacksCapability, VpnEngineState::disconnected, "", noCapability},
        {"core refusal", "Xray 25.3.6", VpnEngineProblem::none, VpnEngineState::disconnected,
         "[1] startTunnel\n[2] geo: ready (App Group)\n[3] tunnel failed: [core-refused] Invalid response from Xray: the core exited "
         "with code 23: Failed to start: main: failed to load config files: infra/conf: unknown transport protocol",
         VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::coreRefused)},
        {"no traffic until the time-out", "Xray 25.3.6", VpnEngineProblem::none, VpnEngineState::connected,
         "[1] startTunnel\n[2] Xray running OK", VpnFailureText::kNoTraffic},
        {"device removed", "Xray 25.3.6", VpnEngineProblem::none, VpnEngineState::disconnected,
         "[1] startTunnel\n[2] Xray running OK\n[3] tunnel failed: [device-gone] the tunnel's interface thepelora0 was removed; the "
         "tunnel is down\n[4] stopTunnel reason=2",
         VpnTunnelLog::causeText(VpnTunnelLog::FailureCause::deviceGone)},
    };
    for (const auto &c : connects) {
        SCOPED_TRACE(c.name);
        VpnConnectionService::resetForTesting();
        engine->setAnswer(&VpnEnginePlatform::getCoreVersion, c.coreVersion ? TabAnswer::of(c.coreVersion) : TabAnswer::of(nullptr));
        setReadiness(c.readiness, c.readiness == VpnEngineProblem::none ? QString() : tunvale);
        engine->setAnswer(&VpnEnginePlatform::getSystemVpnState, TabAnswer::of(c.state));
        // The first character tells an empty log from a filled one. An empty one is answered as
        // nullptr, an engine that has no log to give, and not as a log without lines.
        engine->setAnswer(&VpnEnginePlatform::readTunnelLog, *c.tunnelLog ? TabAnswer::of(c.tunnelLog) : TabAnswer::of(nullptr));
        // -1 is no HTTP status, so the probe never confirms traffic in these rounds. That is why
        // even the one whose engine reports a connected tunnel has to end in a failure.
        engine->setAnswer(&VpnEnginePlatform::probeTunnelHttp, TabAnswer::of(-1));
        startTab();
        // The tap needs a restored node to connect to. Coming earlier, it would meet a tab without
        // servers and show another text.
        runUntil([this] { return !screen->controller()->profiles().isEmpty(); });
        MessageBar::hideCurrent(nav.get());
        tapShield();
        // Time runs fast here because the round without traffic fails only when its whole bound
        // has passed.
        runFast([&] { return message() == c.expected; });
        // With the engine unavailable a tap gives only the message and no connect begins, so the
        // line under the shield is not held to the same text.
        if (!screen->controller()->engineUnavailable())
            EXPECT_EQ(screen->statusText(), c.expected) << "the line under the shield says the reason";
        expectClean(c.name);
        // The message may appear while the phase is still connecting. Waiting that out keeps the
        // next round from resetting the service in the middle of a connect.
        runFast([this] { return screen->controller()->phase() != VpnUiPhase::connecting; });
    }
}
