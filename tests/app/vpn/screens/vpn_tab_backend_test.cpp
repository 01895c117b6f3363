#include "window_clicks.h"
#include "app/accounts/accounts_fixture.h"
#include "app/vpn/vpn_test_support.h"

#include "fakes/fake_vpn_engine.h"
#include "fakes/virtual_clock.h"
#include "theme/app_theme_scope.h"
#include "utils/modal_answers.h"
#include "utils/scope_registry.h"
#include "shell/app_shell_service.h"
#include "vpn/screens/vpn_config_editor_screen.h"
#include "vpn/screens/vpn_connection_screen.h"
#include "vpn/connection/vpn_connection_service.h"
#include "vpn/subscriptions/vpn_subscription_repository.h"
#include "vpn/subscriptions/vpn_subscriptions_store.h"
#include "vpn/abstract_vpn_tab_controller.h"
#include "vpn/widgets/vpn_import_menu.h"
#include "vpn/widgets/vpn_shield_subscriptions_list.h"
#include "widgets/kit/kit_text.h"
#include "widgets/kit/message_bar.h"
#include "widgets/kit/navigator.h"
#include "utils/detached_tasks.h"

#include <QtCore/QElapsedTimer>
#include <QtTest/QTest>

namespace {

using TabAnswer = FakeVpnEngineChannel::Answer;

const QString kTabToken = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f00f1e2d3c");
const char *const kTabSubscriptionRoute = "/api/v1/public/subscription/{token}";

// The VPN tab with the App's own controller, on the fake backend (the sample subscription of
// tests/fixtures/vpn), the fake engine and the virtual clock.
class VpnTabBackendTest : public AccountsTest {
protected:
    void SetUp() override {
        AccountsTest::SetUp();
        VpnSubscriptionRepository::setMirrorForTesting(QStringLiteral("http"), QStringLiteral("127.0.0.1"));
        engine = &FakeVpnEngineChannel::installed();
        engine->setAnswer(QStringLiteral("getCoreVersion"), TabAnswer::of("25.3.6"));
        engine->setAnswer(QStringLiteral("getSystemVpnState"), TabAnswer::of(Json{{"status", "disconnected"}}));
        nav = std::make_unique<Navigator>();
        nav->resize(420, 900);
        AppThemeScope::publish(&scope, nav.get());
    }
    void TearDown() override {
        ScopeRegistry::withdraw("AppThemeScope", nav.get());
        nav.reset();
        waitUntil([this] { return backend.openConnections() == 0; }, std::chrono::seconds(3));
        AccountsTest::TearDown();
    }

    // A new tab (as a new start of the application would make it), shown and started.
    VpnConnectionScreen *startTab() {
        if (nav->depth() > 0)
            nav->replaceAll(new QWidget);
        screen = new VpnConnectionScreen(true);
        RouteOptions options;
        options.name = QStringLiteral("shell");
        nav->replaceAll(screen, options);
        nav->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(nav.get()));
        runUntil([this] { return screen->startFinished(); });
        return screen;
    }
    // Moves the virtual clock on with real time while real work (HTTP on 127.0.0.1) runs, until
    // pred holds: time-outs keep their meaning, and the tab's 300 ms pass as 300 ms.
    void runUntil(const std::function<bool()> &pred) {
        QDeadlineTimer deadline(std::chrono::seconds(10));
        QElapsedTimer real;
        real.start();
        qint64 moved = 0;
        while (!pred() && !deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            const qint64 now = real.elapsed();
            clock->advance(now - moved);
            moved = now;
        }
        ASSERT_TRUE(pred());
    }
    void importThroughTheMenu(const QString &text) {
        ModalAnswers::setNextAnswer(QString::fromUtf8(VpnImportMenu::kManualDialog), text);
        ModalAnswers::setNextAnswer(QString::fromUtf8(VpnImportMenu::kMenu), QStringLiteral("manual"));
        QWidget *button = screen->findChild<QWidget *>(QStringLiteral("vpnImportButton"));
        ASSERT_TRUE(WindowClicks::tapAt(button, button->rect().center()));
    }
    QString message() const {
        MessageBar *bar = MessageBar::current(nav.get());
        return bar ? bar->text() : QString();
    }
    int subscriptionRequests() const { return backend.requestCount("GET", kTabSubscriptionRoute); }

    ScopedVirtualClock clock;
    AppThemeScope scope{ThemeMode::Dark, nullptr};
    std::unique_ptr<Navigator> nav;
    FakeVpnEngineChannel *engine = nullptr;
    VpnConnectionScreen *screen = nullptr;
};

} // namespace

TEST_F(VpnTabBackendTest, TheSampleSubscriptionListsItsServers) {
    startTab();
    EXPECT_EQ(screen->statusText(), QStringLiteral("Импортируйте подписку"));
    importThroughTheMenu(backend.baseUrl() + QStringLiteral("/api/v1/public/subscription/") + kTabToken);
    runUntil([this] { return message() == QStringLiteral("Импортировано узлов: 3"); });
    EXPECT_EQ(subscriptionRequests(), 1);

    const QList<VpnSubscriptionEntry> entries = screen->controller()->subscriptions();
    ASSERT_EQ(entries.size(), 1);
    VpnShieldSubscriptionsList *list = screen->subscriptionsList();
    EXPECT_TRUE(list->bodyShown(entries[0].id)) << "the imported subscription opens";
    QStringList shown;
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
    EXPECT_EQ(manual.url, QStringLiteral("manual:node_0"));

    // A remote subscription becomes active; the manual entry is expanded while not active.
    importThroughTheMenu(backend.baseUrl() + QStringLiteral("/api/v1/public/subscription/") + kTabToken);
    runUntil([this] { return message() == QStringLiteral("Импортировано узлов: 3"); });
    const int requests = subscriptionRequests();
    VpnShieldSubscriptionsList *list = screen->subscriptionsList();
    const auto tapHeader = [&] {
        VpnSubCardHeader *header = list->header(manual.id);
        ASSERT_NE(header, nullptr);
        ASSERT_TRUE(WindowClicks::tapAt(header, header->rect().center()));
    };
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
    runUntil([] { return detachedTasksRunning(QStringLiteral("VpnConnectionScreen.expand")) == 0; });
    EXPECT_EQ(subscriptionRequests(), requests) << "no fetch of manual:node_0";
    EXPECT_EQ(bodyText(), QStringLiteral("Нет узлов в подписке"));

    // After a restart with the manual entry active, its nodes are gone with the process: it says
    // so instead of loading forever, and fetches nothing.
    runTask(VpnSubscriptionsStore::setActiveId(manual.id));
    startTab();
    list = screen->subscriptionsList();
    EXPECT_TRUE(list->bodyShown(manual.id));
    EXPECT_EQ(bodyText(), QStringLiteral("Нет узлов в подписке"));
    EXPECT_EQ(subscriptionRequests(), requests);
}

TEST_F(VpnTabBackendTest, AMissingEngineShowsTheBanner) {
    engine->setAnswer(QStringLiteral("getCoreVersion"), TabAnswer::missingMethod());
    engine->setAnswer(QStringLiteral("initializeEngine"), TabAnswer::missingMethod());
    startTab();
    EXPECT_TRUE(screen->controller()->engineUnavailable());
    EXPECT_TRUE(screen->bannerShown());
    EXPECT_EQ(screen->bannerText(), QString::fromUtf8(VpnTabRules::kEngineUnavailableFallback));
    screen->onShieldTap();
    ASSERT_TRUE(waitUntil([this] { return !message().isEmpty(); }));
    EXPECT_EQ(message(), screen->controller()->error().value_or(QString())) << "a tap toasts the reason instead of connecting";
    EXPECT_FALSE(engine->methods().contains(QStringLiteral("startEngine")));
}

// The banner names the piece that is missing, in the engine's words with the command that fixes
// it, as soon as the tab starts: no tap is needed to learn it.
TEST_F(VpnTabBackendTest, TheBannerNamesWhatIsMissingBeforeAnyTap) {
    const QString noCore = QStringLiteral("Не найдено ядро Xray-core, без него VPN не подключается. Установите Xray-core …");
    const QString noRight = QStringLiteral("Разрешите VPN: программе tunvale нужно право CAP_NET_ADMIN … "
                                           "Запустите из папки приложения scripts/run …");
    const QString outsideGroup = QStringLiteral("Подключать VPN на этом компьютере могут только участники группы "
                                                "thepelora-vpn. … «sudo usermod -aG thepelora-vpn user» …");
    const struct {
        const char *name;
        Json coreVersion;
        QString readiness; // the engine's "not ready" message; empty: ready
        bool unavailable;
    } cases[] = {
        {"no core", Json(nullptr), noCore, true},
        {"no capability", Json("V2Ray 4.34.0 (user)"), noRight, false},
        {"outside the group", Json("Xray 1.8.4 (Xray, Penetrates Everything.)"), outsideGroup, false},
        {"all there", Json("Xray 1.8.4 (Xray, Penetrates Everything.)"), QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        VpnConnectionService::resetForTesting();
        engine->calls.clear();
        engine->setAnswer(QStringLiteral("getCoreVersion"), TabAnswer::of(c.coreVersion));
        engine->setAnswer(QStringLiteral("ensureSystemExtensionReady"),
                          TabAnswer::of(Json{{"ready", c.readiness.isEmpty()}, {"message", c.readiness.toStdString()}}));
        startTab();
        EXPECT_EQ(screen->controller()->engineUnavailable(), c.unavailable);
        EXPECT_EQ(screen->bannerShown(), !c.readiness.isEmpty());
        if (!c.readiness.isEmpty())
            EXPECT_EQ(screen->bannerText(), c.readiness);
        EXPECT_FALSE(engine->methods().contains(QStringLiteral("startEngine")));
    }
}

TEST_F(VpnTabBackendTest, AConfigurationFromTheEditorBecomesANode) {
    startTab();
    AppShellService::instance().openVpn({.openJsonEditor = true});
    runUntil([this] { return nav->currentRoute().name == QStringLiteral("vpn_config_editor"); });
    // Guarded: a good import closes the editor, which may be gone before the next check.
    QPointer<VpnConfigEditorScreen> editor = qobject_cast<VpnConfigEditorScreen *>(nav->currentRoute().widget);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral(
        R"({"remarks":"Мой Хельсинки","outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"fi.node.example.com","port":443,"password":"p"}]}}]})"));
    editor->importAsNew();
    runUntil([&] { return nav->depth() == 1 || (editor && !editor->errorText().isEmpty()); });
    ASSERT_EQ(editor ? editor->errorText() : QString(), QString());
    runUntil([this] { return nav->depth() == 1; });
    const std::optional<VpnProfile> node = screen->controller()->selectedProfile();
    ASSERT_TRUE(node);
    EXPECT_EQ(node->displayName(), QStringLiteral("Мой Хельсинки"));
    const QList<VpnSubscriptionEntry> entries = screen->controller()->subscriptions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].url, QStringLiteral("manual:json_0"));
    // Its card is listed; opened, it shows the node without asking the network.
    VpnShieldSubscriptionsList *list = screen->subscriptionsList();
    runUntil([&] { return list->header(entries[0].id) != nullptr; });
    ASSERT_NE(list->header(entries[0].id), nullptr) << "the manual node's card is not listed";
    ASSERT_TRUE(WindowClicks::tapAt(list->header(entries[0].id), list->header(entries[0].id)->rect().center()));
    runUntil([&] { return list->serverRow(entries[0].id, node->id) != nullptr; });
    EXPECT_EQ(list->serverRow(entries[0].id, node->id)->flagText(), QStringLiteral("🌐"));
    EXPECT_EQ(subscriptionRequests(), 0);
}

TEST_F(VpnTabBackendTest, TheEditorSaysWhatAnImportLosesOnTheWayToTheCore) {
    startTab();
    AppShellService::instance().openVpn({.openJsonEditor = true});
    runUntil([this] { return nav->currentRoute().name == QStringLiteral("vpn_config_editor"); });
    auto *editor = qobject_cast<VpnConfigEditorScreen *>(nav->currentRoute().widget);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral(
        R"({"log":{"access":"/tmp/a.log"},"api":{"tag":"api"},"outbounds":[{"protocol":"trojan","tag":"proxy","settings":{"servers":[{"address":"fi.node.example.com","port":443,"password":"p"}]},)"
        R"("streamSettings":{"tlsSettings":{"certificates":[{"keyFile":"/root/k"}]}}}]})"));
    editor->importAsNew();
    runUntil([this] { return nav->depth() == 1; });
    EXPECT_EQ(message(), QStringLiteral("Из конфига убрано (файлы и управление ядром): api, log.access, "
                                        "outbounds[0].streamSettings.tlsSettings.certificates[0].keyFile"));
}
